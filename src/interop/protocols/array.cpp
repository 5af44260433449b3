// interop/protocols/array.cpp: _ArrayWrapper, a managed array as a Python
// sequence of fixed length: elements are read, replaced, searched, counted,
// sorted and reversed, never added or removed. `+`, `*`, slices and copy()
// build new Python lists.
#include "interop/protocols/array_proxies.h"
#include "interop/protocols/host_state.h"
#include "interop/protocols/protocol_type.h"
#include "interop/protocols/protocols.h"
#include "interop/protocols/seq_ops.h"

namespace {

const PyHost_ph_Array* ph() { return PyHost_ph_Array::get_instance(); }

bool array_own(std::string& message) { return proxy_is_not_valid<PyHost_ph_Array>(message); }
using ArrayGate = ValidityGate<array_own, wrpPye_bltp_iterable_is_not_valid>;

struct ArrayProtocol {
    using Proxy = PyHost_ph_Array;
    static constexpr ProtocolKind kKind = ProtocolKind::Class;
    static constexpr const char* kRefusal = "Array value";
    static PyTypeObject* type() { return &wrpPye_tyds_ArrayWrapper; }
    static bool invalidate() { return wrpPye_uafn_array_invalidate(); }
    static int32_t python_shape(PyObject* obj) { return shape_list_or_sequence(obj); }
};

// The array service's entries for the sequence layer.
struct ArrayOps {
    using Element = VariantElement;

    static Py_ssize_t length(PyObject* self) { return seq_length_answer(ph()->sq_length(seq_handle(self))); }
    static int32_t get_item(void* h, int32_t i, PyObject** out) { return ph()->sq_item(h, i, out); }
    static PyObject* get_item_nocheck(void* h, int32_t i) { return ph()->sq_item_nocheck(h, i); }
    static int32_t set_item(void* h, int32_t i, VariantArg* v) { return ph()->sq_ssitem(h, i, v); }
    static void set_item_nocheck(void* h, int32_t i, VariantArg* v) { ph()->sq_ssitem_nocheck(h, i, v); }
    static int32_t set_items(void* h, VariantArg* src, int32_t start, int32_t n, int32_t step) {
        return ph()->mp_subscript(h, src, start, n, step);
    }
    static int32_t contains(void* h, VariantArg* v) { return ph()->sq_contains(h, v); }
    static int32_t count_of(void* h, VariantArg* v) { return ph()->count_of(h, v); }
    static int32_t index_by(void* h, int32_t hs, int32_t s, int32_t ht, int32_t t, VariantArg* v) {
        return ph()->index_by(h, hs, s, ht, t, v);
    }
    static void sort(void* h, int32_t reverse) { ph()->sort(h, reverse); }
    static void reverse(void* h) { ph()->reverse(h); }
};

int refuse_removal() {
    PyErr_SetString(PyExc_ValueError, "elements removing not supported");
    return -1;
}

int delete_slice(PyObject*, SeqSlice) { return refuse_removal(); }

}  // namespace

QRN_EXPORT bool wrpPye_bltp_array_is_not_valid(std::string& message) { return ArrayGate::is_not_valid(message); }
bool wrpPye_uafn_array_invalidate() { return ArrayGate::invalidate(); }

QRN_DEFINE_PROTOCOL_TYPE(array, ArrayProtocol)

QRN_EXPORT int wrpPye_conv_py_to_clr_array(PyObject* obj, VariantArg* out) {
    return protocol_argument<ArrayProtocol>(obj, out);
}
QRN_EXPORT PyObject* wrpPye_conv_clr_to_py_array(const VariantArg* value) {
    return protocol_result<ArrayProtocol>(value);
}

// ------------------------------------------------------------ slots

