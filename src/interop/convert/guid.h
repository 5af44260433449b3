// GUIDs between Python's uuid.UUID and managed code. A .NET Guid crosses as its
// 16-byte memory form, the byte order of uuid.UUID.bytes_le.
#pragma once
#include "interop/interop.h"

// uuid.UUID (imported at each call) and subclasses: the 16 bytes of bytes_le;
// anything else TypeError "can't build Guid from '%s'".
QRN_EXPORT int fn_conv_py_uuid_to_clr_guid(PyObject* obj, uint8_t* out16);
// The 16 bytes of bytes_le without the type test (bytes_le must still be a
// bytes object of 16 bytes).
QRN_EXPORT int fn_conv_py_uuid_to_clr_guid_value(PyObject* obj, uint8_t* out16);
// uuid.UUID(bytes_le=...) of the 16 bytes.
QRN_EXPORT PyObject* fn_conv_clr_guid_to_py_uuid(const uint8_t* bytes16);

// Read slot 10 (fn_read_py_guid) and write slot 12 (fn_write_py_guid) are
// declared in interop/callbacks.h.
