// interop/protocols/collection.cpp: _IColWrapper, a managed ICollection as a
// read-only sized Python collection. Its length, membership and counting are
// also the list's and the collection bases'; `+`, `*` and copy() build new
// Python lists from one enumeration of the collection.
#include "interop/protocols/host_state.h"
#include "interop/protocols/protocol_type.h"
#include "interop/protocols/protocols.h"
#include "interop/protocols/seq_ops.h"
#include "interop/pyref.h"

namespace {

struct IColProtocol {
    using Proxy = PyHost_ph_ICol;
    static constexpr ProtocolKind kKind = ProtocolKind::Interface;
    static constexpr const char* kRefusal = "List value";
    static PyTypeObject* type() { return &wrpPye_tyds_IColWrapper; }
    static bool invalidate() { return wrpPye_uafn_icol_invalidate(); }
    static int32_t python_shape(PyObject* obj) { return shape_sized_iterable(obj); }
};

// The collection service's entries for the sequence layer.
struct IColOps {
    using Element = VariantElement;
    static int32_t contains(void* h, VariantArg* v) { return PyHost_ph_ICol::get_instance()->sq_contains(h, v); }
    static int32_t count_of(void* h, VariantArg* v) { return PyHost_ph_ICol::get_instance()->count_of(h, v); }
};

// The element count; -1 with an error.
Py_ssize_t collection_length(PyObject* self) {
    return seq_length_answer(PyHost_ph_ICol::get_instance()->sq_length(seq_handle(self)));
}

// The collection's iterator through its own iteration slot: NULL with an
// error (a collection whose enumerator cannot be made without a reason is
// taken as modified), never something without tp_iternext.
PyObject* collection_iterator(PyObject* self) {
    PyObject* it = wrpPye_bltp_iterable_iter(self);
    if (!it) {
        if (!PyErr_Occurred())
            PyErr_SetString(PyExc_ValueError, "the collection was modified during the operation");
        return nullptr;
    }
    if (!PyIter_Check(it)) {
        PyErr_Format(PyExc_TypeError, "iter() returned non-iterator of type '%.100s'", Py_TYPE(it)->tp_name);
        Py_DECREF(it);
        return nullptr;
    }
    return it;
}

// The enumeration step: exactly `length` elements, the j-th placed by
// place(j, element) (which takes over the reference); any other count fails
// with ValueError. false with an error.
template <class Place>
bool enumerate_elements(PyObject* self, Py_ssize_t length, Place place) {
    PyRef it = PyRef::steal(collection_iterator(self));
    if (!it) return false;
    Py_ssize_t placed = 0;
    while (PyObject* element = PyIter_Next(it.get())) {
        if (placed >= length) {
            Py_DECREF(element);
            PyErr_SetString(PyExc_ValueError, kSeqNotIterableOrSequence);
            return false;
        }
        place(placed++, element);
    }
    if (PyErr_Occurred()) return false;
    if (placed != length) {
        PyErr_SetString(PyExc_ValueError, kSeqNotIterableOrSequence);
        return false;
    }
    return true;
}

// The elements at j, j + length, ..., j + (count-1)·length of `list`, from
// one enumeration.
bool fill_repeated(PyObject* self, PyObject* list, Py_ssize_t length, Py_ssize_t count) {
    return enumerate_elements(self, length, [list, length, count](Py_ssize_t j, PyObject* element) {
        for (Py_ssize_t k = 0; k < count; ++k) {
            Py_INCREF(element);
            PyList_SET_ITEM(list, j + k * length, element);
        }
        Py_DECREF(element);
    });
}

}  // namespace

QRN_DEFINE_PROTOCOL_TYPE(icol, IColProtocol)

QRN_DEFINE_PROTOCOL_CONVERTERS(icollection, IColProtocol)

QRN_EXPORT Py_ssize_t wrpPye_bltp_icol_sq_length(PyObject* self) { return collection_length(self); }

QRN_EXPORT PyObject* wrpPye_bltp_icol_length(PyObject* self, void*) {
    const Py_ssize_t length = collection_length(self);
    return length < 0 ? nullptr : PyLong_FromSsize_t(length);
}

QRN_EXPORT int wrpPye_bltp_icol_sq_contains(PyObject* self, PyObject* value) {
    return seq_contains<IColOps>(self, value);
}

QRN_EXPORT PyObject* wrpPye_bltp_icol_contains(PyObject* self, PyObject* value) {
    return seq_contains_method<IColOps>(self, value);
}

QRN_EXPORT PyObject* wrpPye_bltp_icol_count(PyObject* self, PyObject* value) { return seq_count<IColOps>(self, value); }

QRN_EXPORT PyObject* wrpPye_bltp_icol_copy(PyObject* self, PyObject*) { return wrpPye_bltp_icol_sq_repeat(self, 1); }

// `+` and `*` read the elements by one enumeration each; `* 0` still
// enumerates, so a collection that changed is noticed.
QRN_EXPORT PyObject* wrpPye_bltp_icol_sq_concat(PyObject* self, PyObject* other) {
    const Py_ssize_t length = collection_length(self);
    if (length < 0) return nullptr;
    return seq_concat_list(length, other,
                           [self, length](PyObject* list) { return fill_repeated(self, list, length, 1); });
}

QRN_EXPORT PyObject* wrpPye_bltp_icol_sq_repeat(PyObject* self, Py_ssize_t n) {
    const Py_ssize_t count = n > 0 ? n : 0;
    const Py_ssize_t length = collection_length(self);
    if (length < 0) return nullptr;
    return seq_repeat_list(length, count,
                           [self, length, count](PyObject* list) { return fill_repeated(self, list, length, count); });
}

PySequenceMethods wrpPye_icol_as_sequence = {
    wrpPye_bltp_icol_sq_length,    // sq_length
    wrpPye_bltp_icol_sq_concat,    // sq_concat
    wrpPye_bltp_icol_sq_repeat,    // sq_repeat
    nullptr,                       // sq_item
    nullptr,                       // was_sq_slice
    nullptr,                       // sq_ass_item
    nullptr,                       // was_sq_ass_slice
    wrpPye_bltp_icol_sq_contains,  // sq_contains
    nullptr,                       // sq_inplace_concat
    nullptr,                       // sq_inplace_repeat
};

PyGetSetDef wrpPye_icol_getset[] = {
    {"length", wrpPye_bltp_icol_length, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

namespace {

PyMethodDef methods[] = {
    QRN_ICOL_METHOD_ROWS,
    QRN_CAST_FAMILY_METHODS(icol),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyTypeObject wrpPye_tyds_IColWrapper = protocol_type({"_IColWrapper", wrpPye_tpsb_icol_tp_new, methods,
                                                      wrpPye_icol_getset, &wrpPye_icol_as_sequence, nullptr,
                                                      wrpPye_bltp_iterable_iter});
