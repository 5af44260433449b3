// By-reference parameters: a managed out or ref parameter is given from Python
// as a list whose item 0 receives the managed out-value after the call.
#pragma once
#include "interop/interop.h"

// A by-reference argument with a default: the caller's list, the converter of
// its item 0 and that converter's output.
struct PyParamByRef {
    PyObject* list;                          // borrowed from the caller
    int (*convert)(PyObject* obj, void* target);  // an "O&" converter
    void* target;
};

// An exact list (any content) becomes the out list (borrowed); else TypeError
// "argument should be empty list, not '%.200s'".
QRN_EXPORT int fn_conv_py_orefpar_to_clr_orefpar(PyObject* obj, PyObject** out);
// An exact, non-empty list: item 0 goes through ref->convert into ref->target
// and the list is stored; 1 exactly when the converter answers 1. Else TypeError
// "argument should be list contains default value, not '%.200s'".
QRN_EXPORT int fn_conv_py_parbyref_to_clr_parbyref(PyObject* obj, PyParamByRef* ref);
// After a successful managed call: value becomes item 0 of a non-empty list or
// is appended to an empty one. Takes over the caller's reference in every path.
// A NULL value leaves the list unchanged (-1 when an error is pending, else 0).
QRN_EXPORT int fn_push_parbyref_outvalue(PyObject* list, PyObject* value);
