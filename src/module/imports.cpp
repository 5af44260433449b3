/*
 * Imports the sibling modules this one was built against and refuses any whose version is too old
 * or whose compatibility threshold lies above the reference. It also imports functions and types,
 * including nested ones, with type checks, readies types into modules, writes and tests marker
 * keys in type dictionaries, and lists the PyInstaller hook folders. Versions are read attribute
 * by attribute into VersionNumbers and compared field by field. Each entry returns a new reference
 * or a status and leaves an error set on failure.
 */
#include "module/imports.h"

#include <climits>

#include "interop/errors.h"
#include "interop/pyref.h"
#include "interop/version_type.h"
#include "module/identifiers.h"

// Each array is {major, minor, patch, sub}. A sibling's VERSION must not be below it, and the
// sibling's threshold must not be above it.
const int RefVer_mirelle_C6067AD5[4] = {25, 8, 0, 0};
const int RefVer_pinterra_09723943[4] = {25, 8, 0, 0};
const int RefVer_holdrin_15FC0AB4[4] = {25, 8, 0, 0};

namespace {

// A sibling's version, read through the public attributes of its version
// object rather than its memory: the object comes from another module.
struct VersionNumbers {
    // These fields stay zero until read_version fills them; view keeps the sibling's own text so
    // messages can quote it with %U.
    int n[4] = {0, 0, 0, 0};
    PyRef view;
};

// On failure out may be partly filled and an error is set. Each field must be an int that fits in
// int32; a value too large for long already fails inside PyLong_AsLong.
bool read_version(PyObject* version, VersionNumbers& out) {
    static const char* const fields[] = {"major", "minor", "patch", "sub"};
    for (int i = 0; i < 4; ++i) {
        PyRef value = PyRef::steal(PyObject_GetAttrString(version, fields[i]));
        if (!value) return false;
        if (!PyLong_Check(value.get())) {
            PyErr_Format(PyExc_TypeError, "version field '%s' must be int, not '%.200s'", fields[i],
                         Py_TYPE(value.get())->tp_name);
            return false;
        }
        const long n = PyLong_AsLong(value.get());
        // -1 is a legal field value, so only a pending error marks a failed conversion.
        if (n == -1 && PyErr_Occurred()) return false;
        if (n < INT32_MIN || n > INT32_MAX) {
            PyErr_Format(PyExc_OverflowError, "version field '%s' is out of the INT32 range", fields[i]);
            return false;
        }
        out.n[i] = static_cast<int>(n);
    }
    out.view = PyRef::steal(PyObject_GetAttrString(version, "view"));
    if (!out.view) return false;
    if (!PyUnicode_Check(out.view.get())) {
        PyErr_Format(PyExc_TypeError, "version field 'view' must be str, not '%.200s'",
                     Py_TYPE(out.view.get())->tp_name);
        return false;
    }
    return true;
}

// The first differing field decides, and 1 means ref is higher. Example: ref {25,8,0,0} against
// {25,10,0,0} agrees at index 0, then 8 < 10 at index 1 gives -1.
int compare(const int ref[4], const int version[4]) {
    for (int i = 0; i < 4; ++i)
        if (ref[i] != version[i]) return ref[i] > version[i] ? 1 : -1;
    return 0;
}

constexpr const char* kDependencyPrefix = "Unable to import module dependencies. Cannot import the %U module. ";

// Reads one version attribute of a sibling; false with an ImportError.
bool read_sibling_version(PyObject* module, PyObject* name, PyObject* attribute, const char* shown_name,
                          VersionNumbers& out) {
    // A missing attribute's own error is cleared and replaced by an ImportError naming the
    // attribute.
    PyRef version = PyRef::steal(PyObject_GetAttr(module, attribute));
    if (!version) {
        PyErr_Clear();
        PyErr_Format(PyExc_ImportError,
                     "Unable to import module dependencies. Cannot import the %U module. The %U module found "
                     "does not have '%s' attribute to check version compatibility.",
                     name, name, shown_name);
        return false;
    }
    if (!read_version(version.get(), out)) {
        PyShlErr_ChainFormat(PyExc_ImportError,
                             "Unable to import module dependencies. Cannot import the %U module. The %U module "
                             "found has a '%s' attribute that is not a version object.",
                             name, name, shown_name);
        return false;
    }
    return true;
}

}  // namespace

