// interop/protocols/stream.h: the stream protocol: the instance record of
// _StreamWrapper, the proxy of the managed service SiApiStream (entries in
// bind order) and the stream's gate. Converters and type object: protocols.h.
#pragma once
#include <Python.h>

#include <cstdint>

#include "interop/interop.h"
#include "interop/protocols/protocol_proxy.h"

// The instance of _StreamWrapper: the PySealTpObject fields, then the closed
// flag (0 open, 1 after close() or __exit__).
struct PyShStreamObject {
    PyObject_HEAD
    void* handle;    // owned managed handle
    int32_t kind;    // 0: a reference object
    int32_t closed;
};

struct StreamEntries {
    static constexpr const char* kService = "Quorin.Shimlab.Interop.SiApiStream";
    ManagedEntry<int32_t(void* handle)> can_read;
    ManagedEntry<int32_t(void* handle)> can_seek;
    ManagedEntry<int32_t(void* handle)> can_write;
    ManagedEntry<int64_t(void* handle)> length;
    ManagedEntry<int64_t(void* handle)> position;
    ManagedEntry<int32_t(void* handle)> close;
    ManagedEntry<int32_t(void* handle)> flush;
    // The count read, 0 at the end of the stream.
    ManagedEntry<int32_t(void* handle, void* data, int32_t count)> read;
    // origin: 0 begin, 1 current, 2 end; the new position.
    ManagedEntry<int64_t(void* handle, int64_t offset, int32_t origin)> seek;
    // use_position 1: cut at the current position (length is 0 then).
    ManagedEntry<int64_t(void* handle, int32_t use_position, int64_t length)> set_length;
    ManagedEntry<int32_t(void* handle, const void* data, int32_t count)> write;
    ClassCastEntries cast;

    template <class Bind>
    bool bind_all(Bind& bind) {
        return bind(can_read, "CanRead") && bind(can_seek, "CanSeek") && bind(can_write, "CanWrite") &&
               bind(length, "Length") && bind(position, "Position") && bind(close, "Close") &&
               bind(flush, "Flush") && bind(read, "Read") && bind(seek, "Seek") &&
               bind(set_length, "SetLength") && bind(write, "Write") && cast.bind_all(bind);
    }
};

using PyHost_ph_Stream = ProtocolProxy<StreamEntries>;

// The stream's gate: true with its TypeError set when the proxy could not bind.
bool wrpPye_uafn_stream_invalidate();

QRN_EXPORT int wrpPye_conv_py_to_clr_stream(PyObject* obj, VariantArg* out);
QRN_EXPORT PyObject* wrpPye_conv_clr_to_py_stream(const VariantArg* value);
// Marks an instance made elsewhere as open.
QRN_EXPORT void wrpPye_init_fields_stream(PyObject* self);
