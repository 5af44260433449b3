/* The module version type of a quorin sibling module. */
#include "qrn_sibling.h"

#include <string.h>
#include <structmember.h>

/* The T_INT members below read a C int at the offset of each int32_t field, so both must have the
   same size. */
_Static_assert(sizeof(int) == sizeof(int32_t), "T_INT members must be 32-bit");

int qrn_module_add(PyObject* module, const char* name, PyObject* value)
{
    /* PyModule_AddObject steals the reference only on success; the extra reference taken here, and
       dropped again on failure, leaves the caller's reference untouched in both cases. */
    Py_INCREF(value);
    if (PyModule_AddObject(module, name, value) < 0) {
        Py_DECREF(value);
        return -1;
    }
    return 0;
}

static PyTypeObject QrnVersion_Type;

static const char version_type_suffix[] = "._ModuleVersionType";

/* True for the version type of this module and for the version type of any
 * other module of the family (same static layout, same type name under the
 * `quorin.` namespace), so versions of two siblings compare with each other. */
static int is_family_version(PyObject* obj)
{
    PyTypeObject* tp = Py_TYPE(obj);
    if (tp == &QrnVersion_Type)
        return 1;
    /* A sibling's type must be a static type with exactly this instance size; a heap type with a
       matching name is rejected. */
    if ((tp->tp_flags & Py_TPFLAGS_HEAPTYPE) || tp->tp_basicsize != (Py_ssize_t)sizeof(QrnVersionObject))
        return 0;
    const char* name = tp->tp_name;
    size_t len = strlen(name);
    size_t suffix = sizeof(version_type_suffix) - 1;
    /* For "quorin.holdrin._ModuleVersionType" the length is 33 and the suffix is 19 long, so the
       comparison starts at offset 14. */
    return strncmp(name, "quorin.", 7) == 0 && len > suffix
        && strcmp(name + len - suffix, version_type_suffix) == 0;
}

PyObject* qrn_version_new(int32_t major, int32_t minor, int32_t patch, int32_t sub,
                          PyObject* view)
{
    /* Only the type of the view is checked (str subclasses pass); version_repr relies on it being
       str. */
    if (!PyUnicode_Check(view)) {
        PyErr_Format(PyExc_TypeError, "version view must be str, not '%.200s'",
                     Py_TYPE(view)->tp_name);
        return NULL;
    }
    /* Not GC-tracked: the only object it holds is a str, which cannot form a cycle. */
    QrnVersionObject* self = PyObject_New(QrnVersionObject, &QrnVersion_Type);
    if (!self)
        return NULL;
    self->major = major;
    self->minor = minor;
    self->patch = patch;
    self->sub = sub;
    Py_INCREF(view);
    self->view = view;
    return (PyObject*)self;
}

PyObject* qrn_version_from_text(int32_t major, int32_t minor, int32_t patch, int32_t sub,
                                const char* view)
{
    PyObject* text = PyUnicode_FromString(view);
    if (!text)
        return NULL;
    PyObject* result = qrn_version_new(major, minor, patch, sub, text);
    Py_DECREF(text);
    return result;
}

static void version_dealloc(PyObject* op)
{
    QrnVersionObject* self = (QrnVersionObject*)op;
    Py_CLEAR(self->view);
    Py_TYPE(op)->tp_free(op);
}

static PyObject* version_repr(PyObject* op)
{
    return PyUnicode_FromFormat("<%s: %U>", Py_TYPE(op)->tp_name, ((QrnVersionObject*)op)->view);
}

static PyObject* version_str(PyObject* op)
{
    PyObject* view = ((QrnVersionObject*)op)->view;
    /* str() returns the stored view itself, as a new reference. */
    Py_INCREF(view);
    return view;
}

