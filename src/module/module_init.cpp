// The module's import entry: the whole start-up road, run once per import.
#include "bindings/library_types.h"
#include "interop/clr_host.h"
#include "interop/cxx_guard.h"
#include "interop/descriptors.h"
#include "interop/errors.h"
#include "interop/interpreter_exit.h"
#include "interop/protocols/protocols.h"
#include "interop/pyref.h"
#include "interop/version_type.h"
#include "module/identifiers.h"
#include "module/imports.h"

#include "module/capsule.h"

CastOpResultNewFn PyShCastOpResult_New = nullptr;
SafeTargetHandleNewFn PyShSafeTargetHandle_New = nullptr;
SafeTargetHandleIsTypeFn PyShSafeTargetHandle_IsType = nullptr;

namespace {

constexpr const char* kCapsuleName = "quorin.holdrin._C_APIF";

enum InitCode {
    kVersionAttr = -1001,
    kAddSubmodule = -1002,
    kCreateModule = -1003,
    kVersionType = -1004,
    kClrHost = -1007,
    kHoldrin = -1008,
    kMirellePinterra = -1009,
    kThresholdAttr = -1019,
    kPackageAttr = -1023,
};

PyMethodDef module_methods[] = {
    get_pyinstaller_hook_dirs_def,
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef main_def = {PyModuleDef_HEAD_INIT, "quorin.ormelplexo", nullptr, -1, module_methods};
PyModuleDef shimlab_def = {PyModuleDef_HEAD_INIT, "quorin.ormelplexo._shimlab", nullptr, -1, nullptr};
PyModuleDef interop_def = {PyModuleDef_HEAD_INIT, "quorin.ormelplexo._shimlab._interop", nullptr, -1, nullptr};
PyModuleDef generic_def = {PyModuleDef_HEAD_INIT, "quorin.ormelplexo._shimlab._generic", nullptr, -1, nullptr};

// Takes the three functions from the quorin.holdrin capsule; false with an error.
bool import_holdrin() {
    PyObject* holdrin = PyShImport_ImportRefModule(PyWrpIdUcsO_15FC0AB4, RefVer_holdrin_15FC0AB4);
    if (!holdrin) return false;
    auto** api = static_cast<void**>(PyCapsule_Import(kCapsuleName, 0));
    Py_DECREF(holdrin);
    if (!api) {
        PyShlErr_CapsuleImportError(kCapsuleName);
        return false;
    }
    PyShCastOpResult_New = reinterpret_cast<CastOpResultNewFn>(api[0]);
    PyShSafeTargetHandle_New = reinterpret_cast<SafeTargetHandleNewFn>(api[2]);
    PyShSafeTargetHandle_IsType = reinterpret_cast<SafeTargetHandleIsTypeFn>(api[3]);
    return true;
}

// Adds a version object under `name`; false with an error.
bool add_version(PyObject* module, const char* name, int major, int minor, int patch, int sub,
                 const char* view) {
    PyObject* version = PyShVersionAttr_Create(major, minor, patch, sub, view);
    if (!version) return false;
    if (PyModule_AddObject(module, name, version) < 0) {
        Py_DECREF(version);
        return false;
    }
    return true;
}

bool add_package(PyObject* module, const char* package, const char* module_name) {
    PyObject* text = PyUnicode_FromString(package);
    if (!text || PyModule_AddObject(module, "__package__", text) < 0) {
        Py_XDECREF(text);
        PyShlErr_ModuleInitializationInternalError(kPackageAttr, module_name);
        return false;
    }
    return true;
}

// Names registered in sys.modules during this run, taken out again when the
// road fails, so no half-made submodule stays importable.
class SubmoduleNames {
public:
    void add(const char* name) { names_[count_++] = name; }
    void commit() { count_ = 0; }
    ~SubmoduleNames() {
        if (count_ == 0) return;
        PendingError pending = PendingError::fetch();
        PyObject* modules = PyImport_GetModuleDict();
        for (int i = 0; i < count_; ++i)
            if (PyDict_DelItemString(modules, names_[i]) < 0) PyErr_Clear();
        pending.restore();
    }

private:
    const char* names_[3] = {};
    int count_ = 0;
};

// Creates a submodule, adds it to its parent and registers it under its full
// name, so `import quorin.ormelplexo._shimlab._interop` finds it. Returns the
// submodule (borrowed from its parent), or NULL with an error.
PyObject* add_submodule(PyObject* parent, PyModuleDef* def, const char* short_name, const char* package,
                        SubmoduleNames& registered) {
    PyObject* sub = PyModule_Create2(def, PYTHON_API_VERSION);
    if (!sub) {
        PyShlErr_ModuleInitializationInternalError(kCreateModule, def->m_name);
        return nullptr;
    }
    if (PyModule_AddObject(parent, short_name, sub) < 0) {
        Py_DECREF(sub);
        PyShlErr_ModuleInitializationInternalError(kAddSubmodule, PyModule_GetName(parent), def->m_name);
        return nullptr;
    }
    if (!add_package(sub, package, def->m_name)) return nullptr;
    PyObject* modules = PyImport_GetModuleDict();
    if (PyDict_SetItemString(modules, def->m_name, sub) < 0) {
        PyShlErr_ModuleInitializationInternalError(kAddSubmodule, PyModule_GetName(parent), def->m_name);
        return nullptr;
    }
    registered.add(def->m_name);
    return sub;
}

PyObject* fail_with_module_error(int code) {
    PyShlErr_ModulePyInitError(kModuleName, code);
    return nullptr;
}

// The road itself; PyInit_ormelplexo keeps it behind the C++ exception guard.
PyObject* run_start_up_road() {
    // The interpreter's end of a thread must not unwind the module's frames
    // (where the interpreter binds pthread_exit statically, it does; see
    // interpreter_exit.h): from the import on, which runs Python code (the
    // siblings' imports) in frames of the module's.
    interpreter_exit::install();
    fn_intern_static_ucso();
    wrpPyj_mlof_FFFFFF_dynamic_ucso();

    if (wrpPyj_mlof_FFFFFF_rslv_stll() < 0) return fail_with_module_error(kMirellePinterra);
    if (!import_holdrin()) return fail_with_module_error(kHoldrin);

    // Guarded here as well, so that even building its arguments cannot fail
    // the road other than with its own code.
    const int host = PyShCxx_Guard(-1, [] {
        return initialize_clr_host(std::string(), kAssemblyName, false, "quorin", "ormelplexo");
    });
    if (host < 0) return fail_with_module_error(kClrHost);

    PyRef module = PyRef::steal(PyModule_Create2(&main_def, PYTHON_API_VERSION));
    if (!module) {
        PyShlErr_ModuleInitializationInternalError(kCreateModule, kModuleName);
        return nullptr;
    }

    PyShDescr_InitTypes();
    if (PyShModule_AddType(module.get(), &PyShFieldDescrType, "_FieldDescrType") < 0) return nullptr;
    if (PyShModule_AddType(module.get(), &PyShMixMethodDescrType, "_MixMethodDescrType") < 0) return nullptr;
    if (!PyShVersionType_Get() || PyShModule_AddType(module.get(), &PyShVersionType, "_ModuleVersionType") < 0)
        return fail_with_module_error(kVersionType);

    if (!add_version(module.get(), "VERSION", 26, 8, 0, 0, "26.8.0.0")) return fail_with_module_error(kVersionAttr);
    if (!add_version(module.get(), "_BACKWARD_COMPATIBILITY_THRESHOLD", 22, 6, 0, 0, "22.6.0.0"))
        return fail_with_module_error(kThresholdAttr);
    if (!add_package(module.get(), kModuleName, kModuleName)) return nullptr;

    SubmoduleNames registered;
    PyObject* shimlab = add_submodule(module.get(), &shimlab_def, "_shimlab", "quorin.ormelplexo", registered);
    if (!shimlab) return nullptr;
    PyObject* interop = add_submodule(shimlab, &interop_def, "_interop", "quorin.ormelplexo._shimlab", registered);
    if (!interop) return nullptr;
    PyObject* generic = add_submodule(shimlab, &generic_def, "_generic", "quorin.ormelplexo._shimlab", registered);
    if (!generic) return nullptr;

    if (wrpPyj_mlof_FFFFFFFF_interop_wrappers(interop) < 0) return nullptr;
    if (qrn_register_library_types(module.get(), generic) < 0) return nullptr;

    registered.commit();
    return module.release();
}

}  // namespace

QRN_EXPORT PyObject* PyInit_ormelplexo(void) {
    return PyShCxx_Guard<PyObject*>(nullptr, run_start_up_road);
}
