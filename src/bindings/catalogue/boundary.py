"""src/bindings/catalogue/boundary.py: the managed boundary besides the library types.

The library types' entries follow from their rows (classes.py, enums.py,
generics.py). Everything else that crosses between the module and managed code
is listed here, in plain rows, so the build can check both sides of it:

    SERVICES   the ten protocol services of _shimlab._interop
    HOSTS      ExchangeHost and ObjectHost, bound by the Python-free host layer
    TABLES     the callback tables handed to managed code at start-up, slot by
               slot (the generic element tables and the reverse-call table
               follow from generics.ELEMENTS and the Python-implementable class
               rows: names.generic_tables, names.reverse_calls)

A signature is written in ABI words (tools/bindgen/abi.py). Entries are in
bind order: the C++ record named `native` binds them in this order, then the
service's cast family (CASTS), and stops at the first it cannot bind. Slots
are in table order: their index is the contract.

The services' own entries and the hosts are written by hand on both sides; the
cast families' managed shims and the callback tables (C++ arrays, managed
accessors) are generated from these rows. Either way the build reads what was
really compiled on each side and compares it with these rows
(tools/boundarycheck, tools/bindgen/check_boundary.py).
"""
from .rows import E, F, S, T

# The cast families, bound after a service's own entries: described once,
# their managed shims generated for every service (each forwards to the
# hand-written ProtocolCasts over the service's target type).
_IS_ASSIGNABLE = "ProtocolCasts.IsAssignable(Service, Target, obj)"
_TYPE_OF = "ProtocolCasts.TypeOf(Service, Target, result)"
_CAST_TO = 'ProtocolCasts.Cast(Service, "btp_CastTo", Target, obj, result)'
_CAST_AS = 'ProtocolCasts.Cast(Service, "btp_CastAs", Target, obj, result)'
CASTS = {
    # Interface protocols: the object travels as a VariantArg.
    "interface": (
        E("btp_IsAssignable", "i32(variant* obj)", _IS_ASSIGNABLE),
        E("btp_TypeOf", "i32(handle* result)", _TYPE_OF),
        E("btp_CastTo", "i32(variant* obj, handle* result)", _CAST_TO),
        E("btp_CastAs", "i32(variant* obj, handle* result)", _CAST_AS),
    ),
    # Class protocols: the object's reference handle.
    "class": (
        E("btp_IsAssignable", "i32(handle obj)", _IS_ASSIGNABLE),
        E("btp_TypeOf", "i32(handle* result)", _TYPE_OF),
        E("btp_CastTo", "i32(variant* obj, handle* result)", _CAST_TO),
        E("btp_ReInterpretObj", "i32(handle obj, handle* result)",
          "ProtocolCasts.Reinterpret(Service, Target, obj, result)"),
        E("btp_CastAs", "i32(handle obj, handle* result)", _CAST_AS),
    ),
}

_NS = "Quorin.Shimlab.Interop."

# The C++ headers that declare the services' entry records and the slots'
# functions.
SERVICE_HEADERS = (
    "host/services.h",
    "interop/protocols/protocols.h",
    "interop/protocols/array_proxies.h",
    "interop/protocols/stream.h",
)
CALLBACK_HEADERS = (
    "bindings/classes/generic_types.h",
    "bindings/classes/reverse_calls.h",
    "interop/callbacks.h",
    "interop/errors.h",
    "interop/managed_call.h",
    "interop/protocols/collection_callbacks.h",
    "interop/protocols/rawio_callbacks.h",
)

