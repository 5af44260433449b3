// bindings/classes/reverse_calls.cpp: what the reverse-call templates share.
#include "bindings/classes/reverse_calls.h"

namespace reverse_call {

bool arguments_given(PyObject* impl, const void* out) {
    if (impl && out) return true;
    PyErr_SetString(PyExc_SystemError, "a reverse call was given a NULL pointer");
    return false;
}

}  // namespace reverse_call
