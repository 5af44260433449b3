// interop/derivable_base.h: the base of the two library types Python code may
// subclass (CoWorkUserProvider, IWarningCallback): instance layout and type
// flags per interpreter version, the slots both share (release, collector
// traversal and clearing, and hash, equality and text of an instance bound to
// a managed object), the creation of the heap type from its spec, and the
// rightmost-super helpers through which the same slots, reached on an instance
// of a Python subclass, hand the call on to the class that follows the wrapped
// type in the instance's method resolution order.
//
// An instance is bound when its attribute _qrnsc2p_handle holds a safe-target
// object with a non-NULL handle (fn_get_clr_obj_handle_from_attr); the
// instance itself holds no handle and never frees one: the handle goes with
// the safe-target object, which lives in the instance dictionary.
//
// Layout by version:
//   3.13         object header only; dictionary and weak references managed by
//                the interpreter (Py_TPFLAGS_MANAGED_DICT / MANAGED_WEAKREF)
//   3.8 to 3.12  PyDerivlTpObject: header, dict, weaklist; 3.9 to 3.12 publish
//                the two offsets through wrapPyDerivlTp_tp_members, 3.8 has
//                them written into the type right after creation
#pragma once
#include <Python.h>
#include <structmember.h>

#include <cstddef>

#include "interop/interop.h"

#if PY_VERSION_HEX < 0x030D0000
#define QRN_DERIVABLE_OWN_FIELDS 1
struct PyDerivlTpObject {
    PyObject_HEAD
    PyObject* dict;      // the instance dictionary (owned)
    PyObject* weaklist;  // the weak-reference list
};
constexpr Py_ssize_t kDerivableBasicSize = sizeof(PyDerivlTpObject);
#else
constexpr Py_ssize_t kDerivableBasicSize = sizeof(PyObject);
#endif

// The spec flags of a derivable type.
#if PY_VERSION_HEX >= 0x030D0000
constexpr unsigned int kDerivableTypeFlags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC |
                                             Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_MANAGED_DICT |
                                             Py_TPFLAGS_MANAGED_WEAKREF;
static_assert(kDerivableTypeFlags == 0x4518, "derivable type flags");
#elif PY_VERSION_HEX >= 0x030A0000
constexpr unsigned int kDerivableTypeFlags =
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_IMMUTABLETYPE;
static_assert(kDerivableTypeFlags == 0x4500, "derivable type flags");
#else
constexpr unsigned int kDerivableTypeFlags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC;
static_assert(kDerivableTypeFlags == 0x44400, "derivable type flags");
#endif

#if PY_VERSION_HEX >= 0x03090000 && PY_VERSION_HEX < 0x030D0000
// "__dictoffset__" and "__weaklistoffset__": where type creation finds the two
// fields. The last slot of a derivable type's spec in these builds.
extern PyMemberDef wrapPyDerivlTp_tp_members[];
#define QRN_DERIVABLE_MEMBERS_SLOT {Py_tp_members, wrapPyDerivlTp_tp_members},
#else
#define QRN_DERIVABLE_MEMBERS_SLOT
#endif

// The NotImplementedError text of hash, equality and text on an unbound instance.
extern const char* const kDerivableNotBound;

// Slots shared by both types.
QRN_EXPORT void wrapPyDerivlTp_tp_dealloc(PyObject* self);
QRN_EXPORT int wrapPyDerivlTp_tp_traverse(PyObject* self, visitproc visit, void* arg);
QRN_EXPORT int wrapPyDerivlTp_tp_clear(PyObject* self);
// Bound: as the static wrapper types on the handle; unbound: NotImplementedError.
QRN_EXPORT Py_hash_t wrapPyDerivlTp_tp_hash(PyObject* self);
QRN_EXPORT PyObject* wrapPyDerivlTp_tp_richcompare(PyObject* self, PyObject* other, int op);
QRN_EXPORT PyObject* wrapPyDerivlTp_tp_str(PyObject* self);

// The operation on super(X, self), X the class the instance's order puts after
// `base` (super(base, self) for the usual `class Impl(base)`). No managed call.
QRN_EXPORT PyObject* PyShRightmostSuper_Repr(PyTypeObject* base, PyObject* self);
QRN_EXPORT Py_hash_t PyShRightmostSuper_Hash(PyTypeObject* base, PyObject* self);
QRN_EXPORT PyObject* PyShRightmostSuper_RichCompare(PyTypeObject* base, PyObject* self, PyObject* other, int op);
QRN_EXPORT int PyShRightmostSuper_Init(PyTypeObject* base, PyObject* self, PyObject* args, PyObject* kwargs);

// Creates a derivable type from its spec: PyType_FromModuleAndSpec(module,
// spec, NULL) from 3.9, PyType_FromSpecWithBases(spec, NULL) on 3.8 followed
// by the two offsets. A new reference, or NULL with the interpreter's error.
PyObject* PyShDerivlTp_FromSpec(PyObject* module, PyType_Spec* spec);
// Replaces the instance dictionary as PyObject_GenericSetDict does. On 3.13 the
// generic setter writes around the interpreter's managed dictionary (whose
// inline values keep answering lookups), so the interpreter's own managed-dict
// store is used there, after the same checks.
int PyShDerivlTp_SetDict(PyObject* self, PyObject* value, void* closure);
// After the type's own allocation: the weak list starts empty (no-op on 3.13).
void PyShDerivlTp_InitInstance(PyObject* self);
