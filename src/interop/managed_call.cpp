// interop/managed_call.cpp: objects parked for the outermost managed call,
// and the stack check.
#include "interop/managed_call.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "interop/errors.h"
#include "interop/greenlets.h"
#include "interop/interpreter_exit.h"
#include "interop/pyref.h"
#include "interop/wrapper_base.h"

// How much stack a call needs left. Measured on the deepest road through the
// module (a workbook load whose warning callback loads another workbook, and a
// Python file object whose readinto() does the same, CPython 3.8 to 3.13):
// one level of it costs 2 to 4 KiB of native stack across the module, the
// runtime and the interpreter, and the way back out of a refused call (the
// callback's error formatted, the managed exception thrown and caught,
// reported to Python) needs about 40 KiB: with reserves of 32 KiB the runtime
// ran out of stack throwing, with 48 KiB it never did. The reserves hold
// several times that, for managed paths deeper than the stand-in's, methods
// the runtime compiles on first use, and the sanitizer's larger frames.
const size_t ManagedCallScope::kManagedCallReserve = 160 * 1024;
const size_t ManagedCallScope::kPythonCallReserve = 96 * 1024;
// Ordinary programs stay within the top 512 KiB of the main thread's stack;
// below it every call reads the stack limit again (a system call), which a
// deep recursion can afford. A limit lowered to less than this span plus a
// reserve is seen only below the span.
const size_t ManagedCallScope::kMainThreadSettledSpan = 512 * 1024;
// Formatting a traceback listing needs far less than a Python call's reserve;
// below that the text is made by hand.
constexpr size_t kFormattingReserve = 64 * 1024;

namespace {

// The objects one thread parked inside its scopes. Only park() and the
// release reach it; it is empty whenever the thread has no scope open.
std::vector<PyObject*>& thread_parked() {
    static thread_local std::vector<PyObject*> objects;
    return objects;
}

// Objects parked outside every scope; interpreter lock held.
std::vector<PyObject*>& unscoped_parked() {
    static std::vector<PyObject*>* objects = new std::vector<PyObject*>;  // never destroyed: parks may come at exit
    return *objects;
}

// The references given back from other threads; the mutex is never held
// while Python code can run.
struct DeferredQueue {
    std::mutex mutex;
    std::vector<PyObject*> objects;
};

DeferredQueue& deferred_queue() {
    static DeferredQueue* queue = new DeferredQueue;  // never destroyed: finalizers may run at exit
    return *queue;
}

// A fork() never copies the queue in the middle of a change: the mutex is held
// across it, and released again on both sides.
void lock_queue_for_fork() { deferred_queue().mutex.lock(); }
void unlock_queue_after_fork() { deferred_queue().mutex.unlock(); }
[[maybe_unused]] const bool fork_handlers_installed =
    pthread_atfork(&lock_queue_for_fork, &unlock_queue_after_fork, &unlock_queue_after_fork) == 0;

// Releases every object of `list`. Releasing may run arbitrary code, which may
// call into managed code and park again: the list is taken out first.
void release_all(std::vector<PyObject*>& list) {
    while (!list.empty()) {
        std::vector<PyObject*> batch;
        batch.swap(list);
        for (PyObject* o : batch) Py_XDECREF(o);
    }
}

// A failing callback's error is formatted with the traceback module. Imported
// by the first call into managed code that has room for it, it is at hand
// when a callback fails deep in a recursion, where importing it would itself
// fail (and, under CPython 3.8, exceed the interpreter's last reserve of
// frames, which ends the process).
//
// False with the import's error pending when it says the interpreter itself
// is in trouble (the recursion limit, memory, KeyboardInterrupt, SystemExit):
// the call that imports fails with it, and a later call tries again. Else the
// import is settled: any other failure is left to formatting, which imports
// the module again when it needs it.
bool import_traceback(bool* settled) noexcept {
    PendingError kept = PendingError::fetch();
    PyObject* module = PyImport_ImportModule("traceback");
    if (module) {
        Py_DECREF(module);
    } else if (PyShlErr_PendingIsFatal()) {
        return false;
    } else {
        PyErr_Clear();
    }
    *settled = true;
    kept.restore();
    return true;
}

// The handles give_back_later keeps; interpreter lock held.
struct KeptHandle {
    void* handle;
    bool is_struct;
};
std::vector<KeptHandle>& kept_handles() {
    static std::vector<KeptHandle>* handles = new std::vector<KeptHandle>;  // never destroyed, as the lists above
    return *handles;
}

// Gives back what give_back_later kept; the list is taken out first, as a
// give-back may run code that keeps more.
void give_back_kept() noexcept {
    std::vector<KeptHandle> batch;
    batch.swap(kept_handles());
    for (const KeptHandle& kept : batch) PyShWrp_GiveBack(kept.handle, kept.is_struct);
}

const char kOtherGreenletText[] =
    "a call into .NET from another greenlet or stack while a callback from .NET is waiting on this thread: "
    "the waiting callback must return first";

// Reads the calling thread's stack bounds; false when they cannot be had.
bool read_stack_bounds(uintptr_t* low, uintptr_t* high) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
    void* address = nullptr;
    size_t size = 0;
    const bool read = pthread_attr_getstack(&attr, &address, &size) == 0 && address && size;
    pthread_attr_destroy(&attr);
    if (!read) return false;
    *low = reinterpret_cast<uintptr_t>(address);
    *high = *low + size;
    return true;
}

