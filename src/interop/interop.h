// Records and helpers shared by the whole interop core.
#pragma once
#include <Python.h>
#include <cstdint>
#include "host/abi.h"

// A string handed to managed code as a view into the str's own storage.
struct PyStringArg {
    int32_t length;   // code points; -1 for None
    uint32_t kind;    // bytes per code unit: 1, 2 or 4
    const void* data; // first code unit
};
static_assert(sizeof(PyStringArg) == 16, "PyStringArg is 16 bytes");

// A byte buffer handed to managed code as a view; also the record of the
// buffer read callback. The caller releases `view` once `acquired` is set,
// even when the conversion failed afterwards.
struct PyBytesArg {
    int32_t acquired;
    Py_buffer* view;
    const void* data;
    int32_t length;
};
static_assert(sizeof(PyBytesArg) == 32, "PyBytesArg is 32 bytes");

// A version number: count -1 for None, else 2 to 4 elements.
struct PySysVersionArg {
    int32_t count;
    int32_t major;
    int32_t minor;
    int32_t build;
    int32_t revision;
};

// The instance of every wrapper type that holds a managed object.
struct PySealTpObject {
    PyObject_HEAD
    void* handle;  // owned managed handle
    int32_t kind;  // 0 reference object, 1 boxed value type
};

// The full name of the module, used in every set-up error.
constexpr const char* kModuleName = "quorin.ormelplexo";
// The managed assembly every binding uses.
constexpr const char* kAssemblyName = "WrpInterop.Quorin.OrmelPlexo";
