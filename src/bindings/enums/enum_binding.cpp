// bindings/enums/enum_binding.cpp: the parts of the enum template that do
// not depend on the enum: building the class, calling it, the cast results.
#include "bindings/enums/enum_binding.h"

#include "interop/errors.h"
#include "module/capsule.h"
#include "module/identifiers.h"
#include "module/imports.h"

namespace {

// The code reported to PyShlErr_TypeInitializationInternalError when a helper cannot be stored in
// the class dictionary.
constexpr int kTypeDictionaryStore = -1020;

// The functional form's second argument: ((NAME, value), ...) in declared order.
PyObject* member_pairs(const EnumMember* members, size_t count) {
    // One slot per member; a count of 0 gives an empty tuple, so IntEnum gets no members.
    PyRef pairs = PyRef::steal(PyTuple_New(static_cast<Py_ssize_t>(count)));
    if (!pairs) return nullptr;
    for (size_t i = 0; i < count; ++i) {
        // "N" takes over both new references; if either creation failed, Py_BuildValue returns
        // NULL with that error pending. On this early return the PyRef frees the tuple, including
        // the pairs already stored and its still-empty slots.
        PyObject* pair = Py_BuildValue("(NN)", PyUnicode_FromString(members[i].name),
                                       PyLong_FromLong(members[i].value));
        if (!pair) return nullptr;
        // PyTuple_SET_ITEM takes over the pair's reference, and may only fill a fresh tuple like
        // this one.
        PyTuple_SET_ITEM(pairs.get(), static_cast<Py_ssize_t>(i), pair);
    }
    return pairs.release();
}

// Stores the helper descriptors in the class's own dictionary; 0, or -1 with
// an error.
int store_helpers(PyTypeObject* cls, PyMethodDef* helpers) {
    // helpers[i] and kEnumHelperDescriptors[i] describe the same helper, so both arrays must stay
    // in the same order.
    for (size_t i = 0; i < kEnumHelperCount; ++i) {
        PyMethodDef* record = &helpers[i];
        PyRef descr = PyRef::steal(kEnumHelperDescriptors[i] == EnumHelperDescriptor::ClassMethod
                                       ? PyDescr_NewClassMethod(cls, record)
                                       : PyDescr_NewMethod(cls, record));
        if (!descr) return -1;
        // The dictionary takes its own reference; the PyRef drops this one at the end of the
        // iteration.
        const int rc = PyDict_SetItemString(cls->tp_dict, record->ml_name, descr.get());
        // The type caches attribute lookups: it must learn of every store.
        PyType_Modified(cls);
        if (rc < 0) {
            PyShlErr_TypeInitializationInternalError(kTypeDictionaryStore, cls->tp_name, record->ml_name);
            return -1;
        }
    }
    return 0;
}

}  // namespace

// Must follow the row order of EnumBinding::helpers(), or a helper gets the wrong descriptor kind
// and receives the class instead of the member, or the reverse.
const EnumHelperDescriptor kEnumHelperDescriptors[kEnumHelperCount] = {
    EnumHelperDescriptor::ClassMethod,  // _type_of
    EnumHelperDescriptor::ClassMethod,  // _cast_to
    EnumHelperDescriptor::Method,       // _cast_from
    EnumHelperDescriptor::ClassMethod,  // _reinterpret_obj
    EnumHelperDescriptor::Method,       // _as_uni_enum
    EnumHelperDescriptor::ClassMethod,  // _cast_as
    EnumHelperDescriptor::ClassMethod,  // _is_assignable
    EnumHelperDescriptor::Method,       // get_type
    EnumHelperDescriptor::ClassMethod,  // _qrnsc2p_asserttp
};

PyObject* qrn_build_enum_class(const char* name, const EnumMember* members, size_t count, PyMethodDef* helpers) {
    PyRef pairs = PyRef::steal(member_pairs(members, count));
    if (!pairs) return nullptr;
    PyRef base = PyRef::steal(PyShImport_ImportType(PyWrpIdModuleName_Enum, PyWrpIdTypeName_IntEnum));
    if (!base) return nullptr;
    PyRef type_name = PyRef::steal(PyUnicode_FromString(name));
    if (!type_name) return nullptr;
    // The functional form with exactly the name and the pairs.
    PyRef cls = PyRef::steal(PyObject_CallFunctionObjArgs(base.get(), type_name.get(), pairs.get(), nullptr));
    if (!cls) return nullptr;
    // store_helpers writes into tp_dict, so only a type object may go on.
    if (!PyType_Check(cls.get())) {
        PyErr_Format(PyExc_TypeError, "IntEnum made a '%.100s', not a class", Py_TYPE(cls.get())->tp_name);
        return nullptr;
    }
    if (store_helpers(reinterpret_cast<PyTypeObject*>(cls.get()), helpers) < 0) return nullptr;
    return cls.release();
}

PyObject* qrn_enum_member(PyTypeObject* cls, const char* name, long value) {
    if (!cls) {
        PyErr_Format(PyExc_SystemError, "the enum type '%s' is not registered", name);
        return nullptr;
    }
    PyRef number = PyRef::steal(PyLong_FromLong(value));
    if (!number) return nullptr;
    // The class call returns the existing member for a known value, e.g. 0 gives READ_ONLY. For an
    // unknown value it raises the enum's ValueError.
    return PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject*>(cls), number.get(), nullptr);
}

PyObject* qrn_enum_cast_result(int32_t status, PyObject* value) {
    // The constructor is a pointer that may still be unset, so it is checked before each call.
    if (!PyShCastOpResult_New) {
        PyErr_SetString(PyExc_SystemError, "the cast-result constructor is not available");
        return nullptr;
    }
    return PyShCastOpResult_New(status, value);
}

PyObject* qrn_enum_get_type_in_subclass() {
    PyErr_SetString(PyExc_NotImplementedError, "get_type method should be implemented in subclasses");
    return nullptr;
}

PyObject* qrn_enum_not_an_object(PyObject* obj) {
    // Drops the converter's pending error so that only this TypeError reaches the caller.
    PyErr_Clear();
    PyErr_Format(PyExc_TypeError, "_reinterpret_obj() expects a .Net Object argument, got a %.100s object",
                 Py_TYPE(obj)->tp_name);
    return nullptr;
}
