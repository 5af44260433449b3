/* quorin.pinterra: the drawing type Color. An instance stands for one boxed
 * managed System.Drawing.Color and owns its handle (sealed-object record,
 * kind 1). Instances are made empty by the no-argument constructor; the main
 * module stores the handle right after allocation. */
#include "qrn_sibling.h"

static PyTypeObject PinterraColor_Type = {
    PyVarObject_HEAD_INIT(NULL, 0)
    .tp_name = QRN_MODULE_NAME ".Color",
    .tp_basicsize = sizeof(PySealTpObject),
    .tp_dealloc = qrn_seal_dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
    .tp_doc = "A managed System.Drawing.Color (a boxed value).",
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