// The main thread's stack end under its current limit: the kernel lets that
// stack grow only as far as the limit allows now, which setrlimit() may have
// lowered since the bounds were read.
uintptr_t main_thread_low(uintptr_t read_low, uintptr_t high) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= high - read_low)
        return read_low;
    return high - limit.rlim_cur;
}

bool is_main_thread() { return getpid() == static_cast<pid_t>(syscall(SYS_gettid)); }

}  // namespace

std::atomic<bool> ManagedCallScope::shared_pending_{false};
ManagedCallScope::LastThread ManagedCallScope::last_;

// A thread that ends while it is the last caller empties the range, before
// its stack can become another thread's.
struct ForgetThreadAtExit {
    ~ForgetThreadAtExit() {
        if (ManagedCallScope::last_.calls.load(std::memory_order_relaxed) == &ManagedCallScope::thread_calls_)
            ManagedCallScope::last_.size.store(0, std::memory_order_relaxed);
    }
};

// In a forked child only the forking thread lives on, and the stacks of the
// others are free for new threads.
void forget_last_thread() noexcept { ManagedCallScope::last_.size.store(0, std::memory_order_relaxed); }

namespace {
[[maybe_unused]] const bool forget_in_child_installed = pthread_atfork(nullptr, nullptr, &forget_last_thread) == 0;
}  // namespace

ManagedCallScope::ThreadCalls& ManagedCallScope::find_thread() noexcept {
    ThreadCalls& calls = thread_calls_;
    if (calls.stack_low == 0) {
        stop_this_thread_at_interpreter_exit();
        uintptr_t low = 0, high = 0;
        if (read_stack_bounds(&low, &high)) {
            calls.stack_low = low;
            calls.stack_high = high;
            calls.main_thread = is_main_thread();
            // Below the settled span of the main thread the limit is read again.
            const uintptr_t settled = calls.main_thread && high - low > kMainThreadSettledSpan
                                          ? high - kMainThreadSettledSpan
                                          : 0;
            calls.python_floor = std::max(low + kPythonCallReserve, settled);
            calls.settled_floor = std::max(low + kManagedCallReserve, settled);
        } else {
            // Nothing to judge the stack by: no call is ever refused for want
            // of it (the floors stay 0), and the thread is never found by its
            // stack.
            calls.stack_low = UINTPTR_MAX;
        }
        calls.managed_floor = fast_managed_floor(calls);
    }
    if (calls.stack_low != UINTPTR_MAX) {
        static thread_local ForgetThreadAtExit forget_at_exit;
        (void)forget_at_exit;
        last_.calls.store(&calls, std::memory_order_relaxed);
        last_.low.store(calls.stack_low, std::memory_order_relaxed);
        last_.size.store(calls.stack_high - calls.stack_low, std::memory_order_relaxed);
    }
    return calls;
}

uintptr_t ManagedCallScope::stack_end(const ThreadCalls& calls) noexcept {
    return calls.main_thread ? main_thread_low(calls.stack_low, calls.stack_high) : calls.stack_low;
}

