/* quorin.zentak: BytesAsStream, a binary stream over a growable in-memory
 * buffer. It derives from object only (not from the io classes) and offers
 * the file-object methods the main module calls on a stream it hands to
 * managed code: read, readinto, write, seek, tell, truncate, flush, close,
 * closed, readable, writable, seekable; plus getvalue and the context-manager
 * protocol. Errors follow io.BytesIO: ValueError on a closed stream, on a
 * negative seek or truncate, on a bad whence. */
#include "qrn_sibling.h"

#include <string.h>

/* buf holds capacity bytes, of which the first size are content; buf is NULL while capacity is 0,
   as after construction, close or a failed re-initialisation. */
typedef struct {
    PyObject_HEAD
    char* buf;
    Py_ssize_t size;      /* bytes of content */
    Py_ssize_t capacity;  /* bytes allocated */
    Py_ssize_t pos;       /* may lie past the end; a write there pads with zeros */
    /* Set only by close and cleared by __init__; every method except close, __exit__ and the
       closed getter checks it first through check_open. */
    int closed;
} BytesAsStreamObject;

static int check_open(BytesAsStreamObject* self)
{
    if (self->closed) {
        PyErr_SetString(PyExc_ValueError, "I/O operation on closed file.");
        return -1;
    }
    return 0;
}

/* Zeroes every count along with freeing, so a second call (close twice, or close and then dealloc)
   frees only NULL, which PyMem_Free accepts. */
static void release_storage(BytesAsStreamObject* self)
{
    PyMem_Free(self->buf);
    self->buf = NULL;
    self->size = 0;
    self->capacity = 0;
    self->pos = 0;
}

/* Capacity starts at 64 and doubles until it covers needed: from 0, needed 100 gives 64 and then
   128. Bytes past size stay uninitialised; resize zero-fills them when they become content. */
static int reserve(BytesAsStreamObject* self, Py_ssize_t needed)
{
    if (needed <= self->capacity)
        return 0;
    Py_ssize_t capacity = self->capacity < 64 ? 64 : self->capacity;
    /* Once doubling would pass PY_SSIZE_T_MAX, the capacity jumps straight to needed instead of
       overflowing. */
    while (capacity < needed)
        capacity = capacity > PY_SSIZE_T_MAX / 2 ? needed : capacity * 2;
    char* grown = PyMem_Realloc(self->buf, (size_t)capacity);
    if (!grown) {
        PyErr_NoMemory();
        return -1;
    }
    self->buf = grown;
    self->capacity = capacity;
    return 0;
}

/* Sets the content size, padding a grown area with zeros. */
static int resize(BytesAsStreamObject* self, Py_ssize_t size)
{
    if (size > self->size) {
        if (reserve(self, size) < 0)
            return -1;
        /* Fills the gap between the old end and the new one. Example: size 4 and pos 10, writing 2
           bytes calls resize(12), which zeros bytes 4..11; the write then overwrites 10..11. */
        memset(self->buf + self->size, 0, (size_t)(size - self->size));
    }
    /* Shrinking only lowers size; capacity and the bytes beyond stay allocated. */
    self->size = size;
    return 0;
}

static PyObject* bas_new(PyTypeObject* type, PyObject* args, PyObject* kwds)
{
    BytesAsStreamObject* self = (BytesAsStreamObject*)type->tp_alloc(type, 0);
    if (!self)
        return NULL;
    self->buf = NULL;
    self->size = self->capacity = self->pos = 0;
    self->closed = 0;
    return (PyObject*)self;
}

static int bas_init(PyObject* op, PyObject* args, PyObject* kwds)
{
    static char* keywords[] = {"initial_bytes", NULL};
    BytesAsStreamObject* self = (BytesAsStreamObject*)op;
    PyObject* initial = NULL;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "|O:BytesAsStream", keywords, &initial))
        return -1;
    /* Zero-initialised so that view.obj stays NULL when no initial bytes were given, which tells
       the branch below whether a buffer is held. */
    Py_buffer view = {0};
    if (initial && initial != Py_None && PyObject_GetBuffer(initial, &view, PyBUF_SIMPLE) < 0)
        return -1;
    /* Runs only after the argument was accepted, so a bad argument leaves the old content. A
       repeated __init__ discards content and position and reopens a closed stream. */
    release_storage(self);
    self->closed = 0;
    int rc = 0;
    if (view.obj) {
        /* reserve(0) succeeds at once for an empty buffer. On failure MemoryError is set and the
           stream stays empty but open. */
        rc = reserve(self, view.len);
        if (rc == 0 && view.len > 0) {
            memcpy(self->buf, view.buf, (size_t)view.len);
            self->size = view.len;
        }
        PyBuffer_Release(&view);
    }
    return rc;
}

