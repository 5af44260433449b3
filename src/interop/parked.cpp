// interop/parked.cpp: objects parked for the outermost managed call, references
// given back by finalizers, handles kept for later.
#include "interop/parked.h"

#include <pthread.h>

#include <mutex>
#include <new>
#include <vector>

#include "interop/call_thread.h"
#include "interop/managed_call.h"
#include "interop/wrapper_base.h"

namespace parked {

namespace detail {
std::atomic<bool> pending{false};
}  // namespace detail

namespace {

// The objects one thread parked inside its scopes. Only park() and the
// release reach it; it is empty whenever the thread has no scope open.
std::vector<PyObject*>& thread_parked() {
    static thread_local std::vector<PyObject*> objects;
    return objects;
}

// Objects parked outside every scope.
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

struct KeptHandle {
    void* handle;
    bool is_struct;
};

std::vector<KeptHandle>& kept_handles() {
    static std::vector<KeptHandle>* handles = new std::vector<KeptHandle>;  // never destroyed, as the lists above
    return *handles;
}

// Releases every object of `list`. Releasing may run arbitrary code, which may
// call into managed code and park again: the list is taken out first.
void release_all(std::vector<PyObject*>& list) {
    while (!list.empty()) {
        std::vector<PyObject*> batch;
        batch.swap(list);
        for (PyObject* o : batch) Py_XDECREF(o);
    }
}

void release_deferred() noexcept {
    DeferredQueue& queue = deferred_queue();
    std::vector<PyObject*> batch;
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        batch.swap(queue.objects);
    }
    // Outside the mutex: a release may run code that gives back more.
    for (PyObject* o : batch) Py_DECREF(o);
}

// Gives back what give_back_later kept, when a give-back is admitted here:
// else they stay kept for the next close. Each give-back closes a scope of its
// own; the list is taken out first.
void give_back_kept() noexcept {
    if (kept_handles().empty()) return;
    if (!ManagedCallScope::give_back_admitted()) {
        detail::pending.store(true, std::memory_order_relaxed);
        return;
    }
    std::vector<KeptHandle> batch;
    batch.swap(kept_handles());
    for (const KeptHandle& kept : batch) PyShWrp_GiveBack(kept.handle, kept.is_struct);
}

}  // namespace

bool park(PyObject* owned) noexcept {
    ThreadCalls& calls = call_thread::this_thread();
    try {
        if (calls.depth > 0) {
            thread_parked().push_back(owned);
            calls.has_parked = true;
        } else {
            unscoped_parked().push_back(owned);
            detail::pending.store(true, std::memory_order_relaxed);
        }
        return true;
    } catch (const std::bad_alloc&) {
        Py_XDECREF(owned);
        PyErr_NoMemory();
        return false;
    }
}

void release_later(PyObject* owned) noexcept {
    if (!owned) return;
    DeferredQueue& queue = deferred_queue();
    std::lock_guard<std::mutex> lock(queue.mutex);
    try {
        queue.objects.push_back(owned);
    } catch (const std::bad_alloc&) {
        return;  // nothing can be done off the interpreter's thread: the reference stays
    }
    detail::pending.store(true, std::memory_order_relaxed);
}

void give_back_later(void* handle, bool is_struct) noexcept {
    try {
        kept_handles().push_back(KeptHandle{handle, is_struct});
    } catch (const std::bad_alloc&) {
        return;  // it cannot be given back from here: the handle stays with the managed side
    }
    detail::pending.store(true, std::memory_order_relaxed);
}

void release(ThreadCalls& calls) noexcept {
    calls.has_parked = false;
    release_all(thread_parked());
    if (!detail::pending.load(std::memory_order_relaxed)) return;
    detail::pending.store(false, std::memory_order_relaxed);
    release_all(unscoped_parked());
    release_deferred();
    give_back_kept();
}

}  // namespace parked

QRN_EXPORT void fn_xdec_ref_later(PyObject* o) { parked::release_later(o); }
