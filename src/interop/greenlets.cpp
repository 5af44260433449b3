// interop/greenlets.cpp: the running greenlet, through greenlet's C API.
#include "interop/greenlets.h"

#include "interop/pyref.h"

namespace greenlets {
namespace detail {

PyObject* (*get_current)() = nullptr;
PyObject* modules = nullptr;
Py_ssize_t modules_searched = -1;

namespace {

// The slot of PyGreenlet_GetCurrent in the table greenlet publishes as the
// capsule "greenlet._C_API" (greenlet.h, stable since greenlet 0.4).
constexpr int kGetCurrentSlot = 4;

// Finds the library's table when the program has imported it; false while it
// has not.
bool find_library() noexcept {
    if (!modules) {
        PyObject* dict = PyImport_GetModuleDict();
        if (!dict || !PyDict_Check(dict)) return false;
        // Kept for the process: callbacks may still come while finalization
        // empties it.
        Py_INCREF(dict);
        modules = dict;
    }
    modules_searched = PyDict_GET_SIZE(modules);
    PyObject* package = PyDict_GetItemString(modules, "greenlet");  // borrowed; sets no error
    if (!package) return false;
    PendingError kept = PendingError::fetch();
    PyRef capsule = PyRef::steal(PyObject_GetAttrString(package, "_C_API"));
    void** table = capsule ? static_cast<void**>(PyCapsule_GetPointer(capsule.get(), "greenlet._C_API")) : nullptr;
    // Not (yet) there: a package still importing, or no greenlet at all.
    PyErr_Clear();
    kept.restore();
    if (!table || !table[kGetCurrentSlot]) return false;
    get_current = reinterpret_cast<PyObject* (*)()>(table[kGetCurrentSlot]);
    return true;
}

}  // namespace

const void* find_and_ask() noexcept { return find_library() ? ask() : nullptr; }

const void* ask() noexcept {
    PyObject* running = get_current();
    if (!running) {
        PyErr_Clear();
        return nullptr;
    }
    // The running greenlet lives on while it runs: its address identifies it.
    Py_DECREF(running);
    return running;
}

}  // namespace detail
}  // namespace greenlets