PyObject* PyShImport_ImportRefModule(PyObject* name, const int ref[4]) {
    PyRef module = PyRef::steal(PyImport_Import(name));
    if (!module) {
        PyShlErr_DependencyImportError(name);
        return nullptr;
    }
    VersionNumbers version;
    if (!read_sibling_version(module.get(), name, PyWrpIdOwn_Version, "VERSION", version)) return nullptr;
    // A positive result means the referenced version is newer than the installed one.
    if (compare(ref, version.n) > 0) {
        PyErr_Format(PyExc_ImportError,
                     "Unable to import module dependencies. Cannot import the %U module. The %U module found has "
                     "a version ('%U') that is lower than the referenced version of that module ('%i.%i.%i.%i').",
                     name, name, version.view.get(), ref[0], ref[1], ref[2], ref[3]);
        return nullptr;
    }
    VersionNumbers threshold;
    if (!read_sibling_version(module.get(), name, PyWrpIdOwn_BackwardCompatibilityThreshold,
                              "BACKWARD_COMPATIBILITY_THRESHOLD", threshold))
        return nullptr;
    // A negative result means the sibling no longer serves versions as old as ref.
    if (compare(ref, threshold.n) < 0) {
        PyErr_Format(PyExc_ImportError,
                     "Unable to import module dependencies. Cannot import the %U module. The installed version of "
                     "the module ('%U') is not compatible with the referenced version of the module "
                     "('%i.%i.%i.%i'). The installed version of the module is not compatible with the module "
                     "versions < '%U'.",
                     name, version.view.get(), ref[0], ref[1], ref[2], ref[3], threshold.view.get());
        return nullptr;
    }
    return module.release();
}

// Only the checks matter here, so each module reference is dropped at once. quorin.mirelle goes
// first, and its failure returns before quorin.pinterra is tried.
int wrpPyj_mlof_FFFFFF_rslv_stll() {
    for (auto [name, ref] : {std::pair{PyWrpIdUcsO_C6067AD5, RefVer_mirelle_C6067AD5},
                             std::pair{PyWrpIdUcsO_09723943, RefVer_pinterra_09723943}}) {
        PyObject* module = PyShImport_ImportRefModule(name, ref);
        if (!module) return -1;
        Py_DECREF(module);
    }
    return 0;
}

PyObject* PyShImport_ImportFunction(PyObject* module_name, PyObject* function_name) {
    PyRef module = PyRef::steal(PyImport_Import(module_name));
    if (!module) {
        PyShlErr_UnableToImportModule(module_name);
        return nullptr;
    }
    PyRef function = PyRef::steal(PyObject_GetAttr(module.get(), function_name));
    // The module reference is no longer needed once the attribute is held.
    module.reset();
    if (!function) {
        PyShlErr_UnableToImportFunction(function_name, module_name);
        return nullptr;
    }
    if (!PyCallable_Check(function.get())) {
        PyErr_Format(PyExc_TypeError, "Attribute must be a callable object, not '%.200s'",
                     Py_TYPE(function.get())->tp_name);
        return nullptr;
    }
    return function.release();
}

// PyType_Check also accepts instances of type's subclasses, so classes built by a metaclass pass.
PyObject* PyShImport_ImportType(PyObject* module_name, PyObject* type_name) {
    PyRef module = PyRef::steal(PyImport_Import(module_name));
    if (!module) {
        PyShlErr_UnableToImportModule(module_name);
        return nullptr;
    }
    PyRef type = PyRef::steal(PyObject_GetAttr(module.get(), type_name));
    if (!type) {
        PyShlErr_UnableToImportType(type_name, module_name);
        return nullptr;
    }
    if (!PyType_Check(type.get())) {
        PyErr_Format(PyExc_TypeError, "Attribute must be %.200s object, not '%.200s'", PyType_Type.tp_name,
                     Py_TYPE(type.get())->tp_name);
        return nullptr;
    }
    return type.release();
}

