// interop/protocols/seq_ops.h: the sequence layer of the list-like wrappers
// (IList, Array, ArrayList, and typed arrays): index and slice decoding, the
// signed 32-bit limits of the managed side, checked list sizes, and the list
// algorithms written once over a small operations struct.
//
// A wrapper describes its managed entries with an operations struct:
//
//   struct ArrayOps {
//       using Element = VariantElement;     // how one Python value crosses
//       static Py_ssize_t length(PyObject* self);                 // -1 with an error
//       static int32_t get_item(void* h, int32_t i, PyObject** out);  // 0, 2, other
//       static PyObject* get_item_nocheck(void* h, int32_t i);
//       static int32_t set_item(void* h, int32_t i, Element::Arg* v);    // 0, 2, other
//       static void set_item_nocheck(void* h, int32_t i, Element::Arg* v);
//       static int32_t set_items(void* h, VariantArg* source, int32_t start, int32_t n, int32_t step);
//       static int32_t contains(void* h, Element::Arg* v);
//       static int32_t count_of(void* h, Element::Arg* v);
//       static int32_t index_by(void* h, int32_t has_start, int32_t start, int32_t has_stop, int32_t stop,
//                               Element::Arg* v);
//       static void sort(void* h, int32_t reverse);
//       static void reverse(void* h);
//   };
//
// and a growable one adds add, insert, remove, remove_at, pop, clear,
// inplace_concat, inplace_repeat, remove_items, reserve (kReserves: whether
// reserve asks managed code) and the slice-removal convention (kRemoval).
// Every algorithm checks for a pending Python error after each managed call.
//
// SeqArrayServiceOps and SeqGrowableServiceOps make most of such a struct
// from a proxy whose entries are named as the array, array-list and list
// services name theirs; SeqSlotTables builds a wrapper's sequence and mapping
// tables from the algorithms; the QRN_SEQ_*_SLOTS macros define its exported
// slots and methods as forwards to them.
#pragma once
#include <Python.h>

#include <cstdint>
#include <memory>
#include <new>

#include "interop/convert/args.h"
#include "interop/convert/variant.h"
#include "interop/handles.h"
#include "interop/interop.h"
#include "interop/pyref.h"

// ------------------------------------------------------------ texts

extern const char* const kSeqNotIterable;             // "argument must be iterable"
extern const char* const kSeqNotIterableOrSequence;   // "argument must be iterable or sequence"

// ------------------------------------------------------------ limits and sizes

// 0 when v fits a signed 32-bit integer; else -1 with OverflowError
// "the index (%zi) is out of the INT32 range".
int seq_check_index(Py_ssize_t v);
// As above with "the value of 'count' (%zi) is out of the INT32 range".
int seq_check_count(Py_ssize_t v);

// A new list of `size` empty places; MemoryError when no list can hold them.
PyObject* seq_new_list(Py_ssize_t size);
// a + b and a * b as place counts (both >= 0); false with MemoryError on overflow.
bool seq_checked_add(Py_ssize_t a, Py_ssize_t b, Py_ssize_t* out);
bool seq_checked_multiply(Py_ssize_t a, Py_ssize_t b, Py_ssize_t* out);

// ------------------------------------------------------------ keys

// An index key (PyIndex_Check passed) against `length`: too large for the
// machine word gives IndexError; a negative value gets the length added once.
// The result may still be out of range. 0, or -1 with an error.
int seq_key_index(PyObject* key, Py_ssize_t length, Py_ssize_t* out);

// TypeError "list indices must be integers or slices, not %.200s".
void seq_raise_bad_key(PyObject* key);

// A slice adjusted to a length: the first index, the step, the number of
// elements. A slice that selects at most one element gets a step of magnitude
// 1 with the step's sign, so every field fits a signed 32-bit integer whenever
// the length does.
struct SeqSlice {
    Py_ssize_t start;
    Py_ssize_t step;
    Py_ssize_t n;
};
// 0, or -1 with the interpreter's error (a step of 0: ValueError).
int seq_decode_slice(PyObject* key, Py_ssize_t length, SeqSlice* out);

// Slice removal conventions, both walking from the highest index down:
// kWalk  - start is the first index of the walk (the highest), the step negative;
// kBlock - as kWalk, but a step of -1 names a contiguous block by its lowest index.
enum class SeqRemoval { kWalk, kBlock };
SeqSlice seq_removal_arguments(SeqSlice s, SeqRemoval convention);

// ------------------------------------------------------------ answers

// A length answered by managed code: the count, or -1 with the pending error
// (RuntimeError when a negative count came without one).
Py_ssize_t seq_length_answer(int32_t answer);

