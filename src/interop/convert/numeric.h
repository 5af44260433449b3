// Booleans, integers, floats and decimals between Python and .NET.
#pragma once
#include "interop/interop.h"

// The integer test of the integer converters: 1 for an exact int or a member
// of an int-based enum (its type's metaclass is enum.EnumMeta), 0 for bool,
// other int subclasses and non-integers. Never raises.
QRN_EXPORT int PyShLong_Check(PyObject* obj);
