// Booleans, integers, floats and decimals between Python and .NET.
//
// A .NET Decimal crosses as four 32-bit words in decimal.GetBits order: lo,
// mid, hi (the 96-bit magnitude, least significant word first) and flags
// (scale in bits 16-23, sign in bit 31).
#pragma once
#include "interop/interop.h"

// The integer test of the integer converters: 1 for an exact int or a member
// of an int-based enum (its type's metaclass is enum.EnumMeta), 0 for bool,
// other int subclasses and non-integers. Never raises.
QRN_EXPORT int PyShLong_Check(PyObject* obj);

// Converters ("O&" convention: 1 on success, 0 with an exception set; the
// output is written only on success).
QRN_EXPORT int fn_conv_py_bool_to_clr_bool(PyObject* obj, int32_t* out);
QRN_EXPORT int fn_conv_py_long_to_clr_int8(PyObject* obj, int8_t* out);
QRN_EXPORT int fn_conv_py_ulong_to_clr_uint8(PyObject* obj, uint8_t* out);
QRN_EXPORT int fn_conv_py_long_to_clr_int16(PyObject* obj, int16_t* out);
QRN_EXPORT int fn_conv_py_ulong_to_clr_uint16(PyObject* obj, uint16_t* out);
QRN_EXPORT int fn_conv_py_long_to_clr_int32(PyObject* obj, int32_t* out);
QRN_EXPORT int fn_conv_py_ulong_to_clr_uint32(PyObject* obj, uint32_t* out);
QRN_EXPORT int fn_conv_py_long_to_clr_int64(PyObject* obj, int64_t* out);
QRN_EXPORT int fn_conv_py_ulong_to_clr_uint64(PyObject* obj, uint64_t* out);
QRN_EXPORT int fn_conv_py_float_to_clr_double(PyObject* obj, double* out);
QRN_EXPORT int fn_conv_py_float_to_clr_float(PyObject* obj, float* out);
// A decimal.DecimalTuple, or a decimal.Decimal through its as_tuple().
QRN_EXPORT int fn_conv_py_decimal_to_clr_decimal(PyObject* obj, uint32_t* words);
// Any object with `sign`, `digits` and `exponent` attributes.
QRN_EXPORT int fn_conv_py_decimal_tuple_to_clr_decimal(PyObject* obj, uint32_t* words);

// Builder: a new decimal.Decimal, or NULL with an exception set.
QRN_EXPORT PyObject* fn_conv_clr_decimal_to_py_decimal(const uint32_t* words);