// After an item entry: status 0 is success; 2 gives IndexError `out_of_range`;
// any other status fails with the pending error (RuntimeError naming the
// status when managed code set none). 0 or -1.
int seq_item_status(int32_t status, const char* out_of_range);
// An element handed back by an entry that answered success: NULL without a
// pending error becomes RuntimeError.
PyObject* seq_require_element(PyObject* element);
// The answer of an element entry (status and element `out`, a new reference
// or NULL): the element, or NULL with the pending error, the status's error
// (seq_item_status) or the missing element's; `out` is released on failure.
PyObject* seq_element_answer(int32_t status, PyObject* out, const char* out_of_range);

// ------------------------------------------------------------ sources

// What `+`, extend and slice assignment make of the other operand.
enum class SeqSource {
    kListOrTuple,     // exactly list or tuple
    kSizedSequence,   // passes the sequence check and has a length slot
    kIterable,        // has an iterator slot or passes the sequence check
    kNone,
};
SeqSource seq_classify(PyObject* other);

// The values of a slice assignment, taken once before anything is written
// (the source may be the list itself): a new tuple of exactly `n` items, read
// by item access from a sequence that is no list or tuple.
// TypeError "must assign iterable to extended slice" for a value that is not
// a sized sequence; ValueError "attempt to assign sequence of size %zd to
// extended slice of size %zd" for another size. `managed` (may be NULL)
// receives the source's managed handle when it carries one and is no list
// or tuple; the caller may then offer the assignment to managed code first
// and call seq_snapshot_source only when that declines.
int seq_check_assign_source(PyObject* value, Py_ssize_t n, VariantArg* managed, bool* has_managed);
PyObject* seq_snapshot_source(PyObject* value, Py_ssize_t n);

// ------------------------------------------------------------ elements

// A Python value crossing as a System.Object element.
struct VariantElement {
    using Arg = VariantArg;
    static int convert(PyObject* obj, Arg* out) { return fn_conv_py_variant_to_clr_variant(obj, out); }
    // "O&" form for the argument parser.
    static int parse(PyObject* obj, void* out) { return convert(obj, static_cast<Arg*>(out)); }
};

inline void* seq_handle(PyObject* self) { return reinterpret_cast<PySealTpObject*>(self)->handle; }

// ================================================================ algorithms

// The `length` property: the count as an int.
template <class Ops>
PyObject* seq_length_property(PyObject* self, void*) {
    const Py_ssize_t length = Ops::length(self);
    return length < 0 ? nullptr : PyLong_FromSsize_t(length);
}

// Element read at an index the interpreter (or seq_key_index) gave: int32
// check, then the checked entry.
template <class Ops>
PyObject* seq_item(PyObject* self, Py_ssize_t i) {
    if (seq_check_index(i) < 0) return nullptr;
    PyObject* out = nullptr;
    const int32_t status = Ops::get_item(seq_handle(self), static_cast<int32_t>(i), &out);
    return seq_element_answer(status, out, "list index out of range");
}

// Element read at an index known to be in range.
template <class Ops>
PyObject* seq_item_nocheck(PyObject* self, Py_ssize_t i) {
    PyObject* element = Ops::get_item_nocheck(seq_handle(self), static_cast<int32_t>(i));
    if (PyErr_Occurred()) {
        Py_XDECREF(element);
        return nullptr;
    }
    return seq_require_element(element);
}

// Elements 0 .. length-1 placed at j, j + length, ..., j + (count-1)·length.
template <class Ops>
bool seq_fill(PyObject* self, PyObject* list, Py_ssize_t length, Py_ssize_t count) {
    for (Py_ssize_t j = 0; j < length; ++j) {
        PyObject* element = seq_item_nocheck<Ops>(self, j);
        if (!element) return false;
        for (Py_ssize_t k = 1; k < count; ++k) {
            Py_INCREF(element);
            PyList_SET_ITEM(list, j + k * length, element);
        }
        PyList_SET_ITEM(list, j, element);
    }
    return true;
}

template <class Ops>
PyObject* seq_read_slice(PyObject* self, const SeqSlice& s) {
    if (s.n <= 0) return PyList_New(0);
    PyRef list = PyRef::steal(PyList_New(s.n));
    if (!list) return nullptr;
    for (Py_ssize_t k = 0; k < s.n; ++k) {
        PyObject* element = seq_item_nocheck<Ops>(self, s.start + k * s.step);
        if (!element) return nullptr;
        PyList_SET_ITEM(list.get(), k, element);
    }
    return list.release();
}

// w[key]: an element or a new list.
template <class Ops>
PyObject* seq_subscript(PyObject* self, PyObject* key) {
    const Py_ssize_t length = Ops::length(self);
    if (length < 0) return nullptr;
    if (PyIndex_Check(key)) {
        Py_ssize_t i;
        if (seq_key_index(key, length, &i) < 0) return nullptr;
        return seq_item<Ops>(self, i);
    }
    if (PySlice_Check(key)) {
        SeqSlice s;
        if (seq_decode_slice(key, length, &s) < 0) return nullptr;
        return seq_read_slice<Ops>(self, s);
    }
    seq_raise_bad_key(key);
    return nullptr;
}

