// interop/managed_call.h: the scope every call from the module into managed
// code passes through.
//
// Some callbacks hand managed code a Python object that nothing else keeps
// alive (an element produced by a sequence's __getitem__, say) as a borrowed
// pointer. Such an object is parked in the outermost open scope and released
// when that scope closes, that is when the managed call that asked for it has
// returned. The handle converters park the same way the safe-target object a
// handle was read from, so that the object owning the handle outlives the call
// that uses it. An object parked while no scope is open (a converter or
// managed code reached directly rather than through the module) waits for the
// end of the next outermost scope.
//
// The close of an outermost scope is also where references that managed
// finalizers gave back (release_later, from their own thread) are released.
//
// All of this runs with the interpreter lock held, on the calling thread,
// except release_later, which managed code calls from any thread.
#pragma once
#include <Python.h>

#include <atomic>

#include "interop/interop.h"

class ManagedCallScope {
public:
    ManagedCallScope() noexcept { ++depth_; }
    ~ManagedCallScope() {
        // Nothing waiting is the common case: it costs two flag tests.
        if (--depth_ == 0 && (has_parked_ || deferred_.load(std::memory_order_relaxed))) release_parked();
    }
    ManagedCallScope(const ManagedCallScope&) = delete;
    ManagedCallScope& operator=(const ManagedCallScope&) = delete;

    // Takes over the new reference `owned` until the outermost scope closes.
    // On memory failure the reference is released at once and MemoryError is
    // set; answers false.
    static bool park(PyObject* owned) noexcept;

    // A reference that managed code gives back from a thread that may not hold
    // the interpreter lock (a finalizer): queued without touching Python, and
    // released under the lock when the next outermost scope closes.
    static void release_later(PyObject* owned) noexcept;

    // Releases what release_later queued; interpreter lock held.
    static void release_deferred() noexcept;

private:
    static void release_parked() noexcept;
    static int depth_;
    static bool has_parked_;  // something waits in the parked list
    static std::atomic<bool> deferred_;  // something waits in the deferred queue
};

// Object API slot for managed code: ManagedCallScope::release_later.
QRN_EXPORT void fn_xdec_ref_later(PyObject* o);
