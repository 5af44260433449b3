/*
 * Converts version numbers between Python tuples and the PySysVersionArg record, with count -1
 * standing for None in both directions. The converter checks every element into a local array
 * before it writes the record. The write slot builds a new tuple from a record. Both directions
 * accept only 2 to 4 elements, matching the record's four fields.
 */
#include "interop/convert/sysversion.h"

#include <climits>

#include "interop/callbacks.h"
#include "interop/pyref.h"

namespace {

constexpr Py_ssize_t kMinElements = 2;
constexpr Py_ssize_t kMaxElements = 4;

// One element of a version tuple as int32; false with an error.
bool read_element(PyObject* item, int32_t* out) {
    if (!PyLong_Check(item)) {
        PyErr_Format(PyExc_ValueError, "an element of a version number tuple must be integer, not %.200s",
                     Py_TYPE(item)->tp_name);
        return false;
    }
    // PyLong_AsLong returns -1 both as a value and as its error marker, so PyErr_Occurred tells
    // them apart.
    const long value = PyLong_AsLong(item);
    if (value == -1 && PyErr_Occurred()) return false;
    if (value < 0) {
        PyErr_Format(PyExc_ValueError, "an element of a version number tuple must be greater or equal zero, not %zd",
                     static_cast<Py_ssize_t>(value));
        return false;
    }
    // This test matters only where long is wider than 32 bits; there, 2147483648 is refused.
    if (value > INT32_MAX) {
        PyErr_Format(PyExc_OverflowError, "value '%li' is out of the INT32 range", value);
        return false;
    }
    *out = static_cast<int32_t>(value);
    return true;
}

}  // namespace

QRN_EXPORT int fn_conv_py_tuple_to_clr_version(PyObject* obj, PySysVersionArg* out) {
    if (obj == Py_None) {
        out->count = -1;
        return 1;
    }
    if (!PyTuple_Check(obj)) {
        PyErr_Format(PyExc_TypeError, "a tuple or None is required, not '%.200s'", Py_TYPE(obj)->tp_name);
        return 0;
    }
    const Py_ssize_t count = PyTuple_GET_SIZE(obj);
    if (count < kMinElements || count > kMaxElements) {
        PyErr_Format(PyExc_ValueError,
                     "a version number tuple must contains at least 2 and at most %zd elements (%zd given)",
                     kMaxElements, count);
        return 0;
    }
    // Elements are gathered here first, so a bad tuple such as (1, -2) leaves the record
    // untouched.
    int32_t elements[kMaxElements];
    for (Py_ssize_t i = 0; i < count; ++i)
        if (!read_element(PyTuple_GET_ITEM(obj, i), &elements[i])) return 0;

    out->count = static_cast<int32_t>(count);
    // Fields match by position: (1, 2, 3) sets major, minor and build, and revision keeps its
    // preset value.
    int32_t* fields[kMaxElements] = {&out->major, &out->minor, &out->build, &out->revision};
    for (Py_ssize_t i = 0; i < count; ++i) *fields[i] = elements[i];
    return 1;
}

// Write slot 14: count -1 is None, else the tuple of the first count elements.
QRN_EXPORT PyObject* fn_write_py_sysversion(const PySysVersionArg* version) {
    if (!version) {
        PyErr_BadInternalCall();
        return nullptr;
    }
    // This mirrors the converter's None case, so None round-trips.
    if (version->count == -1) Py_RETURN_NONE;
    if (version->count < kMinElements || version->count > kMaxElements) {
        PyErr_Format(PyExc_ValueError,
                     "a version number tuple must contains at least 2 and at most %zd elements (%zd given)",
                     kMaxElements, static_cast<Py_ssize_t>(version->count));
        return nullptr;
    }
    const int32_t elements[kMaxElements] = {version->major, version->minor, version->build, version->revision};
    PyRef tuple = PyRef::steal(PyTuple_New(version->count));
    if (!tuple) return nullptr;
    for (int32_t i = 0; i < version->count; ++i) {
        PyObject* item = PyLong_FromLong(elements[i]);
        // PyRef releases the partly filled tuple on this early return; each stored item was stolen
        // by PyTuple_SET_ITEM, so nothing leaks.
        if (!item) return nullptr;
        PyTuple_SET_ITEM(tuple.get(), i, item);
    }
    return tuple.release();
}