// Element write at an index: status 0 gives 0, 2 IndexError.
template <class Ops>
int seq_set_item(PyObject* self, Py_ssize_t i, PyObject* value) {
    if (seq_check_index(i) < 0) return -1;
    typename Ops::Element::Arg arg{};
    if (!Ops::Element::convert(value, &arg)) return -1;
    const int32_t status = Ops::set_item(seq_handle(self), static_cast<int32_t>(i), &arg);
    if (PyErr_Occurred()) return -1;
    return seq_item_status(status, "list index out of range");
}

// Element delete at an index (growable lists): int32 check, then RemoveAt.
template <class Ops>
int seq_delete_item(PyObject* self, Py_ssize_t i) {
    if (seq_check_index(i) < 0) return -1;
    const int32_t status = Ops::remove_at(seq_handle(self), static_cast<int32_t>(i));
    if (PyErr_Occurred()) return -1;
    return seq_item_status(status, "list index out of range");
}

// w[slice] = value: exactly as many values as the slice selects. A managed
// source is offered to managed code first; otherwise every value is taken
// from one snapshot and converted before the first write, so a source that
// fails part-way writes nothing.
template <class Ops>
int seq_assign_slice(PyObject* self, const SeqSlice& s, PyObject* value) {
    VariantArg managed{0, 0, nullptr};
    bool has_managed = false;
    if (seq_check_assign_source(value, s.n, &managed, &has_managed) < 0) return -1;
    void* handle = seq_handle(self);
    if (has_managed) {
        const int32_t answer = Ops::set_items(handle, &managed, static_cast<int32_t>(s.start),
                                              static_cast<int32_t>(s.n), static_cast<int32_t>(s.step));
        if (PyErr_Occurred()) return -1;
        if (answer == 1) return 0;
    }
    if (s.n <= 0) return 0;
    PyRef values = PyRef::steal(seq_snapshot_source(value, s.n));
    if (!values) return -1;
    using Arg = typename Ops::Element::Arg;
    std::unique_ptr<Arg[]> args(new (std::nothrow) Arg[s.n]());
    if (!args) {
        PyErr_NoMemory();
        return -1;
    }
    // The arguments borrow from `values`, which outlives the writes.
    for (Py_ssize_t k = 0; k < s.n; ++k) {
        if (!Ops::Element::convert(PyTuple_GET_ITEM(values.get(), k), &args[k])) return -1;
    }
    for (Py_ssize_t k = 0; k < s.n; ++k) {
        Ops::set_item_nocheck(handle, static_cast<int32_t>(s.start + k * s.step), &args[k]);
        if (PyErr_Occurred()) return -1;
    }
    return 0;
}

// w[key] = value / del w[key]. `ass_item` is the wrapper's item slot (which
// decides about deletion), `delete_slice` its slice deletion.
template <class Ops, int (*ass_item)(PyObject*, Py_ssize_t, PyObject*), int (*delete_slice)(PyObject*, SeqSlice)>
int seq_ass_subscript(PyObject* self, PyObject* key, PyObject* value) {
    const Py_ssize_t length = Ops::length(self);
    if (length < 0) return -1;
    if (PyIndex_Check(key)) {
        Py_ssize_t i;
        if (seq_key_index(key, length, &i) < 0) return -1;
        return ass_item(self, i, value);
    }
    if (PySlice_Check(key)) {
        SeqSlice s;
        if (seq_decode_slice(key, length, &s) < 0) return -1;
        return value ? seq_assign_slice<Ops>(self, s, value) : delete_slice(self, s);
    }
    seq_raise_bad_key(key);
    return -1;
}

// Slice deletion by one managed call, in the wrapper's convention.
template <class Ops>
int seq_delete_slice(PyObject* self, SeqSlice s) {
    const SeqSlice r = seq_removal_arguments(s, Ops::kRemoval);
    Ops::remove_items(seq_handle(self), static_cast<int32_t>(r.start), static_cast<int32_t>(r.n),
                      static_cast<int32_t>(r.step));
    return PyErr_Occurred() ? -1 : 0;
}

