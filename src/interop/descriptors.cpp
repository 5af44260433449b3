/*
 * Provides two descriptor types for wrapper classes: a read-only class-level attribute whose
 * getter is called without an instance, and a method that binds to the instance when reached
 * through one and is a shared unbound function when reached through the class. PyShDescr_InitTypes
 * fills both static types on first use, and each constructor calls it before allocating; readying
 * the types is left to the caller. Every descriptor holds a strong reference to its owner type,
 * and the mixed one also to its prebuilt function, so both types take part in garbage collection
 * with traverse and clear routines.
 */
#include "interop/descriptors.h"


// Only the object header is set here; every slot stays empty until PyShDescr_InitTypes runs.
PyTypeObject PyShFieldDescrType = {PyVarObject_HEAD_INIT(nullptr, 0)};
PyTypeObject PyShMixMethodDescrType = {PyVarObject_HEAD_INIT(nullptr, 0)};

namespace {

// A NULL self gives an unbound function, which is how the static half of a mixed method is built.
PyObject* new_bound_function(PyMethodDef* def, PyObject* self) {
#if PY_VERSION_HEX >= 0x03090000
    return PyCMethod_New(def, self, nullptr, nullptr);
#else
    return PyCFunction_NewEx(def, self, nullptr);
#endif
}

// An empty doc string is reported as None, the same as a missing one.
PyObject* doc_or_none(const char* doc) {
    if (doc && *doc) return PyUnicode_FromString(doc);
    Py_RETURN_NONE;
}

// tp_dealloc of a descriptor type that holds references: untracked, then
// cleared by Clear, then freed.
template <int (*Clear)(PyObject*)>
void gc_dealloc(PyObject* self) {
    // Untracked before Clear so the collector cannot traverse the references as they are released.
    PyObject_GC_UnTrack(self);
    Clear(self);
    Py_TYPE(self)->tp_free(self);
}

// The owner-type argument of __get__; an explicit __get__(obj) with no type
// means type(obj), as the interpreter's own descriptors do.
PyObject* owner_type_argument(PyObject* obj, PyObject* type) {
    // For example, d.__get__(obj) with no type becomes d.__get__(obj, type(obj)); a None obj
    // leaves the type as given.
    if ((type == nullptr || type == Py_None) && obj != nullptr && obj != Py_None)
        return reinterpret_cast<PyObject*>(Py_TYPE(obj));
    return type;
}

bool require_type(PyObject* type, const char* name) {
    // A missing type is named "NoneType" in the message.
    if (type && PyType_Check(type)) return true;
    PyErr_Format(PyExc_TypeError, "descriptor '%s' needs a type, not '%s', as arg 2", name,
                 type ? Py_TYPE(type)->tp_name : "NoneType");
    return false;
}

// --- field descriptor

PyShFieldDescrObject* as_field(PyObject* o) { return reinterpret_cast<PyShFieldDescrObject*>(o); }

PyObject* field_get(PyObject* self, PyObject* obj, PyObject* type) {
    PyShFieldDescrObject* d = as_field(self);
    if (!require_type(owner_type_argument(obj, type), d->def->name)) return nullptr;
    // The getter gets a NULL self, so C.x and C().x both call def->get(nullptr, closure) and
    // return the same class-level value.
    return d->def->get(nullptr, d->def->closure);
}

PyObject* field_repr(PyObject* self) {
    PyShFieldDescrObject* d = as_field(self);
    return PyUnicode_FromFormat("<attribute '%s' of '%s' objects>", d->def->name, d->owner->tp_name);
}

PyObject* field_doc(PyObject* self, void*) { return doc_or_none(as_field(self)->def->doc); }

// Only owner is visited: def points to static data that the descriptor does not own.
int field_traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(as_field(self)->owner);
    return 0;
}

int field_clear(PyObject* self) {
    Py_CLEAR(as_field(self)->owner);
    return 0;
}

