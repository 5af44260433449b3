// interop/managed_call.cpp: objects parked for the outermost managed call.
#include "interop/managed_call.h"

#include <pthread.h>

#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace {

std::vector<PyObject*>& parked() {
    static std::vector<PyObject*> objects;
    return objects;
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

}  // namespace

int ManagedCallScope::depth_ = 0;
bool ManagedCallScope::has_parked_ = false;
std::atomic<bool> ManagedCallScope::deferred_{false};

bool ManagedCallScope::park(PyObject* owned) noexcept {
    try {
        parked().push_back(owned);
        has_parked_ = true;
        return true;
    } catch (const std::bad_alloc&) {
        Py_XDECREF(owned);
        PyErr_NoMemory();
        return false;
    }
}

void ManagedCallScope::release_parked() noexcept {
    // Releasing may run arbitrary code, which may call into managed code and
    // park again: take the list out before releasing anything.
    while (!parked().empty()) {
        std::vector<PyObject*> batch;
        batch.swap(parked());
        for (PyObject* o : batch) Py_XDECREF(o);
    }
    has_parked_ = false;
    if (deferred_.load(std::memory_order_relaxed)) release_deferred();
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
    deferred_.store(true, std::memory_order_relaxed);
}

void ManagedCallScope::release_deferred() noexcept {
    DeferredQueue& queue = deferred_queue();
    std::vector<PyObject*> batch;
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        batch.swap(queue.objects);
        deferred_.store(false, std::memory_order_relaxed);
    }
    // Outside the mutex: a release may run code that gives back more.
    for (PyObject* o : batch) Py_DECREF(o);
}

QRN_EXPORT void fn_xdec_ref_later(PyObject* o) { ManagedCallScope::release_later(o); }
