/*
 * Converts between uuid.UUID objects and the 16-byte Guid layout, using the bytes_le attribute in
 * both directions. The uuid type is imported through PyShImport_ImportType on every call that
 * needs it: for the instance test on the way in and for construction on the way out. The
 * converters follow the O& convention, giving 1 with all 16 bytes written or 0 with an exception
 * set.
 */
#include "interop/convert/guid.h"

#include <cstring>

#include "interop/callbacks.h"
#include "interop/errors.h"
#include "interop/pyref.h"
#include "module/identifiers.h"
#include "module/imports.h"

namespace {

constexpr Py_ssize_t kGuidSize = 16;

void refuse(PyObject* obj) { PyShlErr_CantBuild("Guid", obj); }

// 1 for a uuid.UUID, 0 with the "can't build" error, -1 with the import error.
int check_uuid(PyObject* obj) {
    PyRef type = PyRef::steal(PyShImport_ImportType(PyWrpIdModuleName_Uuid, PyWrpIdTypeName_Uuid));
    if (!type) return -1;
    // PyObject_IsInstance returns -1 with its own error, which passes through unchanged. Only a
    // plain 0 adds the can't-build error.
    const int is_uuid = PyObject_IsInstance(obj, type.get());
    if (is_uuid == 0) refuse(obj);
    return is_uuid;
}

int copy_bytes_le(PyObject* obj, uint8_t* out16) {
    PyRef bytes = PyRef::steal(PyObject_GetAttr(obj, PyWrpIdUuid_BytesLe));
    if (!bytes) return 0;
    // A bytes_le that is not a bytes object of exactly 16 bytes is refused as a Guid, so out16 is
    // only ever written whole.
    if (!PyBytes_Check(bytes.get()) || PyBytes_GET_SIZE(bytes.get()) != kGuidSize) {
        refuse(obj);
        return 0;
    }
    std::memcpy(out16, PyBytes_AS_STRING(bytes.get()), kGuidSize);
    return 1;
}

}  // namespace

QRN_EXPORT int fn_conv_py_uuid_to_clr_guid(PyObject* obj, uint8_t* out16) {
    // Both -1 and 0 from the check end here, with an error already set.
    if (check_uuid(obj) != 1) return 0;
    return copy_bytes_le(obj, out16);
}

QRN_EXPORT int fn_conv_py_uuid_to_clr_guid_value(PyObject* obj, uint8_t* out16) {
    return copy_bytes_le(obj, out16);
}

// Read slot 10: managed code checks nothing itself, so the type is checked here.
QRN_EXPORT int fn_read_py_guid(PyObject* obj, uint8_t* out16) {
    if (!obj || !out16) {
        PyErr_BadInternalCall();
        return 0;
    }
    return fn_conv_py_uuid_to_clr_guid(obj, out16);
}

QRN_EXPORT PyObject* fn_conv_clr_guid_to_py_uuid(const uint8_t* bytes16) {
    if (!bytes16) {
        PyErr_BadInternalCall();
        return nullptr;
    }
    PyRef type = PyRef::steal(PyShImport_ImportType(PyWrpIdModuleName_Uuid, PyWrpIdTypeName_Uuid));
    if (!type) return nullptr;
    PyRef bytes = PyRef::steal(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes16), kGuidSize));
    if (!bytes) return nullptr;
    PyRef args = PyRef::steal(PyTuple_New(0));
    PyRef kwargs = PyRef::steal(PyDict_New());
    // bytes_le is passed by keyword, so the call is uuid.UUID(bytes_le=...) with an empty
    // positional tuple. Any failed allocation returns NULL with its error.
    if (!args || !kwargs || PyDict_SetItem(kwargs.get(), PyWrpIdUuid_BytesLe, bytes.get()) < 0) return nullptr;
    return PyObject_Call(type.get(), args.get(), kwargs.get());
}

// Write slot 12.
QRN_EXPORT PyObject* fn_write_py_guid(const uint8_t* bytes16) { return fn_conv_clr_guid_to_py_uuid(bytes16); }
