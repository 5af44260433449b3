#include "interop/handles.h"

#include "interop/pyref.h"
#include "module/capsule.h"
#include "module/identifiers.h"
#include "module/imports.h"

PySealTpObject* qrn_as_seal_object(PyObject* obj) {
    PyTypeObject* type = Py_TYPE(obj);
    if ((type->tp_flags & Py_TPFLAGS_HEAPTYPE) != 0) return nullptr;
    if (type->tp_basicsize < static_cast<Py_ssize_t>(sizeof(PySealTpObject))) return nullptr;
    return reinterpret_cast<PySealTpObject*>(obj);
}

bool qrn_is_safe_target(PyObject* obj) {
    return obj && PyShSafeTargetHandle_IsType && PyShSafeTargetHandle_IsType(obj) == 1;
}

void* qrn_safe_target_handle(PyObject* target) {
    return *reinterpret_cast<void**>(reinterpret_cast<char*>(target) + sizeof(PyObject));
}

namespace {

// The shared lookup: sets *handle and *tag and answers whether the object
// carries a handle. With refobj_only, value types are not taken.
bool find_handle(PyObject* obj, bool refobj_only, void** handle, int32_t* tag) {
    *handle = nullptr;
    *tag = 0;
    PyRef marker = PyRef::steal(PyObject_GetAttr(obj, PyWrpIdMarkattr_Handle));
    if (!marker) PyErr_Clear();
    PySealTpObject* seal = qrn_as_seal_object(obj);
    if (marker.get() == Py_Ellipsis && seal) {
        if (!refobj_only || seal->kind == 0) {
            *handle = seal->handle;
            *tag = seal->kind;
        }
    } else if (marker && qrn_is_safe_target(marker.get())) {
        *handle = qrn_safe_target_handle(marker.get());
        *tag = 0;
    }
    if (*handle) return true;

    // No handle found so far: a wrapper of the marked kind made without one
    // (T.__new__(T)) passes its NULL handle on.
    int is_struct = 0;
    if (!seal || !fn_is_instance_has_host_markattr(obj, &is_struct) || (refobj_only && is_struct)) return false;
    *handle = seal->handle;
    *tag = is_struct;
    return true;
}

}  // namespace

QRN_EXPORT int fn_get_clr_obj_handle_from_attr(PyObject* obj, void** out) {
    PyRef value = PyRef::steal(PyObject_GetAttr(obj, PyWrpIdMarkattr_Handle));
    if (!value) {
        PyErr_Clear();
        return 0;
    }
    if (!qrn_is_safe_target(value.get())) return 0;
    *out = qrn_safe_target_handle(value.get());
    return *out != nullptr;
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
