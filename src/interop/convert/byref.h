// By-reference parameters: a managed out or ref parameter is given from Python
// as a list whose item 0 receives the managed out-value after the call.
#pragma once
#include "interop/interop.h"

// A by-reference argument with a default: the caller's list, the converter of
// its item 0, that converter's output, and the item itself. The output may
// borrow from the item (a view, a payload, a handle) while the list no longer
// holds it, so the record keeps its own reference until the managed call has
// returned. Generated callers preset it to {NULL, convert, target, NULL} and
// call fn_release_parbyref after the call, whatever its outcome.
struct PyParamByRef {
    PyObject* list;                               // borrowed from the caller
    int (*convert)(PyObject* obj, void* target);  // an "O&" converter
    void* target;
    PyObject* owned;                              // the converted item (a new reference) or NULL
};
static_assert(sizeof(PyParamByRef) == 32, "PyParamByRef is 32 bytes");

// An exact list (any content) becomes the out list (borrowed); else TypeError
// "argument should be empty list, not '%.200s'".
QRN_EXPORT int fn_conv_py_orefpar_to_clr_orefpar(PyObject* obj, PyObject** out);
// An exact, non-empty list: item 0 goes through ref->convert into ref->target,
// and the list and the item (owned) are stored; 1 exactly when the converter
// answers 1. Else TypeError "argument should be list contains default value,
// not '%.200s'".
QRN_EXPORT int fn_conv_py_parbyref_to_clr_parbyref(PyObject* obj, PyParamByRef* ref);
// Drops the item the record keeps (once the managed call has returned).
QRN_EXPORT void fn_release_parbyref(PyParamByRef* ref);
// After a successful managed call: value becomes item 0 of a non-empty list or
// is appended to an empty one. Takes over the caller's reference in every path.
// A NULL value leaves the list unchanged (-1 when an error is pending, else 0).
QRN_EXPORT int fn_push_parbyref_outvalue(PyObject* list, PyObject* value);
