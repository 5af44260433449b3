/*
 * Converts Python numbers to and from .NET integer, floating and decimal forms. Inbound converters
 * follow the O& convention, returning 1 with the output written or 0 with an exception. The
 * integer ones accept exact ints and enum-made int subclasses, read them through the interpreter's
 * long conversions, then check the target width. Decimals pass through a sign, digits and exponent
 * tuple: a decimal.Decimal is first turned into one by as_tuple(), then rounded into the four
 * 32-bit words of a .NET decimal. The read and write callbacks give managed code the same
 * conversions, some with looser type checks.
 */
#include "interop/convert/numeric.h"

#include <cstring>
#include <limits>

#include "interop/callbacks.h"
#include "interop/errors.h"
#include "interop/pyref.h"
#include "module/identifiers.h"
#include "module/imports.h"

namespace {

// ---- integers ------------------------------------------------------------

// Whether `type` was made by enum.EnumMeta (enum.EnumType from 3.11 on, the
// same class). enum is always importable; if it were not, nothing is an enum.
bool is_enum_type(PyTypeObject* type) {
    // The enum module is imported on each call. Any failure to reach EnumMeta is cleared and
    // treated as not an enum, so the caller never sees an error from here.
    PyRef module = PyRef::steal(PyImport_ImportModule("enum"));
    PyRef meta = module ? PyRef::steal(PyObject_GetAttrString(module.get(), "EnumMeta")) : PyRef();
    if (!meta || !PyType_Check(meta.get())) {
        PyErr_Clear();
        return false;
    }
    // Tests the type's own metaclass, so an IntEnum member passes while a plain int subclass does
    // not.
    return PyObject_TypeCheck(reinterpret_cast<PyObject*>(type), reinterpret_cast<PyTypeObject*>(meta.get()));
}

bool require_integer(PyObject* obj) {
    if (PyShLong_Check(obj)) return true;
    PyErr_Format(PyExc_TypeError, "integer argument expected, got '%s'", Py_TYPE(obj)->tp_name);
    return false;
}

// The narrow signed converters: the interpreter's long conversion, then the
// width's range.
template <typename T>
int convert_signed(PyObject* obj, T* out, const char* range) {
    if (!require_integer(obj)) return 0;
    // PyLong_AsLong raises its own OverflowError past the range of long, and narrower widths are
    // checked next. For example, 200 as INT8 gives "value '200' is out of the INT8 range".
    const long value = PyLong_AsLong(obj);
    if (value == -1 && PyErr_Occurred()) return 0;
    if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max()) {
        PyErr_Format(PyExc_OverflowError, "value '%li' is out of the %s range", value, range);
        return 0;
    }
    *out = static_cast<T>(value);
    return 1;
}

// The narrow unsigned converters: the interpreter's unsigned long conversion
// (its own error for a negative value), then the width's limit.
template <typename T>
int convert_unsigned(PyObject* obj, T* out, const char* range) {
    if (!require_integer(obj)) return 0;
    // A negative int fails inside PyLong_AsUnsignedLong with the interpreter's error. A value such
    // as 70000 as UINT16 fails the limit check below.
    const unsigned long value = PyLong_AsUnsignedLong(obj);
    if (value == static_cast<unsigned long>(-1) && PyErr_Occurred()) return 0;
    if (value > std::numeric_limits<T>::max()) {
        PyErr_Format(PyExc_OverflowError, "value '%lu' is out of the %s range", value, range);
        return 0;
    }
    *out = static_cast<T>(value);
    return 1;
}

// ---- decimals --------------------------------------------------------------

using u128 = unsigned __int128;

// 2^96 - 1, the largest magnitude three 32-bit words hold.
constexpr u128 kMax96 = (static_cast<u128>(1) << 96) - 1;
constexpr int kMaxScale = 28;       // decimal places a .NET decimal holds
constexpr int kMaxDigits = 29;      // digits of 2^96 - 1
// Exponents beyond this act alike (far past any digit count); hand-made tuples
// with larger ones are clamped so that position arithmetic stays in 64 bits.
constexpr int64_t kExponentLimit = int64_t{1} << 62;

void overflow_error() { PyErr_SetString(PyExc_OverflowError, "value too large for .Net decimal"); }

// The low, middle and high words of the magnitude, then the flags word with the scale in bits
// 16-23 and the sign in bit 31. For example, 1.5 is magnitude 15 with scale 1: {15, 0, 0,
// 0x00010000}.
void write_words(uint32_t* words, u128 magnitude, int scale, int sign) {
    words[0] = static_cast<uint32_t>(magnitude);
    words[1] = static_cast<uint32_t>(magnitude >> 32);
    words[2] = static_cast<uint32_t>(magnitude >> 64);
    words[3] = (static_cast<uint32_t>(scale) << 16) | (static_cast<uint32_t>(sign) << 31);
}

