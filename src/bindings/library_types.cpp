// bindings/library_types.cpp: the registration steps of the library types.
#include "bindings/library_types.h"

#include <string>

#include "interop/derivable_base.h"
#include "interop/errors.h"
#include "interop/interop.h"
#include "module/identifiers.h"
#include "module/imports.h"

namespace {

constexpr int kEnumType = -1013;
constexpr int kAddType = -1014;
constexpr int kReadyType = -1015;
constexpr int kHostMarker = -1016;
constexpr int kHandleMarker = -1022;

// E: build the class, point its global at it, add it to the module (which
// takes the reference). A failed add releases the class, and the global
// forgets it.
int register_enum(PyObject* module, const LibraryTypeRow& row) {
    PyObject* cls = row.build();
    if (!cls) {
        const std::string full = std::string(kModuleName) + "." + row.name;
        PyShlErr_TypeInitializationInternalError(kEnumType, full.c_str());
        return -1;
    }
    *row.global = reinterpret_cast<PyTypeObject*>(cls);
    if (PyModule_AddObject(module, row.name, cls) < 0) {
        *row.global = nullptr;
        const std::string name = reinterpret_cast<PyTypeObject*>(cls)->tp_name;
        Py_DECREF(cls);
        PyShlErr_TypeInitializationInternalError(kAddType, kModuleName, name.c_str());
        return -1;
    }
    return 0;
}

// C: ready the static type, set its two markers, run its static-member step,
// add it with a reference of its own. A failed step is the ImportError of its
// code; a failed set-up step has set its own.
int register_class(PyObject* module, const LibraryTypeRow& row, const char* module_name = kModuleName) {
    PyTypeObject* type = row.type;
    if (PyType_Ready(type) < 0) {
        PyShlErr_TypeInitializationInternalError(kReadyType, type->tp_name);
        return -1;
    }
    if (!fn_set_obj_type_host_markattr(type)) {
        PyShlErr_TypeInitializationInternalError(kHostMarker, type->tp_name);
        return -1;
    }
    const int stored = PyObject_GenericSetAttr(reinterpret_cast<PyObject*>(type), PyWrpIdMarkattr_Handle, Py_Ellipsis);
    // The generic store writes the type's dictionary behind its attribute cache.
    PyType_Modified(type);
    if (stored != 0) {
        PyShlErr_TypeInitializationInternalError(kHandleMarker, type->tp_name);
        return -1;
    }
    if (row.setup && row.setup() < 0) return -1;
    Py_INCREF(type);
    if (PyModule_AddObject(module, row.name, reinterpret_cast<PyObject*>(type)) < 0) {
        Py_DECREF(type);
        PyShlErr_TypeInitializationInternalError(kAddType, module_name, type->tp_name);
        return -1;
    }
    return 0;
}

// S: create the type from its spec with the module as its owner, point its
// global at it, add it (the module takes the reference). Errors name the
// spec's full name; a failed add releases the type and the global forgets it.
int register_implementable(PyObject* module, const LibraryTypeRow& row) {
    PyObject* type = PyShDerivlTp_FromSpec(module, row.spec);
    if (!type) {
        PyShlErr_TypeInitializationInternalError(kReadyType, row.spec->name);
        return -1;
    }
    *row.global = reinterpret_cast<PyTypeObject*>(type);
    if (PyModule_AddObject(module, row.name, type) < 0) {
        *row.global = nullptr;
        Py_DECREF(type);
        PyShlErr_TypeInitializationInternalError(kAddType, kModuleName, row.spec->name);
        return -1;
    }
    return 0;
}

// G: as C, into _shimlab._generic.
int register_generic(PyObject* generic, const LibraryTypeRow& row) {
    return register_class(generic, row, "quorin.ormelplexo._shimlab._generic");
}

}  // namespace

int qrn_register_library_types(PyObject* module, PyObject* generic) {
    for (const LibraryTypeRow* row = qrn_library_types; row->kind != LibraryTypeKind::End; ++row) {
        int rc = -1;
        switch (row->kind) {
            case LibraryTypeKind::Generic:
                rc = register_generic(generic, *row);
                break;
            case LibraryTypeKind::Enum:
                rc = register_enum(module, *row);
                break;
            case LibraryTypeKind::Class:
                rc = register_class(module, *row);
                break;
            case LibraryTypeKind::Implementable:
                rc = register_implementable(module, *row);
                break;
            case LibraryTypeKind::End:
                break;
        }
        if (rc < 0) return -1;
    }
    return 0;
}
