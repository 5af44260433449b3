/* Shared pieces of the quorin sibling modules (mirelle, pinterra, holdrin,
 * zentak): the module version type, the managed-handle release helper and the
 * sealed-object record that every handle-carrying sibling type uses.
 *
 * Each module compiles these sources into its own shared object; the module's
 * short name arrives as QRN_SIBLING_NAME (for example "holdrin"). */
#ifndef QRN_SIBLING_H
#define QRN_SIBLING_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <stdint.h>

#ifndef QRN_SIBLING_NAME
#error "QRN_SIBLING_NAME must name the module (e.g. \"holdrin\")"
#endif

#define QRN_MODULE_NAME "quorin." QRN_SIBLING_NAME

/* CPython 3.8 declares PyMODINIT_FUNC without a visibility attribute; the
 * build hides everything by default, so the init entry is exported here. */
#define QRN_MODINIT __attribute__((visibility("default"))) PyMODINIT_FUNC

/* Adds `value` to `module` under `name` without stealing the caller's
 * reference. 0 on success, -1 with an exception. */
int qrn_module_add(PyObject* module, const char* name, PyObject* value);

/* ---- module version objects ------------------------------------------- */

/* Instance layout shared by every module of the family: the dependency check
 * of an importer reads it directly, so the field order is fixed. */
typedef struct {
    PyObject_HEAD
    int32_t major;
    int32_t minor;
    int32_t patch;
    int32_t sub;
    PyObject* view; /* str, owned */
} QrnVersionObject;

#define QRN_VERSION_MAJOR 26
#define QRN_VERSION_MINOR 8
#define QRN_VERSION_PATCH 0
#define QRN_VERSION_SUB 0
#define QRN_VERSION_VIEW "26.8.0.0"
#define QRN_THRESHOLD_MAJOR 22
#define QRN_THRESHOLD_MINOR 6
#define QRN_THRESHOLD_PATCH 0
#define QRN_THRESHOLD_SUB 0
#define QRN_THRESHOLD_VIEW "22.6.0.0"

/* A new version object ("quorin.<name>._ModuleVersionType"); the view is not
 * checked against the numbers. NULL with an exception on failure. */
PyObject* qrn_version_new(int32_t major, int32_t minor, int32_t patch, int32_t sub,
                          PyObject* view);
PyObject* qrn_version_from_text(int32_t major, int32_t minor, int32_t patch, int32_t sub,
                                const char* view);

/* Readies the version type and publishes `_ModuleVersionType`, `VERSION` and
 * `_BACKWARD_COMPATIBILITY_THRESHOLD` on the module. 0 or -1. */
int qrn_version_add_attributes(PyObject* module);

/* ---- giving managed handles back ------------------------------------------ */

/* Gives a managed handle back through the managed ExchangeHost.FreeInstance,
 * bound on first need through the wrapper library the main module loaded
 * into the global symbol scope. A null handle is ignored without any lookup.
 * When the wrapper or the binding is missing the handle is leaked (counted,
 * never an error). Must be called with the interpreter lock held; never
 * touches the Python error state. */
void qrn_release_handle(void* handle);

/* The native entry point of the managed static method `type`.`method` of the
 * interop assembly, through the wrapper library the main module loaded; NULL
 * when the wrapper is not loaded or the method cannot be bound. Never touches
 * the Python error state. */
void* qrn_managed_entry(const char* type, const char* method);

/* Module function `_handle_release_stats()`: a dict of the counters
 * `bind_attempts`, `given_back` and `leaked` of this module. */
PyObject* qrn_release_stats(PyObject* module, PyObject* unused);
#define QRN_RELEASE_STATS_METHODDEF                                                   \
    {"_handle_release_stats", qrn_release_stats, METH_NOARGS,                         \
     "_handle_release_stats()\n--\n\n"                                                \
     "Counters of this module's handle releases: bind_attempts (lookups of the\n"     \
     "managed FreeInstance), given_back (handles released through it) and\n"         \
     "leaked (non-null handles dropped because it could not be bound)."}

/* ---- sealed objects (object header, handle, kind) ------------------------- */

typedef struct {
    PyObject_HEAD
    void* handle;  /* managed handle, owned; NULL until a factory stores one */
    int32_t kind;  /* 0 reference object, 1 boxed value type */
} PySealTpObject;

#define QRN_KIND_REFERENCE 0
#define QRN_KIND_VALUE 1

/* tp_new taking no arguments; instances start with a NULL handle and the
 * kind 0 (qrn_seal_new_reference) or 1 (qrn_seal_new_value). */
PyObject* qrn_seal_new_reference(PyTypeObject* type, PyObject* args, PyObject* kwds);
PyObject* qrn_seal_new_value(PyTypeObject* type, PyObject* args, PyObject* kwds);
/* Gives a non-NULL handle back, then frees the object. */
void qrn_seal_dealloc(PyObject* self);
/* Read-only `_handle` (int) and `_kind` (int). */
extern PyGetSetDef qrn_seal_getset[];

/* Readies a sealed type and writes the type markers the main module looks
 * for: `_quorin_clr_host` (None for reference types, Ellipsis for value types)
 * and `_qrnsc2p_handle` = Ellipsis (the handle lives in the instance). */
int qrn_seal_ready(PyTypeObject* type, int kind);

#endif
