// Raw I/O callbacks: a Python file object used by managed code as a stream.
#include "interop/protocols/rawio_callbacks.h"

#include "interop/callback_scope.h"
#include "interop/convert/numeric.h"
#include "interop/errors.h"
#include "interop/protocols/buffer_view.h"
#include "interop/pyref.h"

namespace {

// The names called on the file object, interned once and kept for the process.
enum Name { kWrite, kReadinto, kSeek, kTruncate, kFlush, kClose, kReadable, kWritable, kSeekable, kTell, kClosed,
            kNameCount };

PyObject* name(Name n) {
    static const char* const texts[kNameCount] = {"write",    "readinto", "seek",     "truncate", "flush", "close",
                                                  "readable", "writable", "seekable", "tell",     "closed"};
    static PyObject* names[kNameCount];
    if (!names[n]) names[n] = PyUnicode_InternFromString(texts[n]);
    return names[n];
}

template <class... Args>
PyObject* call(PyObject* file, Name method, Args... args) {
    PythonCallScope callback;
    if (!callback.allowed()) return nullptr;
    PyObject* method_name = name(method);
    if (!method_name) return nullptr;
    return PyObject_CallMethodObjArgs(file, method_name, args..., nullptr);
}

// The count a write() or readinto() answered, which must lie in [0, asked].
// None counts as 0 for a write; for a read it means that nothing can be read
// without blocking, which is an error rather than the end of the file.
int32_t transfer_count(PyObject* result, int32_t asked, bool reading) {
    const char* what = reading ? "readinto" : "write";
    if (result == Py_None) {
        if (!reading) return 0;
        PyErr_SetString(PyExc_OSError, "no bytes are available for reading");
        return -1;
    }
    int32_t n = 0;
    if (!fn_conv_py_long_to_clr_int32(result, &n)) return -1;
    if (n < 0 || n > asked) {
        PyErr_Format(PyExc_OSError, "raw %s() returned invalid length %d (should have been between 0 and %d)", what,
                     n, asked);
        return -1;
    }
    return n;
}

// A lent block with an error for a negative count or a missing block.
bool check_block(const void* data, int32_t count) {
    if (count < 0 || (!data && count > 0)) {
        PyErr_Format(PyExc_ValueError, "cannot lend %d bytes at %p", count, data);
        return false;
    }
    return true;
}

int32_t write_block(PyObject* file, const void* data, int32_t count, bool* kept = nullptr) {
    if (!check_block(data, count)) return -1;
    PythonCallScope callback;
    if (!callback.allowed()) return -1;
    PyRef result = PyRef::steal(
        PyShlBufferView_CallWithLent(file, name(kWrite), const_cast<void*>(data), count, /*readonly=*/true, kept));
    if (!result) return -1;
    return transfer_count(result.get(), count, /*reading=*/false);
}

int32_t read_block(PyObject* file, void* data, int32_t count, bool* kept = nullptr) {
    if (!check_block(data, count)) return -1;
    PythonCallScope callback;
    if (!callback.allowed()) return -1;
    PyRef result =
        PyRef::steal(PyShlBufferView_CallWithLent(file, name(kReadinto), data, count, /*readonly=*/false, kept));
    if (!result) return -1;
    return transfer_count(result.get(), count, /*reading=*/true);
}

// The one-byte transfers lend a byte of the module's own. It lives on the heap,
// not on the stack: a file object that kept a view of it may still reach it,
// so then it is never freed (nor used again).
int32_t one_byte(PyObject* file, bool reading, unsigned char* value) {
    auto* byte = static_cast<unsigned char*>(PyMem_Malloc(1));
    if (!byte) {
        PyErr_NoMemory();
        return -1;
    }
    *byte = *value;
    bool kept = false;
    const int32_t n = reading ? read_block(file, byte, 1, &kept) : write_block(file, byte, 1, &kept);
    *value = *byte;
    if (!kept) PyMem_Free(byte);
    return n;
}

// A method answering an int converted to int64; -1 with the error on failure.
bool int64_result(PyObject* result, int64_t* out) {
    return result && fn_conv_py_long_to_clr_int64(result, out);
}

// 1 closed, 0 open, -1 with the chained TypeError (an error that says the
// interpreter itself is in trouble stays as it is).
int is_closed(PyObject* file) {
    PyObject* attr = name(kClosed);
    int32_t value = 0;
    {
        PythonCallScope callback;
        PyRef closed = PyRef::steal(attr && callback.allowed() ? PyObject_GetAttr(file, attr) : nullptr);
        if (closed && fn_conv_py_bool_to_clr_bool(closed.get(), &value)) return value;
    }
    if (!PyShlErr_PendingIsFatal())
        PyShlErr_ChainOrFormat(PyExc_TypeError, "An error occurred while checking if the stream is closed");
    return -1;
}

// Slots 8 to 10: closed gives 0, else the method's answer, exactly a bool.
int32_t capability(PyObject* file, Name method) {
    const int closed = is_closed(file);
    if (closed != 0) return closed > 0 ? 0 : -1;
    PyRef answer = PyRef::steal(call(file, method));
    int32_t value = 0;
    if (!answer || !fn_conv_py_bool_to_clr_bool(answer.get(), &value)) return -1;
    return value;
}

// Steps 2 to 4 of the length: -2 not seekable, the length, or -1 with an error.
int64_t measure(PyObject* file) {
    PyRef seekable = PyRef::steal(call(file, kSeekable));
    int32_t can_seek = 0;
    if (!seekable || !fn_conv_py_bool_to_clr_bool(seekable.get(), &can_seek)) return -1;
    if (!can_seek) return -2;

    PyRef zero = PyRef::steal(PyLong_FromLong(0));
    PyRef current_origin = PyRef::steal(PyLong_FromLong(1));
    PyRef end_origin = PyRef::steal(PyLong_FromLong(2));
    if (!zero || !current_origin || !end_origin) return -1;
    PyRef current = PyRef::steal(call(file, kSeek, zero.get(), current_origin.get()));
    if (!current) return -1;
    PyRef end = PyRef::steal(call(file, kSeek, zero.get(), end_origin.get()));
    if (!end) return -1;
    PyRef restored = PyRef::steal(call(file, kSeek, current.get()));
    if (!restored) return -1;
    int64_t length = 0;
    if (!fn_conv_py_long_to_clr_int64(end.get(), &length)) return -1;
    if (length < 0) {  // would read as one of the status answers
        PyErr_Format(PyExc_OSError, "seek() to the end answered the negative position %lld",
                     static_cast<long long>(length));
        return -1;
    }
    return length;
}

}  // namespace

