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
using ArrayOps = SeqArrayServiceOps<PyHost_ph_Array>;

int refuse_removal() {
    PyErr_SetString(PyExc_ValueError, "elements removing not supported");
    return -1;
}

using ArrayTables = SeqSlotTables<ArrayOps, SeqGrowth::kFixed, refuse_removal>;

}  // namespace

QRN_EXPORT bool wrpPye_bltp_array_is_not_valid(std::string& message) { return ArrayGate::is_not_valid(message); }
bool wrpPye_uafn_array_invalidate() { return ArrayGate::invalidate(); }

QRN_DEFINE_PROTOCOL_TYPE(array, ArrayProtocol)

QRN_DEFINE_PROTOCOL_CONVERTERS(array, ArrayProtocol)

// ------------------------------------------------------------ slots

QRN_SEQ_LENGTH_SLOTS(wrpPye_bltp_array_, ArrayOps)
QRN_SEQ_READ_SLOTS(wrpPye_bltp_array_, ArrayOps)

// Deletion is refused before the index is looked at.
QRN_EXPORT int wrpPye_bltp_array_sq_ass_item(PyObject* self, Py_ssize_t index, PyObject* value) {
    return ArrayTables::ass_item(self, index, value);
}
QRN_EXPORT int wrpPye_bltp_array_mp_ass_subscript(PyObject* self, PyObject* key, PyObject* value) {
    return ArrayTables::ass_subscript(self, key, value);
}

// ------------------------------------------------------------ tables

namespace {

PyMethodDef methods[] = {
    QRN_SEQ_READ_METHOD_ROWS(wrpPye_bltp_array_),
    QRN_CAST_FAMILY_METHODS(array),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// No sq_inplace_concat: `a += x` rebinds to a new list.
PyTypeObject wrpPye_tyds_ArrayWrapper =
    protocol_type({"_ArrayWrapper", wrpPye_tpsb_array_tp_new, methods, ArrayTables::getset, &ArrayTables::as_sequence,
                   &ArrayTables::as_mapping, wrpPye_bltp_iterable_iter});
