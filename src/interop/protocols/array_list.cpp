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
struct ArrListOps : SeqArrayServiceOps<PyHost_ph_ArrList>, SeqGrowableServiceOps<PyHost_ph_ArrList> {
    static constexpr SeqRemoval kRemoval = SeqRemoval::kBlock;
    static constexpr bool kReserves = true;

    static const PyHost_ph_ArrList* ph() { return PyHost_ph_ArrList::get_instance(); }
    static int32_t inplace_concat(void* h, VariantArg* src) { return ph()->sq_inplace_concat(h, src); }
    static void inplace_repeat(void* h, int32_t n) { ph()->sq_inplace_repeat(h, n); }
    static void remove_items(void* h, int32_t start, int32_t n, int32_t step) { ph()->mp_remove(h, start, n, step); }
    static void reserve(void* h, int32_t n) { ph()->ensure_capacity(h, n); }
};

using ArrListTables = SeqSlotTables<ArrListOps, SeqGrowth::kGrowable>;

}  // namespace

QRN_EXPORT bool wrpPye_bltp_arrlist_is_not_valid(std::string& message) { return ArrListGate::is_not_valid(message); }
bool wrpPye_uafn_arrlist_invalidate() { return ArrListGate::invalidate(); }

QRN_DEFINE_PROTOCOL_TYPE(arrlist, ArrListProtocol)

QRN_DEFINE_PROTOCOL_CONVERTERS(arrlist, ArrListProtocol)

// ------------------------------------------------------------ slots

QRN_SEQ_LENGTH_SLOTS(wrpPye_bltp_arrlist_, ArrListOps)
QRN_SEQ_READ_SLOTS(wrpPye_bltp_arrlist_, ArrListOps)
QRN_SEQ_GROWABLE_SLOTS(wrpPye_bltp_arrlist_, ArrListOps)

// The index is checked before the deletion is told apart from the write.
QRN_EXPORT int wrpPye_bltp_arrlist_sq_ass_item(PyObject* self, Py_ssize_t index, PyObject* value) {
    return ArrListTables::ass_item(self, index, value);
}
QRN_EXPORT int wrpPye_bltp_arrlist_mp_ass_subscript(PyObject* self, PyObject* key, PyObject* value) {
    return ArrListTables::ass_subscript(self, key, value);
}

// ------------------------------------------------------------ tables

namespace {

PyMethodDef methods[] = {
    {"extend", wrpPye_bltp_arrlist_extend, METH_O, nullptr},
    {"append", wrpPye_bltp_arrlist_append, METH_O, nullptr},
    {"insert", wrpPye_bltp_arrlist_insert, METH_VARARGS, nullptr},
    {"remove", wrpPye_bltp_arrlist_remove, METH_O, nullptr},
    {"pop", wrpPye_bltp_arrlist_pop, METH_VARARGS, nullptr},
    {"clear", wrpPye_bltp_arrlist_clear, METH_NOARGS, nullptr},
    QRN_SEQ_READ_METHOD_ROWS(wrpPye_bltp_arrlist_),
    QRN_CAST_FAMILY_METHODS(arrlist),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyTypeObject wrpPye_tyds_ArrListWrapper =
    protocol_type({"_ArrListWrapper", wrpPye_tpsb_arrlist_tp_new, methods, ArrListTables::getset,
                   &ArrListTables::as_sequence, &ArrListTables::as_mapping, wrpPye_bltp_iterable_iter});