QRN_EXPORT int32_t fn_clbk_rawio_write(PyObject* file, const void* data, int32_t count) {
    return write_block(file, data, count);
}

QRN_EXPORT int32_t fn_clbk_rawio_write_byte(PyObject* file, int32_t value) {
    unsigned char byte = static_cast<unsigned char>(value & 0xff);
    return one_byte(file, /*reading=*/false, &byte);
}

QRN_EXPORT int32_t fn_clbk_rawio_read(PyObject* file, void* data, int32_t count) {
    return read_block(file, data, count);
}

QRN_EXPORT int32_t fn_clbk_rawio_readbyte(PyObject* file) {
    unsigned char byte = 0;
    const int32_t n = one_byte(file, /*reading=*/true, &byte);
    if (n < 0) return -2;
    return n == 0 ? -1 : byte;
}

QRN_EXPORT int64_t fn_clbk_rawio_seek(PyObject* file, int64_t offset, int32_t whence) {
    PyRef py_offset = PyRef::steal(PyLong_FromLongLong(offset));
    PyRef py_whence = PyRef::steal(PyLong_FromLong(whence));
    if (!py_offset || !py_whence) return -1;
    PyRef result = PyRef::steal(call(file, kSeek, py_offset.get(), py_whence.get()));
    int64_t position = 0;
    return int64_result(result.get(), &position) ? position : -1;
}

QRN_EXPORT int32_t fn_clbk_rawio_truncate(PyObject* file, int64_t size) {
    PyRef py_size = PyRef::steal(PyLong_FromLongLong(size));
    if (!py_size) return -1;
    PyRef truncated = PyRef::steal(call(file, kTruncate, py_size.get()));
    if (!truncated) return -1;

    // .NET's SetLength leaves the position at the new end when it lay beyond.
    PyRef told = PyRef::steal(call(file, kTell));
    int64_t position = 0;
    if (!int64_result(told.get(), &position)) {
        PyErr_Clear();
        return 0;
    }
    if (size >= 0 && position >= 0 && size < position) {
        PyRef origin = PyRef::steal(PyLong_FromLong(0));
        PyRef moved = PyRef::steal(origin ? call(file, kSeek, py_size.get(), origin.get()) : nullptr);
        if (!moved) PyErr_Clear();
    }
    return 0;
}

QRN_EXPORT int32_t fn_clbk_rawio_flush(PyObject* file) {
    PyRef result = PyRef::steal(call(file, kFlush));
    return result ? 0 : -1;
}

QRN_EXPORT void fn_clbk_rawio_close(PyObject* file) {
    PendingError kept = PendingError::fetch();
    PyRef result = PyRef::steal(call(file, kClose));
    if (!result) PyErr_WriteUnraisable(file);
    if (kept) kept.restore();
}

QRN_EXPORT int32_t fn_clbk_rawio_readable(PyObject* file) { return capability(file, kReadable); }

QRN_EXPORT int32_t fn_clbk_rawio_writable(PyObject* file) { return capability(file, kWritable); }

QRN_EXPORT int32_t fn_clbk_rawio_seekable(PyObject* file) { return capability(file, kSeekable); }

QRN_EXPORT int64_t fn_clbk_rawio_tell(PyObject* file) {
    PyRef result = PyRef::steal(call(file, kTell));
    int64_t position = 0;
    return int64_result(result.get(), &position) ? position : -1;
}

QRN_EXPORT int64_t fn_clbk_rawio_length(PyObject* file) {
    const int closed = is_closed(file);
    if (closed < 0) return -1;
    if (closed) return -3;
    const int64_t length = measure(file);
    if (length == -1 && PyErr_Occurred()) {
        if (!PyShlErr_PendingIsFatal())
            PyShlErr_ChainFormat(PyExc_TypeError, "While calculating the length of the stream, an error occurred.");
        return -1;
    }
    return length;
}