// path needs at least two names before its NULL. For {"quorin.pinterra", "Color", NULL} the loop
// runs zero times; each further name is looked up on the type found so far.
PyObject* PyShImport_ImportTypeEx(PyObject** path) {
    PyRef current = PyRef::steal(PyShImport_ImportType(path[0], path[1]));
    if (!current) return nullptr;
    for (PyObject** nested = path + 2; *nested; ++nested) {
        PyRef next = PyRef::steal(PyObject_GetAttr(current.get(), *nested));
        if (!next) {
            // The error names the enclosing type through its tp_name.
            PyShlErr_UnableToImportNestedType(reinterpret_cast<PyTypeObject*>(current.get())->tp_name, *nested);
            return nullptr;
        }
        if (!PyType_Check(next.get())) {
            PyErr_Format(PyExc_TypeError, "Attribute must be %.200s object, not '%.200s'", PyType_Type.tp_name,
                         Py_TYPE(next.get())->tp_name);
            return nullptr;
        }
        // Moving into current drops the reference to the enclosing type.
        current = std::move(next);
    }
    return current.release();
}

// Any object with int fields major, minor, patch and sub and a str view is accepted; no exact type
// check is made here.
int PyShVersionAttr_Compare(const int ref[4], PyObject* version) {
    VersionNumbers v;
    if (!read_version(version, v)) return -2;
    return compare(ref, v.n);
}

// Only the exact version type is accepted, so subclasses are refused. The view is returned
// borrowed, without a new reference.
PyObject* PyShVersionAttr_GetView(PyObject* version) {
    if (Py_TYPE(version) != &PyShVersionType) {
        PyErr_Format(PyExc_TypeError, "'%.200s' is not a version object", Py_TYPE(version)->tp_name);
        return nullptr;
    }
    return reinterpret_cast<PyShVersionObject*>(version)->view;
}

// PyModule_AddObject takes the reference only on success. So one is added first and dropped again
// when adding fails, keeping the type's count balanced.
int PyShModule_AddType(PyObject* module, PyTypeObject* type, const char* name) {
    if (PyType_Ready(type) < 0) {
        PyShlErr_TypeInitializationInternalError(-1015, type->tp_name);
        return -1;
    }
    Py_INCREF(type);
    if (PyModule_AddObject(module, name, reinterpret_cast<PyObject*>(type)) < 0) {
        Py_DECREF(type);
        PyShlErr_TypeInitializationInternalError(-1014, PyModule_GetName(module), type->tp_name);
        return -1;
    }
    return 0;
}

// --- type-dictionary markers

namespace {

// PyType_Modified runs even when the write fails, since tp_dict is written directly and the type's
// attribute cache must not keep a stale answer.
int set_type_dict_item(PyTypeObject* type, PyObject* key, PyObject* value) {
    if (!key) return -1;
    int rc = PyDict_SetItem(type->tp_dict, key, value);
    PyType_Modified(type);
    return rc;
}

// An item of the dictionary of the object's own type (borrowed), or NULL; the
// marker tests answer yes or no and leave no error behind.
PyObject* own_type_dict_item(PyObject* obj, PyObject* key) {
    // Only the object's own type dictionary is read, not its bases. A subclass of a marked type
    // therefore answers no unless it carries the key itself.
    PyObject* dict = Py_TYPE(obj)->tp_dict;
    PyObject* item = dict && key ? PyDict_GetItemWithError(dict, key) : nullptr;
    if (!item) PyErr_Clear();
    return item;
}

}  // namespace

// None is the marker that fn_is_instance_has_host_markattr reads back as is_struct 0.
bool fn_set_obj_type_host_markattr(PyTypeObject* type) {
    return set_type_dict_item(type, PyWrpIdMarkattr_QuorinClrHost, Py_None) == 0;
}

