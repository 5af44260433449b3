// interop/protocols/collection.cpp: _IColWrapper, a managed ICollection as a
// read-only sized Python collection. Its length, membership and counting are
// also the list's and the collection bases'; `+`, `*` and copy() build new
// Python lists from one enumeration of the collection.
#include <limits>

#include "interop/convert/args.h"
#include "interop/convert/variant.h"
#include "interop/protocols/host_state.h"
#include "interop/protocols/protocol_type.h"
#include "interop/protocols/protocols.h"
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

constexpr const char* kNotIterable = "argument must be iterable";
constexpr const char* kNotIterableOrSequence = "argument must be iterable or sequence";

void* handle_of(PyObject* self) { return reinterpret_cast<PySealTpObject*>(self)->handle; }

// The element count; -1 with an error.
Py_ssize_t collection_length(PyObject* self) {
    const int32_t length = PyHost_ph_ICol::get_instance()->sq_length(handle_of(self));
    if (PyErr_Occurred()) return -1;
    if (length < 0) {
        PyErr_Format(PyExc_RuntimeError, "the managed collection answered a negative length (%d)", length);
        return -1;
    }
    return length;
}

// A new list of `size` empty places; MemoryError when `size` is beyond what a
// list can hold.
PyObject* new_list(Py_ssize_t size) {
    if (size < 0 || static_cast<size_t>(size) > static_cast<size_t>(PY_SSIZE_T_MAX) / sizeof(PyObject*))
        return PyErr_NoMemory();
    return PyList_New(size);
}

// a + b and a * b on place counts, MemoryError on overflow.
bool checked_add(Py_ssize_t a, Py_ssize_t b, Py_ssize_t* out) {
    if (b > PY_SSIZE_T_MAX - a) {
        PyErr_NoMemory();
        return false;
    }
    *out = a + b;
    return true;
}
bool checked_multiply(Py_ssize_t a, Py_ssize_t b, Py_ssize_t* out) {
    if (a != 0 && b > PY_SSIZE_T_MAX / a) {
        PyErr_NoMemory();
        return false;
    }
    *out = a * b;
    return true;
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
            PyErr_SetString(PyExc_ValueError, kNotIterableOrSequence);
            return false;
        }
        place(placed++, element);
    }
    if (PyErr_Occurred()) return false;
    if (placed != length) {
        PyErr_SetString(PyExc_ValueError, kNotIterableOrSequence);
        return false;
    }
    return true;
}

// The elements into the first `length` places of `list`.
bool fill_front(PyObject* self, Py_ssize_t length, PyObject* list) {
    return enumerate_elements(self, length, [list](Py_ssize_t j, PyObject* element) {
        PyList_SET_ITEM(list, j, element);
    });
}

PyObject* concat_items(PyObject* self, Py_ssize_t length, PyObject* items) {
    const Py_ssize_t n = PyTuple_GET_SIZE(items);
    Py_ssize_t total;
    if (!checked_add(length, n, &total)) return nullptr;
    PyRef list = PyRef::steal(new_list(total));
    if (!list || !fill_front(self, length, list.get())) return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PyTuple_GET_ITEM(items, i);
        Py_INCREF(item);
        PyList_SET_ITEM(list.get(), length + i, item);
    }
    return list.release();
}

PyObject* concat_sequence(PyObject* self, Py_ssize_t length, PyObject* other) {
    const Py_ssize_t n = PySequence_Size(other);
    if (n < 0) return nullptr;
    Py_ssize_t total;
    if (!checked_add(length, n, &total)) return nullptr;
    PyRef list = PyRef::steal(new_list(total));
    if (!list || !fill_front(self, length, list.get())) return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PySequence_GetItem(other, i);
        if (!item) return nullptr;
        PyList_SET_ITEM(list.get(), length + i, item);
    }
    return list.release();
}

PyObject* concat_iterable(PyObject* self, Py_ssize_t length, PyObject* other) {
    PyRef list = PyRef::steal(new_list(length));
    if (!list || !fill_front(self, length, list.get())) return nullptr;
    PyRef it = PyRef::steal(PyObject_GetIter(other));
    if (!it) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, kNotIterable);
        return nullptr;
    }
    while (PyObject* item = PyIter_Next(it.get())) {
        const int rc = PyList_Append(list.get(), item);
        Py_DECREF(item);
        if (rc < 0) return nullptr;
    }
    if (PyErr_Occurred()) return nullptr;
    return list.release();
}

}  // namespace

