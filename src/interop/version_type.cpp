/*
 * Defines the Python type of version objects: one static type object whose slots are filled in on
 * first use and readied by PyShVersionType_Get, and PyShVersionAttr_Create, which makes instances
 * holding four integers and an owned str. The members are read-only. str() returns the stored
 * text. Hashing and ordering use only the four numbers, so two objects with equal numbers but
 * different text compare equal and hash alike.
 */
#include "interop/version_type.h"

#include <structmember.h>

#include <cstddef>
#include <initializer_list>

PyTypeObject PyShVersionType = {PyVarObject_HEAD_INIT(nullptr, 0)};

namespace {

void version_dealloc(PyObject* self) {
    // Py_CLEAR accepts a NULL view.
    Py_CLEAR(reinterpret_cast<PyShVersionObject*>(self)->view);
    Py_TYPE(self)->tp_free(self);
}

PyObject* version_repr(PyObject* self) {
    return PyUnicode_FromFormat("<%s: %U>", Py_TYPE(self)->tp_name,
                                reinterpret_cast<PyShVersionObject*>(self)->view);
}

PyObject* version_str(PyObject* self) {
    PyObject* view = reinterpret_cast<PyShVersionObject*>(self)->view;
    Py_INCREF(view);
    return view;
}

// 32-bit FNV-1a over the four numbers, each little-endian.
Py_hash_t version_hash(PyObject* self) {
    const auto* v = reinterpret_cast<PyShVersionObject*>(self);
    uint32_t h = 0x811c9dc5u;
    for (int32_t n : {v->major, v->minor, v->patch, v->sub}) {
        const uint32_t u = static_cast<uint32_t>(n);
        for (int shift = 0; shift < 32; shift += 8) {
            h ^= (u >> shift) & 0xffu;
            h *= 0x01000193u;
        }
    }
    // The cast sign-extends, so a hash of 0xffffffff becomes -1. CPython reserves -1 to signal an
    // error, so that value becomes -2.
    Py_hash_t result = static_cast<int32_t>(h);
    return result == -1 ? -2 : result;
}

PyObject* version_richcompare(PyObject* a, PyObject* b, int op) {
    // Returning NotImplemented for any other type lets Python try the reflected comparison; for ==
    // it then falls back to identity.
    if (Py_TYPE(a) != &PyShVersionType || Py_TYPE(b) != &PyShVersionType) Py_RETURN_NOTIMPLEMENTED;
    const auto* x = reinterpret_cast<PyShVersionObject*>(a);
    const auto* y = reinterpret_cast<PyShVersionObject*>(b);
    const int32_t lhs[] = {x->major, x->minor, x->patch, x->sub};
    const int32_t rhs[] = {y->major, y->minor, y->patch, y->sub};
    int c = 0;
    for (int i = 0; i < 4 && c == 0; ++i) c = (lhs[i] > rhs[i]) - (lhs[i] < rhs[i]);
    Py_RETURN_RICHCOMPARE(c, 0, op);
}

PyMemberDef version_members[] = {
    {const_cast<char*>("major"), T_INT, offsetof(PyShVersionObject, major), READONLY, nullptr},
    {const_cast<char*>("minor"), T_INT, offsetof(PyShVersionObject, minor), READONLY, nullptr},
    {const_cast<char*>("patch"), T_INT, offsetof(PyShVersionObject, patch), READONLY, nullptr},
    {const_cast<char*>("sub"), T_INT, offsetof(PyShVersionObject, sub), READONLY, nullptr},
    {const_cast<char*>("view"), T_OBJECT_EX, offsetof(PyShVersionObject, view), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

// Filled in once; every caller holds the interpreter lock.
bool version_type_done = false;

}  // namespace

PyTypeObject* PyShVersionType_Get() {
    // The flag is set before readying. PyType_Ready still runs on every call; on a type that is
    // already ready it returns 0 at once.
    if (!version_type_done) {
        version_type_done = true;
        PyTypeObject& t = PyShVersionType;
        t.tp_name = "quorin.ormelplexo._ModuleVersionType";
        t.tp_basicsize = sizeof(PyShVersionObject);
        t.tp_dealloc = version_dealloc;
        t.tp_repr = version_repr;
        t.tp_str = version_str;
        t.tp_hash = version_hash;
        t.tp_richcompare = version_richcompare;
        t.tp_members = version_members;
        t.tp_flags = Py_TPFLAGS_DEFAULT;
    }
    if (PyType_Ready(&PyShVersionType) < 0) return nullptr;
    return &PyShVersionType;
}

PyObject* PyShVersionAttr_Create(int major, int minor, int patch, int sub, const char* view) {
    if (!PyShVersionType_Get()) return nullptr;
    PyObject* text = PyUnicode_FromString(view);
    if (!text) return nullptr;
    // The text is made first, so a failed allocation only needs that one reference dropped.
    auto* v = PyObject_New(PyShVersionObject, &PyShVersionType);
    if (!v) {
        Py_DECREF(text);
        return nullptr;
    }
    v->major = major;
    v->minor = minor;
    v->patch = patch;
    v->sub = sub;
    v->view = text;
    return reinterpret_cast<PyObject*>(v);
}
