// interop/protocols/list.cpp: _IListWrapper, a managed IList as a mutable
// Python list whose elements stay in managed code. Its slots and methods are
// also _ColBaseWrapper's (called with a CollectionBase handle). The length
// comes from the collection service; every other operation from the list
// service, through the sequence layer (seq_ops.h).
#include "interop/protocols/protocol_type.h"
#include "interop/protocols/protocols.h"
#include "interop/protocols/seq_ops.h"

namespace {

// Traits read by the shared protocol templates; as an interface kind, the argument converter takes
// its own type only by exact match, so a subclass instance must instead carry a managed handle
// that passes btp_IsAssignable.
struct IListProtocol {
    using Proxy = PyHost_ph_IList;
    static constexpr ProtocolKind kKind = ProtocolKind::Interface;
    static constexpr const char* kRefusal = "List value";
    static PyTypeObject* type() { return &wrpPye_tyds_IListWrapper; }
    static bool invalidate() { return wrpPye_uafn_ilist_invalidate(); }
    // A list or list subclass gives tag 2, another sequence with a length slot gives tag 3, and
    // anything else gets "can't build List value from ...".
    static int32_t python_shape(PyObject* obj) { return shape_list_or_sequence(obj); }
};

const PyHost_ph_IList* ph() { return PyHost_ph_IList::get_instance(); }

// The list service's entries for the sequence layer.
struct IListOps : SeqGrowableServiceOps<PyHost_ph_IList> {
    using Element = VariantElement;
    static constexpr SeqRemoval kRemoval = SeqRemoval::kWalk;
    static constexpr bool kReserves = false;

    // Length is the one operation taken from the collection slot with the Python object; every
    // other entry hands the raw handle to the list service.
    static Py_ssize_t length(PyObject* self) { return wrpPye_bltp_icol_sq_length(self); }
    static int32_t get_item(void* h, int32_t i, PyObject** out) { return ph()->sq_getitem(h, i, out); }
    static PyObject* get_item_nocheck(void* h, int32_t i) { return ph()->sq_getitem_nocheck(h, i); }
    static int32_t set_item(void* h, int32_t i, VariantArg* v) { return ph()->sq_setitem(h, i, v); }
    static void set_item_nocheck(void* h, int32_t i, VariantArg* v) { ph()->sq_setitem_nocheck(h, i, v); }
    static int32_t set_items(void* h, VariantArg* src, int32_t start, int32_t n, int32_t step) {
        return ph()->mp_set_items(h, src, start, n, step);
    }
    static int32_t contains(void* h, VariantArg* v) { return ph()->sq_contains(h, v); }
    static int32_t count_of(void* h, VariantArg* v) { return ph()->count_of(h, v); }
    static int32_t index_by(void* h, int32_t hs, int32_t s, int32_t ht, int32_t t, VariantArg* v) {
        return ph()->index_by(h, hs, s, ht, t, v);
    }
    static void sort(void* h, int32_t reverse) { ph()->sort(h, reverse); }
    static void reverse(void* h) { ph()->reverse(h); }
    static int32_t inplace_concat(void* h, VariantArg* src) { return ph()->sq_inplaceconcat(h, src); }
    static void inplace_repeat(void* h, int32_t n) { ph()->sq_inplacerepeat(h, n); }
    static void remove_items(void* h, int32_t start, int32_t n, int32_t step) {
        ph()->mp_remove_items(h, start, n, step);
    }
    // An empty body, matching kReserves being false.
    static void reserve(void*, int32_t) {}
};

using IListTables = SeqSlotTables<IListOps, SeqGrowth::kGrowable>;

}  // namespace

// tp_new runs the ilist gate before allocating, and leaves the new instance's handle NULL.
QRN_DEFINE_PROTOCOL_TYPE(ilist, IListProtocol)

QRN_DEFINE_PROTOCOL_CONVERTERS(ilist, IListProtocol)

// ------------------------------------------------------------ slots

QRN_SEQ_READ_SLOTS(wrpPye_bltp_ilist_, IListOps)
QRN_SEQ_GROWABLE_SLOTS(wrpPye_bltp_ilist_, IListOps)

QRN_EXPORT int wrpPye_bltp_ilist_sq_ssitem(PyObject* self, Py_ssize_t index, PyObject* value) {
    // Item and slice assignment go through the growable tables; by CPython's slot convention a
    // NULL value means deletion.
    return IListTables::ass_item(self, index, value);
}
QRN_EXPORT int wrpPye_bltp_ilist_mp_ssubscript(PyObject* self, PyObject* key, PyObject* value) {
    return IListTables::ass_subscript(self, key, value);
}

// ------------------------------------------------------------ tables

// Also _ColBaseWrapper's.
PySequenceMethods wrpPye_ilist_as_sequence = IListTables::kSequence;
// Both tables are copied from IListTables' constants into non-const globals whose addresses the
// type object stores.
PyMappingMethods wrpPye_ilist_as_mapping = IListTables::kMapping;

namespace {

// QRN_ILIST_METHOD_ROWS come first, then get_type and the cast family, closed by the null row
// CPython requires.
PyMethodDef methods[] = {
    QRN_ILIST_METHOD_ROWS,
    QRN_CAST_FAMILY_METHODS(ilist),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// protocol_type gives the full name quorin.ormelplexo._shimlab._interop._IListWrapper,
// PySealTpObject's size and flags without subclassing or GC; the getset rows are the collection's.
PyTypeObject wrpPye_tyds_IListWrapper =
    protocol_type({"_IListWrapper", wrpPye_tpsb_ilist_tp_new, methods, wrpPye_icol_getset, &wrpPye_ilist_as_sequence,
                   &wrpPye_ilist_as_mapping, wrpPye_bltp_iterable_iter});
