/* quorin.holdrin: cast results and safe target handles, offered to the main
 * module as C functions through the capsule `quorin.holdrin._C_APIF`.
 *
 * Capsule slots (a static table of four pointers):
 *   [0] PyObject* PyShCastOpResult_New(int32_t status, PyObject* value)
 *   [1] NULL (unused)
 *   [2] PyObject* PyShSafeTargetHandle_New(void* handle, PyTypeObject* type)
 *   [3] int PyShSafeTargetHandle_IsType(PyObject* obj)
 */
#include "qrn_sibling.h"

#include <structmember.h>

/* The capsule name, which must match the name importers give PyCapsule_Import. */
#define HOLDRIN_CAPSULE_NAME QRN_MODULE_NAME "._C_APIF"

/* ---- cast results ------------------------------------------------------- */

typedef struct {
    /* GC-tracked because value can be any object, including one that refers back to this result. */
    PyObject_HEAD
    int32_t status;
    PyObject* value; /* owned; NULL when the cast produced no object */
} CastOpResultObject;

static PyTypeObject CastOpResult_Type;

static PyObject* PyShCastOpResult_New(int32_t status, PyObject* value)
{
    CastOpResultObject* self = PyObject_GC_New(CastOpResultObject, &CastOpResult_Type);
    if (!self)
        return NULL;
    /* The fields are filled in before tracking so the collector never visits an uninitialised
       value. */
    self->status = status;
    /* value may be NULL; the getter and the repr then report None. */
    Py_XINCREF(value);
    self->value = value;
    PyObject_GC_Track((PyObject*)self);
    return (PyObject*)self;
}

static int castop_traverse(PyObject* op, visitproc visit, void* arg)
{
    Py_VISIT(((CastOpResultObject*)op)->value);
    return 0;
}

static int castop_clear(PyObject* op)
{
    Py_CLEAR(((CastOpResultObject*)op)->value);
    return 0;
}

static void castop_dealloc(PyObject* op)
{
    /* Untracked first so the collector cannot visit the object while its reference is being
       cleared. */
    PyObject_GC_UnTrack(op);
    castop_clear(op);
    PyObject_GC_Del(op);
}

static PyObject* castop_repr(PyObject* op)
{
    CastOpResultObject* self = (CastOpResultObject*)op;
    return PyUnicode_FromFormat("<%s status=%d value=%R>", Py_TYPE(op)->tp_name,
                                (int)self->status, self->value ? self->value : Py_None);
}

static int castop_bool(PyObject* op)
{
    /* Truth depends only on the status: status 2 with no value is still True, status 0 with a
       value is False. */
    return ((CastOpResultObject*)op)->status != 0;
}

static PyObject* castop_get_value(PyObject* op, void* closure)
{
    PyObject* value = ((CastOpResultObject*)op)->value;
    if (!value)
        value = Py_None;
    Py_INCREF(value);
    return value;
}

static PyMemberDef castop_members[] = {
    {"status", T_INT, offsetof(CastOpResultObject, status), READONLY,
     "The cast status (0: the cast failed)."},
    {NULL, 0, 0, 0, NULL},
};

