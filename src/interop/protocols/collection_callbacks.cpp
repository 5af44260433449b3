// interop/protocols/collection_callbacks.cpp: Python iterators, lists and
// sequences used by managed code as .NET collections, through the iter, ucol,
// olist and oseq callback tables.
//
// Elements go to managed code as System.Object variants whose payload is the
// element itself, so each element must stay alive while managed code reads
// the variant: a list or tuple element is lent from its container (which
// managed code holds for the call); an element that only exists as the new
// reference a sequence's __getitem__ gave (or that left its list while it was
// converted) is parked in the current managed call scope and released when
// the outermost call into managed code returns; an iterator's element is
// handed over through `keep`.
#include "interop/protocols/collection_callbacks.h"

#include <climits>

#include "interop/callback_scope.h"
#include "interop/convert/text.h"
#include "interop/convert/variant.h"
#include "interop/errors.h"
#include "interop/parked.h"
#include "interop/protocols/seq_ops.h"
#include "interop/pyref.h"

namespace {

constexpr int kOk = 0;
constexpr int kFailed = -1;
constexpr int kIndexError = -2;

// Managed code never passes a null pointer; should it, SystemError rather
// than a crash. True (with the error set) when one of `pointers` is null.
template <class... P>
bool missing(P*... pointers) {
    if (((pointers != nullptr) && ...)) return false;
    PyErr_BadInternalCall();
    return true;
}

// -2 when the pending exception is an IndexError, else -1.
int failure_status() {
    return PyErr_ExceptionMatches(PyExc_IndexError) ? kIndexError : kFailed;
}

// A Python length as int32: -1 with the pending error, or with OverflowError
// for a length beyond the int32 range.
int32_t length_as_int32(Py_ssize_t length) {
    if (length < 0) return -1;
    if (length > INT32_MAX) {
        PyErr_Format(PyExc_OverflowError, "the value of 'length' (%zi) is out of the INT32 range", length);
        return -1;
    }
    return static_cast<int32_t>(length);
}

// The length of a Python object as int32, or -1 with the error.
int32_t length_of(PyObject* obj, Py_ssize_t (*size)(PyObject*)) {
    PythonCallScope callback;
    return callback.allowed() ? length_as_int32(size(obj)) : -1;
}

// The variant of an element the caller keeps alive; false with the error.
bool to_variant(PyObject* element, VariantArg* out) {
    return fn_conv_py_variant_to_clr_variant(element, out) != 0;
}

// Whether the list or tuple still holds `element` at `at`.
bool still_holds(PyObject* container, Py_ssize_t at, PyObject* element) {
    return at < Py_SIZE(container) && PySequence_Fast_GET_ITEM(container, at) == element;
}

// The variant of element `at` of a list or tuple, lent from the container.
// The conversion can run Python code (isinstance reads __class__), which may
// take the element out of a list: a reference is held meanwhile, and parked
// for the managed call when the list no longer keeps the element.
int lend_element(PyObject* container, Py_ssize_t at, VariantArg* out) {
    PyRef element = PyRef::borrow(PySequence_Fast_GET_ITEM(container, at));
    if (!to_variant(element.get(), out)) return kFailed;
    if (still_holds(container, at, element.get())) return kOk;
    return parked::park(element.release()) ? kOk : kFailed;
}

// Calls obj.<name>(item) and answers the new reference (NULL with the error).
PyObject* call_method_with(PyObject* obj, const char* name, PyObject* item) {
    PythonCallScope callback;
    if (!callback.allowed()) return nullptr;
    PyRef method = PyRef::steal(PyObject_GetAttrString(obj, name));
    if (!method) return nullptr;
    return PyObject_CallFunctionObjArgs(method.get(), item, nullptr);
}

// list.index(item): the index, -1 when absent (the ValueError cleared), or
// -2 with the pending error. A found index beyond int32 is an OverflowError.
Py_ssize_t list_index(PyObject* list, PyObject* item) {
    PyRef found = PyRef::steal(call_method_with(list, "index", item));
    if (!found) {
        if (!PyErr_ExceptionMatches(PyExc_ValueError)) return -2;
        PyErr_Clear();
        return -1;
    }
    const Py_ssize_t index = PyNumber_AsSsize_t(found.get(), PyExc_OverflowError);
    if (index == -1 && PyErr_Occurred()) return -2;
    return index;
}

// An index found by a scan as int32, or -2 with OverflowError.
int32_t index_as_int32(Py_ssize_t index) {
    return seq_check_index(index) < 0 ? -2 : static_cast<int32_t>(index);
}

// Linear scan of a sequence for item with ==. The index, -1 when absent, or -2
// with the pending error. `length_each_step`: read the length again before
// each step (else once, before the scan).
Py_ssize_t scan_sequence(PyObject* sequence, PyObject* item, bool length_each_step) {
    PythonCallScope callback;
    if (!callback.allowed()) return -2;
    Py_ssize_t length = PySequence_Size(sequence);
    if (length < 0) return -2;
    for (Py_ssize_t i = 0; i < length; ++i) {
        PyRef element = PyRef::steal(PySequence_GetItem(sequence, i));
        if (!element) {
            if (!PyErr_Occurred()) PyErr_SetString(PyExc_IndexError, "item is null");
            return -2;
        }
        const int equal = PyObject_RichCompareBool(element.get(), item, Py_EQ);
        if (equal < 0) return -2;
        if (equal) return i;
        if (length_each_step) {
            length = PySequence_Size(sequence);
            if (length < 0) return -2;
        }
    }
    return -1;
}

// The number of UTF-16 code units of a ready str.
Py_ssize_t utf16_units(PyObject* text) {
    const Py_ssize_t length = PyUnicode_GET_LENGTH(text);
    if (PyUnicode_KIND(text) != PyUnicode_4BYTE_KIND) return length;
    const Py_UCS4* data = PyUnicode_4BYTE_DATA(text);
    Py_ssize_t units = length;
    for (Py_ssize_t i = 0; i < length; ++i) units += data[i] > 0xFFFF;
    return units;
}

}  // namespace

