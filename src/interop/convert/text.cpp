#include "interop/convert/text.h"

#include <climits>
#include <new>

#include "module/identifiers.h"

QRN_EXPORT int fn_conv_py_string_to_clr_string_value(PyObject* s, PyStringArg* out) {
#if PY_VERSION_HEX < 0x030C0000
    if (PyUnicode_READY(s) < 0) {
        PyErr_SetString(PyExc_TypeError, "unicode object is not ready");
        return 0;
    }
#endif
    const Py_ssize_t length = PyUnicode_GET_LENGTH(s);
    if (length > INT32_MAX) {
        PyErr_Format(PyExc_OverflowError, "the string length (%zd) is out of the INT32 range", length);
        return 0;
    }
    const unsigned kind = PyUnicode_KIND(s);
    if (kind != 1 && kind != 2 && kind != 4) {
        PyErr_Format(PyExc_TypeError, "unknown unicode encoding '%i'", static_cast<int>(kind));
        return 0;
    }
    out->length = static_cast<int32_t>(length);
    out->kind = kind;
    out->data = PyUnicode_DATA(s);
    return 1;
}

QRN_EXPORT PyObject* fn_conv_clr_string_to_py_string_value(const char16_t* data, int64_t count) {
    if (count < 0) {
        PyErr_Format(PyExc_ValueError, "negative UTF-16 unit count (%lld)", static_cast<long long>(count));
        return nullptr;
    }
    if (count > PY_SSIZE_T_MAX / 2) return PyErr_NoMemory();
    int byteorder = -1;  // little-endian
    return PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(data), static_cast<Py_ssize_t>(count) * 2,
                                 "strict", &byteorder);
}

QRN_EXPORT PyObject* fn_conv_clr_string_to_py_string(const char16_t* data, int32_t count) {
    return fn_conv_clr_string_to_py_string_value(data, count);
}

QRN_EXPORT PyObject* fn_conv_clr_string_to_py_unraisable(const char16_t* data, int32_t count) {
    PyObject* s = fn_conv_clr_string_to_py_string_value(data, count);
    if (!s) PyErr_WriteUnraisable(PyWrpIdTraceBack_FormatExceptionWarning);
    return s;
}

QRN_EXPORT PyObject* fn_conv_clr_bytes_to_py_bytes(const uint8_t* data, int32_t count) {
    if (count < 0) {
        PyErr_Format(PyExc_ValueError, "negative byte count (%d)", static_cast<int>(count));
        return nullptr;
    }
    return PyByteArray_FromStringAndSize(reinterpret_cast<const char*>(data), count);
}

QRN_EXPORT std::u16string* fn_create_u16_buffer(const char16_t* data, int32_t count) {
    if (count < 0 || (count > 0 && !data)) return nullptr;
    try {
        return new std::u16string(data, static_cast<size_t>(count));
    } catch (...) {
        return nullptr;
    }
}
