// interop/greenlets.cpp: the running greenlet, through greenlet's C API.
#include "interop/greenlets.h"

#include "host/stack_walk.h"
#include "interop/pyref.h"

namespace greenlets {
namespace detail {

PyObject* (*get_current)() = nullptr;
PyObject* modules = nullptr;
uint64_t modules_seen = 0;

namespace {

// The slot of PyGreenlet_GetCurrent in the table greenlet publishes as the
// capsule "greenlet._C_API" (greenlet.h, stable since greenlet 0.4); the
// package re-exports the capsule of its extension module greenlet._greenlet.
constexpr int kGetCurrentSlot = 4;

// The table of `module`, when it has one.
void** table_of(PyObject* module) noexcept {
    PendingError kept = PendingError::fetch();
    PyRef capsule = PyRef::steal(PyObject_GetAttrString(module, "_C_API"));
    void** table = capsule ? static_cast<void**>(PyCapsule_GetPointer(capsule.get(), "greenlet._C_API")) : nullptr;
    // Not (yet) there: a package still importing.
    PyErr_Clear();
    kept.restore();
    return table;
}

}  // namespace

bool find() noexcept {
    if (!modules) {
        PyObject* dict = PyImport_GetModuleDict();
        if (!dict || !PyDict_Check(dict)) return false;
        // Kept for the process: callbacks may still come while finalization
        // empties it.
        Py_INCREF(dict);
        modules = dict;
    }
    modules_seen = version_of(modules);
    for (const char* name : {"greenlet._greenlet", "greenlet"}) {
        PyObject* module = PyDict_GetItemString(modules, name);  // borrowed; sets no error
        void** table = module ? table_of(module) : nullptr;
        if (table && table[kGetCurrentSlot]) {
            get_current = reinterpret_cast<PyObject* (*)()>(table[kGetCurrentSlot]);
            // A thread's end stops at greenlet's frames (interpreter_exit.h),
            // whatever its extension's file is called.
            stack_walk::mark_object(table[kGetCurrentSlot]);
            return true;
        }
    }
    return false;
}

const void* ask(const PyThreadState* state, Asked& asked) noexcept {
    PyObject* running = get_current();
    if (!running) {
        PyErr_Clear();
        return nullptr;
    }
    // The running greenlet lives on while it runs: its address identifies it.
    Py_DECREF(running);
    asked = Asked{state, state->id, mark(state), running};
    return running;
}

}  // namespace detail

bool is_main(const void* greenlet) noexcept {
    if (!greenlet || greenlet == kNotLoaded) return false;
    PendingError kept = PendingError::fetch();
    // Only a main greenlet has no parent.
    PyRef parent = PyRef::steal(PyObject_GetAttrString(const_cast<PyObject*>(static_cast<const PyObject*>(greenlet)),
                                                       "parent"));
    const bool main = parent && parent.get() == Py_None;
    PyErr_Clear();
    kept.restore();
    return main;
}

}  // namespace greenlets
