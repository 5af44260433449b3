#include "interop/convert/variant.h"

#include <datetime.h>

#include "interop/convert/numeric.h"
#include "interop/handles.h"
#include "interop/pyref.h"
#include "module/identifiers.h"
#include "module/imports.h"

namespace {

// 1 when obj is an instance of module.name (imported now), 0 when not, -1
// with the import error.
int is_instance_of(PyObject* obj, PyObject* module_name, PyObject* type_name) {
    PyRef type = PyRef::steal(PyShImport_ImportType(module_name, type_name));
    if (!type) return -1;
    return PyObject_IsInstance(obj, type.get());
}

// The tag of a standard-library value kind; 0 for none, -1 with an error.
int32_t library_tag(PyObject* obj) {
    struct Candidate {
        PyObject* module;
        PyObject* type;
        int32_t tag;
    };
    // A DecimalTuple is a tuple: it is tested before the plain tuple below.
    const Candidate candidates[] = {
        {PyWrpIdModuleName_Decimal, PyWrpIdTypeName_DecimalTuple, kVariantDecimalTuple},
        {PyWrpIdModuleName_Decimal, PyWrpIdTypeName_Decimal, kVariantDecimal},
        {PyWrpIdModuleName_Uuid, PyWrpIdTypeName_Uuid, kVariantUuid},
    };
    for (const Candidate& c : candidates) {
        const int found = is_instance_of(obj, c.module, c.type);
        if (found != 0) return found < 0 ? -1 : c.tag;
    }
    return 0;
}

// The datetime tags, from the module's C interface (imported at each call).
// A datetime is a date, so it is tested first.
int32_t datetime_tag(PyObject* obj) {
    PyDateTime_IMPORT;
    if (!PyDateTimeAPI) return -1;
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

// The tag of a Python value carried as itself (never 0: None is served by the
// caller); 0 for none, -1 with an error.
int32_t python_value_tag(PyObject* obj) {
    if (PyBool_Check(obj)) return kVariantBool;
    const int is_integer = PyShLong_Check(obj);
    if (is_integer < 0) return -1;
    if (is_integer) return kVariantInteger;
    if (PyFloat_Check(obj)) return kVariantFloat;
    int32_t tag = library_tag(obj);
    if (tag == 0) tag = datetime_tag(obj);
    if (tag != 0) return tag;
    if (PyUnicode_Check(obj)) return kVariantString;
    if (is_bytes_like(obj)) return kVariantBytes;
    if (PyList_CheckExact(obj)) return kVariantList;
    if (PyTuple_CheckExact(obj)) return kVariantTuple;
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
