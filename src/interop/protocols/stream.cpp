// interop/protocols/stream.cpp: _StreamWrapper, a managed System.IO.Stream as
// a binary Python file object (the methods of the raw and buffered I/O
// classes, context manager, line iteration), and the stream converters, which
// also let a Python file object stand where managed code expects a stream.
//
// Transfers cross in chunks of at most INT32_MAX bytes (the managed entries
// take a 32-bit count). Reads go straight into the final bytes object.
#include "interop/protocols/stream.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "interop/convert/args.h"
#include "interop/convert/numeric.h"
#include "interop/protocols/host_state.h"
#include "interop/protocols/protocol_type.h"
#include "interop/protocols/protocols.h"
#include "interop/pyref.h"
#include "module/identifiers.h"
#include "module/imports.h"

// The stream record must keep handle and kind at the same offsets as PySealTpObject, so code
// written for the generic wrapper record reads a stream's handle and kind correctly.
static_assert(offsetof(PyShStreamObject, handle) == offsetof(PySealTpObject, handle), "stream record layout");
static_assert(offsetof(PyShStreamObject, kind) == offsetof(PySealTpObject, kind), "stream record layout");

namespace {

// The largest count one managed read or write takes, because those entries take a 32-bit count;
// every transfer loop clamps each chunk to this.
constexpr Py_ssize_t kMaxChunk = INT32_MAX;
// The starting capacity for unbounded reads and line reads; the buffer grows from here through
// grown_size.
constexpr Py_ssize_t kFirstBufferSize = 1024;

// The Python file objects a stream argument accepts as themselves: 1 when
// `obj` is an instance of module.type, 0 when not, -1 when the type cannot be
// imported.
int is_instance_of(PyObject* obj, PyObject* module_name, PyObject* type_name) {
    // The type is imported again on every call; a failed import leaves its error pending and
    // yields -1.
    PyRef type = PyRef::steal(PyShImport_ImportType(module_name, type_name));
    if (!type) return -1;
    // PyObject_IsInstance can itself fail and return -1, which the caller handles like an import
    // failure.
    return PyObject_IsInstance(obj, type.get());
}

int32_t shape_file_object(PyObject* obj) {
    PyObject* const candidates[][2] = {
        {PyWrpIdModuleName_Io, PyWrpIdTypeName_RawIOBase},
        {PyWrpIdModuleName_Io, PyWrpIdTypeName_BufferedIOBase},
        {PyWrpIdModuleName_QuorinZenTak, PyWrpIdTypeName_BytesAsStream},
    };
    for (const auto& candidate : candidates) {
        const int found = is_instance_of(obj, candidate[0], candidate[1]);
        // A failed check ends the search with 0 and the error still set, so a caller can tell "not
        // a file object" from "check failed" only by the pending error.
        if (found < 0) return 0;  // the error is pending
        if (found) return kProtocolTagPython;
    }
    return 0;
}

// Traits for the protocol macros at the end of the file: the wrapper type, the gate used to
// invalidate, and the shape test that marks Python file objects with kProtocolTagPython.
struct StreamProtocol {
    using Proxy = PyHost_ph_Stream;
    static constexpr ProtocolKind kKind = ProtocolKind::Class;
    static constexpr const char* kRefusal = "Stream";
    static PyTypeObject* type() { return &wrpPye_tyds_StreamWrapper; }
    static bool invalidate() { return wrpPye_uafn_stream_invalidate(); }
    static int32_t python_shape(PyObject* obj) { return shape_file_object(obj); }
};

using StreamGate = ValidityGate<proxy_is_not_valid<PyHost_ph_Stream>>;

// The cast is valid only for _StreamWrapper instances; every method here is reached only through
// that type's tables.
PyShStreamObject* as_stream(PyObject* self) { return reinterpret_cast<PyShStreamObject*>(self); }
void* handle_of(PyObject* self) { return as_stream(self)->handle; }
const PyHost_ph_Stream* proxy() { return PyHost_ph_Stream::get_instance(); }

// True with ValueError when the stream was closed.
bool closed_check(PyObject* self) {
    if (!as_stream(self)->closed) return false;
    PyErr_SetString(PyExc_ValueError, "I/O operation on closed stream");
    return true;
}

// True with TypeError when the stream cannot seek (line reads look ahead and
// seek back).
bool seekable_check(PyObject* self) {
    // An exception raised by the managed CanSeek check is chained under a TypeError, so the caller
    // sees why the check failed.
    const int32_t can_seek = proxy()->can_seek(handle_of(self));
    if (PyErr_Occurred()) {
        PyShlErr_ChainFormat(PyExc_TypeError,
                             "the operation supported only for seekable inner streams. an exception was thrown "
                             "during 'CanSeek' check");
        return true;
    }
    if (!can_seek) {
        PyErr_SetString(PyExc_TypeError,
                        "the operation supported only for seekable inner streams. the inner stream is not seekable");
        return true;
    }
    return false;
}

// One managed Read of `asked` bytes into `data`: the count, or -1 with an
// error (also for an answer outside [0, asked]).
Py_ssize_t read_chunk(PyObject* self, char* data, Py_ssize_t asked) {
    // For example, a request of 3 GiB is clamped to INT32_MAX bytes; callers loop for the rest.
    const int32_t count = static_cast<int32_t>(std::min(asked, kMaxChunk));
    const int32_t n = proxy()->read(handle_of(self), data, count);
    if (PyErr_Occurred()) return -1;
    // Rejecting answers outside [0, count] keeps filled + n within the buffer in every caller.
    if (n < 0 || n > count) {
        PyErr_Format(PyExc_OSError, "the managed stream answered %d to a read of %d bytes", n, count);
        return -1;
    }
    return n;
}

// The size a full result buffer of `n` bytes grows to; 0 with OverflowError
// when it cannot grow.
Py_ssize_t grown_size(Py_ssize_t n) {
    // A full buffer already at PY_SSIZE_T_MAX has nowhere to grow.
    if (n >= PY_SSIZE_T_MAX) {
        PyErr_SetString(PyExc_OverflowError, "unbounded read returned more bytes than a Python bytes buffer can hold");
        return 0;
    }
    Py_ssize_t step;
    // Traced: n=1024 adds 4096 to give 5120; n=10000 doubles to 30000; n=100000 adds max(12500,
    // 65536) to give 165536.
    if (n <= 8192)
        step = 4096;
    else if (n <= 65536)
        step = n <= PY_SSIZE_T_MAX / 2 ? 2 * n : PY_SSIZE_T_MAX;
    else
        step = std::max<Py_ssize_t>(n / 8, 65536);
    // The sum saturates at PY_SSIZE_T_MAX instead of overflowing.
    return step > PY_SSIZE_T_MAX - n ? PY_SSIZE_T_MAX : n + step;
}

// A bytes object being filled; shrunk to its fill when taken.
class ResultBuffer {
public:
    // The bytes object starts with uninitialised contents; readers write into it through at().
    // Returns false with the allocation error pending.
    bool allocate(Py_ssize_t size) {
        bytes_.reset(PyBytes_FromStringAndSize(nullptr, size));
        size_ = size;
        return static_cast<bool>(bytes_);
    }
    bool resize(Py_ssize_t size) {
        PyObject* b = bytes_.release();
        // _PyBytes_Resize frees the object and nulls b on failure, so bytes_ must give up
        // ownership first or the destructor would release it a second time.
        if (_PyBytes_Resize(&b, size) < 0) return false;  // b released
        bytes_.reset(b);
        size_ = size;
        return true;
    }
    char* at(Py_ssize_t offset) { return PyBytes_AS_STRING(bytes_.get()) + offset; }
    Py_ssize_t size() const { return size_; }
    // Shrinks to the filled length and hands the caller the new reference; a zero fill still gives
    // an empty bytes object.
    PyObject* take(Py_ssize_t filled) {
        if (filled != size_ && !resize(filled)) return nullptr;
        return bytes_.release();
    }

private:
    PyRef bytes_;
    Py_ssize_t size_ = 0;
};

// Everything to the end (limit -1), or up to `limit` bytes.
PyObject* read_bytes(PyObject* self, Py_ssize_t limit) {
    ResultBuffer buffer;
    // With a limit, the buffer is allocated at exactly that size, so filled can only equal its
    // size once the limit is reached, which breaks first; growth happens only in unbounded mode. A
    // limit of 0 asks for 0 bytes and ends at once.
    if (!buffer.allocate(limit < 0 ? kFirstBufferSize : limit)) return nullptr;
    Py_ssize_t filled = 0;
    while (true) {
        const Py_ssize_t n = read_chunk(self, buffer.at(filled), buffer.size() - filled);
        if (n < 0) return nullptr;
        if (n == 0) break;
        filled += n;
        if (limit >= 0 && filled >= limit) break;
        if (filled == buffer.size()) {
            const Py_ssize_t size = grown_size(filled);
            // A 0 from grown_size already carries its OverflowError.
            if (!size || !buffer.resize(size)) return nullptr;
        }
    }
    return buffer.take(filled);
}

// One line, its line feed included; at most `limit` bytes (-1: no limit). Reads
// ahead and seeks the managed stream back to just after the line feed.
PyObject* read_line(PyObject* self, Py_ssize_t limit) {
    ResultBuffer buffer;
    // A limited line read never allocates more than the limit; for example, limit 100 starts with
    // a 100-byte buffer.
    if (!buffer.allocate(limit < 0 ? kFirstBufferSize : std::min(limit, kFirstBufferSize))) return nullptr;
    Py_ssize_t filled = 0;
    while (limit < 0 || filled < limit) {
        const Py_ssize_t n = read_chunk(self, buffer.at(filled), buffer.size() - filled);
        if (n < 0) return nullptr;
        if (n == 0) break;
        const char* fresh = buffer.at(filled);
        // Only the newly read bytes are scanned, since earlier chunks held no line feed.
        const void* feed = std::memchr(fresh, '\n', static_cast<size_t>(n));
        if (feed) {
            // Traced: filled=0, a read of n=10 with the line feed at index 3 gives end=4 and
            // ahead=6, so the stream is moved 6 bytes back from the current position.
            const Py_ssize_t end = filled + (static_cast<const char*>(feed) - fresh) + 1;
            const Py_ssize_t ahead = filled + n - end;
            if (ahead > 0) {
                // Whence 1 seeks relative to the current position, leaving the next read at the
                // byte after the line feed.
                proxy()->seek(handle_of(self), -static_cast<int64_t>(ahead), 1);
                if (PyErr_Occurred()) return nullptr;
            }
            filled = end;
            break;
        }
        filled += n;
        // Growth is skipped once a limit is reached, which ends the loop without a line feed and
        // without any seek.
        if (filled == buffer.size() && (limit < 0 || filled < limit)) {
            Py_ssize_t size = grown_size(filled);
            if (!size) return nullptr;
            // Capping at the limit keeps the line to at most limit bytes.
            if (limit >= 0) size = std::min(size, limit);
            if (!buffer.resize(size)) return nullptr;
        }
    }
    return buffer.take(filled);
}

// The write algorithm: the bytes of `data` in chunks; the count, or -1.
Py_ssize_t write_impl(PyObject* self, PyObject* data) {
    Py_buffer view;
    // A read-only strided view is requested, then contiguity is checked separately to give its own
    // error message.
    if (PyObject_GetBuffer(data, &view, PyBUF_STRIDED_RO) < 0) {
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "write argument must be bytes-like object, not '%s'",
                     data == Py_None ? "None" : Py_TYPE(data)->tp_name);
        return -1;
    }
    if (!PyBuffer_IsContiguous(&view, 'C')) {
        PyBuffer_Release(&view);
        PyErr_Format(PyExc_TypeError, "write argument must be contiguous buffer, not '%s'", Py_TYPE(data)->tp_name);
        return -1;
    }
    const char* bytes = static_cast<const char*>(view.buf);
    Py_ssize_t offset = 0;
    // The do-while issues one managed write even for an empty buffer, with a count of 0.
    do {
        const int32_t chunk = static_cast<int32_t>(std::min(view.len - offset, kMaxChunk));
        proxy()->write(handle_of(self), bytes + offset, chunk);
        if (PyErr_Occurred()) {
            PyBuffer_Release(&view);
            return -1;
        }
        offset += chunk;
    } while (offset < view.len);
    const Py_ssize_t total = view.len;
    PyBuffer_Release(&view);
    return total;
}

