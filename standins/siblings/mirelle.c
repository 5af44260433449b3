/* quorin.mirelle: the reflection types Type, Object and Enum. Each instance
 * stands for one managed System.Type, System.Object or System.Enum value and
 * owns its handle (sealed-object record, kind 0). Instances are made empty
 * by the no-argument constructor; the main module stores the handle right
 * after allocation. */
#include "qrn_sibling.h"

/* Each expansion defines a static type with the sealed-object layout; Python code may subclass it,
   tp_new is set explicitly and refuses arguments, and tp_free is left for PyType_Ready to inherit. */
#define SEALED_REFERENCE_TYPE(cname, pyname, doc)                          \
    static PyTypeObject cname = {                                          \
        PyVarObject_HEAD_INIT(NULL, 0)                                     \
        .tp_name = QRN_MODULE_NAME "." pyname,                             \
        .tp_basicsize = sizeof(PySealTpObject),                            \
        .tp_dealloc = qrn_seal_dealloc,                                    \
        .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,              \
        .tp_doc = doc,                                                     \
        .tp_getset = qrn_seal_getset,                                      \
        .tp_new = qrn_seal_new_reference,                                  \
    }

SEALED_REFERENCE_TYPE(MirelleType_Type, "Type", "A managed System.Type.");
SEALED_REFERENCE_TYPE(MirelleObject_Type, "Object", "A managed System.Object.");
SEALED_REFERENCE_TYPE(MirelleEnum_Type, "Enum", "A managed System.Enum value.");

static PyMethodDef mirelle_methods[] = {
    QRN_RELEASE_STATS_METHODDEF,
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef mirelle_module = {
    PyModuleDef_HEAD_INIT,
    .m_name = QRN_MODULE_NAME,
    .m_doc = "Reflection types of the quorin family.",
    .m_size = -1,
    .m_methods = mirelle_methods,
};

QRN_MODINIT PyInit_mirelle(void)
{
    static const struct {
        PyTypeObject* type;
        const char* name;
    } types[] = {
        {&MirelleType_Type, "Type"},
        {&MirelleObject_Type, "Object"},
        {&MirelleEnum_Type, "Enum"},
    };
    /* Every type is readied and given the reference-kind markers before the module exists; a
       failure here returns NULL with the exception from qrn_seal_ready. */
    for (size_t i = 0; i < sizeof(types) / sizeof(types[0]); ++i)
        if (qrn_seal_ready(types[i].type, QRN_KIND_REFERENCE) < 0)
            return NULL;
    PyObject* module = PyModule_Create(&mirelle_module);
    if (!module)
        return NULL;
    /* Adds the same VERSION and threshold objects as every other module of the family. */
    if (qrn_version_add_attributes(module) < 0)
        goto fail;
    /* The types are added under the names in the table, which match the final part of each
       tp_name. */
    for (size_t i = 0; i < sizeof(types) / sizeof(types[0]); ++i)
        if (qrn_module_add(module, types[i].name, (PyObject*)types[i].type) < 0)
            goto fail;
    return module;
fail:
    /* The types stay readied and marked, so a later import attempt can reuse them. */
    Py_DECREF(module);
    return NULL;
}