// Only __doc__ is exposed, and read-only, because its setter is NULL.
PyGetSetDef field_getset[] = {
    {const_cast<char*>("__doc__"), field_doc, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// --- mixed method descriptor

PyShMixMethodDescrObject* as_mixed(PyObject* o) { return reinterpret_cast<PyShMixMethodDescrObject*>(o); }

PyObject* mixed_get(PyObject* self, PyObject* obj, PyObject* type) {
    PyShMixMethodDescrObject* d = as_mixed(self);
    if (obj != nullptr && obj != Py_None) {
        // Subclass instances pass; any other object raises TypeError rather than being bound.
        if (!PyObject_TypeCheck(obj, d->owner)) {
            PyErr_Format(PyExc_TypeError, "descriptor '%s' for '%.100s' objects doesn't apply to a '%.100s' object",
                         d->instance_def->ml_name, d->owner->tp_name, Py_TYPE(obj)->tp_name);
            return nullptr;
        }
        return new_bound_function(d->instance_def, obj);
    }
    if (!require_type(type, d->instance_def->ml_name)) return nullptr;
    // Class access returns the same prebuilt function every time, as a new reference.
    Py_INCREF(d->static_function);
    return d->static_function;
}

PyObject* mixed_repr(PyObject* self) {
    PyShMixMethodDescrObject* d = as_mixed(self);
    return PyUnicode_FromFormat("<method '%s' of '%s' objects>", d->instance_def->ml_name, d->owner->tp_name);
}

PyObject* mixed_doc(PyObject* self, void*) { return doc_or_none(as_mixed(self)->instance_def->ml_doc); }

int mixed_traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(as_mixed(self)->owner);
    Py_VISIT(as_mixed(self)->static_function);
    return 0;
}

int mixed_clear(PyObject* self) {
    Py_CLEAR(as_mixed(self)->owner);
    Py_CLEAR(as_mixed(self)->static_function);
    return 0;
}

PyGetSetDef mixed_getset[] = {
    {const_cast<char*>("__doc__"), mixed_doc, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Filled in once; every caller holds the interpreter lock.
bool descr_types_done = false;

}  // namespace

void PyShDescr_InitTypes() {
    if (!descr_types_done) {
        // The flag is set before the fields are written; this is consistent only because every
        // caller holds the interpreter lock.
        descr_types_done = true;
        PyTypeObject& f = PyShFieldDescrType;
        f.tp_name = "quorin.ormelplexo._FieldDescrType";
        f.tp_basicsize = sizeof(PyShFieldDescrObject);
        f.tp_dealloc = gc_dealloc<field_clear>;
        f.tp_repr = field_repr;
        f.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
        f.tp_traverse = field_traverse;
        f.tp_clear = field_clear;
        f.tp_getset = field_getset;
        f.tp_descr_get = field_get;

        PyTypeObject& m = PyShMixMethodDescrType;
        m.tp_name = "quorin.ormelplexo._MixMethodDescrType";
        m.tp_basicsize = sizeof(PyShMixMethodDescrObject);
        m.tp_dealloc = gc_dealloc<mixed_clear>;
        m.tp_repr = mixed_repr;
        m.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
        m.tp_traverse = mixed_traverse;
        m.tp_clear = mixed_clear;
        m.tp_getset = mixed_getset;
        m.tp_descr_get = mixed_get;
    }
}

QRN_EXPORT PyObject* PyShDescr_NewStaticField(PyTypeObject* owner, PyGetSetDef* def) {
    PyShDescr_InitTypes();
    // Fields are filled before PyObject_GC_Track, so traversal never sees uninitialised pointers.
    auto* d = PyObject_GC_New(PyShFieldDescrObject, &PyShFieldDescrType);
    if (!d) return nullptr;
    Py_INCREF(owner);
    d->owner = owner;
    // def is borrowed and must outlive the descriptor.
    d->def = def;
    PyObject_GC_Track(d);
    return reinterpret_cast<PyObject*>(d);
}

QRN_EXPORT PyObject* PyShDescr_NewMixedMethod(PyTypeObject* owner, PyMethodDef* static_def, PyMethodDef* instance_def) {
    PyShDescr_InitTypes();
    // Built before the descriptor is allocated, so a failure leaves nothing to release; if the
    // allocation fails, the function is released just below.
    PyObject* function = new_bound_function(static_def, nullptr);
    if (!function) return nullptr;
    auto* d = PyObject_GC_New(PyShMixMethodDescrObject, &PyShMixMethodDescrType);
    if (!d) {
        Py_DECREF(function);
        return nullptr;
    }
    Py_INCREF(owner);
    d->owner = owner;
    d->static_function = function;
    d->instance_def = instance_def;
    PyObject_GC_Track(d);
    return reinterpret_cast<PyObject*>(d);
}