QRN_DEFINE_PROTOCOL_TYPE(icol, IColProtocol)

QRN_EXPORT int wrpPye_conv_py_to_clr_icollection(PyObject* obj, VariantArg* out) {
    return protocol_argument<IColProtocol>(obj, out);
}
QRN_EXPORT PyObject* wrpPye_conv_clr_to_py_icollection(const VariantArg* value) {
    return protocol_result<IColProtocol>(value);
}

QRN_EXPORT Py_ssize_t wrpPye_bltp_icol_sq_length(PyObject* self) { return collection_length(self); }

QRN_EXPORT PyObject* wrpPye_bltp_icol_length(PyObject* self, void*) {
    const Py_ssize_t length = collection_length(self);
    return length < 0 ? nullptr : PyLong_FromSsize_t(length);
}

QRN_EXPORT int wrpPye_bltp_icol_sq_contains(PyObject* self, PyObject* value) {
    VariantArg item{0, 0, nullptr};
    if (!fn_conv_py_variant_to_clr_variant(value, &item)) return -1;
    const int32_t found = PyHost_ph_ICol::get_instance()->sq_contains(handle_of(self), &item);
    if (PyErr_Occurred()) return -1;
    return found != 0;
}

QRN_EXPORT PyObject* wrpPye_bltp_icol_contains(PyObject* self, PyObject* value) {
    const int found = wrpPye_bltp_icol_sq_contains(self, value);
    return found < 0 ? nullptr : PyBool_FromLong(found);
}

QRN_EXPORT PyObject* wrpPye_bltp_icol_count(PyObject* self, PyObject* value) {
    VariantArg item{0, 0, nullptr};
    if (!fn_conv_py_variant_to_clr_variant(value, &item)) return nullptr;
    const int32_t count = PyHost_ph_ICol::get_instance()->count_of(handle_of(self), &item);
    if (PyErr_Occurred()) return nullptr;
    return PyLong_FromLong(count);
}

QRN_EXPORT PyObject* wrpPye_bltp_icol_copy(PyObject* self, PyObject*) { return wrpPye_bltp_icol_sq_repeat(self, 1); }

QRN_EXPORT PyObject* wrpPye_bltp_icol_sq_concat(PyObject* self, PyObject* other) {
    const Py_ssize_t length = collection_length(self);
    if (length < 0) return nullptr;
    if (PyList_CheckExact(other) || PyTuple_CheckExact(other)) {
        // A tuple of the items as they are now: the enumeration runs managed
        // code, which may change a Python list behind our back.
        PyRef items = PyRef::steal(PySequence_Tuple(other));
        if (!items) return nullptr;
        return concat_items(self, length, items.get());
    }
    PySequenceMethods* seq = Py_TYPE(other)->tp_as_sequence;
    if (PySequence_Check(other) && seq && seq->sq_length) return concat_sequence(self, length, other);
    if (PyShlObject_HasIter(other)) return concat_iterable(self, length, other);
    PyErr_SetString(PyExc_ValueError, kNotIterableOrSequence);
    return nullptr;
}

QRN_EXPORT PyObject* wrpPye_bltp_icol_sq_repeat(PyObject* self, Py_ssize_t n) {
    const Py_ssize_t count = n > 0 ? n : 0;
    const Py_ssize_t length = collection_length(self);
    if (length < 0) return nullptr;
    Py_ssize_t total;
    if (!checked_multiply(length, count, &total)) return nullptr;
    PyRef list = PyRef::steal(new_list(total));
    if (!list) return nullptr;
    PyObject* places = list.get();
    const bool ok = enumerate_elements(self, length, [places, length, count](Py_ssize_t j, PyObject* element) {
        for (Py_ssize_t k = 0; k < count; ++k) {
            Py_INCREF(element);
            PyList_SET_ITEM(places, j + k * length, element);
        }
        Py_DECREF(element);
    });
    return ok ? list.release() : nullptr;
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
