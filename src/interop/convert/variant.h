// A Python value handed to a managed System.Object parameter: classified once
// into a tagged VariantArg whose payload is the object itself (borrowed for the
// call) or, for an object that carries a managed handle, that handle.
#pragma once
#include "interop/interop.h"

// The System.Object tags. The read callback named beside each lets managed
// code take the value out.
enum PyShVariantTag : int32_t {
    kVariantObject = 0,        // None (NULL payload) or a managed reference object (handle)
    kVariantBoxed = 1,         // a managed boxed value type (handle)
    kVariantString = 2,        // str: read slot 0
    kVariantBytes = 3,         // bytes-like: buffer slots
    kVariantBool = 4,          // exactly bool: read slot 1
    kVariantInteger = 5,       // integer: read slot 2
    kVariantFloat = 6,         // float: read slot 3
    kVariantDecimal = 7,       // decimal.Decimal: read slot 4
    kVariantDecimalTuple = 8,  // decimal.DecimalTuple: read slot 5
    kVariantDateTime = 9,      // datetime.datetime: read slot 6
    kVariantDate = 10,         // datetime.date: read slot 7
    kVariantTime = 11,         // datetime.time: read slot 8
    kVariantTimeDelta = 12,    // datetime.timedelta: read slot 9
    kVariantUuid = 13,         // uuid.UUID: read slot 10
    kVariantList = 14,         // exactly list: the list callbacks
    kVariantTuple = 15,        // exactly tuple: the sequence callbacks
};

// "O&": 1 with the tag and payload written; 0 with TypeError "unknown variant
// type", or with the error of a failed type import.
QRN_EXPORT int fn_conv_py_variant_to_clr_variant(PyObject* obj, VariantArg* out);