bool ManagedCallScope::stack_room(const ThreadCalls& calls, uintptr_t frame, CallKind kind) noexcept {
    if (!calls.holds(frame)) return true;  // no judgement
    const uintptr_t low = stack_end(calls);
    const size_t needed = kind == kManagedCall ? kManagedCallReserve : kPythonCallReserve;
    if (frame >= low && frame - low >= needed) return true;
    const size_t left = frame > low ? frame - low : 0;
    PyErr_Format(PyExc_RecursionError,
                 kind == kManagedCall
                     ? "not enough stack left for a call into .NET (%zu KiB of the thread's %zu KiB left, %zu KiB "
                       "needed)"
                     : "not enough stack left for a callback from .NET into Python (%zu KiB of the thread's %zu KiB "
                       "left, %zu KiB needed)",
                 left / 1024, (calls.stack_high - low) / 1024, needed / 1024);
    return false;
}

bool ManagedCallScope::admit_managed_call(ThreadCalls& calls, Judge judge) noexcept {
    const uintptr_t frame = frame_address();
    if (calls.waiting && !calls.waiting->admits(frame)) {
        if (judge == Judge::kCall) PyErr_SetString(PyExc_RuntimeError, kOtherGreenletText);
        return false;
    }
    if (judge == Judge::kGiveBack) return true;
    if (!stack_room(calls, frame, kManagedCall)) return false;
    if (!traceback_settled_) {
        if (!import_traceback(&traceback_settled_)) return false;
        calls.managed_floor = fast_managed_floor(calls);
    }
    return true;
}

bool ManagedCallScope::stack_allows_formatting() noexcept {
    const ThreadCalls& calls = this_thread();
    const uintptr_t frame = frame_address();
    if (!calls.holds(frame)) return true;
    const uintptr_t low = stack_end(calls);
    return frame >= low && frame - low >= kFormattingReserve;
}

bool ManagedCallScope::park(PyObject* owned) noexcept {
    ThreadCalls& calls = this_thread();
    try {
        if (calls.depth > 0) {
            thread_parked().push_back(owned);
            calls.has_parked = true;
        } else {
            unscoped_parked().push_back(owned);
            shared_pending_.store(true, std::memory_order_relaxed);
        }
        return true;
    } catch (const std::bad_alloc&) {
        Py_XDECREF(owned);
        PyErr_NoMemory();
        return false;
    }
}

void ManagedCallScope::release_parked() noexcept {
    calls_.has_parked = false;
    release_all(thread_parked());
    if (!shared_pending_.load(std::memory_order_relaxed)) return;
    shared_pending_.store(false, std::memory_order_relaxed);
    release_all(unscoped_parked());
    release_deferred();
    give_back_kept();
}

void ManagedCallScope::release_later(PyObject* owned) noexcept {
    if (!owned) return;
    DeferredQueue& queue = deferred_queue();
    std::lock_guard<std::mutex> lock(queue.mutex);
    try {
        queue.objects.push_back(owned);
    } catch (const std::bad_alloc&) {
        return;  // nothing can be done off the interpreter's thread: the reference stays
    }
    shared_pending_.store(true, std::memory_order_relaxed);
}

void ManagedCallScope::release_deferred() noexcept {
    DeferredQueue& queue = deferred_queue();
    std::vector<PyObject*> batch;
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        batch.swap(queue.objects);
    }
    // Outside the mutex: a release may run code that gives back more.
    for (PyObject* o : batch) Py_DECREF(o);
}

void ManagedCallScope::give_back_later(void* handle, bool is_struct) noexcept {
    try {
        kept_handles().push_back(KeptHandle{handle, is_struct});
    } catch (const std::bad_alloc&) {
        return;  // it cannot be given back from here: the handle stays with the managed side
    }
    shared_pending_.store(true, std::memory_order_relaxed);
}

// ------------------------------------------------------------ callbacks

void PythonCallScope::out_of_order() noexcept {
    Py_FatalError(
        "quorin.ormelplexo: a callback from .NET is returning while a later call into .NET, made from another "
        "greenlet or stack, still waits in a callback of its own; the .NET runtime cannot go on");
}

bool PythonCallScope::admits(uintptr_t frame) const noexcept {
    if (greenlet_) {
        const void* running = greenlets::current();
        return !running || running == greenlet_;
    }
    // Without greenlet: a call from within the callback is made from below
    // its frame on the same stack, where the callback's record is still its
    // own. (Reading the record is safe: it lies between the frame and the top
    // of the frame's stack.)
    const uintptr_t here = reinterpret_cast<uintptr_t>(this);
    if (frame >= here) return false;
    return calls_->holds(frame) == calls_->holds(here) && seal_ == seal();
}

QRN_EXPORT void fn_xdec_ref_later(PyObject* o) { ManagedCallScope::release_later(o); }
