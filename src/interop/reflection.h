// System.Type, System.Object and System.Enum values, which Python sees as the
// Type, Object and Enum types of quorin.mirelle. The types are imported by name
// at every call; none is cached.
#pragma once
#include "interop/interop.h"

// Python to managed ("O&" converters): None gives a NULL handle; an object
// whose type is exactly the reflection type, a wrapper type, gives its handle
// (still owned by the object); anything else TypeError "can't build Type value
// from '%s'".
QRN_EXPORT int wrpPye_tran_py_to_clr_FFFFFFF_Type(PyObject* obj, void** out);
QRN_EXPORT int wrpPye_tran_py_to_clr_FFFFFFF_Object(PyObject* obj, void** out);

// Managed to Python: NULL gives None; otherwise a new instance of the
// reflection type that owns the handle. When the type cannot be imported, is
// not a wrapper type (TypeError naming it) or the instance cannot be made, the
// handle is given back and NULL returned.
QRN_EXPORT PyObject* wrpPye_tran_clr_to_py_FFFFFFF_Type(void* handle);
QRN_EXPORT PyObject* wrpPye_tran_clr_to_py_FFFFFFF_Object(void* handle);
QRN_EXPORT PyObject* wrpPye_tran_clr_to_py_FFFFFFF_Enum(void* handle);
