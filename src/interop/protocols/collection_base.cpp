// interop/protocols/collection_base.cpp: _ColBaseWrapper and
// _RoColBaseWrapper, managed CollectionBase and ReadOnlyCollectionBase objects
// with the list and collection protocols. Their slots and methods are the
// list's and the collection's; their own are the aggregate validity state and
// the class form of the cast family.
#include "interop/protocols/host_state.h"
#include "interop/protocols/protocol_type.h"
#include "interop/protocols/protocols.h"

namespace {

struct ColBaseProtocol {
    using Proxy = PyHost_ph_ColBase;
    static constexpr ProtocolKind kKind = ProtocolKind::Class;
    static constexpr const char* kRefusal = "CollectionBase value";
    static PyTypeObject* type() { return &wrpPye_tyds_ColBaseWrapper; }
    static bool invalidate() { return wrpPye_uafn_colbase_invalidate(); }
    static int32_t python_shape(PyObject* obj) { return shape_list_or_sequence(obj); }
};

struct RoColBaseProtocol {
    using Proxy = PyHost_ph_RoColBase;
    static constexpr ProtocolKind kKind = ProtocolKind::Class;
    static constexpr const char* kRefusal = "ReadOnlyCollectionBase value";
    static PyTypeObject* type() { return &wrpPye_tyds_RoColBaseWrapper; }
    static bool invalidate() { return wrpPye_uafn_rocolbase_invalidate(); }
    static int32_t python_shape(PyObject* obj) { return shape_list_or_sequence(obj); }
};

}  // namespace

QRN_DEFINE_PROTOCOL_TYPE(colbase, ColBaseProtocol)
QRN_DEFINE_PROTOCOL_TYPE(rocolbase, RoColBaseProtocol)

QRN_DEFINE_PROTOCOL_CONVERTERS(colbase, ColBaseProtocol)
QRN_DEFINE_PROTOCOL_CONVERTERS(rocolbase, RoColBaseProtocol)

namespace {

PyMethodDef colbase_methods[] = {
    QRN_ILIST_METHOD_ROWS,
    QRN_CAST_FAMILY_METHODS(colbase),
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef rocolbase_methods[] = {
    QRN_ICOL_METHOD_ROWS,
    QRN_CAST_FAMILY_METHODS(rocolbase),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyTypeObject wrpPye_tyds_RoColBaseWrapper =
    protocol_type({"_RoColBaseWrapper", wrpPye_tpsb_rocolbase_tp_new, rocolbase_methods, wrpPye_icol_getset,
                   &wrpPye_icol_as_sequence, nullptr, wrpPye_bltp_iterable_iter});
PyTypeObject wrpPye_tyds_ColBaseWrapper =
    protocol_type({"_ColBaseWrapper", wrpPye_tpsb_colbase_tp_new, colbase_methods, wrpPye_icol_getset,
                   &wrpPye_ilist_as_sequence, &wrpPye_ilist_as_mapping, wrpPye_bltp_iterable_iter});
