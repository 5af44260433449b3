// The immutable version objects of VERSION and _BACKWARD_COMPATIBILITY_THRESHOLD.
#pragma once
#include "interop/interop.h"

struct PyShVersionObject {
    PyObject_HEAD
    int32_t major;
    int32_t minor;
    int32_t patch;
    int32_t sub;
    PyObject* view;  // owned str
};

extern PyTypeObject PyShVersionType;

// The type, ready to use; NULL with an error when it cannot be readied.
PyTypeObject* PyShVersionType_Get();
// A new version object; the numbers and the text are independent.
PyObject* PyShVersionAttr_Create(int major, int minor, int patch, int sub, const char* view);
