// bindings/classes/generic_callbacks.cpp: the element readers of the generic
// callback tables: managed code reads a Python list or sequence passed as a
// String or Int32 array one element at a time, until a read answers -2.
//
// One body per container, over an element kind: the Int32 kind converts to a
// value; the String kind writes a view into the element's own storage, so the
// element must outlive the read: a list keeps its items for the managed call
// (the list is lent for it), a sequence item lives in the `keep` reference
// managed code releases when done.
#include "bindings/classes/generic_types.h"
#include "interop/convert/numeric.h"
#include "interop/convert/text.h"
#include "interop/pyref.h"

namespace {

constexpr int kDelivered = 0;
constexpr int kFailed = -1;
constexpr int kPastTheEnd = -2;

int failure_status() { return PyErr_ExceptionMatches(PyExc_IndexError) ? kPastTheEnd : kFailed; }

// Managed code never passes a null pointer; should it, SystemError rather than a crash.
template <class... P>
bool missing(P*... pointers) {
    if (((pointers != nullptr) && ...)) return false;
    PyErr_BadInternalCall();
    return true;
}

struct Int32Element {
    using Out = int32_t;
    static int convert(PyObject* item, Out* out) { return fn_conv_py_long_to_clr_int32(item, out); }
};

struct StringElement {
    using Out = PyStringArg;
    static int convert(PyObject* item, Out* out) { return fn_conv_py_string_to_clr_string(item, out); }
};

// The list's own item read: 0 <= index < len, a borrowed item. An int32
// conversion may run Python code (__index__) that takes the item out of the
// list, so a reference is held across it; a string view needs none (reading a
// str runs no Python code) and must point into the list's own item.
template <class Element>
int list_item(PyObject* list, int32_t index, typename Element::Out* out) {
    if (missing(list, out)) return kFailed;
    PyObject* item = PyList_GetItem(list, index);
    if (!item) return failure_status();
    PyRef held = PyRef::borrow(item);
    return Element::convert(item, out) ? kDelivered : kFailed;
}

// Any sequence: the item's new reference goes to `keep` once converted, and
// is released here when the conversion fails.
template <class Element>
int sequence_item(PyObject* sequence, int32_t index, PyObject** keep, typename Element::Out* out) {
    if (missing(sequence, keep, out)) return kFailed;
    PyRef item = PyRef::steal(PySequence_GetItem(sequence, index));
    if (!item) return failure_status();
    if (!Element::convert(item.get(), out)) return kFailed;
    *keep = item.release();
    return kDelivered;
}

}  // namespace

QRN_EXPORT int fn_clbk_pylist_1C150A13_get_item(PyObject* list, int32_t index, int32_t* out) {
    return list_item<Int32Element>(list, index, out);
}

QRN_EXPORT int fn_clbk_pylist_B3A70401_get_item(PyObject* list, int32_t index, PyStringArg* out) {
    return list_item<StringElement>(list, index, out);
}

QRN_EXPORT int fn_clbk_pyseq_1C150A13_get_item(PyObject* sequence, int32_t index, PyObject** keep, int32_t* out) {
    return sequence_item<Int32Element>(sequence, index, keep, out);
}

QRN_EXPORT int fn_clbk_pyseq_B3A70401_get_item(PyObject* sequence, int32_t index, PyObject** keep,
                                               PyStringArg* out) {
    return sequence_item<StringElement>(sequence, index, keep, out);
}