// w + other when the wrapper has `length` elements: a new list of them,
// placed by fill(list) into its first `length` places (false with an error),
// followed by other's items. Collections that are enumerated rather than
// indexed build their sums with it too.
template <class Fill>
PyObject* seq_concat_list(Py_ssize_t length, PyObject* other, Fill fill) {
    const SeqSource kind = seq_classify(other);
    if (kind == SeqSource::kNone) {
        PyErr_SetString(PyExc_ValueError, kSeqNotIterableOrSequence);
        return nullptr;
    }
    Py_ssize_t n = 0;
    PyRef items;
    if (kind == SeqSource::kListOrTuple) {
        // The items as they are now: placing the elements runs managed code,
        // which may change a Python list behind our back.
        items = PyRef::steal(PySequence_Tuple(other));
        if (!items) return nullptr;
        n = PyTuple_GET_SIZE(items.get());
    } else if (kind == SeqSource::kSizedSequence) {
        n = PySequence_Size(other);
        if (n < 0) return nullptr;
    }
    Py_ssize_t total;
    if (!seq_checked_add(length, n, &total)) return nullptr;
    PyRef list = PyRef::steal(seq_new_list(kind == SeqSource::kIterable ? length : total));
    if (!list || !fill(list.get())) return nullptr;
    switch (kind) {
        case SeqSource::kListOrTuple:
            for (Py_ssize_t j = 0; j < n; ++j) {
                PyObject* item = PyTuple_GET_ITEM(items.get(), j);
                Py_INCREF(item);
                PyList_SET_ITEM(list.get(), length + j, item);
            }
            break;
        case SeqSource::kSizedSequence:
            for (Py_ssize_t j = 0; j < n; ++j) {
                PyObject* item = PySequence_GetItem(other, j);
                if (!item) return nullptr;
                PyList_SET_ITEM(list.get(), length + j, item);
            }
            break;
        default: {
            PyRef it = PyRef::steal(PyObject_GetIter(other));
            if (!it) {
                if (!PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, kSeqNotIterable);
                return nullptr;
            }
            while (PyObject* item = PyIter_Next(it.get())) {
                const int rc = PyList_Append(list.get(), item);
                Py_DECREF(item);
                if (rc < 0) return nullptr;
            }
            if (PyErr_Occurred()) return nullptr;
        }
    }
    return list.release();
}

// A new list of `count` repetitions of `length` elements, placed by
// fill(list) (false with an error).
template <class Fill>
PyObject* seq_repeat_list(Py_ssize_t length, Py_ssize_t count, Fill fill) {
    Py_ssize_t total;
    if (!seq_checked_multiply(length, count, &total)) return nullptr;
    PyRef list = PyRef::steal(seq_new_list(total));
    if (!list || !fill(list.get())) return nullptr;
    return list.release();
}

// w + other: a new list of the elements followed by other's items.
template <class Ops>
PyObject* seq_concat(PyObject* self, PyObject* other) {
    const Py_ssize_t length = Ops::length(self);
    if (length < 0) return nullptr;
    return seq_concat_list(length, other,
                           [self, length](PyObject* list) { return seq_fill<Ops>(self, list, length, 1); });
}

// w * count (also copy(), count 1): a new list; no element is read for an
// empty result.
template <class Ops>
PyObject* seq_repeat(PyObject* self, Py_ssize_t count) {
    if (count < 0) count = 0;
    const Py_ssize_t length = Ops::length(self);
    if (length < 0) return nullptr;
    if (length == 0 || count == 0) return PyList_New(0);
    return seq_repeat_list(length, count,
                           [self, length, count](PyObject* list) { return seq_fill<Ops>(self, list, length, count); });
}

template <class Ops>
int seq_contains(PyObject* self, PyObject* value) {
    typename Ops::Element::Arg arg{};
    if (!Ops::Element::convert(value, &arg)) return -1;
    const int32_t found = Ops::contains(seq_handle(self), &arg);
    if (PyErr_Occurred()) return -1;
    return found != 0;
}

template <class Ops>
PyObject* seq_contains_method(PyObject* self, PyObject* value) {
    const int found = seq_contains<Ops>(self, value);
    return found < 0 ? nullptr : PyBool_FromLong(found);
}

template <class Ops>
PyObject* seq_count(PyObject* self, PyObject* value) {
    typename Ops::Element::Arg arg{};
    if (!Ops::Element::convert(value, &arg)) return nullptr;
    const int32_t count = Ops::count_of(seq_handle(self), &arg);
    if (PyErr_Occurred()) return nullptr;
    return PyLong_FromLong(count);
}

// index(value[, start[, stop]]): start and stop pass unchanged; whether they
// were given travels with them.
template <class Ops>
PyObject* seq_index(PyObject* self, PyObject* args) {
    typename Ops::Element::Arg arg{};
    Py_ssize_t start = 0, stop = 0;
    if (!PyArg_ParseTuple(args, "O&|nn", Ops::Element::parse, &arg, &start, &stop)) return nullptr;
    if (seq_check_index(start) < 0 || seq_check_index(stop) < 0) return nullptr;
    const Py_ssize_t given = PyTuple_GET_SIZE(args);
    const int32_t at = Ops::index_by(seq_handle(self), given > 1, static_cast<int32_t>(start), given > 2,
                                     static_cast<int32_t>(stop), &arg);
    if (PyErr_Occurred()) return nullptr;
    if (at < 0) {
        PyErr_SetString(PyExc_ValueError, "value is not in list");
        return nullptr;
    }
    return PyLong_FromLong(at);
}

