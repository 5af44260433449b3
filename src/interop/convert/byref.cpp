#include "interop/convert/byref.h"

#include "interop/pyref.h"

QRN_EXPORT int fn_conv_py_orefpar_to_clr_orefpar(PyObject* obj, PyObject** out) {
    if (!PyList_CheckExact(obj)) {
        PyErr_Format(PyExc_TypeError, "argument should be empty list, not '%.200s'", Py_TYPE(obj)->tp_name);
        return 0;
    }
    *out = obj;
    return 1;
}

QRN_EXPORT int fn_conv_py_parbyref_to_clr_parbyref(PyObject* obj, PyParamByRef* ref) {
    if (!PyList_CheckExact(obj) || PyList_GET_SIZE(obj) == 0) {
        PyErr_Format(PyExc_TypeError, "argument should be list contains default value, not '%.200s'",
                     Py_TYPE(obj)->tp_name);
        return 0;
    }
    if (!ref->convert) {
        PyErr_BadInternalCall();
        return 0;
    }
    // The list may change under a converter that runs Python code, and what
    // the converter wrote may point into the item: the record keeps the item
    // alive until the managed call has returned.
    PyRef item = PyRef::borrow(PyList_GET_ITEM(obj, 0));
    if (ref->convert(item.get(), ref->target) != 1) {
        if (!PyErr_Occurred())
            PyErr_SetString(PyExc_SystemError, "the converter of a by-reference argument failed without an error");
        return 0;
    }
    ref->list = obj;
    PyObject* previous = ref->owned;
    ref->owned = item.release();
    Py_XDECREF(previous);
    return 1;
}

QRN_EXPORT void fn_release_parbyref(PyParamByRef* ref) {
    if (ref) Py_CLEAR(ref->owned);
}

QRN_EXPORT int fn_push_parbyref_outvalue(PyObject* list, PyObject* value) {
    PyRef owned = PyRef::steal(value);
    if (!owned) return PyErr_Occurred() ? -1 : 0;
    if (!list || !PyList_Check(list)) {
        PyErr_BadInternalCall();
        return -1;
    }
    if (PyList_GET_SIZE(list) == 0) return PyList_Append(list, owned.get());
    return PyList_SetItem(list, 0, owned.release());  // steals, also on failure
}