// The exponent field: an int, or the text of a special value.
bool read_exponent(PyObject* tuple, int64_t* exponent) {
    PyRef value = PyRef::steal(PyObject_GetAttr(tuple, PyWrpIdDecimal_Exponent));
    if (!value) return false;
    PyObject* e = value.get();
    // as_tuple() gives a string exponent for special values: 'F' for infinity, 'n' and 'N' for the
    // NaNs. None of them has a .NET decimal form.
    if (PyUnicode_Check(e)) {
        if (PyUnicode_CompareWithASCIIString(e, "F") == 0) {
            PyErr_Format(PyExc_OverflowError, "value too large for .Net '%s'", "Decimal");
        } else if (PyUnicode_CompareWithASCIIString(e, "n") == 0 || PyUnicode_CompareWithASCIIString(e, "N") == 0) {
            PyErr_SetString(PyExc_OverflowError, "value is not a number");
        } else {
            PyErr_Format(PyExc_TypeError, "can't build '%s' from exponent value '%U'", "Decimal", e);
        }
        return false;
    }
    if (!PyLong_Check(e)) {
        PyErr_Format(PyExc_TypeError, "unknown exponent type '%s'", Py_TYPE(e)->tp_name);
        return false;
    }
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(e, &overflow);
    if (v == -1 && PyErr_Occurred()) return false;
    // Clamping keeps exponent + digit count inside int64. Any exponent this far out overflows or
    // rounds to zero regardless.
    if (overflow > 0 || v > kExponentLimit) v = kExponentLimit;
    if (overflow < 0 || v < -kExponentLimit) v = -kExponentLimit;
    *exponent = v;
    return true;
}

bool read_sign(PyObject* tuple, int* sign) {
    PyRef value = PyRef::steal(PyObject_GetAttr(tuple, PyWrpIdDecimal_Sign));
    if (!value) return false;
    // Only an int 0 or 1 is accepted; anything else gets the ValueError.
    if (PyLong_Check(value.get())) {
        int overflow = 0;
        const long s = PyLong_AsLongAndOverflow(value.get(), &overflow);
        if (s == -1 && PyErr_Occurred()) return false;
        if (!overflow && (s == 0 || s == 1)) {
            *sign = static_cast<int>(s);
            return true;
        }
    }
    PyErr_SetString(PyExc_ValueError, "sign must be an integer with the value 0 or 1");
    return false;
}

// The coefficient's digits, checked, with the leading zeros skipped.
struct Digits {
    // Holding the sequence keeps the items pointer valid for as long as the Digits lives.
    PyRef owner;              // the tuple or list that holds the items
    PyObject** items = nullptr;
    int64_t count = 0;        // significant digits (from the first non-zero one)
    int64_t last_nonzero = -1;

    // Items were already checked to be ints from 0 to 9, so this conversion cannot fail.
    int at(int64_t i) const { return static_cast<int>(PyLong_AsLong(items[i])); }
};

bool read_digits(PyObject* tuple, Digits* d) {
    PyRef value = PyRef::steal(PyObject_GetAttr(tuple, PyWrpIdDecimal_Digits));
    if (!value) return false;
    PyObject* seq = value.get();
    if (!PyTuple_Check(seq) && !PyList_Check(seq)) {
        PyErr_SetString(PyExc_ValueError, "coefficient must be a tuple of digits");
        return false;
    }
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
    PyObject** items = PySequence_Fast_ITEMS(seq);
    Py_ssize_t first = -1;
    for (Py_ssize_t i = 0; i < n; ++i) {
        int overflow = 0;
        // A non-int counts as -1, so one test covers type, range and overflow. PyErr_Clear drops
        // any conversion error before the ValueError is set.
        const long digit = PyLong_Check(items[i]) ? PyLong_AsLongAndOverflow(items[i], &overflow) : -1;
        if (digit < 0 || digit > 9 || overflow) {
            PyErr_Clear();
            PyErr_SetString(PyExc_ValueError, "coefficient must be a tuple of digits");
            return false;
        }
        if (digit != 0) {
            if (first < 0) first = i;
            d->last_nonzero = i;
        }
    }
    // All zeros: first = n, so count becomes 0 and the caller writes zero.
    if (first < 0) first = n;
    d->owner = std::move(value);
    d->items = items + first;
    d->count = n - first;
    // Positions become relative to the first significant digit, matching items.
    d->last_nonzero -= first;
    return true;
}

