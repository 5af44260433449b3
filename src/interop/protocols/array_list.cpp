// interop/protocols/array_list.cpp: _ArrListWrapper, a managed ArrayList as a
// Python list whose storage stays in the managed object. It reads and writes
// as the array wrapper does and adds what a growable list needs; extend
// reserves the final capacity before a run of appends of known length, and a
// contiguous slice is removed as one block named by its lowest index.
#include "interop/protocols/array_proxies.h"
#include "interop/protocols/host_state.h"
#include "interop/protocols/protocol_type.h"
#include "interop/protocols/protocols.h"
#include "interop/protocols/seq_ops.h"

namespace {

const PyHost_ph_ArrList* ph() { return PyHost_ph_ArrList::get_instance(); }

bool arrlist_own(std::string& message) { return proxy_is_not_valid<PyHost_ph_ArrList>(message); }
using ArrListGate = ValidityGate<arrlist_own, wrpPye_bltp_iterable_is_not_valid>;

struct ArrListProtocol {
    using Proxy = PyHost_ph_ArrList;
    static constexpr ProtocolKind kKind = ProtocolKind::Class;
    static constexpr const char* kRefusal = "ArrayList value";
    static PyTypeObject* type() { return &wrpPye_tyds_ArrListWrapper; }
    static bool invalidate() { return wrpPye_uafn_arrlist_invalidate(); }
    static int32_t python_shape(PyObject* obj) { return shape_list_or_sequence(obj); }
};

// The array-list service's entries for the sequence layer.
struct ArrListOps {
    using Element = VariantElement;
    static constexpr SeqRemoval kRemoval = SeqRemoval::kBlock;
    static constexpr bool kReserves = true;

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
    static void add(void* h, VariantArg* v) { ph()->add(h, v); }
    static void insert(void* h, int32_t i, VariantArg* v) { ph()->insert(h, i, v); }
    static int32_t remove(void* h, VariantArg* v) { return ph()->remove(h, v); }
    static int32_t remove_at(void* h, int32_t i) { return ph()->remove_at(h, i); }
    static int32_t pop(void* h, int32_t has_index, int32_t i, PyObject** out) {
        return ph()->pop(h, has_index, i, out);
    }
    static void clear(void* h) { ph()->clear(h); }
    static int32_t inplace_concat(void* h, VariantArg* src) { return ph()->sq_inplace_concat(h, src); }
    static void inplace_repeat(void* h, int32_t n) { ph()->sq_inplace_repeat(h, n); }
    static void remove_items(void* h, int32_t start, int32_t n, int32_t step) { ph()->mp_remove(h, start, n, step); }
    static void reserve(void* h, int32_t n) { ph()->ensure_capacity(h, n); }
};

}  // namespace

QRN_EXPORT bool wrpPye_bltp_arrlist_is_not_valid(std::string& message) { return ArrListGate::is_not_valid(message); }
bool wrpPye_uafn_arrlist_invalidate() { return ArrListGate::invalidate(); }

QRN_DEFINE_PROTOCOL_TYPE(arrlist, ArrListProtocol)

QRN_EXPORT int wrpPye_conv_py_to_clr_arrlist(PyObject* obj, VariantArg* out) {
    return protocol_argument<ArrListProtocol>(obj, out);
}
QRN_EXPORT PyObject* wrpPye_conv_clr_to_py_arrlist(const VariantArg* value) {
    return protocol_result<ArrListProtocol>(value);
}

// ------------------------------------------------------------ slots

QRN_EXPORT Py_ssize_t wrpPye_bltp_arrlist_sq_length(PyObject* self) { return ArrListOps::length(self); }
QRN_EXPORT PyObject* wrpPye_bltp_arrlist_length(PyObject* self, void*) {
    const Py_ssize_t length = ArrListOps::length(self);
    return length < 0 ? nullptr : PyLong_FromSsize_t(length);
}
QRN_EXPORT PyObject* wrpPye_bltp_arrlist_sq_concat(PyObject* self, PyObject* other) {
    return seq_concat<ArrListOps>(self, other);
}
QRN_EXPORT PyObject* wrpPye_bltp_arrlist_sq_repeat(PyObject* self, Py_ssize_t count) {
    return seq_repeat<ArrListOps>(self, count);
}
QRN_EXPORT PyObject* wrpPye_bltp_arrlist_sq_item(PyObject* self, Py_ssize_t index) {
    return seq_item<ArrListOps>(self, index);
}
// The index is checked before the deletion is told apart from the write.
QRN_EXPORT int wrpPye_bltp_arrlist_sq_ass_item(PyObject* self, Py_ssize_t index, PyObject* value) {
    return value ? seq_set_item<ArrListOps>(self, index, value) : seq_delete_item<ArrListOps>(self, index);
}
QRN_EXPORT int wrpPye_bltp_arrlist_sq_contains(PyObject* self, PyObject* value) {
    return seq_contains<ArrListOps>(self, value);
}
QRN_EXPORT PyObject* wrpPye_bltp_arrlist_sq_inplace_concat(PyObject* self, PyObject* other) {
    return seq_inplace_concat<ArrListOps>(self, other);
}
QRN_EXPORT PyObject* wrpPye_bltp_arrlist_sq_inplace_repeat(PyObject* self, Py_ssize_t count) {
    return seq_inplace_repeat<ArrListOps>(self, count);
}
QRN_EXPORT PyObject* wrpPye_bltp_arrlist_mp_subscript(PyObject* self, PyObject* key) {
    return seq_subscript<ArrListOps>(self, key);
}
QRN_EXPORT int wrpPye_bltp_arrlist_mp_ass_subscript(PyObject* self, PyObject* key, PyObject* value) {
    return seq_ass_subscript<ArrListOps, wrpPye_bltp_arrlist_sq_ass_item, seq_delete_slice<ArrListOps>>(self, key,
                                                                                                      value);
}

