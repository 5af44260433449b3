// interop/managed_call.h: the scope every call from the module into managed
// code passes through, and the stack check in front of every call between
// Python and managed code.
//
// Some callbacks hand managed code a Python object that nothing else keeps
// alive (an element produced by a sequence's __getitem__, say) as a borrowed
// pointer. Such an object is parked in the calling thread's outermost open
// scope and released when that scope closes, that is when the managed call
// that asked for it has returned. The handle converters park the same way the
// safe-target object a handle was read from, so that the object owning the
// handle outlives the call that uses it. The depth and the parked objects
// belong to the thread: a thread that waits inside a managed call (a callback
// blocked on I/O or an event) holds back nothing of any other thread's. An
// object parked while its thread has no scope open (a converter or managed
// code reached directly rather than through the module) waits for the end of
// the next outermost scope of any thread.
//
// The close of an outermost scope is also where references that managed
// finalizers gave back (release_later, from their own thread) are released,
// by whichever thread comes first.
//
// The stack check: a stack overflow inside managed code cannot be caught (the
// runtime ends the process), and the interpreter's recursion limit counts
// none of the native frames a call through .NET costs. So a call into managed
// code, and a callback from managed code into Python, first look at how much
// of the calling thread's stack is left; below a reserve they raise
// RecursionError instead of calling. The thread's stack bounds are read at
// its first call; after that the check is one comparison. The main thread's
// stack limit can be lowered while it runs (setrlimit), and the kernel holds
// its growth to the current limit: a call from deeper than the top
// kMainThreadSettledSpan of it reads the limit again.
//
// Callbacks waiting on the thread: while a callback from managed code runs
// Python code (PythonCallScope), managed frames wait on the thread's stack
// below it. A coroutine library that switches stacks by copying them
// (greenlet, under gevent and eventlet) may switch to another greenlet there,
// whose frames then take the place of the waiting ones; a call into managed
// code from that greenlet would build on records of the runtime that now point
// at other frames, and would return out of order. So while a callback waits,
// a call into managed code must come from within it: from the greenlet that
// runs it (when greenlet is loaded), or else from below its frame on the same
// stack with its record untouched. Any other call is refused with
// RuntimeError, and a handle given back from there waits until the thread has
// left managed code. Such calls take the slow path only while a callback
// waits: the one comparison stays the whole check at depth 0.
//
// A thread's first scope also arranges what becomes of the thread when the
// interpreter ends under it (interpreter_exit.h).
//
// All of this runs with the interpreter lock held, on the calling thread,
// except release_later, which managed code calls from any thread, and the
// step by which a thread that ends is forgotten (LastThread).
#pragma once
#include <Python.h>

#include <atomic>
#include <cstdint>

#include "interop/greenlets.h"
#include "interop/interop.h"

class PythonCallScope;

class ManagedCallScope {
public:
    ManagedCallScope() noexcept : calls_(this_thread()) { ++calls_.depth; }
    ~ManagedCallScope() {
        // Nothing waiting is the common case: it costs two flag tests.
        if (--calls_.depth == 0 && (calls_.has_parked || shared_pending_.load(std::memory_order_relaxed)))
            release_parked();
    }
    ManagedCallScope(const ManagedCallScope&) = delete;
    ManagedCallScope& operator=(const ManagedCallScope&) = delete;

    // Whether the calling thread may call into managed code now: it has stack
    // enough left (for the call and the callbacks it may make), and no
    // callback of another greenlet or stack waits on it. RecursionError or
    // RuntimeError when not.
    bool stack_allows_managed_call() const noexcept {
        return frame_address() >= calls_.managed_floor || admit_managed_call(calls_, Judge::kCall);
    }

    // The same for giving a handle back, which is never refused for want of
    // stack; false only while a callback of another greenlet or stack waits on
    // the thread (give_back_later then keeps the handle). No error is set.
    bool may_give_back() const noexcept {
        return frame_address() >= calls_.managed_floor || admit_managed_call(calls_, Judge::kGiveBack);
    }

    // Whether there is room to format a callback's failure with the standard
    // library (a traceback listing runs some Python code); no error is set.
    static bool stack_allows_formatting() noexcept;

    // Takes over the new reference `owned` until the outermost scope closes.
    // On memory failure the reference is released at once and MemoryError is
    // set; answers false.
    static bool park(PyObject* owned) noexcept;

    // A reference that managed code gives back from a thread that may not hold
    // the interpreter lock (a finalizer): queued without touching Python, and
    // released under the lock when the next outermost scope closes.
    static void release_later(PyObject* owned) noexcept;

    // A handle that may not be given back now (may_give_back): given back when
    // the next outermost scope of any thread closes. Interpreter lock held.
    static void give_back_later(void* handle, bool is_struct) noexcept;

    // The stack each kind of call needs left, in bytes (stated in the README).
    static const size_t kManagedCallReserve;
    static const size_t kPythonCallReserve;
    // How far below its top the main thread's stack is judged by the bounds
    // read at its first call (the README states it too).
    static const size_t kMainThreadSettledSpan;

private:
    friend class PythonCallScope;
    enum CallKind { kManagedCall, kPythonCall };
    enum class Judge { kCall, kGiveBack };

    // What one thread keeps (thread-local storage, constant-initialized).
    struct ThreadCalls {
        uintptr_t managed_floor;   // a call into .NET from a frame at or above it goes straight in
        uintptr_t python_floor;    // the same for a callback into Python
        uintptr_t settled_floor;   // managed_floor while no callback waits
        uintptr_t stack_low;       // the thread's stack; 0 not read yet, UINTPTR_MAX unknown
        uintptr_t stack_high;
        PythonCallScope* waiting;  // the innermost callback from .NET running on the thread
        int depth;                 // open scopes
        bool has_parked;           // something waits in this thread's parked list
        bool main_thread;          // its stack limit may change while it runs

