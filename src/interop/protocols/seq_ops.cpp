// interop/protocols/seq_ops.cpp: the non-template half of the sequence layer.
#include "interop/protocols/seq_ops.h"

#include <cstdint>

// Error texts exported for callers elsewhere in the sequence layer.
const char* const kSeqNotIterable = "argument must be iterable";
const char* const kSeqNotIterableOrSequence = "argument must be iterable or sequence";

namespace {

// Managed code takes indices and counts as 32-bit values, so anything outside the int32 range is
// rejected with OverflowError rather than cut down.
bool fits_int32(Py_ssize_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

}  // namespace

// Negative values in range pass unchanged, e.g. -5 gives 0; wrapping them against a length is left
// to the caller.
int seq_check_index(Py_ssize_t v) {
    if (fits_int32(v)) return 0;
    PyErr_Format(PyExc_OverflowError, "the index (%zi) is out of the INT32 range", v);
    return -1;
}

int seq_check_count(Py_ssize_t v) {
    if (fits_int32(v)) return 0;
    PyErr_Format(PyExc_OverflowError, "the value of 'count' (%zi) is out of the INT32 range", v);
    return -1;
}

// A negative size, or one whose pointer array would exceed PY_SSIZE_T_MAX bytes, raises
// MemoryError before PyList_New sees it.
PyObject* seq_new_list(Py_ssize_t size) {
    if (size < 0 || static_cast<size_t>(size) > static_cast<size_t>(PY_SSIZE_T_MAX) / sizeof(PyObject*))
        return PyErr_NoMemory();
    return PyList_New(size);
}

// Only upward overflow is checked, so both operands are taken as non-negative sizes; overflow
// reports MemoryError, e.g. PY_SSIZE_T_MAX - 1 plus 2.
bool seq_checked_add(Py_ssize_t a, Py_ssize_t b, Py_ssize_t* out) {
    if (b > PY_SSIZE_T_MAX - a) {
        PyErr_NoMemory();
        return false;
    }
    *out = a + b;
    return true;
}

// The a != 0 guard avoids dividing by zero; a product with a = 0 is simply 0.
bool seq_checked_multiply(Py_ssize_t a, Py_ssize_t b, Py_ssize_t* out) {
    if (a != 0 && b > PY_SSIZE_T_MAX / a) {
        PyErr_NoMemory();
        return false;
    }
    *out = a * b;
    return true;
}

// Ints too large for Py_ssize_t raise IndexError; a negative index is wrapped once, so -1 with
// length 5 gives 4, while -7 gives -2 and is left for the caller to reject.
int seq_key_index(PyObject* key, Py_ssize_t length, Py_ssize_t* out) {
    Py_ssize_t i = PyNumber_AsSsize_t(key, PyExc_IndexError);
    if (i == -1 && PyErr_Occurred()) return -1;
    if (i < 0) i += length;
    *out = i;
    return 0;
}

// The text matches the built-in list's own message.
void seq_raise_bad_key(PyObject* key) {
    PyErr_Format(PyExc_TypeError, "list indices must be integers or slices, not %.200s", Py_TYPE(key)->tp_name);
}

// n is the element count after clamping; length 10 with [8:2:-3] gives start 8, step -3, n 2
// (indices 8 and 5).
int seq_decode_slice(PyObject* key, Py_ssize_t length, SeqSlice* out) {
    Py_ssize_t start, stop, step;
    if (PySlice_Unpack(key, &start, &stop, &step) < 0) return -1;
    const Py_ssize_t n = PySlice_AdjustIndices(length, &start, &stop, step);
    // One element or none: the step only tells the direction, and a step
    // beyond 32 bits must not reach managed code cut down.
    if (n <= 1) step = step > 0 ? 1 : -1;
    *out = SeqSlice{start, step, n};
    return 0;
}

// Turns any slice into descending order from its highest index, so removals do not shift the
// elements still to be removed: start 2, step 3, n 3 becomes start 8, step -3. With kBlock and
// step -1, start moves to the lowest index of the run (10 with n 4 gives 7). When n is 0, start
// can drop below 0 and is clamped.
SeqSlice seq_removal_arguments(SeqSlice s, SeqRemoval convention) {
    if (s.step > 0) {
        s.start += s.step * (s.n - 1);
        s.step = -s.step;
    }
    if (convention == SeqRemoval::kBlock && s.step == -1) s.start -= s.n - 1;
    if (s.start < 0) s.start = 0;
    return s;
}

// A pending error is checked first: after a failed callback the answer carries no meaning.
Py_ssize_t seq_length_answer(int32_t answer) {
    if (PyErr_Occurred()) return -1;
    if (answer < 0) {
        PyErr_Format(PyExc_RuntimeError, "the managed collection answered a negative length (%d)",
                     static_cast<int>(answer));
        return -1;
    }
    return answer;
}

// Status 0 is success and 2 is out of range; any other status keeps the pending error or raises
// RuntimeError.
int seq_item_status(int32_t status, const char* out_of_range) {
    if (status == 0) return 0;
    if (status == 2) {
        PyErr_SetString(PyExc_IndexError, out_of_range);
        return -1;
    }
    if (!PyErr_Occurred())
        PyErr_Format(PyExc_RuntimeError, "the managed list answered the unknown status %d", static_cast<int>(status));
    return -1;
}

PyObject* seq_require_element(PyObject* element) {
    if (!element && !PyErr_Occurred())
        PyErr_SetString(PyExc_RuntimeError, "the managed list answered success without an element");
    return element;
}

// A pending error wins even over status 0, and `out` is released on any failure, so the caller
// hands over its reference.
PyObject* seq_element_answer(int32_t status, PyObject* out, const char* out_of_range) {
    if (PyErr_Occurred() || seq_item_status(status, out_of_range) < 0) {
        Py_XDECREF(out);
        return nullptr;
    }
    return seq_require_element(out);
}

// Sized sequences need sq_length so that PySequence_Size can be called on them; plain iterables
// come last.
SeqSource seq_classify(PyObject* other) {
    if (PyList_CheckExact(other) || PyTuple_CheckExact(other)) return SeqSource::kListOrTuple;
    PySequenceMethods* seq = Py_TYPE(other)->tp_as_sequence;
    if (PySequence_Check(other) && seq && seq->sq_length) return SeqSource::kSizedSequence;
    if (PyShlObject_HasIter(other)) return SeqSource::kIterable;
    return SeqSource::kNone;
}

namespace {

int raise_size_mismatch(Py_ssize_t size, Py_ssize_t n) {
    PyErr_Format(PyExc_ValueError, "attempt to assign sequence of size %zd to extended slice of size %zd", size, n);
    return -1;
}

}  // namespace

// Iterables without a length are refused with TypeError; the size must equal n, the slice's
// element count. Only sized sequences are offered for a managed handle, and `has_managed` records
// whether that conversion answered nonzero.
int seq_check_assign_source(PyObject* value, Py_ssize_t n, VariantArg* managed, bool* has_managed) {
    *has_managed = false;
    const SeqSource kind = seq_classify(value);
    Py_ssize_t size;
    if (kind == SeqSource::kListOrTuple) {
        size = Py_SIZE(value);
    } else if (kind == SeqSource::kSizedSequence) {
        size = PySequence_Size(value);
        if (size < 0) {
            if (!PyErr_Occurred())
                PyErr_Format(PyExc_RuntimeError, "the sequence answered a negative length (%zd)", size);
            return -1;
        }
    } else {
        PyErr_SetString(PyExc_TypeError, "must assign iterable to extended slice");
        return -1;
    }
    if (size != n) return raise_size_mismatch(size, n);
    if (kind == SeqSource::kSizedSequence && managed)
        *has_managed = fn_conv_py_obj_to_clr_gen_not_null_handle(value, managed) != 0;
    return 0;
}

// Answers a new tuple of exactly n items; a sequence whose items run out early becomes the
// size-mismatch ValueError with the count reached, and the partial tuple is released.
PyObject* seq_snapshot_source(PyObject* value, Py_ssize_t n) {
    if (PyList_Check(value) || PyTuple_Check(value)) {
        PyRef values = PyRef::steal(PySequence_Tuple(value));
        if (!values) return nullptr;
        // A list that changed size since its length was checked.
        if (PyTuple_GET_SIZE(values.get()) != n) {
            raise_size_mismatch(PyTuple_GET_SIZE(values.get()), n);
            return nullptr;
        }
        return values.release();
    }
    PyRef values = PyRef::steal(PyTuple_New(n));
    if (!values) return nullptr;
    for (Py_ssize_t k = 0; k < n; ++k) {
        PyObject* item = PySequence_GetItem(value, k);
        if (!item) {
            // A sequence whose items end before the length it reported.
            if (PyErr_ExceptionMatches(PyExc_IndexError)) {
                PyErr_Clear();
                raise_size_mismatch(k, n);
            }
            return nullptr;
        }
        PyTuple_SET_ITEM(values.get(), k, item);
    }
    return values.release();
}

// Zero or one argument; `has_index` 0 means no index was given, and a given index must fit in
// int32.
int seq_pop_index(PyObject* args, Py_ssize_t* index, int32_t* has_index) {
    const Py_ssize_t given = PyTuple_GET_SIZE(args);
    if (fn_check_args_count_out_of_range(given, "pop", 0, 1)) return -1;
    *index = 0;
    *has_index = 0;
    if (given == 0) return 0;
    if (PyTuple_GET_ITEM(args, 0) == Py_None) {
        // As list.pop(None): there is no "no index" argument.
        PyErr_SetString(PyExc_TypeError, "'NoneType' object cannot be interpreted as an integer");
        return -1;
    }
    if (!fn_conv_py_optional_to_ssize_t(args, index)) return -1;
    if (seq_check_index(*index) < 0) return -1;
    *has_index = 1;
    return 0;
}