static PyGetSetDef castop_getset[] = {
    {"value", castop_get_value, NULL, "The cast object, or None.", NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

static PyNumberMethods castop_as_number = {
    .nb_bool = castop_bool,
};

/* There is no tp_new, so Python cannot create instances; they come only through capsule slot 0. */
static PyTypeObject CastOpResult_Type = {
    PyVarObject_HEAD_INIT(NULL, 0)
    .tp_name = QRN_MODULE_NAME ".CastOpResult",
    .tp_basicsize = sizeof(CastOpResultObject),
    .tp_dealloc = castop_dealloc,
    .tp_repr = castop_repr,
    .tp_as_number = &castop_as_number,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC,
    .tp_doc = "The result of a cast: a status and the cast object (or None).\n"
              "True when the status is not 0.",
    .tp_traverse = castop_traverse,
    .tp_clear = castop_clear,
    .tp_members = castop_members,
    .tp_getset = castop_getset,
};

/* ---- safe target handles -------------------------------------------------- */

/* The handle must be the pointer-sized field right after the object header:
 * the main module reads it there. */
typedef struct {
    PyObject_HEAD
    void* handle;        /* managed handle, owned, given back once on free */
    PyTypeObject* type;  /* the Python type the handle was made for, or NULL */
} SafeTargetHandleObject;

/* Fails the build if the layout moves the handle away from the spot the main module reads. */
_Static_assert(offsetof(SafeTargetHandleObject, handle) == sizeof(PyObject),
               "the handle follows the object header");

static PyTypeObject SafeTargetHandle_Type;

static PyObject* PyShSafeTargetHandle_New(void* handle, PyTypeObject* type)
{
    SafeTargetHandleObject* self = PyObject_GC_New(SafeTargetHandleObject, &SafeTargetHandle_Type);
    if (!self)
        return NULL;
    /* The handle is taken over as is (NULL allowed); the type, also optional, is held as a strong
       reference. */
    self->handle = handle;
    Py_XINCREF(type);
    self->type = type;
    PyObject_GC_Track((PyObject*)self);
    return (PyObject*)self;
}

static int PyShSafeTargetHandle_IsType(PyObject* obj)
{
    /* Returns 0 for NULL instead of checking a type, so callers can pass a result they have not
       tested. */
    return obj != NULL && PyObject_TypeCheck(obj, &SafeTargetHandle_Type);
}

static int sth_traverse(PyObject* op, visitproc visit, void* arg)
{
    /* Only the type is visited; the handle is not a Python object. */
    Py_VISIT(((SafeTargetHandleObject*)op)->type);
    return 0;
}

static int sth_clear(PyObject* op)
{
    Py_CLEAR(((SafeTargetHandleObject*)op)->type);
    return 0;
}

static void sth_dealloc(PyObject* op)
{
    SafeTargetHandleObject* self = (SafeTargetHandleObject*)op;
    PyObject_GC_UnTrack(op);
    /* The handle is taken out and the field cleared before the release, so it is given back at
       most once; sth_clear, which the collector may call earlier, touches only the type, so the
       handle waits for this dealloc. */
    void* handle = self->handle;
    self->handle = NULL;
    qrn_release_handle(handle);
    sth_clear(op);
    PyObject_GC_Del(op);
}

static PyObject* sth_repr(PyObject* op)
{
    SafeTargetHandleObject* self = (SafeTargetHandleObject*)op;
    /* A NULL handle prints as "null" instead of a %p rendering. */
    PyObject* handle = self->handle ? PyUnicode_FromFormat("%p", self->handle)
                                    : PyUnicode_FromString("null");
    if (!handle)
        return NULL;
    PyObject* result = self->type
        ? PyUnicode_FromFormat("<%s for %s handle=%U>", Py_TYPE(op)->tp_name,
                               self->type->tp_name, handle)
        : PyUnicode_FromFormat("<%s handle=%U>", Py_TYPE(op)->tp_name, handle);
    /* The temporary string is dropped even when formatting the result failed, in which case NULL
       is returned with the exception set. */
    Py_DECREF(handle);
    return result;
}

static PyObject* sth_get_handle(PyObject* op, void* closure)
{
    return PyLong_FromVoidPtr(((SafeTargetHandleObject*)op)->handle);
}

static PyObject* sth_get_type(PyObject* op, void* closure)
{
    PyObject* type = (PyObject*)((SafeTargetHandleObject*)op)->type;
    if (!type)
        type = Py_None;
    Py_INCREF(type);
    return type;
}

static PyGetSetDef sth_getset[] = {
    {"handle", sth_get_handle, NULL, "The managed handle (0 when none).", NULL},
    {"type", sth_get_type, NULL, "The Python type the handle was made for, or None.", NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

static PyTypeObject SafeTargetHandle_Type = {
    PyVarObject_HEAD_INIT(NULL, 0)
    .tp_name = QRN_MODULE_NAME ".SafeTargetHandle",
    .tp_basicsize = sizeof(SafeTargetHandleObject),
    .tp_dealloc = sth_dealloc,
    .tp_repr = sth_repr,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC,
    .tp_doc = "Owns one managed handle and gives it back when freed.",
    .tp_traverse = sth_traverse,
    .tp_clear = sth_clear,
    .tp_getset = sth_getset,
};

/* ---- capsule and module ------------------------------------------------- */

static void* holdrin_c_api[4];

static PyObject* holdrin_make_version(PyObject* module, PyObject* args, PyObject* kwds)
{
    static char* keywords[] = {"major", "minor", "patch", "sub", "view", NULL};
    int major, minor, patch, sub;
    PyObject* view = NULL;
    /* The four numbers are required and must fit a C int; view is optional and must be str when
       given. */
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "iiii|U:_make_version", keywords, &major,
                                     &minor, &patch, &sub, &view))
        return NULL;
    if (view)
        return qrn_version_new(major, minor, patch, sub, view);
    PyObject* text = PyUnicode_FromFormat("%d.%d.%d.%d", major, minor, patch, sub);
    if (!text)
        return NULL;
    PyObject* result = qrn_version_new(major, minor, patch, sub, text);
    Py_DECREF(text);
    return result;
}

static PyMethodDef holdrin_methods[] = {
    {"_make_version", (PyCFunction)(void (*)(void))holdrin_make_version,
     METH_VARARGS | METH_KEYWORDS,
     "_make_version(major, minor, patch, sub, view=None)\n--\n\n"
     "A version object of the family's layout with any numbers (int32) and\n"
     "view (default: the four numbers joined by dots). For tests that stand\n"
     "a fake sibling module with another VERSION or threshold."},
    QRN_RELEASE_STATS_METHODDEF,
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef holdrin_module = {
    PyModuleDef_HEAD_INIT,
    .m_name = QRN_MODULE_NAME,
    .m_doc = "Cast results and safe target handles of the quorin family.",
    .m_size = -1,
    .m_methods = holdrin_methods,
};

QRN_MODINIT PyInit_holdrin(void)
{
    /* Both types are readied before their constructors are handed out through the capsule. */
    if (PyType_Ready(&CastOpResult_Type) < 0 || PyType_Ready(&SafeTargetHandle_Type) < 0)
        return NULL;
    holdrin_c_api[0] = (void*)PyShCastOpResult_New;
    /* Slot 1 stays NULL, so importers must not call it. */
    holdrin_c_api[1] = NULL;
    holdrin_c_api[2] = (void*)PyShSafeTargetHandle_New;
    holdrin_c_api[3] = (void*)PyShSafeTargetHandle_IsType;

    PyObject* module = PyModule_Create(&holdrin_module);
    if (!module)
        return NULL;
    PyObject* capsule = NULL;
    if (qrn_version_add_attributes(module) < 0
        || qrn_module_add(module, "CastOpResult", (PyObject*)&CastOpResult_Type) < 0
        || qrn_module_add(module, "SafeTargetHandle", (PyObject*)&SafeTargetHandle_Type) < 0)
        goto fail;
    /* The capsule points at the static table, so it needs no destructor. */
    capsule = PyCapsule_New((void*)holdrin_c_api, HOLDRIN_CAPSULE_NAME, NULL);
    if (!capsule || qrn_module_add(module, "_C_APIF", capsule) < 0)
        goto fail;
    /* The module now holds its own reference to the capsule, so ours is released. */
    Py_DECREF(capsule);
    return module;
fail:
    /* The capsule is still NULL when an earlier step failed, hence the X form; dropping the module
       also drops every attribute added so far. */
    Py_XDECREF(capsule);
    Py_DECREF(module);
    return NULL;
}
