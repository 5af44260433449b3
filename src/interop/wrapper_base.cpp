#include "interop/wrapper_base.h"

#include "host/services.h"
#include "interop/handles.h"
#include "interop/managed_call.h"
#include "interop/owned_handle.h"
#include "interop/pyref.h"
#include "interop/reflection.h"
#include "module/capsule.h"
#include "module/identifiers.h"

// Result tags with a Python object as payload (all others carry a handle).
constexpr int32_t kTagBorrowedObject = 2;
constexpr int32_t kTagOwnedObject = 6;
constexpr int32_t kTagBoxedValue = 1;

void PyShWrp_GiveBack(void* handle, bool is_struct) {
    if (!handle) return;
    PendingError kept;
    if (PyErr_Occurred()) kept = PendingError::fetch();
    {
        ManagedCallScope scope;
        if (!scope.may_give_back()) {
            // Another greenlet's callback waits on this thread: later.
            parked::give_back_later(handle, is_struct);
        } else if (is_struct) {
            ExchangeHost::get_instance()->free_struct(handle);
        } else {
            ExchangeHost::get_instance()->free_instance(handle);
        }
    }
    if (PyErr_Occurred()) PyErr_WriteUnraisable(nullptr);
    if (kept) kept.restore();
}

namespace {

// A new instance from the type's own tp_new. The arguments are an empty tuple
// rather than NULL: wrapper types accept both, and a type whose tp_new is the
// interpreter's generic one reads the tuple.
PyObject* new_instance(PyTypeObject* type) {
    if (!type) {
        PyErr_SetString(PyExc_SystemError, "no type to make a wrapper of");
        return nullptr;
    }
    if (!type->tp_new) {
        PyErr_Format(PyExc_TypeError, "cannot create '%s' instances", type->tp_name);
        return nullptr;
    }
    PyRef args = PyRef::steal(PyTuple_New(0));
    if (!args) return nullptr;
    return type->tp_new(type, args.get(), nullptr);
}

// TypeError naming a type that cannot hold a managed handle.
PyObject* refuse_handle(PyTypeObject* type) {
    PyErr_Format(PyExc_TypeError, "cannot store a managed handle in a '%.200s' object", type->tp_name);
    return nullptr;
}

// One code path for the payload of a result value once tags 2 and 6 are out of
// the way: a heap type (Python-implementable) gets the derivable factory when
// heap_aware, everything else the sealed one.
PyObject* from_handle(void* handle, PyTypeObject* type, bool heap_aware) {
    if (heap_aware && PyType_HasFeature(type, Py_TPFLAGS_HEAPTYPE))
        return fn_conv_clr_derivltp_to_py_derivltp(handle, type);
    return fn_conv_clr_sealtp_to_py_sealtp(handle, type);
}

// Tags 2 and 6 carry Python objects; NULL means "not one of those".
PyObject* python_payload(const VariantArg* value, bool* handled) {
    *handled = true;
    PyObject* obj = static_cast<PyObject*>(value->payload);
    if (value->tag == kTagBorrowedObject) {
        if (!obj) obj = Py_None;
        Py_INCREF(obj);
        return obj;
    }
    if (value->tag == kTagOwnedObject) {
        return obj ? obj : fn_py_return_none();
    }
    *handled = false;
    return nullptr;
}

bool check_value(const VariantArg* value) {
    if (value) return true;
    PyErr_SetString(PyExc_SystemError, "a result value pointer is NULL");
    return false;
}

// Tags 2 and 6 handled here; for the rest the handle goes to `wrap`, which owns it.
template <typename Wrap>
PyObject* from_value(const VariantArg* value, Wrap wrap) {
    if (!check_value(value)) return nullptr;
    bool handled;
    PyObject* obj = python_payload(value, &handled);
    if (handled) return obj;
    return wrap(value->payload);
}

// ------------------------------------------------------------ base slots

// What differs between reference objects and boxed value types.
struct ObjectOps {
    bool is_struct;
    int (ObjectHost::*to_string)(void*, void**);
    int (ObjectHost::*hash)(void*);
    int (ObjectHost::*equals)(void*, VariantArg*);
    int (ObjectHost::*get_type)(void*, void**);
};

constexpr ObjectOps kObjectOps{false, &ObjectHost::to_string_of_obj, &ObjectHost::get_hash_code_of_obj,
                               &ObjectHost::equals_of_obj, &ObjectHost::get_obj_type};
constexpr ObjectOps kStructOps{true, &ObjectHost::to_string_of_stc, &ObjectHost::get_hash_code_of_stc,
                               &ObjectHost::equals_of_stc, &ObjectHost::get_stc_type};

void* handle_of(PyObject* self) { return reinterpret_cast<PySealTpObject*>(self)->handle; }

void dealloc(const ObjectOps& ops, PyObject* self) {
    auto* seal = reinterpret_cast<PySealTpObject*>(self);
    void* handle = seal->handle;
    seal->handle = nullptr;
    PyShWrp_GiveBack(handle, ops.is_struct);
    Py_TYPE(self)->tp_free(self);
}

Py_hash_t hash(const ObjectOps& ops, void* handle) {
    ManagedCallScope scope;
    if (!scope.stack_allows_managed_call()) return -1;
    const int code = (ObjectHost::get_instance()->*ops.hash)(handle);
    if (PyErr_Occurred()) return -1;
    const Py_hash_t result = code;  // sign-extended
    return result == -1 ? -2 : result;
}

PyObject* compare(const ObjectOps& ops, void* handle, PyObject* other, int op) {
    if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
    ManagedCallScope scope;  // keeps alive what the conversion parks
    if (!scope.stack_allows_managed_call()) return nullptr;
    VariantArg that{0, 0, nullptr};
    if (!fn_conv_py_obj_to_clr_gen_handle(other, &that)) Py_RETURN_NOTIMPLEMENTED;
    const int equal = (ObjectHost::get_instance()->*ops.equals)(handle, &that);
    if (PyErr_Occurred()) return nullptr;
    return PyBool_FromLong((equal != 0) == (op == Py_EQ));
}

PyObject* richcompare(const ObjectOps& ops, PyObject* self, PyObject* other, int op) {
    if ((op == Py_EQ || op == Py_NE) && other == self) return PyBool_FromLong(op == Py_EQ);
    return compare(ops, handle_of(self), other, op);
}

// The text of `self` (managed ToString of `handle`), or, when `unbound` names
// one, NotImplementedError with that text in place of the managed call. An
// exception pending on entry is kept aside and restored; a new one raised
// meanwhile is then written as unraisable.
PyObject* text_of(const ObjectOps& ops, PyObject* self, void* handle, const char* unbound) {
    PendingError kept;
    if (PyErr_Occurred()) kept = PendingError::fetch();

    PyRef result;
    if (unbound) {
        PyErr_SetString(PyExc_NotImplementedError, unbound);
    } else if (ManagedCallScope scope; scope.stack_allows_managed_call()) {
        PyObject* managed_text = nullptr;
        const int status =
            (ObjectHost::get_instance()->*ops.to_string)(handle, reinterpret_cast<void**>(&managed_text));
        if (status == 1 && managed_text) result = PyRef::steal(managed_text);
        if (PyErr_Occurred()) {
            result.reset();
        } else if (!result) {
            result = PyRef::steal(PyUnicode_FromFormat("<%s object at %p>", Py_TYPE(self)->tp_name, self));
        }
    }

    if (kept) {
        if (PyErr_Occurred()) PyErr_WriteUnraisable(PyWrpIdTraceBack_FormatExceptionWarning);
        kept.restore();
    }
    return result.release();
}

PyObject* text(const ObjectOps& ops, PyObject* self) { return text_of(ops, self, handle_of(self), nullptr); }

PyObject* get_type(const ObjectOps& ops, PyObject* self) {
    OwnedHandle type_handle;
    ManagedCallScope scope;
    if (!scope.stack_allows_managed_call()) return nullptr;
    const int status = (ObjectHost::get_instance()->*ops.get_type)(handle_of(self), type_handle.out());
    // Status 1 hands over the type's handle; anything else is a failure, which
    // the managed side reports through the exception callback.
    if (status != 1 && !PyErr_Occurred())
        PyErr_Format(PyExc_SystemError, "the managed type query of a '%.200s' object failed (status %d)",
                     Py_TYPE(self)->tp_name, status);
    return handed_out(std::move(type_handle), wrpPye_tran_clr_to_py_FFFFFFF_Type);
}

}  // namespace

