/*
 * Argument helpers for the protocol wrappers: a count check that builds CPython's usual TypeError
 * text, an __index__ conversion to Py_ssize_t, its variant for an optional first tuple item, and
 * slot tests for length and iteration.
 */
#include "interop/convert/args.h"

QRN_EXPORT int fn_check_args_count_out_of_range(Py_ssize_t n, const char* name, int min, int max) {
    if (min <= n && n <= max) return 0;
    const bool below = n < min;
    // The bound that was crossed: for min 1, max 2 and n 3, the text reads "takes at most 2
    // arguments (3 given)".
    const int shown = below ? min : max;
    PyErr_Format(PyExc_TypeError, "%.150s%s takes %s %d argument%s (%zd given)", name ? name : "function",
                 name ? "()" : "", min == max ? "exactly" : below ? "at least" : "at most", shown,
                 shown == 1 ? "" : "s", n);
    return 1;
}

QRN_EXPORT int fn_conv_py_obj_to_ssize_t(PyObject* obj, Py_ssize_t* out) {
    if (!PyIndex_Check(obj)) {
        PyErr_Format(PyExc_TypeError, "argument should be integer or None, not '%.200s'", Py_TYPE(obj)->tp_name);
        return 0;
    }
    const Py_ssize_t value = PyNumber_AsSsize_t(obj, PyExc_OverflowError);
    // -1 is also a valid index, so only a pending error means failure.
    if (value == -1 && PyErr_Occurred()) return 0;
    *out = value;
    return 1;
}

QRN_EXPORT int fn_conv_py_optional_to_ssize_t(PyObject* args, Py_ssize_t* out) {
    if (!args || !PyTuple_Check(args)) {
        PyErr_BadInternalCall();
        return 0;
    }
    // An empty tuple or None succeeds without writing, so the caller's default in *out stays.
    if (PyTuple_GET_SIZE(args) == 0) return 1;
    PyObject* item = PyTuple_GET_ITEM(args, 0);
    if (item == Py_None) return 1;
    return fn_conv_py_obj_to_ssize_t(item, out);
}

QRN_EXPORT int PyShlObject_HasLength(PyObject* obj) {
    PyTypeObject* type = Py_TYPE(obj);
    return (type->tp_as_sequence && type->tp_as_sequence->sq_length) ||
           (type->tp_as_mapping && type->tp_as_mapping->mp_length);
}

QRN_EXPORT int PyShlObject_HasIter(PyObject* obj) {
    // The sequence check also admits types that iterate by indexing without tp_iter.
    return Py_TYPE(obj)->tp_iter != nullptr || PySequence_Check(obj);
}
