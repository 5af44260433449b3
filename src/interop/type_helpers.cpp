// The type-helper callbacks managed code calls (table m_py_tpfuncs_callbacks):
// the extra-binding class methods of Python types, and making Python objects of
// a type named by its import path.
#include "interop/callbacks.h"
#include "interop/handles.h"
#include "interop/owned_handle.h"
#include "interop/pyref.h"
#include "interop/wrapper_base.h"
#include "module/identifiers.h"
#include "module/imports.h"

namespace {

// Entries of the table of foreign type paths (PyWrpIdUcsbTpNamesGlobAreaSign):
// quorin.pinterra.Color.
constexpr int32_t kForeignTypeCount = 1;

bool valid_path(PyObject** path) {
    if (path && path[0] && path[1]) return true;
    PyErr_SetString(PyExc_ValueError, "the type path names no module and type");
    return false;
}

// The type a path names (new reference), or NULL with an error.
PyObject* import_type(PyObject** path) {
    if (!valid_path(path)) return nullptr;
    return PyShImport_ImportTypeEx(path);
}

// Calls the class method `method` of the type at `path` and returns the handle
// of the safe-target object it answers; that object is left in *keep for the
// caller to release. With `flag` set, a failure to import or call leaves no
// error; with `flag` clear it stays pending.
void* extra_binding(PyObject** path, int32_t flag, PyObject** keep, PyObject* method) {
    auto fail = [flag]() -> void* {
        if (flag) PyErr_Clear();
        return nullptr;
    };
    if (!keep) {
        PyErr_SetString(PyExc_SystemError, "the keep pointer of a type binding is NULL");
        return fail();
    }
    *keep = nullptr;
    PyRef type = PyRef::steal(import_type(path));
    if (!type) return fail();
    PyObject* result = PyObject_CallMethodObjArgs(type.get(), method, nullptr);
    if (!result) return fail();
    *keep = result;

    if (!qrn_is_safe_target(result)) {
        if (flag) return nullptr;
        PyErr_Format(PyExc_TypeError, "The %U method is expected to return a target object safe handle, not '%.200s'",
                     method, Py_TYPE(result)->tp_name);
        return nullptr;
    }
    void* handle = qrn_safe_target_handle(result);
    if (!handle && flag) {
        PyErr_Format(PyExc_ValueError, "The method '%U' returned a handle that is not set to an object instance (NULL)",
                     method);
        return nullptr;
    }
    return handle;
}

}  // namespace

QRN_EXPORT void* fn_gettpextrabind_of(int32_t index, int32_t flag, PyObject** keep) {
    if (keep) *keep = nullptr;
    if (index < 0 || index >= kForeignTypeCount || !PyWrpIdUcsbTpNamesGlobAreaSign) {
        if (!flag) PyErr_Format(PyExc_IndexError, "the foreign type index (%d) is out of range", index);
        return nullptr;
    }
    return extra_binding(PyWrpIdUcsbTpNamesGlobAreaSign[index], flag, keep, PyWrpIdCastMeth_GetTpExtraBind);
}

QRN_EXPORT void* fn_gettpextratie(PyObject** type_path, int32_t flag, PyObject** keep) {
    return extra_binding(type_path, flag, keep, PyWrpIdCastMeth_GetTpExtraTie);
}

QRN_EXPORT PyObject* fn_from_obj_and_pytype(PyObject** type_path, const VariantArg* value) {
    if (!value) {
        PyErr_SetString(PyExc_SystemError, "a result value pointer is NULL");
        return nullptr;
    }
    // The value is handed over: it goes to the factory, or is released.
    OwnedValue owned = OwnedValue::steal(*value);
    PyRef type = PyRef::steal(import_type(type_path));
    if (!type) return nullptr;
    const VariantArg handed = owned.release();
    return fn_conv_clr_twinorgntp_to_py_twinorgntp_of_externtp(&handed, reinterpret_cast<PyTypeObject*>(type.get()));
}

// The value is borrowed on every path.
QRN_EXPORT PyObject* fn_from_enum_and_pytype(PyObject** type_path, PyObject* value) {
    if (!value) {
        PyErr_SetString(PyExc_SystemError, "an enum value pointer is NULL");
        return nullptr;
    }
    PyRef type = PyRef::steal(import_type(type_path));
    if (!type) return nullptr;
    return PyObject_CallFunctionObjArgs(type.get(), value, nullptr);
}