QRN_EXPORT Py_ssize_t wrpPye_bltp_array_sq_length(PyObject* self) { return ArrayOps::length(self); }
QRN_EXPORT PyObject* wrpPye_bltp_array_length(PyObject* self, void*) {
    const Py_ssize_t length = ArrayOps::length(self);
    return length < 0 ? nullptr : PyLong_FromSsize_t(length);
}
QRN_EXPORT PyObject* wrpPye_bltp_array_sq_concat(PyObject* self, PyObject* other) {
    return seq_concat<ArrayOps>(self, other);
}
QRN_EXPORT PyObject* wrpPye_bltp_array_sq_repeat(PyObject* self, Py_ssize_t count) {
    return seq_repeat<ArrayOps>(self, count);
}
QRN_EXPORT PyObject* wrpPye_bltp_array_sq_item(PyObject* self, Py_ssize_t index) {
    return seq_item<ArrayOps>(self, index);
}
// Deletion is refused before the index is looked at.
QRN_EXPORT int wrpPye_bltp_array_sq_ass_item(PyObject* self, Py_ssize_t index, PyObject* value) {
    return value ? seq_set_item<ArrayOps>(self, index, value) : refuse_removal();
}
QRN_EXPORT int wrpPye_bltp_array_sq_contains(PyObject* self, PyObject* value) {
    return seq_contains<ArrayOps>(self, value);
}
QRN_EXPORT PyObject* wrpPye_bltp_array_mp_subscript(PyObject* self, PyObject* key) {
    return seq_subscript<ArrayOps>(self, key);
}
QRN_EXPORT int wrpPye_bltp_array_mp_ass_subscript(PyObject* self, PyObject* key, PyObject* value) {
    return seq_ass_subscript<ArrayOps, wrpPye_bltp_array_sq_ass_item, delete_slice>(self, key, value);
}

// ------------------------------------------------------------ methods

QRN_EXPORT PyObject* wrpPye_bltp_array_index_by(PyObject* self, PyObject* args) {
    return seq_index<ArrayOps>(self, args);
}
QRN_EXPORT PyObject* wrpPye_bltp_array_count(PyObject* self, PyObject* value) {
    return seq_count<ArrayOps>(self, value);
}
QRN_EXPORT PyObject* wrpPye_bltp_array_sort(PyObject* self, PyObject* args, PyObject* kwargs) {
    return seq_sort<ArrayOps>(self, args, kwargs);
}
QRN_EXPORT PyObject* wrpPye_bltp_array_reverse(PyObject* self, PyObject* unused) {
    return seq_reverse<ArrayOps>(self, unused);
}
QRN_EXPORT PyObject* wrpPye_bltp_array_copy(PyObject* self, PyObject*) { return seq_repeat<ArrayOps>(self, 1); }
QRN_EXPORT PyObject* wrpPye_bltp_array_contains(PyObject* self, PyObject* value) {
    return seq_contains_method<ArrayOps>(self, value);
}

// ------------------------------------------------------------ tables

namespace {

PySequenceMethods as_sequence = {
    wrpPye_bltp_array_sq_length,     // sq_length
    wrpPye_bltp_array_sq_concat,     // sq_concat
    wrpPye_bltp_array_sq_repeat,     // sq_repeat
    wrpPye_bltp_array_sq_item,       // sq_item
    nullptr,                         // was_sq_slice
    wrpPye_bltp_array_sq_ass_item,   // sq_ass_item
    nullptr,                         // was_sq_ass_slice
    wrpPye_bltp_array_sq_contains,   // sq_contains
    nullptr,                         // sq_inplace_concat: `a += x` rebinds to a new list
    nullptr,                         // sq_inplace_repeat
};

PyMappingMethods as_mapping = {
    wrpPye_bltp_array_sq_length,          // mp_length
    wrpPye_bltp_array_mp_subscript,       // mp_subscript
    wrpPye_bltp_array_mp_ass_subscript,   // mp_ass_subscript
};

PyGetSetDef getset[] = {
    {"length", wrpPye_bltp_array_length, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef methods[] = {
    {"index", wrpPye_bltp_array_index_by, METH_VARARGS, nullptr},
    {"count", wrpPye_bltp_array_count, METH_O, nullptr},
    {"sort", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(wrpPye_bltp_array_sort)),
     METH_VARARGS | METH_KEYWORDS, nullptr},
    {"reverse", wrpPye_bltp_array_reverse, METH_NOARGS, nullptr},
    {"copy", wrpPye_bltp_array_copy, METH_NOARGS, nullptr},
    {"contains", wrpPye_bltp_array_contains, METH_O, nullptr},
    QRN_CAST_FAMILY_METHODS(array),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyTypeObject wrpPye_tyds_ArrayWrapper = protocol_type(
    {"_ArrayWrapper", wrpPye_tpsb_array_tp_new, methods, getset, &as_sequence, &as_mapping, wrpPye_bltp_iterable_iter});
