// Taking the managed handle out of a Python object (argument direction; the
// handle stays owned by the object). The converters never raise on their own:
// 0 without an exception means the object carries no handle.
#pragma once
#include "interop/interop.h"

// The handle of a safe-target object stored in the instance attribute
// _qrnsc2p_handle; 1 exactly when a non-NULL handle was found.
QRN_EXPORT int fn_get_clr_obj_handle_from_attr(PyObject* obj, void** out);
// Reference objects only.
QRN_EXPORT int fn_conv_py_obj_to_clr_refobj_not_null_handle(PyObject* obj, void** out);
// Any carried handle, its kind as the tag.
QRN_EXPORT int fn_conv_py_obj_to_clr_gen_not_null_handle(PyObject* obj, VariantArg* out);
// As above, and None gives {0, NULL}.
QRN_EXPORT int fn_conv_py_obj_to_clr_gen_handle(PyObject* obj, VariantArg* out);

// The handle field of an object whose own type is a static type with the
// wrapper layout; NULL for anything else, whose memory is not ours to read.
PySealTpObject* qrn_as_seal_object(PyObject* obj);
// Whether `obj` is a safe-target object of quorin.holdrin (false for NULL).
bool qrn_is_safe_target(PyObject* obj);
// The handle a safe-target object carries: the pointer-sized field right after
// its object header.
void* qrn_safe_target_handle(PyObject* target);