// ---------------------------------------------------------------------------
// iter table

QRN_EXPORT int fn_clbk_iter_next(PyObject* iterator, PyObject** keep, VariantArg* out) {
    if (missing(iterator, keep, out)) return 2;
    // tp_iternext is called directly below: an object without one would crash.
    if (!PyIter_Check(iterator)) {
        PyErr_Format(PyExc_TypeError, "'%.200s' object is not an iterator", Py_TYPE(iterator)->tp_name);
        return 2;
    }
    PythonCallScope callback;
    if (!callback.allowed()) return 2;
    PyRef element = PyRef::steal(PyIter_Next(iterator));
    if (!element) return PyErr_Occurred() ? 2 : 1;
    if (!to_variant(element.get(), out)) return 2;
    *keep = element.release();
    return 0;
}

// ---------------------------------------------------------------------------
// ucol table

QRN_EXPORT int32_t fn_clbk_ucol_list_length(PyObject* list) { return length_of(list, PyObject_Size); }

QRN_EXPORT int fn_clbk_ucol_remove_at(PyObject* list, int32_t index) {
    PythonCallScope callback;
    if (!callback.allowed()) return kFailed;
    PyRef popped = PyRef::steal(PyObject_CallMethod(list, "pop", "i", static_cast<int>(index)));
    return popped ? kOk : failure_status();
}

QRN_EXPORT int fn_clbk_ucol_clear(PyObject* list) {
    if (missing(list)) return kFailed;
    if (PyList_CheckExact(list)) return PyList_SetSlice(list, 0, PY_SSIZE_T_MAX, nullptr) < 0 ? kFailed : kOk;
    PythonCallScope callback;
    if (!callback.allowed()) return kFailed;
    PyRef done = PyRef::steal(PyObject_CallMethod(list, "clear", nullptr));
    return done ? kOk : kFailed;
}

QRN_EXPORT int32_t fn_clbk_ucol_sequence_length(PyObject* sequence) {
    return length_of(sequence, PySequence_Size);
}

QRN_EXPORT PyObject* fn_clbk_ucol_get_enumerator(PyObject* obj) {
    if (missing(obj)) return nullptr;
    PythonCallScope callback;
    if (!callback.allowed()) return nullptr;
    PyRef iterator = PyRef::steal(PyObject_GetIter(obj));
    if (!iterator) return nullptr;
    if (!PyIter_Check(iterator.get())) {
        PyErr_Format(PyExc_TypeError, "No iterator in '%s'", Py_TYPE(obj)->tp_name);
        return nullptr;
    }
    return iterator.release();
}

QRN_EXPORT int32_t fn_clbk_ucol_object_length(PyObject* obj) { return length_of(obj, PyObject_Size); }