// The first `kept` digits as an integer (kept <= 29), rounded half to even on
// all the digits after them; kept <= 0 keeps none.
u128 round_digits(const Digits& d, int64_t kept) {
    u128 m = 0;
    for (int64_t i = 0; i < kept; ++i) m = m * 10 + static_cast<unsigned>(d.at(i));
    // When kept >= count, every digit is kept and nothing rounds. When kept < 0, the result is 0
    // with no rounding.
    if (kept < 0 || kept >= d.count) return m;
    const int next = d.at(kept);
    const bool sticky = d.last_nonzero > kept;
    // Half to even. Digits 1,2,5 kept to 2 give 12 (a tie, kept even), and 1,3,5 give 14. Digits
    // 1,2,5,1 give 13, because a non-zero digit after the 5 breaks the tie.
    if (next > 5 || (next == 5 && (sticky || (m & 1) != 0))) ++m;
    return m;
}

// value = (-1)^sign * digits * 10^exponent, rounded half to even at the last
// place the .NET decimal can keep: at most 28 decimal places and at most 29
// digits, of which the 29th only when the rounded 29-digit magnitude fits 96
// bits. One rounding from the original digits, as .NET's own parser does.
int convert_decimal_tuple(PyObject* tuple, uint32_t* words) {
    int64_t exponent = 0;
    int sign = 0;
    Digits digits;
    if (!read_exponent(tuple, &exponent) || !read_sign(tuple, &sign) || !read_digits(tuple, &digits)) return 0;

    if (digits.count == 0) {
        write_words(words, 0, 0, 0);
        return 1;
    }
    // For digits (1,2,3,4,5) with exponent -3, that is 12.345, top = 1. A top of 29 or more, such
    // as 1E+29, is at least 10^29 and cannot fit.
    const int64_t top = exponent + digits.count - 1;  // place of the leading digit
    if (top >= kMaxDigits) {
        overflow_error();
        return 0;
    }
    u128 magnitude = 0;
    int64_t low = exponent;  // place of the last kept digit
    if (exponent >= 0) {
        // A whole number takes all its digits and is then scaled by 10^exponent. Since top < 29,
        // the result stays below 10^29, which fits 128 bits, and the 96-bit check follows.
        magnitude = round_digits(digits, digits.count);
        for (int64_t i = 0; i < exponent; ++i) magnitude *= 10;
    } else {
        // Digits are kept down to the 28th decimal place at most, and to at most 29 digits from
        // the leading one. For 12.345, low = -3 and 5 digits are kept, giving scale 3. For 6E-29,
        // low = -28 and kept = 0, so round_digits rounds the 6 up to 1, giving 1E-28.
        low = exponent < -kMaxScale ? -kMaxScale : exponent;
        if (top - low + 1 > kMaxDigits) low = top - (kMaxDigits - 1);
        magnitude = round_digits(digits, top - low + 1);
        // The retry rounds again from the original digits, not from the first rounded result.
        if (magnitude > kMax96) {  // only with 29 digits kept: keep 28
            ++low;
            magnitude = round_digits(digits, top - low + 1);
        }
        // Dropping a digit from a 29-digit whole part leaves low at 1, past the units place, so
        // the value cannot be held.
        if (low > 0) {
            overflow_error();
            return 0;
        }
    }
    if (magnitude > kMax96) {
        overflow_error();
        return 0;
    }
    // A value that rounds to zero is written as plain zero, with sign and scale dropped.
    if (magnitude == 0)
        write_words(words, 0, 0, 0);
    else
        write_words(words, magnitude, low < 0 ? static_cast<int>(-low) : 0, sign);
    return 1;
}

// `obj` is an instance of decimal.<type_name>: 1, 0, or -1 with an error.
int is_decimal_instance(PyObject* obj, PyObject* type_name) {
    // The decimal type is imported by name on each call.
    PyRef type = PyRef::steal(PyShImport_ImportType(PyWrpIdModuleName_Decimal, type_name));
    if (!type) return -1;
    return PyObject_IsInstance(obj, type.get());
}

}  // namespace

QRN_EXPORT int PyShLong_Check(PyObject* obj) {
    // Exact int is tested first, which avoids the enum import. bool is an int subclass but is
    // refused explicitly.
    if (PyLong_CheckExact(obj)) return 1;
    if (!PyLong_Check(obj) || PyBool_Check(obj)) return 0;
    return is_enum_type(Py_TYPE(obj)) ? 1 : 0;
}

// ---- converters --------------------------------------------------------------

