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
// its first call; after that the check is one comparison.
//
// All of this runs with the interpreter lock held, on the calling thread,
// except release_later, which managed code calls from any thread, and the
// step by which a thread that ends is forgotten (LastThread).
#pragma once
#include <Python.h>

#include <atomic>
#include <cstdint>

#include "interop/interop.h"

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

    // Whether the calling thread has stack enough left to call into managed
    // code (and for the callbacks that call may make); RecursionError when not.
    bool stack_allows_managed_call() const noexcept {
        return frame_address() >= calls_.managed_floor || stack_check(kManagedCall);
    }

    // The same before a callback from managed code runs Python code: its
    // reserve is smaller, since the managed call it comes from passed the
    // check above.
    static bool stack_allows_python_call() noexcept {
        return frame_address() >= this_thread().python_floor || stack_check(kPythonCall);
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

    // The stack each kind of call needs left, in bytes (stated in the README).
    static const size_t kManagedCallReserve;
    static const size_t kPythonCallReserve;

private:
    enum CallKind { kManagedCall, kPythonCall };

    // What one thread keeps (thread-local storage, constant-initialized).
    struct ThreadCalls {
        uintptr_t managed_floor;  // frames below it need a closer look before a managed call
        uintptr_t python_floor;   // the same before a callback runs Python code
        uintptr_t stack_low;      // the thread's stack; 0 not read yet, UINTPTR_MAX unknown
        uintptr_t stack_high;
        int depth;                // open scopes
        bool has_parked;          // something waits in this thread's parked list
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
    static bool stack_check(CallKind kind) noexcept;
    void release_parked() noexcept;
    // Releases what release_later queued; interpreter lock held.
    static void release_deferred() noexcept;
    friend struct ForgetThreadAtExit;
    friend void forget_last_thread() noexcept;

    static inline thread_local ThreadCalls thread_calls_{0, 0, 0, 0, 0, false};
    static LastThread last_;
    // Something waits that any thread may release: objects parked outside
    // every scope, or references given back by finalizers.
    static std::atomic<bool> shared_pending_;

    ThreadCalls& calls_;  // the opening thread's
};

// Object API slot for managed code: ManagedCallScope::release_later.
QRN_EXPORT void fn_xdec_ref_later(PyObject* o);
