// quorin._qrn_testwrap: static types with the wrapper record whose slots are
// the wrapper-base functions of the main module, taken by name from the copy
// the interpreter already loaded (RTLD_NOLOAD: never a second copy).
//
//   Wrapper  a reference object: markers _quorin_clr_host = None,
//            _qrnsc2p_handle = Ellipsis; wrapClrObject_* slots
//   Struct   a boxed value type (kind 1): _quorin_clr_host = Ellipsis;
//            wrapClrStruct_* slots
// Both are subclassable; their tp_new accepts NULL or empty arguments and can
// be made to fail (refuse_new) or to answer a given object in place of a new
// instance (answer_new). Neither can be constructed by calling it.
//
// Helpers: refuse_new(flag), answer_new(obj or None),
// store_handle(obj, handle or None) -> the handle
// it replaced (the caller owns it),
// with_pending(exc, "repr" | "get_type", obj) -> (result or None, the
// exception pending afterwards or None),
// guarded(kind) -> "done", or the Python error the module's C++ exception
// guard makes of a throw of `kind` ("bad_alloc", "runtime_error", "int").
#include <Python.h>
#include <dlfcn.h>

#include <cstring>
#include <initializer_list>
#include <new>
#include <stdexcept>

#include "interop/cxx_guard.h"
#include "interop/interop.h"

