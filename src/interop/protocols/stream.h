// interop/protocols/stream.h: the stream protocol: the instance record of
// _StreamWrapper, the proxy of the managed service SiApiStream
// (PyHost_ph_Stream, protocol_entries.gen.h) and the stream's gate.
// Converters and type object: protocols.h.
#pragma once
#include <Python.h>

#include <cstdint>

#include "interop/interop.h"
#include "interop/protocols/protocol_proxy.h"
#include "protocol_entries.gen.h"

// The instance of _StreamWrapper: the PySealTpObject fields, then the closed
// flag (0 open, 1 after close() or __exit__).
struct PyShStreamObject {
    PyObject_HEAD
    void* handle;    // owned managed handle
    int32_t kind;    // 0: a reference object
    int32_t closed;
};

// The stream's gate: true with its TypeError set when the proxy could not bind.
bool wrpPye_uafn_stream_invalidate();

QRN_EXPORT int wrpPye_conv_py_to_clr_stream(PyObject* obj, VariantArg* out);
QRN_EXPORT PyObject* wrpPye_conv_clr_to_py_stream(const VariantArg* value);
// Marks an instance made elsewhere as open.
QRN_EXPORT void wrpPye_init_fields_stream(PyObject* self);
