/*
 * Converts between managed reflection handles and their Python wrapper objects. Each exported
 * function picks a Python wrapper type by name and shows a type name in error messages. Toward the
 * managed side, to_clr accepts None as a null handle or an object whose type is exactly the
 * imported wrapper type. Toward Python, to_py owns the incoming handle before importing the type
 * and then passes it to the sealed-type converter.
 */
#include "interop/reflection.h"

#include "interop/callbacks.h"
#include "interop/handles.h"
#include "interop/owned_handle.h"
#include "interop/pyref.h"
#include "interop/wrapper_base.h"
#include "module/identifiers.h"
#include "module/imports.h"

namespace {

PyObject* import_reflection_type(PyObject* name) {
    return PyShImport_ImportType(PyWrpIdUcsO_C6067AD5, name);
}

int to_clr(PyObject* type_name, const char* shown_name, PyObject* obj, void** out) {
    PyRef type = PyRef::steal(import_reflection_type(type_name));
    if (!type) return 0;
    // None maps to a null handle and succeeds.
    if (obj == Py_None) {
        *out = nullptr;
        return 1;
    }
    // Exactly the reflection type, and a wrapper type at that: its subclasses
    // are Python classes, and whatever else the name may have been bound to
    // holds no handle.
    PySealTpObject* record =
        reinterpret_cast<PyObject*>(Py_TYPE(obj)) == type.get() ? PyShWrp_WrapperRecord(obj) : nullptr;
    if (!record) {
        PyErr_Format(PyExc_TypeError, "can't build %s value from '%s'", shown_name, Py_TYPE(obj)->tp_name);
        return 0;
    }
    *out = record->handle;
    return 1;
}

PyObject* to_py(PyObject* type_name, void* handle) {
    // The handle is owned from the start, so a failed import returns early with OwnedHandle still
    // holding it.
    OwnedHandle owned = OwnedHandle::steal(handle);
    PyRef type = PyRef::steal(import_reflection_type(type_name));
    if (!type) return nullptr;
    // release() passes ownership of the handle to the converter.
    return fn_conv_clr_sealtp_to_py_sealtp(owned.release(), reinterpret_cast<PyTypeObject*>(type.get()));
}

}  // namespace

QRN_EXPORT int wrpPye_tran_py_to_clr_FFFFFFF_Type(PyObject* obj, void** out) {
    return to_clr(PyWrpIdUcsO_1DFEF1EF, "Type", obj, out);
}

QRN_EXPORT int wrpPye_tran_py_to_clr_FFFFFFF_Object(PyObject* obj, void** out) {
    return to_clr(PyWrpIdUcsO_E80999FE, "Object", obj, out);
}

QRN_EXPORT PyObject* wrpPye_tran_clr_to_py_FFFFFFF_Type(void* handle) {
    return to_py(PyWrpIdUcsO_1DFEF1EF, handle);
}

QRN_EXPORT PyObject* wrpPye_tran_clr_to_py_FFFFFFF_Object(void* handle) {
    return to_py(PyWrpIdUcsO_E80999FE, handle);
}

QRN_EXPORT PyObject* wrpPye_tran_clr_to_py_FFFFFFF_Enum(void* handle) {
    return to_py(PyWrpIdUcsO_BEAD0F5C, handle);
}

// Write slot 0: a managed System.Object handed to Python.
QRN_EXPORT PyObject* fn_write_py_sysobj(void* handle) { return wrpPye_tran_clr_to_py_FFFFFFF_Object(handle); }
