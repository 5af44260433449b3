// bindings/classes/generic_arrays.cpp: the generic instantiations of the
// library's typed arrays: _ArrayWrapper_B3A70401 (a managed String[] as a
// fixed-length Python sequence of str, a subtype of _interop._ArrayWrapper),
// its enumerator _IterWrapper_B3A70401, and the Int32 array, which only
// crosses into managed code.
//
// The String array runs the array algorithms of the sequence layer
// (interop/protocols/seq_ops.h) with strings as elements: every value handed
// to managed code goes through the string converter (str, or None for the
// null string), and deletion is refused. Its cast family is the sealed one
// of the class bindings (class_shape.h) on its own proxy; the enumerator's is
// the interface one.
//
// The four proxies and their gates are generated from the rows of
// src/bindings/catalogue/generics.py (bindings.gen.h: Generic_<Role>_<tag>),
// entries in the order of those rows.
#include "bindings.gen.h"
#include "bindings/classes/class_shape.h"
#include "bindings/classes/generic_types.h"
#include "interop/convert/text.h"
#include "interop/owned_handle.h"
#include "interop/protocols/array_proxies.h"
#include "interop/protocols/protocols.h"
#include "interop/protocols/seq_ops.h"

// ------------------------------------------------------------ validity

QRN_EXPORT bool wrpPygn_bltp_B3A70401_iterable_is_not_valid(std::string& message) {
    return proxy_is_not_valid<PyHost_gn_Iterable_B3A70401>(message);
}
QRN_EXPORT bool wrpPygn_bltp_B3A70401_iter_is_not_valid(std::string& message) {
    return proxy_is_not_valid<PyHost_gn_Iter_B3A70401>(message);
}

namespace {

using Int32ArrayGate = Generic_Array_1C150A13::Gate;
// The String array's slots call its own proxy, the Array protocol's (the
// base type's identity) and, for iter(), the String enumerable's.
using StringArrayGate = Generic_Array_B3A70401::Gate;
// The enumerator's __exit__ disposes through the IDisposable protocol.
using StringIterGate = Generic_Iter_B3A70401::Gate;

}  // namespace

bool wrpPygn_uafn_B3A70401_array_invalidate() { return StringArrayGate::invalidate(); }
bool wrpPygn_uafn_B3A70401_iter_invalidate() { return StringIterGate::invalidate(); }

QRN_EXPORT bool wrpPygn_bltp_1C150A13_array_is_not_valid(std::string& message) {
    return Int32ArrayGate::is_not_valid(message);
}
QRN_EXPORT bool wrpPygn_bltp_B3A70401_array_is_not_valid(std::string& message) {
    return StringArrayGate::is_not_valid(message);
}

// ------------------------------------------------------------ definitions

namespace {

// The String array as the sealed class shape sees it (class_shape.h).
struct StringArrayDef {
    using Proxy = PyHost_gn_Array_B3A70401;
    using Gate = StringArrayGate;
    static constexpr const char* kRefusal = "Array value";
    static PyTypeObject* type() noexcept { return &wrpPygn_tyds_B3A70401_array; }
};
using StringArray = SealedClass<StringArrayDef>;

// The enumerator as the interface-shaped protocol templates see it: the
// proxy's cast entries under `cast`.
struct StringIter {
    struct Proxy {
        struct Casts {
            static const PyHost_gn_Iter_B3A70401* entries() { return PyHost_gn_Iter_B3A70401::get_instance(); }
            int32_t btp_TypeOf(void** out) const { return entries()->btp_TypeOf(out); }
            int32_t btp_CastTo(VariantArg* obj, void** out) const { return entries()->btp_CastTo(obj, out); }
            int32_t btp_CastAs(VariantArg* obj, void** out) const { return entries()->btp_CastAs(obj, out); }
            int32_t btp_IsAssignable(VariantArg* obj) const { return entries()->btp_IsAssignable(obj); }
        };
        Casts cast;
        static const Proxy* get_instance() noexcept {
            static const Proxy view{};
            return &view;
        }
    };
    static constexpr ProtocolKind kKind = ProtocolKind::Interface;
    static PyTypeObject* type() { return &wrpPygn_tyds_B3A70401_iter; }
    static bool invalidate() { return StringIterGate::invalidate(); }
};

const PyHost_gn_Array_B3A70401* ph() { return PyHost_gn_Array_B3A70401::get_instance(); }

// A Python value crossing as a String element: str, or None for the null string.
struct StringElement {
    using Arg = PyStringArg;
    static int convert(PyObject* obj, Arg* out) { return fn_conv_py_string_to_clr_string(obj, out); }
    static int parse(PyObject* obj, void* out) { return convert(obj, static_cast<Arg*>(out)); }
};

// The String array service's entries for the sequence layer.
struct StringArrayOps {
    using Element = StringElement;