namespace {

using DeallocFn = void (*)(PyObject*);
using HashFn = Py_hash_t (*)(PyObject*);
using CompareFn = PyObject* (*)(PyObject*, PyObject*, int);
using UnaryFn = PyObject* (*)(PyObject*);
using InitFn = int (*)(PyObject*, PyObject*, PyObject*);
using MethodFn = PyObject* (*)(PyObject*, PyObject*);

// Each set pairs the names of five functions of the main module with the pointers resolve_slots()
// fills in; the names come first so the brace initializers below set only them, and the pointers
// stay null until resolution succeeds.
struct SlotSet {
    const char* dealloc;
    const char* hash;
    const char* compare;
    const char* text;
    const char* get_type;
    DeallocFn dealloc_fn;
    HashFn hash_fn;
    CompareFn compare_fn;
    UnaryFn text_fn;
    MethodFn get_type_fn;
};

SlotSet object_slots{"wrapClrObject_tp_dealloc", "wrapClrObject_tp_hash", "wrapClrObject_tp_richcompare",
                     "wrapClrObject_tp_str", "wrapClrObject_get_type"};
SlotSet struct_slots{"wrapClrStruct_tp_dealloc", "wrapClrStruct_tp_hash", "wrapClrStruct_tp_richcompare",
                     "wrapClrStruct_tp_str", "wrapClrStruct_get_type"};
// Both are resolved by name at import; init_fault becomes the tp_init of both types and assert_tp
// backs the _qrnsc2p_asserttp class method.
InitFn init_fault = nullptr;
MethodFn assert_tp = nullptr;
// Checked before answered_new in new_seal(), so while refusing is on a stored answer is never
// handed out.
bool refusing_new = false;
PyObject* answered_new = nullptr;  // strong reference, or NULL

// Zero-filled apart from the header; ready_type() fills in every slot it uses before
// PyType_Ready() runs.
PyTypeObject Wrapper_Type = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject Struct_Type = {PyVarObject_HEAD_INIT(nullptr, 0)};

// Order matters: a refusal sets RuntimeError and answers NULL, a stored answer is returned with a
// new reference whatever its type, and only a fresh instance gets its kind; tp_alloc zero-fills,
// so a fresh handle starts NULL.
PyObject* new_seal(PyTypeObject* type, int32_t kind) {
    if (refusing_new) {
        PyErr_SetString(PyExc_RuntimeError, "tp_new refused");
        return nullptr;
    }
    if (answered_new) {
        Py_INCREF(answered_new);
        return answered_new;
    }
    PyObject* obj = type->tp_alloc(type, 0);
    if (obj) reinterpret_cast<PySealTpObject*>(obj)->kind = kind;
    return obj;
}

// The arguments are ignored, so NULL, empty or any other arguments give the same result; kind 0 is
// a reference object, kind 1 a boxed value type.
PyObject* wrapper_new(PyTypeObject* type, PyObject*, PyObject*) { return new_seal(type, 0); }
PyObject* struct_new(PyTypeObject* type, PyObject*, PyObject*) { return new_seal(type, 1); }

// A NULL handle reads back as 0.
PyObject* get_handle(PyObject* self, void*) {
    return PyLong_FromVoidPtr(reinterpret_cast<PySealTpObject*>(self)->handle);
}

PyObject* get_kind(PyObject* self, void*) { return PyLong_FromLong(reinterpret_cast<PySealTpObject*>(self)->kind); }

PyGetSetDef seal_getset[] = {
    {"_handle", get_handle, nullptr, nullptr, nullptr},
    {"_kind", get_kind, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Chosen by type check, so subclasses of Struct use the struct slots, and any other object,
// including a non-wrapper passed in by with_pending(), gets the object slots.
PyObject* call_get_type(PyObject* self, PyObject* arg) {
    const SlotSet& slots = PyObject_TypeCheck(self, &Struct_Type) ? struct_slots : object_slots;
    return slots.get_type_fn(self, arg);
}

// With METH_CLASS the first argument is the class, even when called on an instance.
PyObject* call_assert_tp(PyObject* cls, PyObject* arg) { return assert_tp(cls, arg); }

PyMethodDef seal_methods[] = {
    {"get_type", call_get_type, METH_NOARGS, nullptr},
    {"_qrnsc2p_asserttp", call_assert_tp, METH_CLASS | METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// On a missing symbol the ImportError names it and *out is left NULL.
bool resolve(void* module, const char* name, void** out) {
    *out = dlsym(module, name);
    if (*out) return true;
    PyErr_Format(PyExc_ImportError, "the loaded module exports no '%s'", name);
    return false;
}

// The && chain stops at the first missing name, leaving that and every later pointer of the set
// null with the error pending.
bool resolve_slots(void* module, SlotSet& slots) {
    return resolve(module, slots.dealloc, reinterpret_cast<void**>(&slots.dealloc_fn)) &&
           resolve(module, slots.hash, reinterpret_cast<void**>(&slots.hash_fn)) &&
           resolve(module, slots.compare, reinterpret_cast<void**>(&slots.compare_fn)) &&
           resolve(module, slots.text, reinterpret_cast<void**>(&slots.text_fn)) &&
           resolve(module, slots.get_type, reinterpret_cast<void**>(&slots.get_type_fn));
}

// The main module as the interpreter loaded it.
void* loaded_main_module() {
    // Importing the main module only serves to learn the path of the file the interpreter loaded.
    PyObject* module = PyImport_ImportModule("quorin.ormelplexo");
    if (!module) return nullptr;
    PyObject* file = PyObject_GetAttrString(module, "__file__");
    Py_DECREF(module);
    if (!file) return nullptr;
    // dlopen() needs bytes in the filesystem encoding, not a str.
    PyObject* path = PyUnicode_EncodeFSDefault(file);
    Py_DECREF(file);
    if (!path) return nullptr;
    // RTLD_NOLOAD answers a handle only if that file is already loaded, so dlsym() below reads the
    // very copy the interpreter uses.
    void* handle = dlopen(PyBytes_AS_STRING(path), RTLD_NOW | RTLD_NOLOAD);
    Py_DECREF(path);
    if (!handle) PyErr_Format(PyExc_ImportError, "quorin.ormelplexo is not loaded: %s", dlerror());
    return handle;
}

// The function pointers are copied here, so the slot sets must be resolved first; the text
// function fills tp_repr.
bool ready_type(PyTypeObject* type, const char* name, const SlotSet& slots, newfunc tp_new, PyObject* host) {
    type->tp_name = name;
    type->tp_basicsize = sizeof(PySealTpObject);
    // Py_TPFLAGS_BASETYPE is what makes both types subclassable.
    type->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
    type->tp_new = tp_new;
    type->tp_dealloc = slots.dealloc_fn;
    type->tp_hash = slots.hash_fn;
    type->tp_richcompare = slots.compare_fn;
    type->tp_repr = slots.text_fn;
    type->tp_init = init_fault;
    type->tp_methods = seal_methods;
    type->tp_getset = seal_getset;
    if (PyType_Ready(type) < 0) return false;
    // The markers are written into tp_dict after PyType_Ready(), which creates that dict; Wrapper
    // gets None as host, Struct gets Ellipsis.
    if (PyDict_SetItemString(type->tp_dict, "_quorin_clr_host", host) < 0 ||
        PyDict_SetItemString(type->tp_dict, "_qrnsc2p_handle", Py_Ellipsis) < 0)
        return false;
    // The dict was changed directly, so the type's attribute cache must be told.
    PyType_Modified(type);
    return true;
}

PyObject* refuse_new(PyObject*, PyObject* flag) {
    // PyObject_IsTrue() answers -1 with an error set when truth testing fails.
    int value = PyObject_IsTrue(flag);
    if (value < 0) return nullptr;
    refusing_new = value != 0;
    Py_RETURN_NONE;
}

PyObject* answer_new(PyObject*, PyObject* obj) {
    // The new object is referenced before the old one is released, so passing the stored object
    // again keeps it alive.
    PyObject* previous = answered_new;
    answered_new = nullptr;
    if (obj != Py_None) {
        Py_INCREF(obj);
        answered_new = obj;
    }
    Py_XDECREF(previous);
    Py_RETURN_NONE;
}

PyObject* store_handle(PyObject*, PyObject* args) {
    PyObject* obj;
    PyObject* handle;
    if (!PyArg_ParseTuple(args, "OO:store_handle", &obj, &handle)) return nullptr;
    if (!PyObject_TypeCheck(obj, &Wrapper_Type) && !PyObject_TypeCheck(obj, &Struct_Type)) {
        PyErr_SetString(PyExc_TypeError, "not a test wrapper");
        return nullptr;
    }
    // None stores NULL; PyLong_AsVoidPtr() also answers NULL for 0, so only a pending error marks
    // a failed conversion: store_handle(w, 0) stores NULL without error.
    void* value = handle == Py_None ? nullptr : PyLong_AsVoidPtr(handle);
    if (!value && PyErr_Occurred()) return nullptr;
    auto* seal = reinterpret_cast<PySealTpObject*>(obj);
    void* previous = seal->handle;
    seal->handle = value;
    // A NULL previous handle comes back as None rather than 0.
    if (!previous) Py_RETURN_NONE;
    return PyLong_FromVoidPtr(previous);
}

PyObject* with_pending(PyObject*, PyObject* args) {
    PyObject* exc;
    const char* which;
    PyObject* obj;
    if (!PyArg_ParseTuple(args, "OsO:with_pending", &exc, &which, &obj)) return nullptr;
    if (!PyExceptionInstance_Check(exc)) {
        PyErr_SetString(PyExc_TypeError, "an exception instance is needed");
        return nullptr;
    }
    const bool repr = strcmp(which, "repr") == 0;
    if (!repr && strcmp(which, "get_type") != 0) {
        PyErr_SetString(PyExc_ValueError, "repr or get_type");
        return nullptr;
    }
    // The given exception is raised first, so the slot runs with an error already pending.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc)), exc);
    // The slot is called directly, not through PyObject_Repr().
    PyObject* result = repr ? Py_TYPE(obj)->tp_repr(obj) : call_get_type(obj, nullptr);
    PyObject *type, *value, *traceback;
    // Fetching clears the error indicator; normalizing makes value an exception instance even if
    // the slot left a bare type or argument.
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    Py_XDECREF(type);
    Py_XDECREF(traceback);
    // PyTuple_Pack() takes its own references, so the local ones are released after it; if packing
    // fails, NULL goes back with its error set.
    PyObject* out = PyTuple_Pack(2, result ? result : Py_None, value ? value : Py_None);
    Py_XDECREF(result);
    Py_XDECREF(value);
    return out;
}

PyObject* guarded(PyObject*, PyObject* arg) {
    // kind points into the UTF-8 buffer of arg, which stays alive for this call and so for the
    // lambda.
    const char* kind = PyUnicode_AsUTF8(arg);
    if (!kind) return nullptr;
    // Any string other than the three kinds reaches the end and answers "done".
    return PyShCxx_Guard<PyObject*>(nullptr, [kind]() -> PyObject* {
        if (strcmp(kind, "bad_alloc") == 0) throw std::bad_alloc();
        if (strcmp(kind, "runtime_error") == 0) throw std::runtime_error("thrown on purpose");
        // A throw of a plain int, which derives from no standard exception.
        if (strcmp(kind, "int") == 0) throw 7;
        return PyUnicode_FromString("done");
    });
}

PyMethodDef module_methods[] = {
    {"refuse_new", refuse_new, METH_O, nullptr},
    {"answer_new", answer_new, METH_O, nullptr},
    {"store_handle", store_handle, METH_VARARGS, nullptr},
    {"with_pending", with_pending, METH_VARARGS, nullptr},
    {"guarded", guarded, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Size -1: the module keeps no per-module state, only the globals above.
PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "quorin._qrn_testwrap", nullptr, -1, module_methods};

}  // namespace

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__qrn_testwrap(void) {
    void* main_module = loaded_main_module();
    if (!main_module) return nullptr;
    // The three links short-circuit, so after the first failure the later pointers stay null and
    // an ImportError is pending.
    const bool resolved = resolve_slots(main_module, object_slots) && resolve_slots(main_module, struct_slots) &&
                          resolve(main_module, "wrapClrObject_tp_init_fault", reinterpret_cast<void**>(&init_fault)) &&
                          resolve(main_module, "wrapPySealTp_qrnsc2p_asserttp", reinterpret_cast<void**>(&assert_tp));
    dlclose(main_module);  // drops only the reference RTLD_NOLOAD took
    // The resolved pointers stay valid after dlclose() because the interpreter still holds its own
    // reference to the main module.
    if (!resolved) return nullptr;
    if (!ready_type(&Wrapper_Type, "quorin._qrn_testwrap.Wrapper", object_slots, wrapper_new, Py_None) ||
        !ready_type(&Struct_Type, "quorin._qrn_testwrap.Struct", struct_slots, struct_new, Py_Ellipsis))
        return nullptr;
    PyObject* module = PyModule_Create(&module_def);
    if (!module) return nullptr;
    for (PyTypeObject* type : {&Wrapper_Type, &Struct_Type}) {
        // PyModule_AddObject() steals the reference only on success, so one is taken first and
        // dropped again on failure.
        Py_INCREF(type);
        // The name after the last dot, as in "quorin._qrn_testwrap.Wrapper" giving "Wrapper",
        // becomes the attribute name.
        const char* dot = strrchr(type->tp_name, '.');
        if (PyModule_AddObject(module, dot + 1, reinterpret_cast<PyObject*>(type)) < 0) {
            Py_DECREF(type);
            Py_DECREF(module);
            return nullptr;
        }
    }
    return module;
}
