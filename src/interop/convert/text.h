// Text between Python and managed code: zero-copy string views, paths, single
// UTF-16 characters, and the string and bytes builders managed code calls.
#pragma once
#include <string>
#include "interop/interop.h"

// A string-or-path argument: the view, then the decoded str when the argument
// was path-like (NULL for a str or None). The caller releases `owned` after the
// managed call. Generated callers preset it to {{-1, 0, NULL}, NULL}.
struct PyEphStrArg {
    PyStringArg view;
    PyObject* owned;
};
static_assert(sizeof(PyEphStrArg) == 24, "PyEphStrArg is 24 bytes");

// Converters ("O&" convention: 1 on success, 0 with an exception set; the
// record is written only on success).

// None: length -1. A str (or subclass): the view of its own storage. Anything
// else: TypeError "can't build String from '%s'".
QRN_EXPORT int fn_conv_py_string_to_clr_string(PyObject* obj, PyStringArg* out);
// The view of a str the caller already checked; a string of 2^31 code points
// or more: OverflowError.
QRN_EXPORT int fn_conv_py_string_to_clr_string_value(PyObject* s, PyStringArg* out);
// None, a str, or anything the file-system decoder accepts (path-like objects,
// bytes); the decoded str is kept in `owned`.
QRN_EXPORT int fn_conv_py_strorpath_to_clr_string(PyObject* obj, PyEphStrArg* out);
// The one UTF-16 code unit of a str: TypeError "can't build Char from '%s'" for
// a non-str, "string must contain one UTF-16 code unit" for any other length.
QRN_EXPORT int fn_conv_py_string_to_clr_char(PyObject* obj, uint16_t* out);

// Makes a str compact before its storage is read (a no-op from 3.12 on); false
// with TypeError "unicode object is not ready".
bool PyShUnicode_MakeReady(PyObject* s);
// The UTF-16 form of a ready str: a bytes object holding the byte-order mark and
// then the code units, in native order. NULL with the encoder's error, or with
// TypeError when the encoder failed without one or did not give bytes.
PyObject* PyShUnicode_EncodeUTF16(PyObject* s);

// Builders handed to managed code: new references, or NULL with an error set.
// UTF-16 is decoded little-endian and strict: a lone surrogate is an error.
QRN_EXPORT PyObject* fn_conv_clr_string_to_py_string(const char16_t* data, int32_t count);
QRN_EXPORT PyObject* fn_conv_clr_string_to_py_unraisable(const char16_t* data, int32_t count);
QRN_EXPORT PyObject* fn_conv_clr_string_to_py_string_value(const char16_t* data, int64_t count);
QRN_EXPORT PyObject* fn_conv_clr_bytes_to_py_bytes(const uint8_t* data, int32_t count);
QRN_EXPORT PyObject* fn_conv_clr_char_to_py_string(uint16_t unit);
// A NUL-terminated copy owned by the caller (nothing here frees it); NULL when it
// cannot be made.
QRN_EXPORT std::u16string* fn_create_u16_buffer(const char16_t* data, int32_t count);