// sort(key=None, reverse=False): ordering is managed code's; no key function.
template <class Ops>
PyObject* seq_sort(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"key", "reverse", nullptr};
    PyObject* key = nullptr;
    int reverse = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|Op", const_cast<char**>(keywords), &key, &reverse))
        return nullptr;
    if (key && key != Py_None) {
        PyErr_SetString(PyExc_ValueError, "custom sorting key is not supported");
        return nullptr;
    }
    Ops::sort(seq_handle(self), reverse);
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

template <class Ops>
PyObject* seq_reverse(PyObject* self, PyObject*) {
    Ops::reverse(seq_handle(self));
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

// ---------------------------------------------------------------- growable

// Appends one value; false with an error.
template <class Ops>
bool seq_append_one(void* handle, PyObject* value) {
    typename Ops::Element::Arg arg{};
    if (!Ops::Element::convert(value, &arg)) return false;
    Ops::add(handle, &arg);
    return !PyErr_Occurred();
}

template <class Ops>
PyObject* seq_append(PyObject* self, PyObject* value) {
    if (!seq_append_one<Ops>(seq_handle(self), value)) return nullptr;
    Py_RETURN_NONE;
}

// insert(index, value): the index passes unchanged (managed code places
// negative and too large ones as Python's list does).
template <class Ops>
PyObject* seq_insert(PyObject* self, PyObject* args) {
    Py_ssize_t index;
    typename Ops::Element::Arg arg{};
    if (!PyArg_ParseTuple(args, "nO&", &index, Ops::Element::parse, &arg)) return nullptr;
    if (seq_check_index(index) < 0) return nullptr;
    Ops::insert(seq_handle(self), static_cast<int32_t>(index), &arg);
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

template <class Ops>
PyObject* seq_remove(PyObject* self, PyObject* value) {
    typename Ops::Element::Arg arg{};
    if (!Ops::Element::convert(value, &arg)) return nullptr;
    const int32_t removed = Ops::remove(seq_handle(self), &arg);
    if (PyErr_Occurred()) return nullptr;
    if (removed == 0) {
        PyErr_SetString(PyExc_ValueError, "list.remove(x): x not in list");
        return nullptr;
    }
    Py_RETURN_NONE;
}

// The index argument of pop: as list.pop reads it (None is refused).
int seq_pop_index(PyObject* args, Py_ssize_t* index, int32_t* has_index);

template <class Ops>
PyObject* seq_pop(PyObject* self, PyObject* args) {
    Py_ssize_t index = 0;
    int32_t has_index = 0;
    if (seq_pop_index(args, &index, &has_index) < 0) return nullptr;
    PyObject* out = nullptr;
    const int32_t status = Ops::pop(seq_handle(self), has_index, static_cast<int32_t>(index), &out);
    if (status == 1 && !PyErr_Occurred()) {
        Py_XDECREF(out);
        PyErr_SetString(PyExc_IndexError, "pop from empty list");
        return nullptr;
    }
    return seq_element_answer(status, out, "pop index out of range");
}

template <class Ops>
PyObject* seq_clear(PyObject* self, PyObject*) {
    Ops::clear(seq_handle(self));
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}


// Room for `n` more elements: a count no managed collection can take is
// OverflowError before anything is read or appended; where the wrapper
// reserves, the capacity is reserved.
template <class Ops>
bool seq_reserve(void* handle, Py_ssize_t n) {
    if (seq_check_count(n) < 0) return false;
    if constexpr (Ops::kReserves) {
        Ops::reserve(handle, static_cast<int32_t>(n));
        return !PyErr_Occurred();
    } else {
        (void)handle;
        return true;
    }
}

// extend(other): a managed source in one call when managed code takes it;
// otherwise item by item.
template <class Ops>
PyObject* seq_extend(PyObject* self, PyObject* other) {
    void* handle = seq_handle(self);
    VariantArg managed{0, 0, nullptr};
    if (fn_conv_py_obj_to_clr_gen_not_null_handle(other, &managed)) {
        const int32_t answer = Ops::inplace_concat(handle, &managed);
        if (PyErr_Occurred()) return nullptr;
        if (answer == 1) Py_RETURN_NONE;
    }
    switch (seq_classify(other)) {
        case SeqSource::kListOrTuple: {
            if (!seq_reserve<Ops>(handle, Py_SIZE(other))) return nullptr;
            // A list may change while managed code runs: its size and item are
            // read afresh at every step, and the item is held across the call.
            for (Py_ssize_t i = 0; i < Py_SIZE(other); ++i) {
                PyRef item = PyRef::borrow(PyList_CheckExact(other) ? PyList_GET_ITEM(other, i)
                                                                   : PyTuple_GET_ITEM(other, i));
                if (!seq_append_one<Ops>(handle, item.get())) return nullptr;
            }
            break;
        }
        case SeqSource::kSizedSequence: {
            const Py_ssize_t n = PySequence_Size(other);
            if (n < 0) {
                if (PyErr_Occurred()) return nullptr;
                Py_RETURN_NONE;
            }
            if (n == 0) Py_RETURN_NONE;
            if (!seq_reserve<Ops>(handle, n)) return nullptr;
            for (Py_ssize_t i = 0; i < n; ++i) {
                PyRef item = PyRef::steal(PySequence_GetItem(other, i));
                if (!item || !seq_append_one<Ops>(handle, item.get())) return nullptr;
            }
            break;
        }
        case SeqSource::kIterable: {
            PyRef it = PyRef::steal(PyObject_GetIter(other));
            if (!it) {
                if (!PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, kSeqNotIterable);
                return nullptr;
            }
            while (PyObject* next = PyIter_Next(it.get())) {
                PyRef item = PyRef::steal(next);
                if (!seq_append_one<Ops>(handle, item.get())) return nullptr;
            }
            break;
        }
        case SeqSource::kNone:
            PyErr_SetString(PyExc_ValueError, kSeqNotIterableOrSequence);
            return nullptr;
    }
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

// w += other: extend, then the wrapper itself.
template <class Ops>
PyObject* seq_inplace_concat(PyObject* self, PyObject* other) {
    PyObject* done = seq_extend<Ops>(self, other);
    if (!done) return nullptr;
    Py_DECREF(done);
    Py_INCREF(self);
    return self;
}

// w *= count: the count passes unchanged (0 and below empty the list).
template <class Ops>
PyObject* seq_inplace_repeat(PyObject* self, Py_ssize_t count) {
    if (seq_check_count(count) < 0) return nullptr;
    Ops::inplace_repeat(seq_handle(self), static_cast<int32_t>(count));
    if (PyErr_Occurred()) return nullptr;
    Py_INCREF(self);
    return self;
}

// ================================================================ services

// The operations of a service with the array service's entries (SqLength,
// SqGetItem, SqSetItemNoChek, MpSetItems, ...): the array and array-list
// wrappers.
template <class Proxy>
struct SeqArrayServiceOps {
    using Element = VariantElement;

    static Py_ssize_t length(PyObject* self) {
        return seq_length_answer(Proxy::get_instance()->sq_length(seq_handle(self)));
    }
    static int32_t get_item(void* h, int32_t i, PyObject** out) { return Proxy::get_instance()->sq_item(h, i, out); }
    static PyObject* get_item_nocheck(void* h, int32_t i) { return Proxy::get_instance()->sq_item_nocheck(h, i); }
    static int32_t set_item(void* h, int32_t i, VariantArg* v) { return Proxy::get_instance()->sq_ssitem(h, i, v); }
    static void set_item_nocheck(void* h, int32_t i, VariantArg* v) {
        Proxy::get_instance()->sq_ssitem_nocheck(h, i, v);
    }
    static int32_t set_items(void* h, VariantArg* src, int32_t start, int32_t n, int32_t step) {
        return Proxy::get_instance()->mp_subscript(h, src, start, n, step);
    }
    static int32_t contains(void* h, VariantArg* v) { return Proxy::get_instance()->sq_contains(h, v); }
    static int32_t count_of(void* h, VariantArg* v) { return Proxy::get_instance()->count_of(h, v); }
    static int32_t index_by(void* h, int32_t hs, int32_t s, int32_t ht, int32_t t, VariantArg* v) {
        return Proxy::get_instance()->index_by(h, hs, s, ht, t, v);
    }
    static void sort(void* h, int32_t reverse) { Proxy::get_instance()->sort(h, reverse); }
    static void reverse(void* h) { Proxy::get_instance()->reverse(h); }
};

// The growable operations that the list and array-list services share (Add,
// Insert, Remove, RemoveAt, Pop, Clear).
template <class Proxy>
struct SeqGrowableServiceOps {
    static void add(void* h, VariantArg* v) { Proxy::get_instance()->add(h, v); }
    static void insert(void* h, int32_t i, VariantArg* v) { Proxy::get_instance()->insert(h, i, v); }
    static int32_t remove(void* h, VariantArg* v) { return Proxy::get_instance()->remove(h, v); }
    static int32_t remove_at(void* h, int32_t i) { return Proxy::get_instance()->remove_at(h, i); }
    static int32_t pop(void* h, int32_t has_index, int32_t i, PyObject** out) {
        return Proxy::get_instance()->pop(h, has_index, i, out);
    }
    static void clear(void* h) { Proxy::get_instance()->clear(h); }
};

// ================================================================ slot tables
//
// The sequence and mapping tables of a list-like wrapper, and the row of its
// `length` property, built here once for every wrapper from the algorithms
// over its Ops. Two things differ between the wrappers and are parameters:
//
//   SeqGrowth::kGrowable  (IList, ArrayList, the collection base) del w[i]
//                         and del w[i:j:k] remove elements (RemoveAt after the
//                         int32 check; slices in Ops::kRemoval's convention),
//                         and `+=`, `*=` extend and repeat the managed list in
//                         place (sq_inplace_concat, sq_inplace_repeat).
//   SeqGrowth::kFixed     (arrays) the length never changes: deletion is
//                         refused by Refuse (an item before its index is
//                         looked at, a slice once the key is decoded), and the
//                         two in-place slots are absent, so `a += x` rebinds
//                         `a` to a new list and `a *= n` to a repeated one.
//
// Every other slot is the same everywhere: sq_length and mp_length the
// length, sq_concat, sq_repeat, sq_item, sq_contains, mp_subscript, and
// sq_ass_item / mp_ass_subscript for writes.
//
//   using Tables = SeqSlotTables<ArrayOps, SeqGrowth::kFixed, refuse_removal>;
//   ... protocol_type({..., &Tables::as_sequence, &Tables::as_mapping, ...})
//
// The tables are constants (kSequence, kMapping, kLengthRow); as_sequence,
// as_mapping and getset are their writable copies for a type object, made
// before any code runs.

enum class SeqGrowth { kFixed, kGrowable };

// The in-place slots: a growable wrapper's, none for a fixed one.
template <class Ops, bool Growable>
struct SeqInplaceSlots {
    static constexpr binaryfunc concat = seq_inplace_concat<Ops>;
    static constexpr ssizeargfunc repeat = seq_inplace_repeat<Ops>;
};
template <class Ops>
struct SeqInplaceSlots<Ops, false> {
    static constexpr binaryfunc concat = nullptr;
    static constexpr ssizeargfunc repeat = nullptr;
};

template <class Ops, SeqGrowth Growth, int (*Refuse)() = nullptr>
struct SeqSlotTables {
    static constexpr bool kGrowable = Growth == SeqGrowth::kGrowable;
    static_assert(kGrowable == (Refuse == nullptr),
                  "a fixed-length wrapper names how it refuses deletion; a growable one removes");

    // sq_ass_item: a write; or a deletion, which removes or is refused.
    static int ass_item(PyObject* self, Py_ssize_t index, PyObject* value) {
        if (value) return seq_set_item<Ops>(self, index, value);
        if constexpr (kGrowable) {
            return seq_delete_item<Ops>(self, index);
        } else {
            return Refuse();
        }
    }

    static int delete_slice(PyObject* self, SeqSlice s) {
        if constexpr (kGrowable) {
            return seq_delete_slice<Ops>(self, s);
        } else {
            return Refuse();
        }
    }

    // mp_ass_subscript: w[key] = value and del w[key].
    static int ass_subscript(PyObject* self, PyObject* key, PyObject* value) {
        return seq_ass_subscript<Ops, ass_item, delete_slice>(self, key, value);
    }

    static constexpr PySequenceMethods kSequence = {
        Ops::length,         // sq_length
        seq_concat<Ops>,     // sq_concat
        seq_repeat<Ops>,     // sq_repeat
        seq_item<Ops>,       // sq_item
        nullptr,             // was_sq_slice
        ass_item,            // sq_ass_item
        nullptr,             // was_sq_ass_slice
        seq_contains<Ops>,   // sq_contains
        SeqInplaceSlots<Ops, kGrowable>::concat,   // sq_inplace_concat
        SeqInplaceSlots<Ops, kGrowable>::repeat,   // sq_inplace_repeat
    };

    static constexpr PyMappingMethods kMapping = {
        Ops::length,          // mp_length
        seq_subscript<Ops>,   // mp_subscript
        ass_subscript,        // mp_ass_subscript
    };

    static constexpr PyGetSetDef kLengthRow = {"length", seq_length_property<Ops>, nullptr, nullptr, nullptr};

    static inline PySequenceMethods as_sequence = kSequence;
    static inline PyMappingMethods as_mapping = kMapping;
    static inline PyGetSetDef getset[] = {kLengthRow, {nullptr, nullptr, nullptr, nullptr, nullptr}};
};

// ================================================================ slots
//
// The exported slots and methods that list-like wrappers spell alike, as
// forwards to the algorithms above over `Ops`; `prefix` is the wrapper's
// symbol prefix: QRN_SEQ_READ_SLOTS(wrpPye_bltp_array_, ArrayOps) defines
// wrpPye_bltp_array_sq_concat, ..._contains.

// sq_length and the `length` property.
#define QRN_SEQ_LENGTH_SLOTS(prefix, Ops)                                                                    \
    QRN_EXPORT Py_ssize_t prefix##sq_length(PyObject* self) { return Ops::length(self); }                    \
    QRN_EXPORT PyObject* prefix##length(PyObject* self, void* closure) {                                     \
        return seq_length_property<Ops>(self, closure);                                                      \
    }

// Reading, searching and reordering: sq_concat, sq_repeat, sq_item,
// sq_contains, mp_subscript, index_by, count, sort, reverse, copy, contains.
#define QRN_SEQ_READ_SLOTS(prefix, Ops)                                                                      \
    QRN_EXPORT PyObject* prefix##sq_concat(PyObject* self, PyObject* other) {                                \
        return seq_concat<Ops>(self, other);                                                                 \
    }                                                                                                        \
    QRN_EXPORT PyObject* prefix##sq_repeat(PyObject* self, Py_ssize_t count) {                               \
        return seq_repeat<Ops>(self, count);                                                                 \
    }                                                                                                        \
    QRN_EXPORT PyObject* prefix##sq_item(PyObject* self, Py_ssize_t index) { return seq_item<Ops>(self, index); } \
    QRN_EXPORT int prefix##sq_contains(PyObject* self, PyObject* value) { return seq_contains<Ops>(self, value); } \
    QRN_EXPORT PyObject* prefix##mp_subscript(PyObject* self, PyObject* key) {                               \
        return seq_subscript<Ops>(self, key);                                                                \
    }                                                                                                        \
    QRN_EXPORT PyObject* prefix##index_by(PyObject* self, PyObject* args) { return seq_index<Ops>(self, args); } \
    QRN_EXPORT PyObject* prefix##count(PyObject* self, PyObject* value) { return seq_count<Ops>(self, value); } \
    QRN_EXPORT PyObject* prefix##sort(PyObject* self, PyObject* args, PyObject* kwargs) {                    \
        return seq_sort<Ops>(self, args, kwargs);                                                            \
    }                                                                                                        \
    QRN_EXPORT PyObject* prefix##reverse(PyObject* self, PyObject* unused) {                                 \
        return seq_reverse<Ops>(self, unused);                                                               \
    }                                                                                                        \
    QRN_EXPORT PyObject* prefix##copy(PyObject* self, PyObject*) { return seq_repeat<Ops>(self, 1); }        \
    QRN_EXPORT PyObject* prefix##contains(PyObject* self, PyObject* value) {                                 \
        return seq_contains_method<Ops>(self, value);                                                        \
    }