QRN_EXPORT int fn_clbk_ucol_get_unicode_bytes(PyObject* text, PyObject** keep, int32_t* units,
                                              const char16_t** data) {
    if (missing(text, keep, units, data)) return 0;
    if (!PyUnicode_Check(text)) return PyShlErr_CantBuild("Char", text);
    if (!PyShUnicode_MakeReady(text)) return 0;
    // Counted before encoding, so an oversized string fails without a copy of
    // twice its size.
    const Py_ssize_t count = utf16_units(text);
    if (count > INT32_MAX) {
        PyErr_Format(PyExc_OverflowError, "the value of 'length' (%zi) is out of the INT32 range", count);
        return 0;
    }
    PyRef encoded = PyRef::steal(PyShUnicode_EncodeUTF16(text));
    if (!encoded) return 0;
    const Py_ssize_t size = PyBytes_GET_SIZE(encoded.get());
    *units = static_cast<int32_t>(size >= 2 ? (size - 2) / 2 : 0);
    *data = reinterpret_cast<const char16_t*>(PyBytes_AS_STRING(encoded.get()) + (size >= 2 ? 2 : 0));
    *keep = encoded.release();
    return 1;
}

// ---------------------------------------------------------------------------
// olist table

QRN_EXPORT int fn_clbk_olist_get_item(PyObject* list, int32_t index, VariantArg* out) {
    if (missing(list, out)) return kFailed;
    // Checks the list type and 0 <= index < len, as the list's item access does.
    if (!PyList_GetItem(list, index)) return failure_status();
    return lend_element(list, index, out);
}

QRN_EXPORT int fn_clbk_olist_set_item(PyObject* list, int32_t index, PyObject* item) {
    PyRef owned = PyRef::steal(item);
    if (missing(list)) return kFailed;
    // Takes over the item also when it fails.
    return PyList_SetItem(list, index, owned.release()) < 0 ? failure_status() : kOk;
}

QRN_EXPORT int32_t fn_clbk_olist_add(PyObject* list, PyObject* item) {
    PyRef owned = PyRef::steal(item);
    if (missing(list) || PyList_Append(list, owned.get()) < 0) return -1;
    return length_as_int32(PyList_GET_SIZE(list));
}

QRN_EXPORT int fn_clbk_olist_insert(PyObject* list, int32_t index, PyObject* item) {
    PyRef owned = PyRef::steal(item);
    if (missing(list)) return kFailed;
    return PyList_Insert(list, index, owned.get()) < 0 ? failure_status() : kOk;
}

QRN_EXPORT int fn_clbk_olist_remove(PyObject* list, PyObject* item) {
    PyRef owned = PyRef::steal(item);
    PyRef done = PyRef::steal(call_method_with(list, "remove", owned.get()));
    return done ? kOk : kFailed;
}

QRN_EXPORT int fn_clbk_olist_contains(PyObject* list, PyObject* item) {
    PyRef owned = PyRef::steal(item);
    const Py_ssize_t index = list_index(list, owned.get());
    return index >= 0 ? 1 : index == -1 ? 0 : -1;
}

QRN_EXPORT int32_t fn_clbk_olist_index_of(PyObject* list, PyObject* item) {
    PyRef owned = PyRef::steal(item);
    const Py_ssize_t index = list_index(list, owned.get());
    return index < 0 ? static_cast<int32_t>(index) : index_as_int32(index);
}

// ---------------------------------------------------------------------------
// oseq table

QRN_EXPORT int fn_clbk_oseq_get_item(PyObject* sequence, int32_t index, VariantArg* out) {
    if (missing(sequence, out)) return kFailed;
    if (PyTuple_CheckExact(sequence) || PyList_CheckExact(sequence)) {
        // Lent from the container, which managed code holds for the call. A
        // negative index counts from the end, as for any other sequence.
        const Py_ssize_t length = Py_SIZE(sequence);
        const Py_ssize_t at = index < 0 ? index + length : index;
        if (at < 0 || at >= length) {
            PyErr_SetString(PyExc_IndexError,
                            PyTuple_CheckExact(sequence) ? "tuple index out of range" : "list index out of range");
            return kIndexError;
        }
        return lend_element(sequence, at, out);
    }
    PythonCallScope callback;
    if (!callback.allowed()) return kFailed;
    PyRef element = PyRef::steal(PySequence_GetItem(sequence, index));
    if (!element) return failure_status();
    if (!to_variant(element.get(), out)) return kFailed;
    // The element may exist only as this reference: it stays alive until the
    // outermost managed call returns.
    return parked::park(element.release()) ? kOk : kFailed;
}

QRN_EXPORT int fn_clbk_oseq_contains(PyObject* sequence, PyObject* item) {
    PyRef owned = PyRef::steal(item);
    const Py_ssize_t index = scan_sequence(sequence, owned.get(), true);
    return index >= 0 ? 1 : index == -1 ? 0 : -1;
}

QRN_EXPORT int32_t fn_clbk_oseq_index_of(PyObject* sequence, PyObject* item) {
    PyRef owned = PyRef::steal(item);
    const Py_ssize_t index = scan_sequence(sequence, owned.get(), false);
    return index < 0 ? static_cast<int32_t>(index) : index_as_int32(index);
}
