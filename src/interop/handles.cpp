#include "interop/handles.h"

#include "interop/parked.h"
#include "interop/pyref.h"
#include "module/capsule.h"
#include "module/identifiers.h"

namespace {

// An item of the type's own dictionary (borrowed), or NULL; no error is left
// behind. Static types of the interpreter itself may have no dictionary here.
PyObject* own_dict_item(PyTypeObject* type, PyObject* key) {
    PyObject* dict = type->tp_dict;
    if (!dict || !key || !PyDict_Check(dict)) return nullptr;
    PyObject* item = PyDict_GetItemWithError(dict, key);
    if (!item && PyErr_Occurred()) PyErr_Clear();
    return item;
}

}  // namespace

bool PyShWrp_IsWrapperType(PyTypeObject* type, int32_t* host_kind) {
    if (!type || PyType_HasFeature(type, Py_TPFLAGS_HEAPTYPE)) return false;
    if (type->tp_basicsize < static_cast<Py_ssize_t>(sizeof(PySealTpObject))) return false;
    // The lookups below may clear an error of their own; one that was pending
    // before is put back untouched.
    PyObject *kept_type = nullptr, *kept_value = nullptr, *kept_traceback = nullptr;
    const bool kept = PyErr_Occurred() != nullptr;
    if (kept) PyErr_Fetch(&kept_type, &kept_value, &kept_traceback);
    bool registered = false;
    int32_t kind = 0;
    if (own_dict_item(type, PyWrpIdMarkattr_Handle) == Py_Ellipsis) {
        PyObject* host = own_dict_item(type, PyWrpIdMarkattr_QuorinClrHost);
        registered = host == Py_None || host == Py_Ellipsis;
        kind = host == Py_Ellipsis ? 1 : 0;
    }
    if (kept) PyErr_Restore(kept_type, kept_value, kept_traceback);
    if (registered && host_kind) *host_kind = kind;
    return registered;
}

PySealTpObject* PyShWrp_WrapperRecord(PyObject* obj, int32_t* host_kind) {
    if (!obj) return nullptr;
    // A Python subclass of a wrapper type keeps its base's instance layout:
    // the test applies to the first static type of the base chain.
    PyTypeObject* type = Py_TYPE(obj);
    while (type && PyType_HasFeature(type, Py_TPFLAGS_HEAPTYPE)) type = type->tp_base;
    if (!PyShWrp_IsWrapperType(type, host_kind)) return nullptr;
    return reinterpret_cast<PySealTpObject*>(obj);
}

bool qrn_is_safe_target(PyObject* obj) {
    return obj && PyShSafeTargetHandle_IsType && PyShSafeTargetHandle_IsType(obj) == 1;
}

void* qrn_safe_target_handle(PyObject* target) {
    return *reinterpret_cast<void**>(reinterpret_cast<char*>(target) + sizeof(PyObject));
}

namespace {

// The binding of Python-implementable instances: whether the attribute
// _qrnsc2p_handle holds a safe-target object, whose handle goes to *handle. A
// failed read is not an error here.
bool safe_target_in_attr(PyObject* obj, void** handle) {
    // A missing attribute is the common answer: look it up without raising
    // (and then clearing) an AttributeError where the interpreter allows it.
    PyRef value;
#if PY_VERSION_HEX >= 0x030D0000
    const int found = PyObject_GetOptionalAttr(obj, PyWrpIdMarkattr_Handle, value.out());
#else
    const int found = _PyObject_LookupAttr(obj, PyWrpIdMarkattr_Handle, value.out());
#endif
    if (found <= 0) {
        if (found < 0) PyErr_Clear();
        return false;
    }
    if (!qrn_is_safe_target(value.get())) return false;
    *handle = qrn_safe_target_handle(value.get());
    // The safe-target object owns the handle, and the attribute may have made
    // it on the fly (a property) or may drop it while other arguments convert:
    // it stays alive until the managed call that uses the handle has returned.
    if (!parked::park(value.release())) {
        PyErr_Clear();
        *handle = nullptr;
        return false;
    }
    return true;
}

// The shared lookup: sets *handle and *tag and answers whether the object
// carries a handle. With refobj_only, value types are not taken.
bool find_handle(PyObject* obj, bool refobj_only, void** handle, int32_t* tag) {
    *handle = nullptr;
    *tag = 0;
    int32_t host_kind = 0;
    if (PySealTpObject* record = PyShWrp_WrapperRecord(obj, &host_kind)) {
        if (record->handle && (!refobj_only || record->kind == 0)) {
            *handle = record->handle;
            *tag = record->kind;
            return true;
        }
        // No handle taken so far: the type's host marker decides, and the
        // record's handle goes as it is (NULL for T.__new__(T)).
        if (refobj_only && host_kind != 0) return false;
        *handle = record->handle;
        *tag = host_kind;
        return true;
    }
    // Anything else holds a handle only through a safe-target object.
    return safe_target_in_attr(obj, handle) && *handle != nullptr;
}

}  // namespace

QRN_EXPORT int fn_get_clr_obj_handle_from_attr(PyObject* obj, void** out) {
    void* handle = nullptr;
    if (!safe_target_in_attr(obj, &handle)) return 0;
    *out = handle;
    return handle != nullptr;
}

QRN_EXPORT int fn_conv_py_obj_to_clr_refobj_not_null_handle(PyObject* obj, void** out) {
    void* handle;
    int32_t tag;
    if (!find_handle(obj, true, &handle, &tag)) return 0;
    *out = handle;
    return 1;
}

QRN_EXPORT int fn_conv_py_obj_to_clr_gen_not_null_handle(PyObject* obj, VariantArg* out) {
    void* handle;
    int32_t tag;
    if (!find_handle(obj, false, &handle, &tag)) return 0;
    out->tag = tag;
    out->payload = handle;
    return 1;
}

QRN_EXPORT int fn_conv_py_obj_to_clr_gen_handle(PyObject* obj, VariantArg* out) {
    if (obj == Py_None) {
        out->tag = 0;
        out->payload = nullptr;
        return 1;
    }
    return fn_conv_py_obj_to_clr_gen_not_null_handle(obj, out);
}