SERVICES = (
    S(_NS + "SiApiDisposable", "DisposableEntries", casts="interface",
      target="System.IDisposable"),
    S(_NS + "SiApiEnumerator", "IterEntries", casts="interface",
      target="System.Collections.IEnumerator", entries=[
        E("MoveNext", "i32(handle, obj*)"),
    ]),
    S(_NS + "SiApiEnumerable", "IterableEntries", casts="interface",
      target="System.Collections.IEnumerable", entries=[
        E("GetEnumerator", "i32(handle, variant*)"),
    ]),
    S(_NS + "SiApiCntCollection", "IColEntries", casts="interface",
      target="System.Collections.ICollection", entries=[
        E("SqLength", "i32(handle)"),
        E("SqContains", "i32(handle, variant*)"),
        E("CountOf", "i32(handle, variant*)"),
    ]),
    S(_NS + "SiApiCntList", "IListEntries", casts="interface",
      target="System.Collections.IList", entries=[
        E("SqGetItem", "i32(handle, i32, obj*)"),
        E("SqGetItemNoCheck", "obj(handle, i32)"),
        E("SqSetItem", "i32(handle, i32, variant*)"),
        E("SqSetItemNoCheck", "i32(handle, i32, variant*)"),
        E("Add", "i32(handle, variant*)"),
        E("Insert", "i32(handle, i32, variant*)"),
        E("Remove", "i32(handle, variant*)"),
        E("RemoveAt", "i32(handle, i32)"),
        E("Pop", "i32(handle, i32, i32, obj*)"),
        E("Clear", "i32(handle)"),
        E("SqInplaceConcat", "i32(handle, variant*)"),
        E("SqInplaceRepeat", "i32(handle, i32)"),
        E("MpSetItems", "i32(handle, variant*, i32, i32, i32)"),
        E("MpRemoveItems", "i32(handle, i32, i32, i32)"),
        E("Reverse", "i32(handle)"),
        E("Sort", "i32(handle, i32)"),
        E("IndexBy", "i32(handle, i32, i32, i32, i32, variant*)"),
        E("SqContains", "i32(handle, variant*)"),
        E("CountOf", "i32(handle, variant*)"),
    ]),
    S(_NS + "SiApiCollectionBase", "ColBaseEntries", casts="class",
      target="System.Collections.CollectionBase"),
    S(_NS + "SiApiReadOnlyCollectionBase", "RoColBaseEntries", casts="class",
      target="System.Collections.ReadOnlyCollectionBase"),
    # The array services spell the unchecked write "SqSetItemNoChek".
    S(_NS + "SiApiArray", "ArrayEntries", casts="class",
      target="System.Array", entries=[
        E("SqLength", "i32(handle)"),
        E("SqContains", "i32(handle, variant*)"),
        E("SqGetItem", "i32(handle, i32, obj*)"),
        E("SqGetItemNoCheck", "obj(handle, i32)"),
        E("SqSetItem", "i32(handle, i32, variant*)"),
        E("SqSetItemNoChek", "i32(handle, i32, variant*)"),
        E("MpSetItems", "i32(handle, variant*, i32, i32, i32)"),
        E("Reverse", "i32(handle)"),
        E("Sort", "i32(handle, i32)"),
        E("IndexBy", "i32(handle, i32, i32, i32, i32, variant*)"),
        E("CountOf", "i32(handle, variant*)"),
    ]),
    S(_NS + "SiApiArrayList", "ArrListEntries", casts="class",
      target="System.Collections.ArrayList", entries=[
        E("SqLength", "i32(handle)"),
        E("Add", "i32(handle, variant*)"),
        E("Remove", "i32(handle, variant*)"),
        E("Clear", "i32(handle)"),
        E("SqContains", "i32(handle, variant*)"),
        E("SqGetItem", "i32(handle, i32, obj*)"),
        E("SqGetItemNoCheck", "obj(handle, i32)"),
        E("SqSetItem", "i32(handle, i32, variant*)"),
        E("SqSetItemNoChek", "i32(handle, i32, variant*)"),
        E("Insert", "i32(handle, i32, variant*)"),
        E("RemoveAt", "i32(handle, i32)"),
        E("Pop", "i32(handle, i32, i32, obj*)"),
        E("SqInplaceConcat", "i32(handle, variant*)"),
        E("SqInplaceRepeat", "i32(handle, i32)"),
        E("MpSetItems", "i32(handle, variant*, i32, i32, i32)"),
        E("MpRemoveItems", "i32(handle, i32, i32, i32)"),
        E("Reverse", "i32(handle)"),
        E("Sort", "i32(handle, i32)"),
        E("IndexBy", "i32(handle, i32, i32, i32, i32, variant*)"),
        E("CountOf", "i32(handle, variant*)"),
        E("EnsureCapacity", "i32(handle, i32)"),
    ]),
    S(_NS + "SiApiStream", "StreamEntries", casts="class",
      target="System.IO.Stream", entries=[
        E("CanRead", "i32(handle)"),
        E("CanSeek", "i32(handle)"),
        E("CanWrite", "i32(handle)"),
        E("Length", "i64(handle)"),
        E("Position", "i64(handle)"),
        E("Close", "i32(handle)"),
        E("Flush", "i32(handle)"),
        E("Read", "i32(handle, data, i32)"),
        E("Seek", "i64(handle, i64, i32)"),
        E("SetLength", "i64(handle, i32, i64)"),
        E("Write", "i32(handle, data, i32)"),
    ]),
)