QRN_EXPORT int fn_conv_py_bool_to_clr_bool(PyObject* obj, int32_t* out) {
    // Only True and False pass; the ints 1 and 0 are refused.
    if (!PyBool_Check(obj)) {
        return PyShlErr_CantBuild("bool", obj);
    }
    *out = obj == Py_True ? 1 : 0;
    return 1;
}

QRN_EXPORT int fn_conv_py_long_to_clr_int8(PyObject* obj, int8_t* out) { return convert_signed(obj, out, "INT8"); }

QRN_EXPORT int fn_conv_py_ulong_to_clr_uint8(PyObject* obj, uint8_t* out) {
    return convert_unsigned(obj, out, "UINT8");
}

QRN_EXPORT int fn_conv_py_long_to_clr_int16(PyObject* obj, int16_t* out) {
    return convert_signed(obj, out, "INT16");
}

QRN_EXPORT int fn_conv_py_ulong_to_clr_uint16(PyObject* obj, uint16_t* out) {
    return convert_unsigned(obj, out, "UINT16");
}

QRN_EXPORT int fn_conv_py_long_to_clr_int32(PyObject* obj, int32_t* out) {
    return convert_signed(obj, out, "INT32");
}

QRN_EXPORT int fn_conv_py_ulong_to_clr_uint32(PyObject* obj, uint32_t* out) {
    return convert_unsigned(obj, out, "UINT32");
}

QRN_EXPORT int fn_conv_py_long_to_clr_int64(PyObject* obj, int64_t* out) {
    if (!require_integer(obj)) return 0;
    // No width check beyond PyLong_AsLongLong's own OverflowError.
    const long long value = PyLong_AsLongLong(obj);
    if (value == -1 && PyErr_Occurred()) return 0;
    *out = value;
    return 1;
}

QRN_EXPORT int fn_conv_py_ulong_to_clr_uint64(PyObject* obj, uint64_t* out) {
    if (!require_integer(obj)) return 0;
    const unsigned long long value = PyLong_AsUnsignedLongLong(obj);
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return 0;
    *out = value;
    return 1;
}

QRN_EXPORT int fn_conv_py_float_to_clr_double(PyObject* obj, double* out) {
    // Accepts a float or a float subclass only. An int is refused with this TypeError, unlike in
    // the double read callback.
    if (!PyFloat_Check(obj)) {
        PyErr_Format(PyExc_TypeError, "numeric argument expected, got '%s'", Py_TYPE(obj)->tp_name);
        return 0;
    }
    *out = PyFloat_AS_DOUBLE(obj);
    return 1;
}

QRN_EXPORT int fn_conv_py_float_to_clr_float(PyObject* obj, float* out) {
    static_assert(std::numeric_limits<float>::is_iec559, "IEEE narrowing");
    double value = 0;
    if (!fn_conv_py_float_to_clr_double(obj, &value)) return 0;
    // IEEE narrowing: round to nearest, beyond the single range an infinity.
    *out = static_cast<float>(value);
    return 1;
}

QRN_EXPORT int fn_conv_py_decimal_tuple_to_clr_decimal(PyObject* obj, uint32_t* words) {
    // The result is built in a local array first, so words stays untouched on failure.
    uint32_t result[4];
    if (!convert_decimal_tuple(obj, result)) return 0;
    std::memcpy(words, result, sizeof result);
    return 1;
}

QRN_EXPORT int fn_conv_py_decimal_to_clr_decimal(PyObject* obj, uint32_t* words) {
    // The tuple type is tested before Decimal, so an as_tuple() result is taken as it is. An
    // import or isinstance error returns 0.
    int is = is_decimal_instance(obj, PyWrpIdTypeName_DecimalTuple);
    if (is < 0) return 0;
    if (is) return fn_conv_py_decimal_tuple_to_clr_decimal(obj, words);
    is = is_decimal_instance(obj, PyWrpIdTypeName_Decimal);
    if (is < 0) return 0;
    if (is) {
        // A Decimal goes through as_tuple(), and the tuple path does the rounding.
        PyRef tuple = PyRef::steal(PyObject_CallMethodObjArgs(obj, PyWrpIdDecimal_AsTuple, nullptr));
        return tuple ? fn_conv_py_decimal_tuple_to_clr_decimal(tuple.get(), words) : 0;
    }
    return PyShlErr_CantBuild("Decimal", obj);
}