    static Py_ssize_t length(PyObject* self) { return seq_length_answer(ph()->sq_length(seq_handle(self))); }
    static int32_t get_item(void* h, int32_t i, PyObject** out) { return ph()->sq_item(h, i, out); }
    static PyObject* get_item_nocheck(void* h, int32_t i) { return ph()->sq_item_nocheck(h, i); }
    static int32_t set_item(void* h, int32_t i, PyStringArg* v) { return ph()->sq_ass_item(h, i, v); }
    static void set_item_nocheck(void* h, int32_t i, PyStringArg* v) { ph()->sq_ssitem_nocheck(h, i, v); }
    static int32_t set_items(void* h, VariantArg* src, int32_t start, int32_t n, int32_t step) {
        return ph()->mp_subscript(h, src, start, n, step);
    }
    static int32_t contains(void* h, PyStringArg* v) { return ph()->sq_contains(h, v); }
    static int32_t count_of(void* h, PyStringArg* v) { return ph()->count_of(h, v); }
    static int32_t index_by(void* h, int32_t hs, int32_t s, int32_t ht, int32_t t, PyStringArg* v) {
        return ph()->index_by(h, hs, s, ht, t, v);
    }
    static void sort(void* h, int32_t reverse) { ph()->sort(h, reverse); }
    static void reverse(void* h) { ph()->reverse(h); }
};

int refuse_deletion() {
    PyErr_SetString(PyExc_TypeError, "the object does not support item deletion");
    return -1;
}

using StringArrayTables = SeqSlotTables<StringArrayOps, SeqGrowth::kFixed, refuse_deletion>;

// The typed-array argument converters: None; the own type (no gate); a
// managed reference object the gate and the managed check accept; a list
// (tag 2) or a sized sequence (tag 3), lent for the call; else the refusal.
// An error the managed check left pending stands.
template <bool (*Invalidate)(), class Proxy>
int typed_array_argument(PyObject* obj, VariantArg* out, PyTypeObject* own) {
    if (obj == Py_None) {
        *out = VariantArg{kProtocolTagHandle, 0, nullptr};
        return 1;
    }
    if (own && PyObject_TypeCheck(obj, own)) {
        *out = VariantArg{kProtocolTagHandle, 0, reinterpret_cast<PySealTpObject*>(obj)->handle};
        return 1;
    }
    void* handle = nullptr;
    if (fn_conv_py_obj_to_clr_refobj_not_null_handle(obj, &handle)) {
        if (Invalidate()) return 0;
        const int32_t assignable = Proxy::get_instance()->btp_IsAssignable(handle);
        if (PyErr_Occurred()) return 0;
        if (assignable) {
            *out = VariantArg{kProtocolTagHandle, 0, handle};
            return 1;
        }
        return PyShlErr_CantBuild("Array value", obj);
    }
    if (const int32_t tag = shape_list_or_sequence(obj)) {
        *out = VariantArg{tag, 0, obj};
        return 1;
    }
    return PyShlErr_CantBuild("Array value", obj);
}

bool int32_array_invalidate() { return Int32ArrayGate::invalidate(); }

}  // namespace

// ------------------------------------------------------------ converters

QRN_EXPORT int wrpPygn_conv_py_to_clr_array_B3A70401(PyObject* obj, VariantArg* out) {
    return typed_array_argument<wrpPygn_uafn_B3A70401_array_invalidate, PyHost_gn_Array_B3A70401>(
        obj, out, &wrpPygn_tyds_B3A70401_array);
}

QRN_EXPORT int wrpPygn_conv_py_to_clr_array_1C150A13(PyObject* obj, VariantArg* out) {
    return typed_array_argument<int32_array_invalidate, PyHost_gn_Array_1C150A13>(obj, out, nullptr);
}

QRN_EXPORT PyObject* wrpPygn_conv_clr_to_py_array_B3A70401(void* handle) {
    return fn_conv_clr_sealtp_to_py_sealtp(handle, &wrpPygn_tyds_B3A70401_array);
}

// ------------------------------------------------------------ String array slots

QRN_EXPORT PyObject* wrpPygn_tpsb_B3A70401_array_tp_new(PyTypeObject* type, PyObject* args, PyObject* kwds) {
    return protocol_tp_new<StringArray>(type, args, kwds);
}

QRN_SEQ_LENGTH_SLOTS(wrpPygn_bltp_B3A70401_array_, StringArrayOps)
QRN_SEQ_READ_SLOTS(wrpPygn_bltp_B3A70401_array_, StringArrayOps)

