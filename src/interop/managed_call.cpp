// interop/managed_call.cpp: objects parked for the outermost managed call.
#include "interop/managed_call.h"

#include <new>
#include <utility>
#include <vector>

namespace {

std::vector<PyObject*>& parked() {
    static std::vector<PyObject*> objects;
    return objects;
}

}  // namespace

int ManagedCallScope::depth_ = 0;
bool ManagedCallScope::has_parked_ = false;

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
}