static void bas_dealloc(PyObject* op)
{
    release_storage((BytesAsStreamObject*)op);
    Py_TYPE(op)->tp_free(op);
}

/* A size argument: None or a negative number means "to the end". */
static int parse_size(PyObject* arg, Py_ssize_t* out)
{
    /* Both None and any negative number leave *out negative, which read treats as "all to the
       end". */
    if (arg == NULL || arg == Py_None) {
        *out = -1;
        return 0;
    }
    if (!PyIndex_Check(arg)) {
        PyErr_Format(PyExc_TypeError, "argument should be integer or None, not '%.200s'",
                     Py_TYPE(arg)->tp_name);
        return -1;
    }
    /* An integer outside Py_ssize_t raises OverflowError instead of being clipped. */
    Py_ssize_t n = PyNumber_AsSsize_t(arg, PyExc_OverflowError);
    if (n == -1 && PyErr_Occurred())
        return -1;
    *out = n;
    return 0;
}

static Py_ssize_t available(const BytesAsStreamObject* self)
{
    /* Zero when the position lies at or past the end, so reads there return nothing. */
    return self->pos < self->size ? self->size - self->pos : 0;
}

static PyObject* bas_read(PyObject* op, PyObject* args)
{
    BytesAsStreamObject* self = (BytesAsStreamObject*)op;
    PyObject* arg = NULL;
    Py_ssize_t n;
    if (check_open(self) < 0 || !PyArg_ParseTuple(args, "|O:read", &arg) || parse_size(arg, &n) < 0)
        return NULL;
    Py_ssize_t left = available(self);
    if (n < 0 || n > left)
        n = left;
    /* With nothing to read, NULL and 0 give an empty bytes object without offsetting a buffer that
       may be NULL. */
    PyObject* result = PyBytes_FromStringAndSize(n > 0 ? self->buf + self->pos : NULL, n);
    /* The position advances only if the bytes object was created. */
    if (result)
        self->pos += n;
    return result;
}

static PyObject* bas_readinto(PyObject* op, PyObject* args)
{
    BytesAsStreamObject* self = (BytesAsStreamObject*)op;
    Py_buffer view;
    if (check_open(self) < 0 || !PyArg_ParseTuple(args, "w*:readinto", &view))
        return NULL;
    /* Checked again after the buffer is taken, because acquiring a buffer can run code that closes
       this stream and frees its storage. */
    if (check_open(self) < 0) {
        PyBuffer_Release(&view);
        return NULL;
    }
    Py_ssize_t n = available(self);
    /* Copies the smaller of what is left and the target's length; 0 at or past the end. */
    if (n > view.len)
        n = view.len;
    if (n > 0) {
        memcpy(view.buf, self->buf + self->pos, (size_t)n);
        self->pos += n;
    }
    PyBuffer_Release(&view);
    return PyLong_FromSsize_t(n);
}

static PyObject* bas_write(PyObject* op, PyObject* args)
{
    BytesAsStreamObject* self = (BytesAsStreamObject*)op;
    Py_buffer view;
    if (check_open(self) < 0 || !PyArg_ParseTuple(args, "y*:write", &view))
        return NULL;
    PyObject* result = NULL;
    if (check_open(self) < 0)
        goto done;
    Py_ssize_t n = view.len;
    if (n > 0) {
        /* pos + n must fit in Py_ssize_t before the end is computed. */
        if (self->pos > PY_SSIZE_T_MAX - n) {
            PyErr_SetString(PyExc_OverflowError, "new position too large");
            goto done;
        }
        Py_ssize_t end = self->pos + n;
        /* Only a write that ends past the content grows it; an overwrite inside the content keeps
           the size. */
        if (end > self->size && resize(self, end) < 0)
            goto done;
        memcpy(self->buf + self->pos, view.buf, (size_t)n);
        self->pos = end;
    }
    result = PyLong_FromSsize_t(n);
done:
    PyBuffer_Release(&view);
    return result;
}

