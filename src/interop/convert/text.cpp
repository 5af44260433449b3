#include "interop/convert/text.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "interop/callbacks.h"
#include "interop/errors.h"
#include "interop/pyref.h"
#include "module/identifiers.h"

bool PyShUnicode_MakeReady(PyObject* s) {
#if PY_VERSION_HEX < 0x030C0000
    if (PyUnicode_READY(s) < 0) {
        PyErr_SetString(PyExc_TypeError, "unicode object is not ready");
        return false;
    }
#else
    (void)s;
#endif
    return true;
}

PyObject* PyShUnicode_EncodeUTF16(PyObject* s) {
    // Byte-order mark plus the units, in native order.
    PyRef encoded = PyRef::steal(PyUnicode_AsUTF16String(s));
    if (!encoded) {
        if (!PyErr_Occurred())
            PyErr_SetString(PyExc_TypeError, "cannot convert unicode object to byte string");
        return nullptr;
    }
    if (!PyBytes_Check(encoded.get())) {
        PyErr_Format(PyExc_TypeError, "converted string must be bytes-like object, not '%s'",
                     Py_TYPE(encoded.get())->tp_name);
        return nullptr;
    }
    return encoded.release();
}

// ---------------------------------------------------------------------------
// Python to managed

QRN_EXPORT int fn_conv_py_string_to_clr_string_value(PyObject* s, PyStringArg* out) {
    if (!PyShUnicode_MakeReady(s)) return 0;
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

QRN_EXPORT int fn_conv_py_string_to_clr_string(PyObject* obj, PyStringArg* out) {
    if (obj == Py_None) {
        out->length = -1;
        return 1;
    }
    if (!PyUnicode_Check(obj)) {
        return PyShlErr_CantBuild("String", obj);
    }
    return fn_conv_py_string_to_clr_string_value(obj, out);
}

// Read slot 0: managed code holds the object as a System.Object argument of
// tag 2, but checks nothing itself, so the type is checked here.
QRN_EXPORT int fn_read_py_string(PyObject* obj, PyStringArg* out) {
    if (!obj || !out) {
        PyErr_BadInternalCall();
        return 0;
    }
    if (!PyUnicode_Check(obj)) {
        return PyShlErr_CantBuild("String", obj);
    }
    return fn_conv_py_string_to_clr_string_value(obj, out);
}

QRN_EXPORT int fn_conv_py_strorpath_to_clr_string(PyObject* obj, PyEphStrArg* out) {
    if (obj == Py_None) {
        out->view.length = -1;
        out->owned = nullptr;
        return 1;
    }
    if (PyUnicode_Check(obj)) {
        if (!fn_conv_py_string_to_clr_string_value(obj, &out->view)) return 0;
        out->owned = nullptr;
        return 1;
    }
    PyRef decoded;
    if (!PyUnicode_FSDecoder(obj, decoded.out())) return 0;
    // The decoded text is handed over only with a view into it; on failure it
    // is dropped here, so the caller never holds a half-made record.
    if (!fn_conv_py_string_to_clr_string_value(decoded.get(), &out->view)) return 0;
    out->owned = decoded.release();
    return 1;
}

QRN_EXPORT int fn_conv_py_string_to_clr_char(PyObject* obj, uint16_t* out) {
    if (!PyUnicode_Check(obj)) {
        return PyShlErr_CantBuild("Char", obj);
    }
    if (!PyShUnicode_MakeReady(obj)) return 0;
    PyRef encoded = PyRef::steal(PyShUnicode_EncodeUTF16(obj));
    if (!encoded) return 0;
    if (PyBytes_GET_SIZE(encoded.get()) != 4) {
        PyErr_SetString(PyExc_TypeError, "string must contain one UTF-16 code unit");
        return 0;
    }
    uint16_t unit;
    std::memcpy(&unit, PyBytes_AS_STRING(encoded.get()) + 2, sizeof unit);
    *out = unit;
    return 1;
}

// ---------------------------------------------------------------------------
// Managed to Python

namespace {

// Managed text is UTF-16 little-endian. The interpreter reads its units in the
// machine's own order, so the direct build is taken where that order is
// little-endian only; elsewhere every text goes to the decoder.
constexpr bool kNativeUtf16LE = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// True when no unit is a surrogate: every unit is then its own code point.
// Whole blocks of 32 units are tested together (the compiler makes that vector
// code), the rest one by one.
bool no_surrogates(const char16_t* units, size_t count) {
    constexpr size_t kBlock = 32;
    size_t i = 0;
    for (; i + kBlock <= count; i += kBlock) {
        bool surrogate = false;
        for (size_t j = 0; j < kBlock; ++j) surrogate |= (units[i + j] & 0xF800) == 0xD800;
        if (surrogate) return false;
    }
    for (; i < count; ++i) {
        if ((units[i] & 0xF800) == 0xD800) return false;
    }
    return true;
}

}  // namespace

QRN_EXPORT PyObject* fn_conv_clr_string_to_py_string_value(const char16_t* data, int64_t count) {
    if (count < 0) {
        PyErr_Format(PyExc_ValueError, "negative UTF-16 unit count (%lld)", static_cast<long long>(count));
        return nullptr;
    }
    if (count > PY_SSIZE_T_MAX / 2) return PyErr_NoMemory();
    if (count > 0 && !data) {
        PyErr_BadInternalCall();
        return nullptr;
    }
    const auto length = static_cast<Py_ssize_t>(count);
    // The interpreter builds the text straight from its units, in the
    // narrowest storage that holds it (one byte for ASCII and Latin-1, where
    // no surrogate can be). It reads the units in place, so they must be
    // aligned: nothing asks callers to align them, and text at an odd address
    // is decoded. Wider text with a surrogate is decoded too, so that pairs are
    // joined and a lone one is refused.
    const bool aligned = reinterpret_cast<uintptr_t>(data) % alignof(char16_t) == 0;
    if (kNativeUtf16LE && aligned) {
        PyObject* text = PyUnicode_FromKindAndData(PyUnicode_2BYTE_KIND, data, length);
        if (!text || PyUnicode_KIND(text) == PyUnicode_1BYTE_KIND ||
            no_surrogates(data, static_cast<size_t>(length))) {
            return text;
        }
        Py_DECREF(text);
    }
    // Surrogate pairs, lone surrogates and unaligned text: the strict decoder.
    int byteorder = -1;  // little-endian
    return PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(data), length * 2, "strict", &byteorder);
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
    if (count > 0 && !data) {
        PyErr_BadInternalCall();
        return nullptr;
    }
    return PyByteArray_FromStringAndSize(reinterpret_cast<const char*>(data), count);
}

QRN_EXPORT PyObject* fn_conv_clr_char_to_py_string(uint16_t unit) {
    const char16_t data[1] = {static_cast<char16_t>(unit)};
    return fn_conv_clr_string_to_py_string_value(data, 1);
}

// Write slot 13.
QRN_EXPORT PyObject* fn_write_py_char(uint16_t unit) { return fn_conv_clr_char_to_py_string(unit); }

QRN_EXPORT std::u16string* fn_create_u16_buffer(const char16_t* data, int32_t count) {
    if (count < 0 || (count > 0 && !data)) return nullptr;
    try {
        return new std::u16string(data, static_cast<size_t>(count));
    } catch (...) {
        return nullptr;
    }
}
