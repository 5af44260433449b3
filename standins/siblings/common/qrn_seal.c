/* The sealed-object record shared by the handle-carrying sibling types. */
#include "qrn_sibling.h"

static int refuse_arguments(PyTypeObject* type, PyObject* args, PyObject* kwds)
{
    /* A missing tuple or dict, or one that is present but empty, is accepted; any positional or
       keyword argument fails with TypeError naming the type being created. */
    if ((args && PyTuple_GET_SIZE(args) != 0) || (kwds && PyDict_GET_SIZE(kwds) != 0)) {
        PyErr_Format(PyExc_TypeError, "%.200s() takes no arguments", type->tp_name);
        return -1;
    }
    return 0;
}

static PyObject* seal_new(PyTypeObject* type, PyObject* args, PyObject* kwds, int32_t kind)
{
    if (refuse_arguments(type, args, kwds) < 0)
        return NULL;
    PySealTpObject* self = (PySealTpObject*)type->tp_alloc(type, 0);
    if (!self)
        return NULL;
    /* The handle is set explicitly so that dealloc gives nothing back until a factory has stored
       one. */
    self->handle = NULL;
    self->kind = kind;
    return (PyObject*)self;
}

PyObject* qrn_seal_new_reference(PyTypeObject* type, PyObject* args, PyObject* kwds)
{
    return seal_new(type, args, kwds, QRN_KIND_REFERENCE);
}

PyObject* qrn_seal_new_value(PyTypeObject* type, PyObject* args, PyObject* kwds)
{
    return seal_new(type, args, kwds, QRN_KIND_VALUE);
}

void qrn_seal_dealloc(PyObject* op)
{
    PySealTpObject* self = (PySealTpObject*)op;
    /* The field is cleared before the release so the object never points at a handle already given
       back; a NULL handle is ignored by qrn_release_handle without any lookup. */
    void* handle = self->handle;
    self->handle = NULL;
    qrn_release_handle(handle);
    /* Freed through the instance's own type, so subclasses of the sealed types use their own
       tp_free. */
    Py_TYPE(op)->tp_free(op);
}

static PyObject* seal_get_handle(PyObject* op, void* closure)
{
    return PyLong_FromVoidPtr(((PySealTpObject*)op)->handle);
}

static PyObject* seal_get_kind(PyObject* op, void* closure)
{
    return PyLong_FromLong(((PySealTpObject*)op)->kind);
}

PyGetSetDef qrn_seal_getset[] = {
    {"_handle", seal_get_handle, NULL, "The managed handle this object owns (0 when none).", NULL},
    {"_kind", seal_get_kind, NULL, "0 for a reference object, 1 for a boxed value type.", NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

int qrn_seal_ready(PyTypeObject* type, int kind)
{
    if (PyType_Ready(type) < 0)
        return -1;
    /* Any kind other than QRN_KIND_VALUE is marked as a reference type with None. */
    PyObject* host = kind == QRN_KIND_VALUE ? Py_Ellipsis : Py_None;
    if (PyDict_SetItemString(type->tp_dict, "_quorin_clr_host", host) < 0
        || PyDict_SetItemString(type->tp_dict, "_qrnsc2p_handle", Py_Ellipsis) < 0)
        return -1;
    /* The markers were written straight into tp_dict, so the type's attribute cache must be
       invalidated or lookups could miss them. */
    PyType_Modified(type);
    return 0;
}
