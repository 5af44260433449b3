#include "interop/convert/numeric.h"

#include "interop/pyref.h"

namespace {

// Whether `type` was made by enum.EnumMeta (enum.EnumType from 3.11 on, the
// same class). enum is always importable; if it were not, nothing is an enum.
bool is_enum_type(PyTypeObject* type) {
    PyRef module = PyRef::steal(PyImport_ImportModule("enum"));
    PyRef meta = module ? PyRef::steal(PyObject_GetAttrString(module.get(), "EnumMeta")) : PyRef();
    if (!meta || !PyType_Check(meta.get())) {
        PyErr_Clear();
        return false;
    }
    return PyObject_TypeCheck(reinterpret_cast<PyObject*>(type), reinterpret_cast<PyTypeObject*>(meta.get()));
}

}  // namespace

QRN_EXPORT int PyShLong_Check(PyObject* obj) {
    if (PyLong_CheckExact(obj)) return 1;
    if (!PyLong_Check(obj) || PyBool_Check(obj)) return 0;
    return is_enum_type(Py_TYPE(obj)) ? 1 : 0;
}