HOSTS = (
    # The unraisable-string builder is bound before the string builder;
    # FreeInstance fills two entries (instances and structs).
    S(_NS + "ExchangeHost", "ExchangeHostEntries", entries=[
        E("GetTypeName", "handle(handle)"),
        E("SetExceptionCallback", "void(fn)"),
        E("SetCatchAndClearErrorCallback", "void(fn)"),
        E("SetU16StrBuilderCallback", "void(fn)"),
        E("SetPyUnraisableStrBuilderCallback", "void(fn)"),
        E("SetPyStrBuilderCallback", "void(fn)"),
        E("SetPyBytesBuilderCallback", "void(fn)"),
        E("SetPyObjApiCallbacks", "void(table)"),
        E("SetPyStaticCallbacks", "void(tables)"),
        E("SetPyGenericCallbacks", "void(tables)"),
        E("SetPyToCsReglTpFx", "void(table)"),
        E("FreeInstance", "void(handle)"),
        E("FreeInstance", "void(handle)"),
        E("InitServices", "void()"),
        E("BoxStcTarget", "handle(handle)"),
    ]),
    S(_NS + "ObjectHost", "ObjectHostEntries", entries=[
        E("ToStringOfObj", "i32(handle, handle*)"),
        E("ToStringOfStc", "i32(handle, handle*)"),
        E("GetHashOfObj", "i32(handle)"),
        E("GetHashOfStc", "i32(handle)"),
        E("IsEqualsOfObj", "i32(handle, variant*)"),
        E("IsEqualsOfStc", "i32(handle, variant*)"),
        E("IsTypeOf", "i32(handle, variant*)"),
        E("GetTypeName", "i32(variant*, handle*)"),
        E("GetObjType", "i32(handle, handle*)"),
        E("GetStcType", "i32(handle, handle*)"),
        E("Dispose", "void(handle)"),
    ]),
)

