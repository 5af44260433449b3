// Which Python objects hold a managed handle, and taking the handle out of
// them (argument direction; the handle stays owned by the object).
//
// PyShWrp_WrapperRecord is the one gate to the handle field of an object:
// every converter, factory, comparison and reflection transfer reaches the
// record through it and through nothing else. The converters never raise on
// their own: 0 without an exception means the object carries no handle.
#pragma once
#include "interop/interop.h"

// Whether instances of `type` are wrapper records: a static (non-heap) type
// whose own dictionary holds the markers every wrapper type of the family is
// registered with (_qrnsc2p_handle = Ellipsis, _quorin_clr_host = None or
// Ellipsis), and whose instances are at least as large as PySealTpObject.
// Inherited markers, instance attributes and heap types never count. On true
// *host_kind (when given) is 0 for a reference type, 1 for a value type.
// Never raises and leaves the error state as it was.
bool PyShWrp_IsWrapperType(PyTypeObject* type, int32_t* host_kind = nullptr);
// The record of `obj` when its type, or for a Python subclass the first
// static type of its base chain (whose layout it keeps), passes
// PyShWrp_IsWrapperType; NULL for anything else, whose memory is not ours to
// read or write.
PySealTpObject* PyShWrp_WrapperRecord(PyObject* obj, int32_t* host_kind = nullptr);

// The handle of a safe-target object stored in the instance attribute
// _qrnsc2p_handle; 1 exactly when a non-NULL handle was found.
QRN_EXPORT int fn_get_clr_obj_handle_from_attr(PyObject* obj, void** out);
// Reference objects only.
QRN_EXPORT int fn_conv_py_obj_to_clr_refobj_not_null_handle(PyObject* obj, void** out);
// Any carried handle, its kind as the tag.
QRN_EXPORT int fn_conv_py_obj_to_clr_gen_not_null_handle(PyObject* obj, VariantArg* out);
// As above, and None gives {0, NULL}.
QRN_EXPORT int fn_conv_py_obj_to_clr_gen_handle(PyObject* obj, VariantArg* out);

// Whether `obj` is a safe-target object of quorin.holdrin (false for NULL).
bool qrn_is_safe_target(PyObject* obj);
// The handle a safe-target object carries: the pointer-sized field right after
// its object header.
void* qrn_safe_target_handle(PyObject* target);
