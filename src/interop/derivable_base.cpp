// interop/derivable_base.cpp: slots, creation and rightmost super of the
// derivable (Python-implementable) library types.
#include "interop/derivable_base.h"

#include "interop/handles.h"
#include "interop/pyref.h"
#include "interop/wrapper_base.h"
#include "module/identifiers.h"
#include "module/imports.h"

// Text of the NotImplementedError that bound_handle raises for hash and rich comparison on an
// unbound instance; wrapPyDerivlTp_tp_str passes it to the text helper instead of raising.
const char* const kDerivableNotBound =
    "the method cannot be invoked on an object that is not bound to the clr object";

#if PY_VERSION_HEX >= 0x03090000 && PY_VERSION_HEX < 0x030D0000
// Read-only members that report where the dict and weaklist fields sit inside PyDerivlTpObject;
// type creation from a spec on 3.9 to 3.12 reads these two names to set the type's dictionary and
// weak-reference offsets. The all-null entry ends the table.
PyMemberDef wrapPyDerivlTp_tp_members[] = {
    {"__dictoffset__", T_PYSSIZET, offsetof(PyDerivlTpObject, dict), READONLY, nullptr},
    {"__weaklistoffset__", T_PYSSIZET, offsetof(PyDerivlTpObject, weaklist), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};
#endif

namespace {

#ifdef QRN_DERIVABLE_OWN_FIELDS
// Valid only while the instance layout is PyDerivlTpObject, which is why it is compiled only under
// QRN_DERIVABLE_OWN_FIELDS.
PyDerivlTpObject* fields(PyObject* self) { return reinterpret_cast<PyDerivlTpObject*>(self); }
#endif

// Drops the instance dictionary, from the own field on 3.8 to 3.12 or from the interpreter-managed
// dictionary on 3.13; Py_CLEAR nulls the field before the release, so code run by that release
// finds no stale pointer.
void clear_dict(PyObject* self) {
#ifdef QRN_DERIVABLE_OWN_FIELDS
    Py_CLEAR(fields(self)->dict);
#else
    PyObject_ClearManagedDict(self);
#endif
}

// The bound handle, or NotImplementedError (false) for an unbound instance.
bool bound_handle(PyObject* self, void** handle) {
    *handle = nullptr;
    // On success the handle is left in *handle; on failure *handle stays the nullptr set just
    // above.
    if (fn_get_clr_obj_handle_from_attr(self, handle)) return true;
    PyErr_SetString(PyExc_NotImplementedError, kDerivableNotBound);
    return false;
}

// super(X, self) for the class X the instance's order puts after `base`:
// the entries following `base` in both orders alike are skipped (the root of
// either order is never compared), and the last of them is X.
PyObject* super_rightmost_of(PyTypeObject* base, PyObject* self) {
    // A new reference to the callable later invoked as super(start, self); a failed import leaves
    // its error pending.
    PyRef super_type = PyRef::steal(PyShImport_ImportFunction(PyWrpIdModuleName_Builtins, PyWrpIdFuncName_Super));
    if (!super_type) return nullptr;
    PyObject* order = Py_TYPE(self)->tp_mro;
    PyObject* own = base->tp_mro;
    // A missing or empty base order would make the indexing below read outside the tuples.
    if (!order || !own || !PyTuple_Check(order) || !PyTuple_Check(own) || PyTuple_GET_SIZE(own) < 1) {
        PyErr_SetString(PyExc_SystemError, "a derivable type has no method resolution order");
        return nullptr;
    }
    // For example, class Impl(base) with base.__mro__ = (base, Mid, object) gives order (Impl,
    // base, Mid, object), so n = 4 and l = 3.
    const Py_ssize_t n = PyTuple_GET_SIZE(order);
    const Py_ssize_t l = PyTuple_GET_SIZE(own);
    Py_ssize_t p = 1;
    // p is base's index in the instance's order, searched only between the first and last entries;
    // when base is absent, p = n - 1 leaves m at 0 and the call becomes super(base, self).
    if (n >= 3) {
        p = n - 1;
        for (Py_ssize_t i = 1; i <= n - 2; ++i) {
            if (PyTuple_GET_ITEM(order, i) == reinterpret_cast<PyObject*>(base)) {
                p = i;
                break;
            }
        }
    }
    Py_ssize_t m = 0;
    // In the example p = 1, order[2] == own[1] == Mid, so m = 1; the next step stops because 3 > n
    // - 2. Neither order's last entry is ever compared.
    while (p + 1 + m <= n - 2 && 1 + m <= l - 2 && PyTuple_GET_ITEM(order, p + 1 + m) == PyTuple_GET_ITEM(own, 1 + m))
        ++m;
    // With m = 1 this is Mid, so the call is super(Mid, self); with m = 0 it is base itself.
    PyObject* start = PyTuple_GET_ITEM(own, m);
    return PyObject_CallFunctionObjArgs(super_type.get(), start, self, nullptr);
}

// The rightmost super's method `name` called with `arg` (none when NULL).
PyObject* call_on_super(PyTypeObject* base, PyObject* self, PyObject* name, PyObject* arg) {
    PyRef sup = PyRef::steal(super_rightmost_of(base, self));
    if (!sup) return nullptr;
    // A NULL arg ends the argument list at once, so `name` is called with no arguments.
    return PyObject_CallMethodObjArgs(sup.get(), name, arg, nullptr);
}

}  // namespace

// ---------------------------------------------------------------- base slots

QRN_EXPORT void wrapPyDerivlTp_tp_dealloc(PyObject* self) {
    // The type is read first because the instance of a heap type holds a reference to it that is
    // released only after the memory is freed.
    PyTypeObject* type = Py_TYPE(self);
    // Untracked before any field is cleared, so the collector never visits a half-released
    // instance.
    PyObject_GC_UnTrack(self);
    // Dropping the dictionary drops the safe-target object, and with it the
    // managed object of a bound instance.
    clear_dict(self);
#ifdef QRN_DERIVABLE_OWN_FIELDS
    // A non-NULL weaklist means weak references exist; on 3.13 the interpreter's managed storage
    // is checked by the call itself.
    if (fields(self)->weaklist) PyObject_ClearWeakRefs(self);
#else
    PyObject_ClearWeakRefs(self);
#endif
    type->tp_free(self);
    Py_DECREF(type);
}

// From 3.9, instances of heap types must visit their type, which they keep alive.
QRN_EXPORT int wrapPyDerivlTp_tp_traverse(PyObject* self, visitproc visit, void* arg) {
#if PY_VERSION_HEX >= 0x03090000
    Py_VISIT(Py_TYPE(self));
#endif
#ifdef QRN_DERIVABLE_OWN_FIELDS
    Py_VISIT(fields(self)->dict);
    return 0;
#else
    return PyObject_VisitManagedDict(self, visit, arg);
#endif
}

// The dictionary is the only reference the instance owns besides its type, so clearing it is
// enough to break a cycle.
QRN_EXPORT int wrapPyDerivlTp_tp_clear(PyObject* self) {
    clear_dict(self);
    return 0;
}

QRN_EXPORT Py_hash_t wrapPyDerivlTp_tp_hash(PyObject* self) {
    void* handle;
    // -1 with NotImplementedError pending is the failure answer of a hash slot.
    if (!bound_handle(self, &handle)) return -1;
    return wrapClrObject_get_hash(handle);
}

QRN_EXPORT PyObject* wrapPyDerivlTp_tp_richcompare(PyObject* self, PyObject* other, int op) {
    void* handle;
    if (!bound_handle(self, &handle)) return nullptr;
    // Identity answers == and != without a managed call, but only for a bound instance: an unbound
    // one raises even for x == x.
    if ((op == Py_EQ || op == Py_NE) && other == self) return PyBool_FromLong(op == Py_EQ);
    return wrapClrObject_get_tp_richcompare(handle, other, op);
}

QRN_EXPORT PyObject* wrapPyDerivlTp_tp_str(PyObject* self) {
    // The binding is looked up with any pending exception kept aside (the
    // text step puts it back), so the lookup cannot disturb it.
    PendingError kept;
    // An exception already pending would otherwise be mixed with or lost to any error raised by
    // the attribute lookup.
    if (PyErr_Occurred()) kept = PendingError::fetch();
    void* handle = nullptr;
    const bool bound = fn_get_clr_obj_handle_from_attr(self, &handle) != 0;
    if (kept) kept.restore();
    // An unbound instance still yields text, with the not-bound message handed to the text helper
    // instead of raising here.
    return PyShWrp_ObjectText(self, handle, bound ? nullptr : kDerivableNotBound);
}

// ---------------------------------------------------------------- rightmost super

QRN_EXPORT PyObject* PyShRightmostSuper_Repr(PyTypeObject* base, PyObject* self) {
    return call_on_super(base, self, PyWrpIdObject_Repr, nullptr);
}

QRN_EXPORT Py_hash_t PyShRightmostSuper_Hash(PyTypeObject* base, PyObject* self) {
    // Fetches __hash__ through the super object rather than calling hash(), so a class that set
    // __hash__ = None can be detected below.
    PyRef sup = PyRef::steal(super_rightmost_of(base, self));
    if (!sup) return -1;
    PyRef method = PyRef::steal(PyObject_GetAttr(sup.get(), PyWrpIdObject_Hash));
    if (!method) return -1;
    // __hash__ = None marks the class unhashable: this raises TypeError and returns -1.
    if (method.get() == Py_None) return PyObject_HashNotImplemented(self);
    PyRef value = PyRef::steal(PyObject_CallObject(method.get(), nullptr));
    if (!value) return -1;
    // A value outside Py_ssize_t raises OverflowError here.
    const Py_ssize_t hash = PyLong_AsSsize_t(value.get());
    if (hash == -1 && PyErr_Occurred()) return -1;
    // -1 is the failure answer of a hash slot.
    return hash == -1 ? -2 : hash;
}

QRN_EXPORT PyObject* PyShRightmostSuper_RichCompare(PyTypeObject* base, PyObject* self, PyObject* other, int op) {
    // Indexed by op: Py_LT..Py_GE are 0..5 in exactly this order, so op == Py_EQ (2) selects the
    // __eq__ identifier.
    PyObject* const names[] = {PyWrpIdObject_LT, PyWrpIdObject_LE, PyWrpIdObject_EQ,
                               PyWrpIdObject_NE, PyWrpIdObject_GT, PyWrpIdObject_GE};
    if (op < Py_LT || op > Py_GE) Py_RETURN_NOTIMPLEMENTED;
    return call_on_super(base, self, names[op], other);
}

QRN_EXPORT int PyShRightmostSuper_Init(PyTypeObject* base, PyObject* self, PyObject* args, PyObject* kwargs) {
    PyRef sup = PyRef::steal(super_rightmost_of(base, self));
    if (!sup) return -1;
    // A bound __init__ of the super object, so self is already supplied.
    PyRef init = PyRef::steal(PyObject_GetAttr(sup.get(), PyWrpIdObject_Init));
    if (!init) return -1;
    PyRef empty;
    // PyObject_Call needs an argument tuple, while kwargs may stay NULL.
    if (!args) {
        empty = PyRef::steal(PyTuple_New(0));
        if (!empty) return -1;
        args = empty.get();
    }
    PyRef result = PyRef::steal(PyObject_Call(init.get(), args, kwargs));
    return result ? 0 : -1;
}

// ---------------------------------------------------------------- creation

PyObject* PyShDerivlTp_FromSpec(PyObject* module, PyType_Spec* spec) {
#if PY_VERSION_HEX >= 0x03090000
    // Spec creation reads the offsets from the members slot here, and the type keeps the module
    // for module-state lookups.
    return PyType_FromModuleAndSpec(module, spec, nullptr);
#else
    (void)module;
    PyObject* type = PyType_FromSpecWithBases(spec, nullptr);
    if (!type) return nullptr;
    auto* t = reinterpret_cast<PyTypeObject*>(type);
    // Python 3.8 does not read __dictoffset__ from the spec, so the offsets are written into the
    // type just after creation.
    t->tp_dictoffset = offsetof(PyDerivlTpObject, dict);
    t->tp_weaklistoffset = offsetof(PyDerivlTpObject, weaklist);
    return type;
#endif
}

// value is NULL for `del obj.__dict__`.
int PyShDerivlTp_SetDict(PyObject* self, PyObject* value, void* closure) {
#ifdef QRN_DERIVABLE_OWN_FIELDS
    return PyObject_GenericSetDict(self, value, closure);
#else
    (void)closure;
    if (!value) {
        PyErr_SetString(PyExc_TypeError, "cannot delete __dict__");
        return -1;
    }
    if (!PyDict_Check(value)) {
        PyErr_Format(PyExc_TypeError, "__dict__ must be set to a dictionary, not a '%.200s'", Py_TYPE(value)->tp_name);
        return -1;
    }
    return _PyObject_SetManagedDict(self, value);
#endif
}

// Call after the type's own allocation and before the instance is used, so tp_dealloc never reads
// an uninitialised weaklist.
void PyShDerivlTp_InitInstance(PyObject* self) {
#ifdef QRN_DERIVABLE_OWN_FIELDS
    fields(self)->weaklist = nullptr;
#else
    (void)self;
#endif
}