// ---------------------------------------------------------------- factories

QRN_EXPORT PyObject* fn_conv_clr_sealtp_to_py_sealtp(void* handle, PyTypeObject* type) {
    if (!handle) return fn_py_return_none();
    OwnedHandle owned = OwnedHandle::steal(handle);
    // The handle goes only into a wrapper record, where the converters find it
    // again: the declared type is checked before anything is made, and the
    // object its tp_new answers after.
    if (type && !PyShWrp_IsWrapperType(type)) return refuse_handle(type);
    PyRef obj = PyRef::steal(new_instance(type));
    if (!obj) return nullptr;
    // The declared type passed the check above; anything else tp_new answered
    // is checked now.
    PySealTpObject* record = Py_TYPE(obj.get()) == type ? reinterpret_cast<PySealTpObject*>(obj.get())
                                                        : PyShWrp_WrapperRecord(obj.get());
    if (!record) {
        PyRef made_type = PyRef::borrow(reinterpret_cast<PyObject*>(Py_TYPE(obj.get())));
        obj.reset();
        return refuse_handle(reinterpret_cast<PyTypeObject*>(made_type.get()));
    }
    record->handle = owned.release();
    return obj.release();
}

PyObject* PyShWrp_SafeTarget(OwnedHandle handle, PyTypeObject* type) {
    if (!PyShSafeTargetHandle_New) {
        PyErr_SetString(PyExc_SystemError, "the safe-target handle constructor is not available");
        return nullptr;
    }
    PyObject* target = PyShSafeTargetHandle_New(handle.get(), type);
    if (target) handle.release();
    return target;
}