QRN_EXPORT PyObject* fn_conv_clr_decimal_to_py_decimal(const uint32_t* words) {
    if (!words) {
        PyErr_BadInternalCall();
        return nullptr;
    }
    u128 magnitude = (static_cast<u128>(words[2]) << 64) | (static_cast<u128>(words[1]) << 32) | words[0];
    // Scale comes from bits 16-23 and sign from bit 31 of the flags word.
    const int scale = static_cast<int>((words[3] >> 16) & 0xFF);
    const int sign = static_cast<int>(words[3] >> 31);

    char reversed[kMaxDigits];  // 2^96 - 1 has 29 digits
    Py_ssize_t count = 0;
    // A do/while loop, so a zero magnitude still yields the single digit 0. At most 29 digits come
    // out, which fits the buffer.
    do {
        reversed[count++] = static_cast<char>(magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    PyRef digits = PyRef::steal(PyTuple_New(count));
    if (!digits) return nullptr;
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* digit = PyLong_FromLong(reversed[count - 1 - i]);
        if (!digit) return nullptr;
        PyTuple_SET_ITEM(digits.get(), i, digit);
    }
    // Builds Decimal((sign, digits, -scale)). For example, {15, 0, 0, 0x80010000} gives (1, (1,
    // 5), -1), which is Decimal('-1.5').
    PyRef args = PyRef::steal(Py_BuildValue("(iOi)", sign, digits.get(), -scale));
    if (!args) return nullptr;
    PyRef type = PyRef::steal(PyShImport_ImportType(PyWrpIdModuleName_Decimal, PyWrpIdTypeName_Decimal));
    if (!type) return nullptr;
    return PyObject_CallFunctionObjArgs(type.get(), args.get(), nullptr);
}

// ---- read callbacks ------------------------------------------------------------

QRN_EXPORT int fn_read_py_bool(PyObject* obj) { return PyObject_IsTrue(obj); }

// Returns 1 when the value fits int32 and 2 when it needs int64. Returns 3 when it fits only
// uint64, stored as its bit pattern. Any other value, or a non-int, is refused as an integer
// value.
QRN_EXPORT int fn_read_py_vers_long(PyObject* obj, int64_t* out) {
    if (PyLong_Check(obj)) {
        int overflow = 0;
        const long long value = PyLong_AsLongLongAndOverflow(obj, &overflow);
        if (!overflow && !(value == -1 && PyErr_Occurred())) {
            *out = value;
            return value >= INT32_MIN && value <= INT32_MAX ? 1 : 2;
        }
        if (overflow > 0) {
            // Positive overflow is retried as unsigned. For example, 2^63 is stored as the bit
            // pattern of INT64_MIN and returns 3.
            const unsigned long long u = PyLong_AsUnsignedLongLong(obj);
            if (!(u == static_cast<unsigned long long>(-1) && PyErr_Occurred())) {
                *out = static_cast<int64_t>(u);
                return 3;
            }
        }
        // Negative overflow, or a value beyond uint64, lands here, and its conversion error is
        // replaced by the can't-build error.
        PyErr_Clear();
    }
    return PyShlErr_CantBuild("integer value", obj);
}

// Accepts any object PyFloat_AsDouble can convert, ints included, unlike the float converter.
QRN_EXPORT int fn_read_py_double(PyObject* obj, double* out) {
    const double value = PyFloat_AsDouble(obj);
    if (value == -1.0 && PyErr_Occurred()) return 0;
    *out = value;
    return 1;
}

QRN_EXPORT int fn_read_py_decimal(PyObject* obj, uint32_t* words) {
    return fn_conv_py_decimal_to_clr_decimal(obj, words);
}

QRN_EXPORT int fn_read_py_decimal_tuple(PyObject* obj, uint32_t* words) {
    return fn_conv_py_decimal_tuple_to_clr_decimal(obj, words);
}

// ---- write callbacks -----------------------------------------------------------

QRN_EXPORT PyObject* fn_write_py_bool(int32_t value) { return PyBool_FromLong(value != 0); }
// Each write callback returns a new reference, or NULL with an exception set, as the interpreter's
// constructors do.
QRN_EXPORT PyObject* fn_write_py_long(int32_t value) { return PyLong_FromLong(value); }
QRN_EXPORT PyObject* fn_write_py_ulong(uint32_t value) { return PyLong_FromUnsignedLong(value); }
QRN_EXPORT PyObject* fn_write_py_longlong(int64_t value) { return PyLong_FromLongLong(value); }
QRN_EXPORT PyObject* fn_write_py_ulonglong(uint64_t value) { return PyLong_FromUnsignedLongLong(value); }
QRN_EXPORT PyObject* fn_write_py_double(double value) { return PyFloat_FromDouble(value); }
QRN_EXPORT PyObject* fn_write_py_decimal(const uint32_t* words) { return fn_conv_clr_decimal_to_py_decimal(words); }
