// _ShlBufferView: managed memory lent to a Python file object for one call.
//
// The view counts the buffer exports it hands out (getbuffer up, release
// down). The file object never sees the view itself: it gets a memoryview over
// it, which is released when the call returns; then the view's pointer and
// length are cleared, so nothing can take a new export of the memory later.
// An export still held at that point (a slice of the memoryview, or a buffer
// taken from it, kept by the file object) cannot be revoked from here: the call
// then fails with BufferError, and the caller must treat the memory as still
// reachable from Python.
#include "interop/protocols/buffer_view.h"

#include "interop/errors.h"
#include "interop/pyref.h"

namespace {

// What a NULL pointer of an empty block is lent as: a memoryview needs an
// address even when it holds nothing.
char empty_block[1];

PyBufferProcs shl_buffer_procs = {
    wrpPye_blpt_shl_buffer_getbuffer,
    wrpPye_blpt_shl_buffer_releasebuffer,
};

PyShlBufferView* as_view(PyObject* self) { return reinterpret_cast<PyShlBufferView*>(self); }

PyObject* release_name() {
    static PyObject* name = PyUnicode_InternFromString("release");
    return name;
}

}  // namespace

PyTypeObject wrpPye_tyds_ShlBufferView = {
    PyVarObject_HEAD_INIT(nullptr, 0)
    "quorin.ormelplexo._shimlab._interop._ShlBufferView",  // tp_name
    sizeof(PyShlBufferView),                               // tp_basicsize
    0,                                                     // tp_itemsize
    nullptr,                                               // tp_dealloc (object's)
    0,                                                     // tp_vectorcall_offset
    nullptr,                                               // tp_getattr
    nullptr,                                               // tp_setattr
    nullptr,                                               // tp_as_async
    nullptr,                                               // tp_repr
    nullptr,                                               // tp_as_number
    nullptr,                                               // tp_as_sequence
    nullptr,                                               // tp_as_mapping
    nullptr,                                               // tp_hash
    nullptr,                                               // tp_call
    nullptr,                                               // tp_str
    nullptr,                                               // tp_getattro
    nullptr,                                               // tp_setattro
    &shl_buffer_procs,                                     // tp_as_buffer
    0,                                                     // tp_flags
};

QRN_EXPORT int wrpPye_blpt_shl_buffer_getbuffer(PyObject* self, Py_buffer* view, int flags) {
    PyShlBufferView* v = as_view(self);
    if (!v->buf) {
        view->obj = nullptr;
        PyErr_SetString(PyExc_BufferError, "the lent buffer was taken back");
        return -1;
    }
    if (PyBuffer_FillInfo(view, self, v->buf, v->len, v->readonly, flags) < 0) return -1;
    ++v->exports;
    return 0;
}

QRN_EXPORT void wrpPye_blpt_shl_buffer_releasebuffer(PyObject* self, Py_buffer*) { --as_view(self)->exports; }

QRN_EXPORT PyObject* fn_create_shlbuffer_view(void* buf, Py_ssize_t len, int32_t readonly) {
    if (len < 0 || (!buf && len != 0)) {
        PyErr_Format(PyExc_ValueError, "cannot lend %zd bytes at %p", len, buf);
        return nullptr;
    }
    PyTypeObject* type = &wrpPye_tyds_ShlBufferView;
    if (!(type->tp_flags & Py_TPFLAGS_READY) && PyType_Ready(type) < 0) return nullptr;
    PyObject* self = PyType_GenericAlloc(type, 0);
    if (!self) return nullptr;
    PyShlBufferView* v = as_view(self);
    v->buf = buf ? buf : empty_block;
    v->len = len;
    v->readonly = readonly ? 1 : 0;
    v->exports = 0;
    return self;
}

PyObject* PyShlBufferView_CallWithLent(PyObject* file, PyObject* method, void* data, int32_t count,
                                       bool readonly, bool* kept_out) {
    if (!method) return nullptr;  // the interned name could not be made
    PyRef view = PyRef::steal(fn_create_shlbuffer_view(data, count, readonly ? 1 : 0));
    if (!view) return nullptr;
    PyRef lent = PyRef::steal(PyMemoryView_FromObject(view.get()));
    PyRef result;
    if (lent) result = PyRef::steal(PyObject_CallMethodObjArgs(file, method, lent.get(), nullptr));

    // Take the memory back, whatever the call did.
    PendingError failure = PendingError::fetch();
    if (lent) {
        PyObject* name = release_name();
        PyRef released = PyRef::steal(name ? PyObject_CallMethodObjArgs(lent.get(), name, nullptr) : nullptr);
        if (!released) PyErr_Clear();  // a memoryview with exports of its own: counted below
        lent.reset();
    }
    PyShlBufferView* v = as_view(view.get());
    const bool kept = v->exports != 0;
    v->buf = nullptr;
    v->len = 0;

    if (kept_out) *kept_out = kept;
    if (kept) {
        result.reset();
        if (failure) failure.restore();
        PyShlErr_ChainOrFormat(PyExc_BufferError,
                               "the file object kept a view of the lent buffer beyond the call");
        return nullptr;
    }
    if (failure) {
        failure.restore();
        return nullptr;
    }
    return result.release();
}