// Growing and shrinking: sq_inplace_concat, sq_inplace_repeat, extend,
// append, insert, remove, pop, clear.
#define QRN_SEQ_GROWABLE_SLOTS(prefix, Ops)                                                                  \
    QRN_EXPORT PyObject* prefix##sq_inplace_concat(PyObject* self, PyObject* other) {                        \
        return seq_inplace_concat<Ops>(self, other);                                                         \
    }                                                                                                        \
    QRN_EXPORT PyObject* prefix##sq_inplace_repeat(PyObject* self, Py_ssize_t count) {                       \
        return seq_inplace_repeat<Ops>(self, count);                                                         \
    }                                                                                                        \
    QRN_EXPORT PyObject* prefix##extend(PyObject* self, PyObject* other) { return seq_extend<Ops>(self, other); } \
    QRN_EXPORT PyObject* prefix##append(PyObject* self, PyObject* value) { return seq_append<Ops>(self, value); } \
    QRN_EXPORT PyObject* prefix##insert(PyObject* self, PyObject* args) { return seq_insert<Ops>(self, args); } \
    QRN_EXPORT PyObject* prefix##remove(PyObject* self, PyObject* value) { return seq_remove<Ops>(self, value); } \
    QRN_EXPORT PyObject* prefix##pop(PyObject* self, PyObject* args) { return seq_pop<Ops>(self, args); }   \
    QRN_EXPORT PyObject* prefix##clear(PyObject* self, PyObject* unused) { return seq_clear<Ops>(self, unused); }

// The method rows of the reading slots, in table order.
#define QRN_SEQ_READ_METHOD_ROWS(prefix)                                                                    \
    {"index", prefix##index_by, METH_VARARGS, nullptr}, {"count", prefix##count, METH_O, nullptr},           \
        {"sort", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(prefix##sort)),                  \
         METH_VARARGS | METH_KEYWORDS, nullptr},                                                             \
        {"reverse", prefix##reverse, METH_NOARGS, nullptr}, {"copy", prefix##copy, METH_NOARGS, nullptr},    \
        {"contains", prefix##contains, METH_O, nullptr}