// The optional size argument of read, readline and readlines: absent or None
// gives -1.
bool optional_size(PyObject* args, const char* name, Py_ssize_t* size) {
    // Accepts zero or one argument; the count check runs before *size is defaulted.
    if (fn_check_args_count_out_of_range(PyTuple_GET_SIZE(args), name, 0, 1)) return false;
    *size = -1;
    return fn_conv_py_optional_to_ssize_t(args, size) != 0;
}

PyObject* bool_result(int32_t answer) {
    // The managed answer alone cannot signal failure, so a pending error from the proxy call is
    // checked first.
    if (PyErr_Occurred()) return nullptr;
    return PyBool_FromLong(answer != 0);
}

// ------------------------------------------------------------ methods

PyObject* stream_close(PyObject* self, PyObject*) {
    // A second close does nothing.
    if (as_stream(self)->closed) Py_RETURN_NONE;
    proxy()->close(handle_of(self));
    // The flag is set even when the managed Close raised, so later calls treat the stream as
    // closed.
    as_stream(self)->closed = 1;
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

PyObject* stream_flush(PyObject* self, PyObject*) {
    if (closed_check(self)) return nullptr;
    proxy()->flush(handle_of(self));
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

PyObject* stream_readable(PyObject* self, PyObject*) {
    if (closed_check(self)) return nullptr;
    return bool_result(proxy()->can_read(handle_of(self)));
}

PyObject* stream_seekable(PyObject* self, PyObject*) {
    if (closed_check(self)) return nullptr;
    return bool_result(proxy()->can_seek(handle_of(self)));
}

PyObject* stream_writable(PyObject* self, PyObject*) {
    if (closed_check(self)) return nullptr;
    return bool_result(proxy()->can_write(handle_of(self)));
}

PyObject* stream_tell(PyObject* self, PyObject*) {
    if (closed_check(self)) return nullptr;
    const int64_t position = proxy()->position(handle_of(self));
    if (PyErr_Occurred()) return nullptr;
    return PyLong_FromLongLong(position);
}

PyObject* stream_seek(PyObject* self, PyObject* args) {
    int64_t offset = 0;
    int whence = 0;
    // whence defaults to 0; the offset is converted to a 64-bit value first.
    if (!PyArg_ParseTuple(args, "O&|i", fn_conv_py_long_to_clr_int64, &offset, &whence)) return nullptr;
    if (whence < 0 || whence > 2) {
        PyErr_Format(PyExc_ValueError, "invalid whence (%i, should be 0, 1 or 2)", whence);
        return nullptr;
    }
    // Argument checks run before the closed check, so bad arguments raise ValueError even on a
    // closed stream.
    if (whence == 0 && offset < 0) {
        PyErr_Format(PyExc_ValueError, "negative seek value %zd", static_cast<Py_ssize_t>(offset));
        return nullptr;
    }
    if (closed_check(self)) return nullptr;
    const int64_t position = proxy()->seek(handle_of(self), offset, whence);
    if (PyErr_Occurred()) return nullptr;
    return PyLong_FromLongLong(position);
}

PyObject* stream_truncate(PyObject* self, PyObject* args) {
    const Py_ssize_t n = PyTuple_GET_SIZE(args);
    if (fn_check_args_count_out_of_range(n, "truncate", 0, 1)) return nullptr;
    int32_t use_position = 1;
    int64_t size = 0;
    // Absent or None leaves use_position at 1 and size at 0; an integer sets size and clears the
    // flag.
    if (n == 1 && PyTuple_GET_ITEM(args, 0) != Py_None) {
        if (!fn_conv_py_long_to_clr_int64(PyTuple_GET_ITEM(args, 0), &size)) return nullptr;
        use_position = 0;
    }
    if (closed_check(self)) return nullptr;
    const int64_t result = proxy()->set_length(handle_of(self), use_position, size);
    if (PyErr_Occurred()) return nullptr;
    return PyLong_FromLongLong(result);
}

PyObject* stream_write(PyObject* self, PyObject* data) {
    if (closed_check(self)) return nullptr;
    const Py_ssize_t written = write_impl(self, data);
    return written < 0 ? nullptr : PyLong_FromSsize_t(written);
}

PyObject* stream_writelines(PyObject* self, PyObject* lines) {
    if (closed_check(self)) return nullptr;
    PyRef it = PyRef::steal(PyObject_GetIter(lines));
    if (!it) return nullptr;
    // Each item goes through write_impl, so non-bytes items raise TypeError; a failure leaves
    // earlier lines written.
    while (PyRef line = PyRef::steal(PyIter_Next(it.get()))) {
        if (write_impl(self, line.get()) < 0) return nullptr;
    }
    // PyIter_Next returns null both at the end and on error; only a pending error makes this a
    // failure.
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

PyObject* stream_readline(PyObject* self, PyObject* args) {
    Py_ssize_t size;
    if (!optional_size(args, "readline", &size)) return nullptr;
    // Line reads need the stream to be seekable because they read ahead and seek back.
    if (closed_check(self) || seekable_check(self)) return nullptr;
    return read_line(self, size < 0 ? -1 : size);
}

// Each line is read without a limit; the hint only stops the loop after whole lines.
PyObject* stream_readlines(PyObject* self, PyObject* args) {
    Py_ssize_t hint;
    if (!optional_size(args, "readlines", &hint)) return nullptr;
    if (closed_check(self) || seekable_check(self)) return nullptr;
    PyRef lines = PyRef::steal(PyList_New(0));
    if (!lines) return nullptr;
    Py_ssize_t total = 0;
    while (true) {
        PyRef line = PyRef::steal(read_line(self, -1));
        if (!line) return nullptr;
        const Py_ssize_t length = PyBytes_GET_SIZE(line.get());
        if (length == 0) break;
        if (PyList_Append(lines.get(), line.get()) < 0) return nullptr;
        total += length;
        // Traced: hint 10 with 6-byte lines stops after the second line (total 12). A hint of 0 or
        // less reads to the end.
        if (hint > 0 && total >= hint) break;
    }
    return lines.release();
}

PyObject* stream_readinto(PyObject* self, PyObject* target) {
    if (closed_check(self)) return nullptr;
    Py_buffer view;
    // PyBUF_STRIDED asks for a writable view; contiguity is checked afterwards.
    if (PyObject_GetBuffer(target, &view, PyBUF_STRIDED) < 0) {
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "readinto argument must be read-write bytes-like object, not '%s'",
                     target == Py_None ? "None" : Py_TYPE(target)->tp_name);
        return nullptr;
    }
    if (!PyBuffer_IsContiguous(&view, 'C')) {
        PyBuffer_Release(&view);
        PyErr_Format(PyExc_TypeError, "readinto argument must be read-write contiguous buffer, not '%s'",
                     Py_TYPE(target)->tp_name);
        return nullptr;
    }
    char* data = static_cast<char*>(view.buf);
    Py_ssize_t total = 0;
    while (total < view.len) {
        const Py_ssize_t asked = std::min(view.len - total, kMaxChunk);
        const Py_ssize_t n = read_chunk(self, data + total, asked);
        if (n < 0) {
            PyBuffer_Release(&view);
            return nullptr;
        }
        total += n;
        // A short read ends the fill, so the count can be below the buffer length; larger buffers
        // loop in chunks of kMaxChunk.
        if (n < asked) break;
    }
    PyBuffer_Release(&view);
    return PyLong_FromSsize_t(total);
}

PyObject* stream_read(PyObject* self, PyObject* args) {
    Py_ssize_t size;
    if (!optional_size(args, "read", &size)) return nullptr;
    if (closed_check(self)) return nullptr;
    if (size < 0) return read_bytes(self, -1);
    // Sizes above one chunk go through the looping reader; otherwise a single managed read is made
    // and the result is shrunk to what it returned.
    if (size > kMaxChunk) return read_bytes(self, size);
    ResultBuffer buffer;
    if (!buffer.allocate(size)) return nullptr;
    const Py_ssize_t n = read_chunk(self, buffer.at(0), size);
    if (n < 0) return nullptr;
    return buffer.take(n);
}

PyObject* stream_readall(PyObject* self, PyObject*) {
    if (closed_check(self)) return nullptr;
    return read_bytes(self, -1);
}

PyObject* stream_fileno(PyObject*, PyObject*) {
    // Raises unconditionally, whether the stream is open or closed.
    PyErr_SetString(PyExc_ValueError, "fileno method is not supported");
    return nullptr;
}

PyObject* stream_isatty(PyObject* self, PyObject*) {
    if (closed_check(self)) return nullptr;
    // Open streams always answer False.
    Py_RETURN_FALSE;
}

// Disposes of the managed stream (not Close) and marks the wrapper closed.
PyObject* stream_exit(PyObject* self, PyObject* args) {
    // The wrapper is marked closed whatever the dispose call returned.
    PyObject* result = wrpPye_bltp_idisposable_exit(self, args);
    as_stream(self)->closed = 1;
    return result;
}

}  // namespace

// ------------------------------------------------------------ exported

QRN_DEFINE_PROTOCOL_TYPE(stream, StreamProtocol)

QRN_EXPORT bool wrpPye_bltp_stream_is_not_valid(std::string& message) { return StreamGate::is_not_valid(message); }

// Delegates to the validity gate shared with the protocol traits.
bool wrpPye_uafn_stream_invalidate() { return StreamGate::invalidate(); }

QRN_DEFINE_PROTOCOL_CONVERTERS(stream, StreamProtocol)

QRN_EXPORT void wrpPye_init_fields_stream(PyObject* self) { as_stream(self)->closed = 0; }

// The getter for "closed", reading the flag that close() and __exit__ set.
QRN_EXPORT PyObject* wrpPye_bltp_stream_closed(PyObject* self, void*) {
    return PyBool_FromLong(as_stream(self)->closed != 0);
}

QRN_EXPORT PyObject* wrpPye_bltp_stream_iter(PyObject* self) {
    // The closed and seekable checks run once here; each later iternext call reads a line without
    // repeating them.
    if (closed_check(self) || seekable_check(self)) return nullptr;
    Py_INCREF(self);
    return self;
}

// Null with no error pending ends iteration; a read failure returns null with its error set.
QRN_EXPORT PyObject* wrpPye_bltp_stream_iternext(PyObject* self) {
    PyObject* line = read_line(self, -1);
    if (line && PyBytes_GET_SIZE(line) == 0) {
        Py_DECREF(line);
        return nullptr;  // the end, no error: StopIteration
    }
    return line;
}

namespace {

// The method table for the type; the cast-family entries surround the context-manager pair.
PyMethodDef methods[] = {
    {"close", stream_close, METH_NOARGS, nullptr},
    {"flush", stream_flush, METH_NOARGS, nullptr},
    {"readable", stream_readable, METH_NOARGS, nullptr},
    {"seekable", stream_seekable, METH_NOARGS, nullptr},
    {"writable", stream_writable, METH_NOARGS, nullptr},
    {"tell", stream_tell, METH_NOARGS, nullptr},
    {"seek", stream_seek, METH_VARARGS, nullptr},
    {"truncate", stream_truncate, METH_VARARGS, nullptr},
    {"write", stream_write, METH_O, nullptr},
    {"writelines", stream_writelines, METH_O, nullptr},
    {"readline", stream_readline, METH_VARARGS, nullptr},
    {"readlines", stream_readlines, METH_VARARGS, nullptr},
    {"readinto", stream_readinto, METH_O, nullptr},
    {"read", stream_read, METH_VARARGS, nullptr},
    {"readall", stream_readall, METH_NOARGS, nullptr},
    {"fileno", stream_fileno, METH_NOARGS, nullptr},
    {"isatty", stream_isatty, METH_NOARGS, nullptr},
    QRN_CAST_FAMILY_HEAD,
    {"__enter__", wrpPye_bltp_idisposable_enter, METH_NOARGS, nullptr},
    {"__exit__", stream_exit, METH_VARARGS, nullptr},
    QRN_CAST_FAMILY_TAIL(stream),
    {nullptr, nullptr, 0, nullptr},
};

// The getset table for the type, which exposes only the read-only closed attribute.
PyGetSetDef getset[] = {
    {"closed", wrpPye_bltp_stream_closed, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// The type object links the method and getset tables with the iterator slots and sizes instances
// as PyShStreamObject.
PyTypeObject wrpPye_tyds_StreamWrapper = protocol_type({"_StreamWrapper", wrpPye_tpsb_stream_tp_new, methods, getset,
                                                        nullptr, nullptr, wrpPye_bltp_stream_iter,
                                                        wrpPye_bltp_stream_iternext, sizeof(PyShStreamObject)});