        // Whether `address` lies on the thread's stack; a frame outside it runs
        // on a stack of its own (a coroutine library's, say), whose bounds are
        // unknown.
        bool holds(uintptr_t address) const noexcept { return address >= stack_low && address < stack_high; }
    };

    // The thread that opened the last scope, found again by its stack: a
    // frame between `low` and `low + size` lies on that thread's stack, which
    // no other live thread shares. So a thread calling again (the common
    // case) finds its record with one comparison instead of a lookup of its
    // thread-local storage, which a loaded module pays a library call for.
    // Written under the interpreter lock; a thread that ends while it is the
    // last one empties the range (size 0) without the lock.
    struct LastThread {
        std::atomic<uintptr_t> low{0};
        std::atomic<uintptr_t> size{0};
        std::atomic<ThreadCalls*> calls{nullptr};
    };

    static uintptr_t frame_address() noexcept {
        return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    }
    static ThreadCalls& this_thread() noexcept {
        const uintptr_t frame = frame_address();
        if (frame - last_.low.load(std::memory_order_relaxed) < last_.size.load(std::memory_order_relaxed))
            return *last_.calls.load(std::memory_order_relaxed);
        return find_thread();
    }
    static ThreadCalls& find_thread() noexcept;
    // The slow path of the two checks above.
    static bool admit_managed_call(ThreadCalls& calls, Judge judge) noexcept;
    // The end of the thread's stack as the kernel lets it grow now.
    static uintptr_t stack_end(const ThreadCalls& calls) noexcept;
    // Whether `frame` has the reserve of `kind` left above the stack's end;
    // RecursionError when not.
    static bool stack_room(const ThreadCalls& calls, uintptr_t frame, CallKind kind) noexcept;
    // The floor the fast path of managed calls compares with now: every call
    // takes the slow path until the traceback import is settled (see the
    // .cpp), and while a callback waits on the thread.
    static uintptr_t fast_managed_floor(const ThreadCalls& calls) noexcept {
        return traceback_settled_ && !calls.waiting ? calls.settled_floor : UINTPTR_MAX;
    }
    void release_parked() noexcept;
    // Releases what release_later queued; interpreter lock held.
    static void release_deferred() noexcept;
    friend struct ForgetThreadAtExit;
    friend void forget_last_thread() noexcept;

    static inline thread_local ThreadCalls thread_calls_{0, 0, 0, 0, 0, nullptr, 0, false, false};
    static inline bool traceback_settled_ = false;  // interpreter lock held
    static LastThread last_;
    // Something waits that any thread may release: objects parked outside
    // every scope, references given back by finalizers, handles kept by
    // give_back_later.
    static std::atomic<bool> shared_pending_;

    ThreadCalls& calls_;  // the opening thread's
};

// A callback from managed code into Python, open on the calling thread while
// it runs Python code: it checks that the thread has stack enough left, and
// marks the thread as having managed frames waiting below it (see above).
//
//   PythonCallScope callback;
//   if (!callback.allowed()) return failure;   // RecursionError is set
//   ... Python code ...
class PythonCallScope {
public:
    PythonCallScope() noexcept : calls_(&ManagedCallScope::this_thread()), outer_(calls_->waiting) {
        if (ManagedCallScope::frame_address() < calls_->python_floor &&
            !ManagedCallScope::stack_room(*calls_, ManagedCallScope::frame_address(), ManagedCallScope::kPythonCall)) {
            calls_ = nullptr;
            return;
        }
        greenlet_ = greenlets::current();
        seal_ = seal();
        calls_->waiting = this;
        calls_->managed_floor = UINTPTR_MAX;
    }
    ~PythonCallScope() {
        if (!calls_) return;
        // Callbacks of one stack end in the order they began; only a switch
        // of stacks can leave a later one waiting below this one.
        if (calls_->waiting != this) out_of_order();
        calls_->waiting = outer_;
        calls_->managed_floor = ManagedCallScope::fast_managed_floor(*calls_);
    }
    PythonCallScope(const PythonCallScope&) = delete;
    PythonCallScope& operator=(const PythonCallScope&) = delete;

    // False when there was no room to run Python code (RecursionError is set).
    bool allowed() const noexcept { return calls_ != nullptr; }

private:
    friend class ManagedCallScope;
    // Whether a call into managed code from `frame` is made from within this
    // callback.
    bool admits(uintptr_t frame) const noexcept;
    // Mixes the words of the record: a record whose memory other frames took
    // over no longer matches its seal.
    uintptr_t seal() const noexcept {
        return (reinterpret_cast<uintptr_t>(this) ^ reinterpret_cast<uintptr_t>(outer_) ^
                (reinterpret_cast<uintptr_t>(greenlet_) << 1)) *
               uintptr_t{0x9E3779B97F4A7C15};
    }
    [[noreturn, gnu::cold]] static void out_of_order() noexcept;

    ManagedCallScope::ThreadCalls* calls_;  // null when refused
    PythonCallScope* outer_;               // the callback this one runs in, if any
    const void* greenlet_ = nullptr;       // the greenlet running it, when greenlet is loaded
    uintptr_t seal_ = 0;                   // this record's words, mixed: it is still in place
};

// Object API slot for managed code: ManagedCallScope::release_later.
QRN_EXPORT void fn_xdec_ref_later(PyObject* o);