static PyObject* bas_seek(PyObject* op, PyObject* args)
{
    BytesAsStreamObject* self = (BytesAsStreamObject*)op;
    Py_ssize_t pos;
    int whence = 0;
    if (check_open(self) < 0 || !PyArg_ParseTuple(args, "n|i:seek", &pos, &whence))
        return NULL;
    if (whence < 0 || whence > 2) {
        PyErr_Format(PyExc_ValueError, "invalid whence (%i, should be 0, 1 or 2)", whence);
        return NULL;
    }
    /* Only an absolute negative target is rejected; a relative one that lands before 0 is clamped
       below. Example: pos 5, seek(-10, 1) gives -5, stored as 0. */
    if (whence == 0 && pos < 0) {
        PyErr_Format(PyExc_ValueError, "negative seek value %zd", pos);
        return NULL;
    }
    Py_ssize_t base = whence == 1 ? self->pos : (whence == 2 ? self->size : 0);
    /* Only a positive offset can overflow, since base is never negative. */
    if (pos > 0 && base > PY_SSIZE_T_MAX - pos) {
        PyErr_SetString(PyExc_OverflowError, "new position too large");
        return NULL;
    }
    pos += base;
    self->pos = pos < 0 ? 0 : pos;
    return PyLong_FromSsize_t(self->pos);
}

static PyObject* bas_tell(PyObject* op, PyObject* unused)
{
    BytesAsStreamObject* self = (BytesAsStreamObject*)op;
    if (check_open(self) < 0)
        return NULL;
    return PyLong_FromSsize_t(self->pos);
}

/* Sets the stream's size (None: the current position); a larger size pads
 * with zeros. The position does not move. Returns the new size. */
static PyObject* bas_truncate(PyObject* op, PyObject* args)
{
    BytesAsStreamObject* self = (BytesAsStreamObject*)op;
    PyObject* arg = NULL;
    Py_ssize_t size;
    if (check_open(self) < 0 || !PyArg_ParseTuple(args, "|O:truncate", &arg))
        return NULL;
    if (arg == NULL || arg == Py_None) {
        /* The position may lie past the end: with pos 10 and size 4, truncate() grows the content
           to 10 bytes, with 4..9 zero. */
        size = self->pos;
    } else {
        if (parse_size(arg, &size) < 0)
            return NULL;
        if (size < 0) {
            PyErr_Format(PyExc_ValueError, "negative size value %zd", size);
            return NULL;
        }
    }
    /* The position is left alone, so after shrinking it may lie past the new end; reads there
       return nothing and a write pads with zeros. */
    if (resize(self, size) < 0)
        return NULL;
    return PyLong_FromSsize_t(size);
}

static PyObject* bas_flush(PyObject* op, PyObject* unused)
{
    if (check_open((BytesAsStreamObject*)op) < 0)
        return NULL;
    Py_RETURN_NONE;
}

static PyObject* bas_close(PyObject* op, PyObject* unused)
{
    BytesAsStreamObject* self = (BytesAsStreamObject*)op;
    /* No open check, so closing twice succeeds. The memory is freed now rather than at
       deallocation. */
    release_storage(self);
    self->closed = 1;
    Py_RETURN_NONE;
}

/* Shared by readable, writable and seekable. */
static PyObject* bas_capability(PyObject* op, PyObject* unused)
{
    if (check_open((BytesAsStreamObject*)op) < 0)
        return NULL;
    Py_RETURN_TRUE;
}

static PyObject* bas_getvalue(PyObject* op, PyObject* unused)
{
    BytesAsStreamObject* self = (BytesAsStreamObject*)op;
    if (check_open(self) < 0)
        return NULL;
    /* An empty stream has buf NULL and size 0, which yields empty bytes. */
    return PyBytes_FromStringAndSize(self->buf, self->size);
}

