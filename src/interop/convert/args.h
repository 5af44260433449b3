// Argument helpers of the protocol wrappers' Python entries.
#pragma once
#include "interop/interop.h"

// 0 when min <= n <= max; else 1 with TypeError
// "%.150s%s takes %s %d argument%s (%zd given)" (the name, or "function").
QRN_EXPORT int fn_check_args_count_out_of_range(Py_ssize_t n, const char* name, int min, int max);
// "O&": an object with __index__ as Py_ssize_t (too large: OverflowError);
// else TypeError "argument should be integer or None, not '%.200s'".
QRN_EXPORT int fn_conv_py_obj_to_ssize_t(PyObject* obj, Py_ssize_t* out);
// Item 0 of the argument tuple: missing or None leaves *out unchanged; else as
// fn_conv_py_obj_to_ssize_t.
QRN_EXPORT int fn_conv_py_optional_to_ssize_t(PyObject* args, Py_ssize_t* out);
// 1 when the object's type has a sequence or mapping length slot, else 0.
QRN_EXPORT int PyShlObject_HasLength(PyObject* obj);
// 1 when the object's type has an iterator slot or it passes the sequence check.
QRN_EXPORT int PyShlObject_HasIter(PyObject* obj);
