// The wrapper base: turning a managed handle into a Python object (result
// direction), and the slots every static wrapper type shares (release, hash,
// equality, text, refused construction, type query, the marker class method).
//
// Ownership: a handle handed to a factory belongs to the factory from then on.
// It ends in the returned object or is given back to the managed side exactly
// once; nothing else frees it.
#pragma once
#include "interop/interop.h"

class OwnedHandle;

// ---------------------------------------------------------------------------
// Factories: new reference, or NULL with an exception set.

// NULL handle: None. Otherwise type->tp_new makes the object (so the type's
// own checks run) and the handle is stored in it. A type that is not a wrapper
// type (PyShWrp_IsWrapperType), or a tp_new that answers anything but a
// wrapper record, gives TypeError "cannot store a managed handle in a '%s'
// object" and the handle back.
QRN_EXPORT PyObject* fn_conv_clr_sealtp_to_py_sealtp(void* handle, PyTypeObject* type);
// NULL handle: None. Otherwise a new instance of the Python-implementable type
// whose attribute _qrnsc2p_handle holds a safe-target object for the handle.
QRN_EXPORT PyObject* fn_conv_clr_derivltp_to_py_derivltp(void* handle, PyTypeObject* type);
// Tag 2: the Python object itself (a reference added); tag 6: the Python
// object handed over; otherwise the derivable factory on the payload.
QRN_EXPORT PyObject* fn_conv_clr_twinorgntp_to_py_twinorgntp(const VariantArg* value, PyTypeObject* type);
// As above, for a type of another module: a heap type gets the derivable
// factory, any other type the sealed one.
QRN_EXPORT PyObject* fn_conv_clr_twinorgntp_to_py_twinorgntp_of_externtp(const VariantArg* value,
                                                                         PyTypeObject* type);
// Tags 2 and 6 as above; otherwise the sealed factory on the payload.
QRN_EXPORT PyObject* fn_conv_clr_icnpt_to_py_icnpt(const VariantArg* value, PyTypeObject* type);

// Gives a non-NULL handle back; NULL is ignored.
QRN_EXPORT void PyShWrp_FreeGcHandlePtr(void* handle);
// Releases what a result value owns: tag 6 drops the Python reference, tag 2
// (borrowed) nothing, any other tag gives a non-NULL handle back.
QRN_EXPORT void PyShWrp_FreeTwinOriginObj(const VariantArg* value);
// A new reference to None.
QRN_EXPORT PyObject* fn_py_return_none(void);

// ---------------------------------------------------------------------------
// Slots of the static wrapper types (instance record PySealTpObject).

QRN_EXPORT void wrapClrObject_tp_dealloc(PyObject* self);
QRN_EXPORT Py_hash_t wrapClrObject_tp_hash(PyObject* self);
QRN_EXPORT PyObject* wrapClrObject_tp_richcompare(PyObject* self, PyObject* other, int op);
// Also the tp_repr of the class, interface and generic types.
QRN_EXPORT PyObject* wrapClrObject_tp_str(PyObject* self);
QRN_EXPORT int wrapClrObject_tp_init_fault(PyObject* self, PyObject* args, PyObject* kwds);
// Method get_type (METH_NOARGS): the object's System.Type as quorin.mirelle.Type.
// A failed managed query surfaces as the error it reported (SystemError when
// it reported none).
QRN_EXPORT PyObject* wrapClrObject_get_type(PyObject* self, PyObject* unused);
// Class method _qrnsc2p_asserttp (METH_CLASS | METH_NOARGS): True.
QRN_EXPORT PyObject* wrapPySealTp_qrnsc2p_asserttp(PyObject* cls, PyObject* unused);

// The twins for instances that hold a boxed value type.
QRN_EXPORT void wrapClrStruct_tp_dealloc(PyObject* self);
QRN_EXPORT Py_hash_t wrapClrStruct_tp_hash(PyObject* self);
QRN_EXPORT PyObject* wrapClrStruct_tp_richcompare(PyObject* self, PyObject* other, int op);
QRN_EXPORT PyObject* wrapClrStruct_tp_str(PyObject* self);
QRN_EXPORT PyObject* wrapClrStruct_get_type(PyObject* self, PyObject* unused);

// For callers that hold only a handle (a reference object): the results of
// tp_hash and tp_richcompare, without the identity shortcut.
QRN_EXPORT Py_hash_t wrapClrObject_get_hash(void* handle);
QRN_EXPORT PyObject* wrapClrObject_get_tp_richcompare(void* handle, PyObject* other, int op);
// The text step of tp_str for an object whose reference handle is kept
// elsewhere: the managed text of `handle`, or NotImplementedError `unbound`
// when that is given (no managed call), with the pending-exception rule of
// wrapClrObject_tp_str.
PyObject* PyShWrp_ObjectText(PyObject* self, void* handle, const char* unbound);

// Deprecated entries kept for old satellite modules: they only raise
// NotImplementedError (0 and NULL).
QRN_EXPORT int wrapClrObject_conv_py_to_clr_capsifc(PyObject* obj, void* out);
QRN_EXPORT PyObject* wrapClrObject_conv_clr_to_py_capsifc(void* handle, PyTypeObject* type);

// A new safe-target object of quorin.holdrin for `handle`, typed `type`: it
// takes the handle over. NULL with the error set (SystemError when the
// constructor was not imported), the handle then given back.
PyObject* PyShWrp_SafeTarget(OwnedHandle handle, PyTypeObject* type);

// Gives a handle back (free_instance, or free_struct when is_struct), keeping
// the Python error state as it was: an error raised by the release itself is
// written as unraisable. NULL is ignored.
void PyShWrp_GiveBack(void* handle, bool is_struct);