// Deletion is refused before the index is looked at.
QRN_EXPORT int wrpPygn_bltp_B3A70401_array_sq_ass_item(PyObject* self, Py_ssize_t index, PyObject* value) {
    return StringArrayTables::ass_item(self, index, value);
}
QRN_EXPORT int wrpPygn_bltp_B3A70401_array_mp_ass_subscript(PyObject* self, PyObject* key, PyObject* value) {
    return StringArrayTables::ass_subscript(self, key, value);
}

// iter(a): the managed enumerator as an _IterWrapper_B3A70401 (its gate runs);
// tag 2 would be a Python object lent back, a null handle None.
QRN_EXPORT PyObject* wrpPygn_bltp_B3A70401_iterable_tp_iter(PyObject* self) {
    OwnedValue out;
    const int32_t status = PyHost_gn_Iterable_B3A70401::get_instance()->get_enumerator(seq_handle(self), out.out());
    if (status < 0 || PyErr_Occurred()) {
        if (!PyErr_Occurred())
            PyErr_Format(PyExc_RuntimeError, "the managed enumerable answered the status %d", status);
        return nullptr;
    }
    const VariantArg value = out.release();
    return fn_conv_clr_icnpt_to_py_icnpt(&value, &wrpPygn_tyds_B3A70401_iter);
}

// ------------------------------------------------------------ enumerator slots

QRN_EXPORT PyObject* wrpPygn_tpsb_B3A70401_iter_tp_new(PyTypeObject* type, PyObject* args, PyObject* kwds) {
    return protocol_tp_new<StringIter>(type, args, kwds);
}

QRN_EXPORT PyObject* wrpPygn_bltp_B3A70401_iter_iter(PyObject* self) {
    Py_INCREF(self);
    return self;
}

QRN_EXPORT PyObject* wrpPygn_bltp_B3A70401_iter_iternext(PyObject* self) {
    PyObject* item = nullptr;
    const int32_t status = PyHost_gn_Iter_B3A70401::get_instance()->move_next(seq_handle(self), &item);
    return enumerator_step_answer(status, item);
}

// ------------------------------------------------------------ tables

namespace {

using IterCasts = ProtocolCasts<StringIter>;

PyMethodDef array_methods[] = {
    QRN_SEALED_CAST_ROWS(StringArrayDef),
    QRN_SEQ_READ_METHOD_ROWS(wrpPygn_bltp_B3A70401_array_),
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef iter_methods[] = {
    {"_type_of", IterCasts::type_of, METH_NOARGS | METH_STATIC, nullptr},
    {"_cast_to", IterCasts::cast_to, METH_O | METH_STATIC, nullptr},
    {"_cast_from", IterCasts::cast_from, METH_O, nullptr},
    {"_reinterpret_obj", IterCasts::reinterpret_obj, METH_O | METH_STATIC, nullptr},
    {"_cast_as", IterCasts::cast_as, METH_O | METH_STATIC, nullptr},
    {"_is_assignable", IterCasts::is_assignable, METH_O | METH_STATIC, nullptr},
    {"get_type", wrapClrObject_get_type, METH_NOARGS, nullptr},
    {"_qrnsc2p_asserttp", wrapPySealTp_qrnsc2p_asserttp, METH_NOARGS | METH_CLASS, nullptr},
    {"__enter__", wrpPye_bltp_idisposable_enter, METH_NOARGS, nullptr},
    {"__exit__", wrpPye_bltp_idisposable_exit, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject string_array_type() {
    PyTypeObject type = class_type({"quorin.ormelplexo._shimlab._generic._ArrayWrapper_B3A70401", array_methods,
                                    StringArrayTables::getset, nullptr, wrpPygn_tpsb_B3A70401_array_tp_new});
    type.tp_base = &wrpPye_tyds_ArrayWrapper;
    // No sq_inplace_concat: `a += x` rebinds to a new list.
    type.tp_as_sequence = &StringArrayTables::as_sequence;
    type.tp_as_mapping = &StringArrayTables::as_mapping;
    type.tp_iter = wrpPygn_bltp_B3A70401_iterable_tp_iter;
    return type;
}

PyTypeObject string_iter_type() {
    PyTypeObject type = class_type({"quorin.ormelplexo._shimlab._generic._IterWrapper_B3A70401", iter_methods,
                                    nullptr, nullptr, wrpPygn_tpsb_B3A70401_iter_tp_new});
    type.tp_iter = wrpPygn_bltp_B3A70401_iter_iter;
    type.tp_iternext = wrpPygn_bltp_B3A70401_iter_iternext;
    return type;
}

}  // namespace

PyTypeObject wrpPygn_tyds_B3A70401_array = string_array_type();
PyTypeObject wrpPygn_tyds_B3A70401_iter = string_iter_type();
