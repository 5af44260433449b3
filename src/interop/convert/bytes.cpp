#include "interop/convert/bytes.h"

#include <climits>
#include <cstring>

#include "interop/callbacks.h"
#include "interop/errors.h"

namespace {

// Strided read-only request: a strided memoryview is handed out rather than
// refused by the exporter, so the contiguity test below decides.
constexpr int kBufferFlags = PyBUF_STRIDED_RO;

// The buffer algorithm shared by the converter and read slot 2.
int read_buffer(PyObject* obj, PyBytesArg* out) {
    if (!out->view) {
        PyErr_BadInternalCall();
        return 0;
    }
    if (PyObject_GetBuffer(obj, out->view, kBufferFlags) < 0) {
        PyShlErr_ChainFormat(PyExc_BufferError, "can't get internal buffer");
        return 0;
    }
    out->acquired = 1;
    if (!PyBuffer_IsContiguous(out->view, 'C')) {
        PyErr_SetString(PyExc_BufferError, "buffer is not contiguous");
        return 0;
    }
    if (out->view->len > INT32_MAX) {
        PyErr_SetString(PyExc_BufferError, "buffer is too long");
        return 0;
    }
    out->data = out->view->buf;
    out->length = static_cast<int32_t>(out->view->len);
    return 1;
}

}  // namespace

QRN_EXPORT int fn_conv_py_bytes_to_clr_bytes(PyObject* obj, PyBytesArg* out) {
    if (obj == Py_None) return 1;
    if (!PyObject_CheckBuffer(obj)) {
        return PyShlErr_CantBuild("byte[]", obj);
    }
    return read_buffer(obj, out);
}

// Buffer slot 0: managed code allocates the view storage itself.
QRN_EXPORT size_t fn_get_sizeof_py_byffer(void) { return sizeof(Py_buffer); }

// Buffer slot 1.
QRN_EXPORT Py_buffer* fn_create_py_byffer(Py_buffer* view) {
    if (view) std::memset(view, 0, sizeof(Py_buffer));
    return view;
}

// Buffer slot 2.
QRN_EXPORT int fn_read_py_buffer(PyObject* obj, PyBytesArg* out) {
    if (!obj || !out) {
        PyErr_BadInternalCall();
        return 0;
    }
    return read_buffer(obj, out);
}

// Buffer slot 3: a zero-filled view that was never acquired is a no-op.
QRN_EXPORT void fn_release_py_buffer(Py_buffer* view) {
    if (view) PyBuffer_Release(view);
}
