// interop/managed_call.h: the scope every call from the module into managed
// code passes through.
//
// Some callbacks hand managed code a Python object that nothing else keeps
// alive (an element produced by a sequence's __getitem__, say) as a borrowed
// pointer. Such an object is parked in the outermost open scope and released
// when that scope closes, that is when the managed call that asked for it has
// returned. The handle converters park the same way the safe-target object
// a handle was read from, so that the object owning the handle outlives the
// call that uses it. An object parked while no scope is open (managed code reached
// through a test hook rather than through the module) waits for the end of the
// next outermost scope.
//
// All of this runs with the interpreter lock held, on the calling thread.
#pragma once
#include <Python.h>

class ManagedCallScope {
public:
    ManagedCallScope() noexcept { ++depth_; }
    ~ManagedCallScope() {
        // Nothing parked is the common case: it costs one flag test.
        if (--depth_ == 0 && has_parked_) release_parked();
    }
    ManagedCallScope(const ManagedCallScope&) = delete;
    ManagedCallScope& operator=(const ManagedCallScope&) = delete;

    // Takes over the new reference `owned` until the outermost scope closes.
    // On memory failure the reference is released at once and MemoryError is
    // set; answers false.
    static bool park(PyObject* owned) noexcept;

private:
    static void release_parked() noexcept;
    static int depth_;
    static bool has_parked_;  // something waits in the parked list
};
