/* quorin.pinterra: the drawing type Color. An instance stands for one boxed
 * managed System.Drawing.Color and owns its handle (sealed-object record,
 * kind 1). Instances are made empty by the no-argument constructor; the main
 * module stores the handle right after allocation. */
#include "qrn_sibling.h"

/* Building and reading a colour by value goes through two managed entries of
 * the interop assembly, bound on first use (the runtime is started by the main
 * module, after this module was imported): a boxed colour from a 32-bit ARGB
 * value, and that value back. A managed failure is reported through the main
 * module's exception callback, which leaves a Python error pending. */
#define QRN_COLOR_ENTRIES "StandIn.Drawing.ColorEntries"

typedef void* (*qrn_from_argb_fn)(uint32_t argb);
typedef int32_t (*qrn_to_argb_fn)(void* handle, uint32_t* argb);

static qrn_from_argb_fn s_from_argb;
static qrn_to_argb_fn s_to_argb;

/* The entry `method` into *slot; 0, or -1 with RuntimeError. */
static int bind_color_entry(const char* method, void** slot)
{
    if (*slot)
        return 0;
    *slot = qrn_managed_entry(QRN_COLOR_ENTRIES, method);
    if (*slot)
        return 0;
    PyErr_Format(PyExc_RuntimeError, "the managed colour entry '%s' is not available", method);
    return -1;
}

static PyObject* color_from_argb(PyObject* cls, PyObject* arg)
{
    unsigned long value = PyLong_AsUnsignedLong(arg);
    if (value == (unsigned long)-1 && PyErr_Occurred())
        return NULL;
    if (value > 0xFFFFFFFFul) {
        PyErr_SetString(PyExc_OverflowError, "an ARGB value has 32 bits");
        return NULL;
    }
    if (bind_color_entry("FromArgb", (void**)&s_from_argb) < 0)
        return NULL;
    void* handle = s_from_argb((uint32_t)value);
    if (PyErr_Occurred()) {
        qrn_release_handle(handle);
        return NULL;
    }
    PyTypeObject* type = (PyTypeObject*)cls;
    PyObject* color = type->tp_alloc(type, 0);
    if (!color) {
        qrn_release_handle(handle);
        return NULL;
    }
    ((PySealTpObject*)color)->handle = handle;
    ((PySealTpObject*)color)->kind = QRN_KIND_VALUE;
    return color;
}

static PyObject* color_to_argb(PyObject* self, PyObject* unused)
{
    void* handle = ((PySealTpObject*)self)->handle;
    if (!handle) {
        PyErr_SetString(PyExc_ValueError, "the colour holds no managed value");
        return NULL;
    }
    if (bind_color_entry("ToArgb", (void**)&s_to_argb) < 0)
        return NULL;
    uint32_t argb = 0;
    s_to_argb(handle, &argb);
    if (PyErr_Occurred())
        return NULL;
    return PyLong_FromUnsignedLong(argb);
}

static PyMethodDef color_methods[] = {
    {"from_argb", color_from_argb, METH_O | METH_CLASS,
     "from_argb(argb)\n--\n\nA new colour from its 32-bit ARGB value (0xAARRGGBB)."},
    {"to_argb", color_to_argb, METH_NOARGS, "to_argb()\n--\n\nThe colour's 32-bit ARGB value."},
    {NULL, NULL, 0, NULL},
};

static PyTypeObject PinterraColor_Type = {
    PyVarObject_HEAD_INIT(NULL, 0)
    .tp_name = QRN_MODULE_NAME ".Color",
    .tp_basicsize = sizeof(PySealTpObject),
    .tp_dealloc = qrn_seal_dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
    .tp_doc = "A managed System.Drawing.Color (a boxed value).",
    .tp_methods = color_methods,
    .tp_getset = qrn_seal_getset,
    .tp_new = qrn_seal_new_value,
};

static PyMethodDef pinterra_methods[] = {
    QRN_RELEASE_STATS_METHODDEF,
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef pinterra_module = {
    PyModuleDef_HEAD_INIT,
    .m_name = QRN_MODULE_NAME,
    .m_doc = "Drawing types of the quorin family.",
    .m_size = -1,
    .m_methods = pinterra_methods,
};

QRN_MODINIT PyInit_pinterra(void)
{
    if (qrn_seal_ready(&PinterraColor_Type, QRN_KIND_VALUE) < 0)
        return NULL;
    PyObject* module = PyModule_Create(&pinterra_module);
    if (!module)
        return NULL;
    if (qrn_version_add_attributes(module) < 0
        || qrn_module_add(module, "Color", (PyObject*)&PinterraColor_Type) < 0) {
        Py_DECREF(module);
        return NULL;
    }
    return module;
}