/* FNV-1a over the four numbers, little-endian, in field order. */
static Py_hash_t version_hash(PyObject* op)
{
    const QrnVersionObject* self = (const QrnVersionObject*)op;
    const int32_t parts[4] = {self->major, self->minor, self->patch, self->sub};
    /* The 32-bit FNV-1a offset basis; each byte is XORed in and then multiplied by the FNV prime,
       low byte first whatever the host byte order, so the hash depends only on the four numbers
       and not on the view, matching equality. */
    uint32_t h = 0x811c9dc5u;
    for (int i = 0; i < 4; ++i) {
        uint32_t v = (uint32_t)parts[i];
        for (int b = 0; b < 4; ++b) {
            h ^= (v >> (8 * b)) & 0xffu;
            h *= 0x01000193u;
        }
    }
    Py_hash_t result = (Py_hash_t)(int32_t)h;
    /* CPython reserves -1 for errors, so a hash that comes out as -1 becomes -2. */
    return result == -1 ? -2 : result;
}

static PyObject* version_richcompare(PyObject* a, PyObject* b, int op)
{
    /* Against any object outside the family this returns NotImplemented, so == falls back to
       identity and ordering raises TypeError. */
    if (!is_family_version(a) || !is_family_version(b))
        Py_RETURN_NOTIMPLEMENTED;
    const QrnVersionObject* x = (const QrnVersionObject*)a;
    const QrnVersionObject* y = (const QrnVersionObject*)b;
    const int32_t lhs[4] = {x->major, x->minor, x->patch, x->sub};
    const int32_t rhs[4] = {y->major, y->minor, y->patch, y->sub};
    int c = 0;
    for (int i = 0; i < 4 && c == 0; ++i)
        c = lhs[i] < rhs[i] ? -1 : (lhs[i] > rhs[i] ? 1 : 0);
    Py_RETURN_RICHCOMPARE(c, 0, op);
}

static PyMemberDef version_members[] = {
    {"major", T_INT, offsetof(QrnVersionObject, major), READONLY, NULL},
    {"minor", T_INT, offsetof(QrnVersionObject, minor), READONLY, NULL},
    {"patch", T_INT, offsetof(QrnVersionObject, patch), READONLY, NULL},
    {"sub", T_INT, offsetof(QrnVersionObject, sub), READONLY, NULL},
    {"view", T_OBJECT, offsetof(QrnVersionObject, view), READONLY, NULL},
    {NULL, 0, 0, 0, NULL},
};

/* tp_new stays NULL: a static type whose base is object does not inherit it,
 * so the type cannot be called from Python. */
static PyTypeObject QrnVersion_Type = {
    PyVarObject_HEAD_INIT(NULL, 0)
    .tp_name = QRN_MODULE_NAME "._ModuleVersionType",
    .tp_basicsize = sizeof(QrnVersionObject),
    .tp_dealloc = version_dealloc,
    .tp_repr = version_repr,
    .tp_hash = version_hash,
    .tp_str = version_str,
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_richcompare = version_richcompare,
    .tp_members = version_members,
};

int qrn_version_add_attributes(PyObject* module)
{
    if (PyType_Ready(&QrnVersion_Type) < 0)
        return -1;
    /* The type is published before VERSION and the threshold; on any later failure the caller
       drops the module and with it whatever was already added. */
    if (qrn_module_add(module, "_ModuleVersionType", (PyObject*)&QrnVersion_Type) < 0)
        return -1;
    PyObject* version = qrn_version_from_text(QRN_VERSION_MAJOR, QRN_VERSION_MINOR,
                                              QRN_VERSION_PATCH, QRN_VERSION_SUB,
                                              QRN_VERSION_VIEW);
    if (!version)
        return -1;
    int rc = qrn_module_add(module, "VERSION", version);
    /* qrn_module_add kept its own reference, so this one is dropped whatever the outcome. */
    Py_DECREF(version);
    if (rc < 0)
        return -1;
    PyObject* threshold = qrn_version_from_text(QRN_THRESHOLD_MAJOR, QRN_THRESHOLD_MINOR,
                                                QRN_THRESHOLD_PATCH, QRN_THRESHOLD_SUB,
                                                QRN_THRESHOLD_VIEW);
    if (!threshold)
        return -1;
    rc = qrn_module_add(module, "_BACKWARD_COMPATIBILITY_THRESHOLD", threshold);
    Py_DECREF(threshold);
    return rc;
}
