// Version numbers (System.Version) between Python tuples and managed code.
#pragma once
#include "interop/interop.h"

// None: count -1. A tuple (or subclass) of 2 to 4 non-negative integers within
// the INT32 range: count and the elements; the elements beyond count keep
// their preset values. The record is written only on success.
QRN_EXPORT int fn_conv_py_tuple_to_clr_version(PyObject* obj, PySysVersionArg* out);

// Write slot 14 (fn_write_py_sysversion) is declared in interop/callbacks.h.
