#include "interop/convert/variant.h"

#include <datetime.h>

#include "interop/convert/numeric.h"
#include "interop/handles.h"
#include "interop/pyref.h"
#include "module/identifiers.h"
#include "module/imports.h"

namespace {

// A standard-library type the classification tests against: imported by name
// on first use and kept for the life of the process (a failed import keeps
// nothing and is tried again at the next call).
struct LibraryType {
    PyObject* const* module;
    PyObject* const* name;
    int32_t tag;
    PyObject* type;
};

// In the order of the tests. A DecimalTuple is a tuple: it is tested before
// the plain tuple.
LibraryType library_types[] = {
    {&PyWrpIdModuleName_Decimal, &PyWrpIdTypeName_DecimalTuple, kVariantDecimalTuple, nullptr},
    {&PyWrpIdModuleName_Decimal, &PyWrpIdTypeName_Decimal, kVariantDecimal, nullptr},
    {&PyWrpIdModuleName_Uuid, &PyWrpIdTypeName_Uuid, kVariantUuid, nullptr},
};

// The tag of a standard-library value kind; 0 for none, -1 with an error.
int32_t library_tag(PyObject* obj) {
    for (LibraryType& candidate : library_types) {
        if (!candidate.type) {
            candidate.type = PyShImport_ImportType(*candidate.module, *candidate.name);
            if (!candidate.type) return -1;
        }
        const int found = PyObject_IsInstance(obj, candidate.type);
        if (found != 0) return found < 0 ? -1 : candidate.tag;
    }
    return 0;
}

// The datetime tags, from the module's C interface (taken on first use). A
// datetime is a date, so it is tested first.
int32_t datetime_tag(PyObject* obj) {
    if (!PyDateTimeAPI) {
        PyDateTime_IMPORT;
        if (!PyDateTimeAPI) return -1;
    }
    if (PyDelta_Check(obj)) return kVariantTimeDelta;
    if (PyDateTime_Check(obj)) return kVariantDateTime;
    if (PyDate_Check(obj)) return kVariantDate;
    if (PyTime_Check(obj)) return kVariantTime;
    return 0;
}

bool is_bytes_like(PyObject* obj) {
    // memoryview cannot be subclassed: its check is exact.
    return (PyBytes_Check(obj) || PyByteArray_Check(obj) || PyMemoryView_Check(obj)) && PyObject_CheckBuffer(obj);
}

// The tag of an object whose type is exactly one of the built-in kinds below;
// 0 for anything else. No earlier test and no library type can claim such an
// object (its __class__ is its type), so deciding it first gives the tag the
// full order of tests would give, without importing anything.
int32_t exact_builtin_tag(PyObject* obj) {
    if (PyUnicode_CheckExact(obj)) return kVariantString;
    if (PyList_CheckExact(obj)) return kVariantList;
    if (PyTuple_CheckExact(obj)) return kVariantTuple;
    if (PyBytes_CheckExact(obj) || PyByteArray_CheckExact(obj) || PyMemoryView_Check(obj)) return kVariantBytes;
    return 0;
}

// The tag of a Python value carried as itself (never 0: None is served by the
// caller); 0 for none, -1 with an error.
int32_t python_value_tag(PyObject* obj) {
    int32_t tag = exact_builtin_tag(obj);
    if (tag != 0) return tag;
    if (PyBool_Check(obj)) return kVariantBool;
    const int is_integer = PyShLong_Check(obj);
    if (is_integer < 0) return -1;
    if (is_integer) return kVariantInteger;
    if (PyFloat_Check(obj)) return kVariantFloat;
    tag = library_tag(obj);
    if (tag == 0) tag = datetime_tag(obj);
    if (tag != 0) return tag;
    if (PyUnicode_Check(obj)) return kVariantString;
    if (is_bytes_like(obj)) return kVariantBytes;
    return 0;
}

}  // namespace

QRN_EXPORT int fn_conv_py_variant_to_clr_variant(PyObject* obj, VariantArg* out) {
    if (obj == Py_None) {
        out->tag = kVariantObject;
        out->payload = nullptr;
        return 1;
    }
    const int32_t tag = python_value_tag(obj);
    if (tag < 0) return 0;
    if (tag > 0) {
        out->tag = tag;
        out->payload = obj;
        return 1;
    }
    VariantArg carried{kVariantObject, 0, nullptr};
    if (fn_conv_py_obj_to_clr_gen_not_null_handle(obj, &carried)) {
        out->tag = carried.tag;
        out->payload = carried.payload;
        return 1;
    }
    PyErr_SetString(PyExc_TypeError, "unknown variant type");
    return 0;
}
