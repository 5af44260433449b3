// bindings/classes/implementable.cpp: what the Python-implementable shape
// shares beyond its templates.
#include "bindings/classes/implementable.h"

namespace implementable {

const char* const kNotBound = "the method cannot be invoked on an object that is not bound to clr object";

PyObject* not_implemented(const char* text) {
    PyErr_SetString(PyExc_NotImplementedError, text);
    return nullptr;
}

}  // namespace implementable