// Ellipsis under the same key reads back as is_struct 1.
bool fn_set_stc_type_host_markattr(PyTypeObject* type) {
    return set_type_dict_item(type, PyWrpIdMarkattr_QuorinClrHost, Py_Ellipsis) == 0;
}

int fn_set_fnlt_handle_markattr(PyTypeObject* type) {
    return set_type_dict_item(type, PyWrpIdMarkattr_Handle, Py_Ellipsis);
}

// Only None counts, so types marked with Ellipsis answer false here.
bool fn_is_refobj_has_host_markattr(PyObject* obj) {
    return own_type_dict_item(obj, PyWrpIdMarkattr_QuorinClrHost) == Py_None;
}

// is_struct is written only when the answer is true.
bool fn_is_instance_has_host_markattr(PyObject* obj, int* is_struct) {
    PyObject* marker = own_type_dict_item(obj, PyWrpIdMarkattr_QuorinClrHost);
    if (marker == Py_None) {
        *is_struct = 0;
        return true;
    }
    if (marker == Py_Ellipsis) {
        *is_struct = 1;
        return true;
    }
    return false;
}

// --- PyInstaller hook folders

namespace {

// With D the folder of the module's file, the result is D/__pyinstaller followed by
// D/<name>/__pyinstaller for each of the five sibling names, giving six entries. Any failure
// returns NULL, and the PyRef holders drop the partial list.
PyObject* get_pyinstaller_hook_dirs(PyObject* self, PyObject*) {
    // As a METH_NOARGS function from the module's method table, self is the module itself; any
    // other binding gets SystemError.
    PyObject* module = PyModule_Check(self) ? self : nullptr;
    if (!module) {
        PyErr_SetString(PyExc_SystemError, "get_pyinstaller_hook_dirs is not bound to its module");
        return nullptr;
    }
    PyRef file = PyRef::steal(PyModule_GetFilenameObject(module));
    if (!file) return nullptr;
    PyRef os_path = PyRef::steal(PyImport_Import(PyWrpIdModuleName_OsPath));
    if (!os_path) {
        PyShlErr_UnableToImportModule(PyWrpIdModuleName_OsPath);
        return nullptr;
    }
    PyRef package_dir =
        PyRef::steal(PyObject_CallMethodObjArgs(os_path.get(), PyWrpIdOsPath_DirName, file.get(), nullptr));
    if (!package_dir) return nullptr;
    PyRef hook = PyRef::steal(PyUnicode_FromString("__pyinstaller"));
    if (!hook) return nullptr;

    static const char* const siblings[] = {"ormelplexo", "mirelle", "pinterra", "holdrin", "zentak"};
    PyRef result = PyRef::steal(PyList_New(0));
    if (!result) return nullptr;
    PyRef first = PyRef::steal(
        PyObject_CallMethodObjArgs(os_path.get(), PyWrpIdOsPath_Join, package_dir.get(), hook.get(), nullptr));
    if (!first || PyList_Append(result.get(), first.get()) < 0) return nullptr;
    for (const char* sibling : siblings) {
        PyRef name = PyRef::steal(PyUnicode_FromString(sibling));
        if (!name) return nullptr;
        PyRef path = PyRef::steal(PyObject_CallMethodObjArgs(os_path.get(), PyWrpIdOsPath_Join, package_dir.get(),
                                                             name.get(), hook.get(), nullptr));
        if (!path || PyList_Append(result.get(), path.get()) < 0) return nullptr;
    }
    return result.release();
}

}  // namespace

// module_init.cpp copies this entry by value into the module's method table.
PyMethodDef get_pyinstaller_hook_dirs_def = {
    "get_pyinstaller_hook_dirs", get_pyinstaller_hook_dirs, METH_NOARGS,
    "Function required by PyInstaller. Returns paths to module\n"
    "PyInstaller hooks. Not intended to be called explicitly.\n\n"};
