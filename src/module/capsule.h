// Functions taken from the quorin.holdrin capsule at start-up.
#pragma once
#include "interop/interop.h"

using CastOpResultNewFn = PyObject* (*)(int32_t status, PyObject* value);
using SafeTargetHandleNewFn = PyObject* (*)(void* handle, PyTypeObject* type);
using SafeTargetHandleIsTypeFn = int (*)(PyObject* obj);

// Each pointer stays NULL until start-up reads the quorin.holdrin capsule table; this one comes
// from entry 0, the two below from entries 2 and 3.
extern "C" QRN_VISIBLE CastOpResultNewFn PyShCastOpResult_New;
extern "C" QRN_VISIBLE SafeTargetHandleNewFn PyShSafeTargetHandle_New;
extern "C" QRN_VISIBLE SafeTargetHandleIsTypeFn PyShSafeTargetHandle_IsType;
