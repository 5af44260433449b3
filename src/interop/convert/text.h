// Text and bytes between Python and managed code.
#pragma once
#include <string>
#include "interop/interop.h"

// Converters ("O&" convention: 1 on success, 0 with an exception set).
QRN_EXPORT int fn_conv_py_string_to_clr_string_value(PyObject* s, PyStringArg* out);

// Builders handed to managed code: new references, or NULL with an error set.
QRN_EXPORT PyObject* fn_conv_clr_string_to_py_string(const char16_t* data, int32_t count);
QRN_EXPORT PyObject* fn_conv_clr_string_to_py_unraisable(const char16_t* data, int32_t count);
QRN_EXPORT PyObject* fn_conv_clr_string_to_py_string_value(const char16_t* data, int64_t count);
QRN_EXPORT PyObject* fn_conv_clr_bytes_to_py_bytes(const uint8_t* data, int32_t count);
// A NUL-terminated copy owned by the caller (nothing here frees it); NULL when it
// cannot be made.
QRN_EXPORT std::u16string* fn_create_u16_buffer(const char16_t* data, int32_t count);