static PyObject* bas_enter(PyObject* op, PyObject* unused)
{
    if (check_open((BytesAsStreamObject*)op) < 0)
        return NULL;
    /* The context manager hands back the stream itself, with a new reference. */
    Py_INCREF(op);
    return op;
}

static PyObject* bas_exit(PyObject* op, PyObject* args)
{
    /* The exception arguments are ignored, and the None result does not suppress an exception
       raised in the with block. */
    return bas_close(op, NULL);
}

static PyObject* bas_get_closed(PyObject* op, void* closure)
{
    /* Works on a closed stream too, unlike the methods. */
    return PyBool_FromLong(((BytesAsStreamObject*)op)->closed);
}

static PyMethodDef bas_methods[] = {
    {"read", bas_read, METH_VARARGS,
     "read(size=-1, /)\n--\n\nRead at most size bytes (all to the end when size is negative or None)."},
    {"readinto", bas_readinto, METH_VARARGS,
     "readinto(buffer, /)\n--\n\nRead into a writable buffer; return the number of bytes read."},
    {"write", bas_write, METH_VARARGS,
     "write(b, /)\n--\n\nWrite a bytes-like object at the position; return its length."},
    {"seek", bas_seek, METH_VARARGS,
     "seek(pos, whence=0, /)\n--\n\nMove the position (whence 0: start, 1: current, 2: end); "
     "return it."},
    {"tell", bas_tell, METH_NOARGS, "tell()\n--\n\nThe current position."},
    {"truncate", bas_truncate, METH_VARARGS,
     "truncate(size=None, /)\n--\n\nSet the size (default: the position), padding with zeros "
     "when it grows; the position is kept. Return the new size."},
    {"flush", bas_flush, METH_NOARGS, "flush()\n--\n\nDoes nothing on an open stream."},
    {"close", bas_close, METH_NOARGS, "close()\n--\n\nRelease the buffer; later operations fail."},
    {"readable", bas_capability, METH_NOARGS, "readable()\n--\n\nTrue."},
    {"writable", bas_capability, METH_NOARGS, "writable()\n--\n\nTrue."},
    {"seekable", bas_capability, METH_NOARGS, "seekable()\n--\n\nTrue."},
    {"getvalue", bas_getvalue, METH_NOARGS, "getvalue()\n--\n\nThe whole content as bytes."},
    {"__enter__", bas_enter, METH_NOARGS, NULL},
    {"__exit__", bas_exit, METH_VARARGS, NULL},
    {NULL, NULL, 0, NULL},
};

static PyGetSetDef bas_getset[] = {
    {"closed", bas_get_closed, NULL, "True once the stream is closed.", NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

static PyTypeObject BytesAsStream_Type = {
    PyVarObject_HEAD_INIT(NULL, 0)
    .tp_name = QRN_MODULE_NAME ".BytesAsStream",
    .tp_basicsize = sizeof(BytesAsStreamObject),
    .tp_dealloc = bas_dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
    .tp_doc = "BytesAsStream(initial_bytes=None)\n--\n\n"
              "A binary stream over an in-memory buffer, positioned at 0.",
    .tp_methods = bas_methods,
    .tp_getset = bas_getset,
    .tp_init = bas_init,
    .tp_new = bas_new,
};

static struct PyModuleDef zentak_module = {
    PyModuleDef_HEAD_INIT,
    .m_name = QRN_MODULE_NAME,
    .m_doc = "Byte streams of the quorin family.",
    .m_size = -1,
};

QRN_MODINIT PyInit_zentak(void)
{
    /* The type must be ready before the module exposes it as an attribute. */
    if (PyType_Ready(&BytesAsStream_Type) < 0)
        return NULL;
    PyObject* module = PyModule_Create(&zentak_module);
    if (!module)
        return NULL;
    if (qrn_version_add_attributes(module) < 0
        || qrn_module_add(module, "BytesAsStream", (PyObject*)&BytesAsStream_Type) < 0) {
        /* On a failed addition the module is dropped, so the import raises the pending error. */
        Py_DECREF(module);
        return NULL;
    }
    return module;
}