# The Python object API and the nine static tables, in the order the static
# tables travel (m_all_statconceptp_pytocsfx). Slot 4 of the object API is the
# one callback managed code may call from any thread (a finalizer giving a
# reference back).
TABLES = (
    T("ObjApi", "obj_api", "m_py_obj_api_callbacks", [
        F("fn_get_py_none", "obj()"),
        F("fn_xinc_ref", "void(obj)"),
        F("fn_xdec_ref", "void(obj)"),
        F("fn_intern_from_string", "obj(data)"),
        F("fn_xdec_ref_later", "void(obj)"),
    ]),
    T("Read", "static", "m_py_read_callbacks", [
        F("fn_read_py_string", "i32(obj, string*)"),
        F("fn_read_py_bool", "i32(obj)"),
        F("fn_read_py_vers_long", "i32(obj, i64*)"),
        F("fn_read_py_double", "i32(obj, f64*)"),
        F("fn_read_py_decimal", "i32(obj, u32*)"),
        F("fn_read_py_decimal_tuple", "i32(obj, u32*)"),
        F("fn_read_py_vers_datetime", "i32(obj, i64*)"),
        F("fn_read_py_vers_date", "i32(obj, i64*)"),
        F("fn_read_py_vers_time", "i32(obj, i64*)"),
        F("fn_read_py_datetimedelta", "i32(obj, i64*)"),
        F("fn_read_py_guid", "i32(obj, data)"),
    ]),
    T("Write", "static", "m_py_write_callbacks", [
        F("fn_write_py_sysobj", "obj(handle)"),
        F("fn_write_py_bool", "obj(i32)"),
        F("fn_write_py_long", "obj(i32)"),
        F("fn_write_py_ulong", "obj(u32)"),
        F("fn_write_py_longlong", "obj(i64)"),
        F("fn_write_py_ulonglong", "obj(u64)"),
        F("fn_write_py_double", "obj(f64)"),
        F("fn_write_py_decimal", "obj(u32*)"),
        F("fn_write_py_date_time", "obj(i64, i64)"),
        F("fn_write_py_date_time_offset", "obj(i64, i64)"),
        F("fn_write_py_datetimedelta", "obj(i64)"),
        F("fn_write_py_timezone", "obj(char16*, i32, i64)"),
        F("fn_write_py_guid", "obj(data)"),
        F("fn_write_py_char", "obj(u16)"),
        F("fn_write_py_sysversion", "obj(sysversion*)"),
    ]),
    T("Buffer", "static", "m_py_buffer_callbacks", [
        F("fn_get_sizeof_py_byffer", "usize()"),
        F("fn_create_py_byffer", "buffer(buffer)"),
        F("fn_read_py_buffer", "i32(obj, pybytes*)"),
        F("fn_release_py_buffer", "void(buffer)"),
    ]),
    T("Iter", "static", "m_py_iter_callbacks", [
        F("fn_clbk_iter_next", "i32(obj, obj*, variant*)"),
    ]),
    T("UCol", "static", "m_py_ucol_callbacks", [
        F("fn_clbk_ucol_list_length", "i32(obj)"),
        F("fn_clbk_ucol_remove_at", "i32(obj, i32)"),
        F("fn_clbk_ucol_clear", "i32(obj)"),
        F("fn_clbk_ucol_sequence_length", "i32(obj)"),
        F("fn_clbk_ucol_get_enumerator", "obj(obj)"),
        F("fn_clbk_ucol_object_length", "i32(obj)"),
        F("fn_clbk_ucol_get_unicode_bytes", "i32(obj, obj*, i32*, char16**)"),
    ]),
    T("OList", "static", "m_py_olist_callbacks", [
        F("fn_clbk_olist_get_item", "i32(obj, i32, variant*)"),
        F("fn_clbk_olist_set_item", "i32(obj, i32, obj)"),
        F("fn_clbk_olist_add", "i32(obj, obj)"),
        F("fn_clbk_olist_insert", "i32(obj, i32, obj)"),
        F("fn_clbk_olist_remove", "i32(obj, obj)"),
        F("fn_clbk_olist_contains", "i32(obj, obj)"),
        F("fn_clbk_olist_index_of", "i32(obj, obj)"),
    ]),
    T("OSeq", "static", "m_py_oseq_callbacks", [
        F("fn_clbk_oseq_get_item", "i32(obj, i32, variant*)"),
        F("fn_clbk_oseq_contains", "i32(obj, obj)"),
        F("fn_clbk_oseq_index_of", "i32(obj, obj)"),
    ]),
    T("RawIO", "static", "m_py_rawio_callbacks", [
        F("fn_clbk_rawio_write", "i32(obj, data, i32)"),
        F("fn_clbk_rawio_write_byte", "i32(obj, i32)"),
        F("fn_clbk_rawio_read", "i32(obj, data, i32)"),
        F("fn_clbk_rawio_readbyte", "i32(obj)"),
        F("fn_clbk_rawio_seek", "i64(obj, i64, i32)"),
        F("fn_clbk_rawio_truncate", "i32(obj, i64)"),
        F("fn_clbk_rawio_flush", "i32(obj)"),
        F("fn_clbk_rawio_close", "void(obj)"),
        F("fn_clbk_rawio_readable", "i32(obj)"),
        F("fn_clbk_rawio_writable", "i32(obj)"),
        F("fn_clbk_rawio_seekable", "i32(obj)"),
        F("fn_clbk_rawio_tell", "i64(obj)"),
        F("fn_clbk_rawio_length", "i64(obj)"),
    ]),
    T("TpFuncs", "static", "m_py_tpfuncs_callbacks", [
        F("fn_gettpextrabind_of", "handle(i32, i32, obj*)"),
        F("fn_gettpextratie", "handle(obj*, i32, obj*)"),
        F("fn_from_obj_and_pytype", "obj(obj*, variant*)"),
        F("fn_from_enum_and_pytype", "obj(obj*, obj)"),
    ]),
)