QRN_EXPORT PyObject* fn_conv_clr_derivltp_to_py_derivltp(void* handle, PyTypeObject* type) {
    if (!handle) return fn_py_return_none();
    // From here the safe-target object owns the handle: dropping it gives the
    // handle back.
    PyRef target = PyRef::steal(PyShWrp_SafeTarget(OwnedHandle::steal(handle), type));
    if (!target) return nullptr;
    PyRef obj = PyRef::steal(new_instance(type));
    if (!obj || PyObject_SetAttr(obj.get(), PyWrpIdMarkattr_Handle, target.get()) < 0) {
        PendingError error = PendingError::fetch();
        obj.reset();
        target.reset();
        error.restore();
        return nullptr;
    }
    return obj.release();
}

QRN_EXPORT PyObject* fn_conv_clr_twinorgntp_to_py_twinorgntp(const VariantArg* value, PyTypeObject* type) {
    return from_value(value, [type](void* handle) { return fn_conv_clr_derivltp_to_py_derivltp(handle, type); });
}

QRN_EXPORT PyObject* fn_conv_clr_twinorgntp_to_py_twinorgntp_of_externtp(const VariantArg* value,
                                                                         PyTypeObject* type) {
    return from_value(value, [type](void* handle) { return from_handle(handle, type, true); });
}

QRN_EXPORT PyObject* fn_conv_clr_icnpt_to_py_icnpt(const VariantArg* value, PyTypeObject* type) {
    return from_value(value, [type](void* handle) { return from_handle(handle, type, false); });
}

QRN_EXPORT void PyShWrp_FreeGcHandlePtr(void* handle) { PyShWrp_GiveBack(handle, false); }

QRN_EXPORT void PyShWrp_FreeTwinOriginObj(const VariantArg* value) {
    if (!value) return;
    if (value->tag == kTagOwnedObject) {
        Py_XDECREF(static_cast<PyObject*>(value->payload));
    } else if (value->tag != kTagBorrowedObject) {
        PyShWrp_GiveBack(value->payload, value->tag == kTagBoxedValue);
    }
}

QRN_EXPORT PyObject* fn_py_return_none(void) { Py_RETURN_NONE; }

// ---------------------------------------------------------------- base slots

QRN_EXPORT void wrapClrObject_tp_dealloc(PyObject* self) { dealloc(kObjectOps, self); }
QRN_EXPORT Py_hash_t wrapClrObject_tp_hash(PyObject* self) { return hash(kObjectOps, handle_of(self)); }
QRN_EXPORT PyObject* wrapClrObject_tp_richcompare(PyObject* self, PyObject* other, int op) {
    return richcompare(kObjectOps, self, other, op);
}
QRN_EXPORT PyObject* wrapClrObject_tp_str(PyObject* self) { return text(kObjectOps, self); }
QRN_EXPORT PyObject* wrapClrObject_get_type(PyObject* self, PyObject*) { return get_type(kObjectOps, self); }

QRN_EXPORT int wrapClrObject_tp_init_fault(PyObject*, PyObject*, PyObject*) {
    PyErr_SetString(PyExc_TypeError, "type has no available constructor");
    return -1;
}

QRN_EXPORT PyObject* wrapPySealTp_qrnsc2p_asserttp(PyObject*, PyObject*) { Py_RETURN_TRUE; }

QRN_EXPORT void wrapClrStruct_tp_dealloc(PyObject* self) { dealloc(kStructOps, self); }
QRN_EXPORT Py_hash_t wrapClrStruct_tp_hash(PyObject* self) { return hash(kStructOps, handle_of(self)); }
QRN_EXPORT PyObject* wrapClrStruct_tp_richcompare(PyObject* self, PyObject* other, int op) {
    return richcompare(kStructOps, self, other, op);
}
QRN_EXPORT PyObject* wrapClrStruct_tp_str(PyObject* self) { return text(kStructOps, self); }
QRN_EXPORT PyObject* wrapClrStruct_get_type(PyObject* self, PyObject*) { return get_type(kStructOps, self); }

QRN_EXPORT Py_hash_t wrapClrObject_get_hash(void* handle) { return hash(kObjectOps, handle); }
QRN_EXPORT PyObject* wrapClrObject_get_tp_richcompare(void* handle, PyObject* other, int op) {
    return compare(kObjectOps, handle, other, op);
}
PyObject* PyShWrp_ObjectText(PyObject* self, void* handle, const char* unbound) {
    return text_of(kObjectOps, self, handle, unbound);
}

QRN_EXPORT int wrapClrObject_conv_py_to_clr_capsifc(PyObject*, void*) {
    PyErr_SetString(PyExc_NotImplementedError,
                    "The type object convert function is deprecated. The Python extension you use is not "
                    "compatible with the satellite module.");
    return 0;
}

QRN_EXPORT PyObject* wrapClrObject_conv_clr_to_py_capsifc(void*, PyTypeObject*) {
    PyErr_SetString(PyExc_NotImplementedError,
                    "The type factory function is deprecated. The Python extension you use is not "
                    "compatible with the satellite module.");
    return nullptr;
}
