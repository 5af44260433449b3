// The buffer view lent to a Python file object: a block of memory that managed
// code owns, handed to the file's write() or readinto() for one call without
// copying, and revoked when the call returns.
#pragma once
#include "interop/interop.h"

// The instance of quorin.ormelplexo._shimlab._interop._ShlBufferView.
struct PyShlBufferView {
    PyObject_HEAD
    void* buf;           // the lent memory; NULL once revoked
    Py_ssize_t len;      // its size in bytes; 0 once revoked
    int32_t readonly;    // 1: Python may only read it
    int32_t exports;     // buffer views handed out and not yet released
};

extern "C" QRN_VISIBLE PyTypeObject wrpPye_tyds_ShlBufferView;

// A new view over (buf, len) or NULL with an exception. A NULL `buf` is only
// accepted with a length of 0.
QRN_EXPORT PyObject* fn_create_shlbuffer_view(void* buf, Py_ssize_t len, int32_t readonly);

// The view's one slot of its own, and the release that counts exports back.
QRN_EXPORT int wrpPye_blpt_shl_buffer_getbuffer(PyObject* self, Py_buffer* view, int flags);
QRN_EXPORT void wrpPye_blpt_shl_buffer_releasebuffer(PyObject* self, Py_buffer* view);

// Calls file.<method>(memoryview over [data, data + count)) and takes the
// memory back before returning: the memoryview is released, the view revoked
// (pointer and length cleared), and a view still exported at that point (the
// file object kept a slice or an export of it) turns the call into a failure
// with BufferError and sets *kept (when given): the caller must then treat the
// memory as reachable from Python for good. A new reference to the method's
// result, or NULL with an exception.
PyObject* PyShlBufferView_CallWithLent(PyObject* file, PyObject* method, void* data, int32_t count,
                                       bool readonly, bool* kept = nullptr);