// ------------------------------------------------------------ methods

QRN_EXPORT PyObject* wrpPye_bltp_arrlist_extend(PyObject* self, PyObject* other) {
    return seq_extend<ArrListOps>(self, other);
}
QRN_EXPORT PyObject* wrpPye_bltp_arrlist_append(PyObject* self, PyObject* value) {
    return seq_append<ArrListOps>(self, value);
}
QRN_EXPORT PyObject* wrpPye_bltp_arrlist_insert(PyObject* self, PyObject* args) {
    return seq_insert<ArrListOps>(self, args);
}
QRN_EXPORT PyObject* wrpPye_bltp_arrlist_remove(PyObject* self, PyObject* value) {
    return seq_remove<ArrListOps>(self, value);
}
QRN_EXPORT PyObject* wrpPye_bltp_arrlist_pop(PyObject* self, PyObject* args) {
    return seq_pop<ArrListOps>(self, args);
}
QRN_EXPORT PyObject* wrpPye_bltp_arrlist_clear(PyObject* self, PyObject* unused) {
    return seq_clear<ArrListOps>(self, unused);
}
QRN_EXPORT PyObject* wrpPye_bltp_arrlist_index_by(PyObject* self, PyObject* args) {
    return seq_index<ArrListOps>(self, args);
}
QRN_EXPORT PyObject* wrpPye_bltp_arrlist_count(PyObject* self, PyObject* value) {
    return seq_count<ArrListOps>(self, value);
}
QRN_EXPORT PyObject* wrpPye_bltp_arrlist_sort(PyObject* self, PyObject* args, PyObject* kwargs) {
    return seq_sort<ArrListOps>(self, args, kwargs);
}
QRN_EXPORT PyObject* wrpPye_bltp_arrlist_reverse(PyObject* self, PyObject* unused) {
    return seq_reverse<ArrListOps>(self, unused);
}
QRN_EXPORT PyObject* wrpPye_bltp_arrlist_copy(PyObject* self, PyObject*) { return seq_repeat<ArrListOps>(self, 1); }
QRN_EXPORT PyObject* wrpPye_bltp_arrlist_contains(PyObject* self, PyObject* value) {
    return seq_contains_method<ArrListOps>(self, value);
}

// ------------------------------------------------------------ tables

namespace {

PySequenceMethods as_sequence = {
    wrpPye_bltp_arrlist_sq_length,            // sq_length
    wrpPye_bltp_arrlist_sq_concat,            // sq_concat
    wrpPye_bltp_arrlist_sq_repeat,            // sq_repeat
    wrpPye_bltp_arrlist_sq_item,              // sq_item
    nullptr,                                  // was_sq_slice
    wrpPye_bltp_arrlist_sq_ass_item,          // sq_ass_item
    nullptr,                                  // was_sq_ass_slice
    wrpPye_bltp_arrlist_sq_contains,          // sq_contains
    wrpPye_bltp_arrlist_sq_inplace_concat,    // sq_inplace_concat
    wrpPye_bltp_arrlist_sq_inplace_repeat,    // sq_inplace_repeat
};

PyMappingMethods as_mapping = {
    wrpPye_bltp_arrlist_sq_length,           // mp_length
    wrpPye_bltp_arrlist_mp_subscript,        // mp_subscript
    wrpPye_bltp_arrlist_mp_ass_subscript,    // mp_ass_subscript
};

PyGetSetDef getset[] = {
    {"length", wrpPye_bltp_arrlist_length, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef methods[] = {
    {"extend", wrpPye_bltp_arrlist_extend, METH_O, nullptr},
    {"append", wrpPye_bltp_arrlist_append, METH_O, nullptr},
    {"insert", wrpPye_bltp_arrlist_insert, METH_VARARGS, nullptr},
    {"remove", wrpPye_bltp_arrlist_remove, METH_O, nullptr},
    {"pop", wrpPye_bltp_arrlist_pop, METH_VARARGS, nullptr},
    {"clear", wrpPye_bltp_arrlist_clear, METH_NOARGS, nullptr},
    {"index", wrpPye_bltp_arrlist_index_by, METH_VARARGS, nullptr},
    {"count", wrpPye_bltp_arrlist_count, METH_O, nullptr},
    {"sort", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(wrpPye_bltp_arrlist_sort)),
     METH_VARARGS | METH_KEYWORDS, nullptr},
    {"reverse", wrpPye_bltp_arrlist_reverse, METH_NOARGS, nullptr},
    {"copy", wrpPye_bltp_arrlist_copy, METH_NOARGS, nullptr},
    {"contains", wrpPye_bltp_arrlist_contains, METH_O, nullptr},
    QRN_CAST_FAMILY_METHODS(arrlist),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyTypeObject wrpPye_tyds_ArrListWrapper =
    protocol_type({"_ArrListWrapper", wrpPye_tpsb_arrlist_tp_new, methods, getset, &as_sequence, &as_mapping,
                   wrpPye_bltp_iterable_iter});
