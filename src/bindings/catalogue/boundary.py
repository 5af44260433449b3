"""src/bindings/catalogue/boundary.py: the managed boundary besides the library types.

The library types' entries follow from their rows (classes.py, enums.py,
generics.py). Everything else that crosses between the module and managed code
is listed here, in plain rows, so the build can generate and check both sides
of it:

    SERVICES   the ten protocol services of _shimlab._interop
    HOSTS      ExchangeHost and ObjectHost, bound by the Python-free host layer
    TABLES     the callback tables handed to managed code at start-up, slot by
               slot, and the single callbacks handed over on their own (the
               generic element tables and the reverse-call table follow from
               generics.ELEMENTS and the Python-implementable class rows:
               names.generic_tables, names.reverse_calls)

A signature is written in ABI words (tools/bindgen/abi.py), each parameter
with its name. Entries are in bind order: the C++ entry table named `native`
binds them in this order, then the service's cast family (CASTS), and stops at
the first it cannot bind. Slots are in table order: their index is the
contract.

Generated from these rows: the services' C++ entry tables and proxies
(protocol_entries.gen.h) and their managed shims (Services.gen.cs: each
catches everything, reports it and answers the entry's failure value,
forwarding to the hand-written body of its name in the service's `forward`
class, or to the entry's own `body`); the callback tables (C++ arrays and
managed accessors) and the single callbacks' managed accessors. Written by
hand and checked: the hosts on both sides, the bodies, and the module
functions in the slots. Either way the build reads what was really compiled
on each side and compares it with these rows (tools/boundarycheck,
tools/bindgen/check_boundary.py).

An entry answers after a report what its result word's rule says (abi.FAILURES:
-1 for a number, null for a pointer), or its `fails`.
"""
from .rows import E, F, S, T

# The cast families, bound after a service's own entries: described once,
# generated for every service (each forwards to the hand-written ProtocolCasts
# over the service's target type).
_IS_ASSIGNABLE = "ProtocolCasts.IsAssignable(Service, Target, obj)"
_TYPE_OF = "ProtocolCasts.TypeOf(Service, Target, result)"
_CAST_TO = 'ProtocolCasts.Cast(Service, "btp_CastTo", Target, obj, result)'
_CAST_AS = 'ProtocolCasts.Cast(Service, "btp_CastAs", Target, obj, result)'
CASTS = {
    # Interface protocols: the object travels as a VariantArg.
    "interface": (
        E("btp_IsAssignable", "i32(variant* obj)", _IS_ASSIGNABLE, fails="0"),
        E("btp_TypeOf", "i32(handle* result)", _TYPE_OF, fails="0"),
        E("btp_CastTo", "i32(variant* obj, handle* result)", _CAST_TO),
        E("btp_CastAs", "i32(variant* obj, handle* result)", _CAST_AS),
    ),
    # Class protocols: the object's reference handle.
    "class": (
        E("btp_IsAssignable", "i32(handle obj)", _IS_ASSIGNABLE, fails="0"),
        E("btp_TypeOf", "i32(handle* result)", _TYPE_OF, fails="0"),
        E("btp_CastTo", "i32(variant* obj, handle* result)", _CAST_TO),
        E("btp_ReInterpretObj", "i32(handle obj, handle* result)",
          "ProtocolCasts.Reinterpret(Service, Target, obj, result)", fails="0"),
        E("btp_CastAs", "i32(handle obj, handle* result)", _CAST_AS),
    ),
}

_NS = "Quorin.Shimlab.Interop."

# The C++ headers that declare the services' entry tables and the slots'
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
    "interop/parked.h",
    "interop/convert/text.h",
    "interop/protocols/collection_callbacks.h",
    "interop/protocols/rawio_callbacks.h",
)

# The list-like services (list, array, array list) share their bodies
# (ListEntries<T>, over the service's .NET type). Statuses: 0 done, 1 empty
# (Pop), 2 index out of range, -1 reported; the membership and counting
# entries and Remove answer 0 after a report. The array services spell the
# unchecked write "SqSetItemNoChek"; the body logs the bound name.
_LENGTH = E("SqLength", "i32(handle self)")
_CONTAINS = E("SqContains", "i32(handle self, variant* value)", fails="0")
_COUNT_OF = E("CountOf", "i32(handle self, variant* value)", fails="0")
_GET_ITEM = E("SqGetItem", "i32(handle self, i32 index, obj* result)")
_GET_ITEM_NO_CHECK = E("SqGetItemNoCheck", "obj(handle self, i32 index)")
_SET_ITEM = E("SqSetItem", "i32(handle self, i32 index, variant* value)")
_SET_ITEM_NO_CHEK = E("SqSetItemNoChek", "i32(handle self, i32 index, variant* value)",
                      "{forward}.SqSetItemNoCheck(Service, nameof(SqSetItemNoChek), self, index, value)")
_ADD = E("Add", "i32(handle self, variant* value)")
_INSERT = E("Insert", "i32(handle self, i32 index, variant* value)")
_REMOVE = E("Remove", "i32(handle self, variant* value)", fails="0")
_REMOVE_AT = E("RemoveAt", "i32(handle self, i32 index)")
_POP = E("Pop", "i32(handle self, i32 has_index, i32 index, obj* result)")
_CLEAR = E("Clear", "i32(handle self)")
_INPLACE_CONCAT = E("SqInplaceConcat", "i32(handle self, variant* source)")
_INPLACE_REPEAT = E("SqInplaceRepeat", "i32(handle self, i32 count)")
_SET_ITEMS = E("MpSetItems", "i32(handle self, variant* source, i32 start, i32 count, i32 step)")
_REVERSE = E("Reverse", "i32(handle self)")
_SORT = E("Sort", "i32(handle self, i32 reverse)")
_INDEX_BY = E("IndexBy", "i32(handle self, i32 has_start, i32 start, i32 has_stop, i32 stop, variant* value)")


def _remove_items(lowest_first_block):
    """MpRemoveItems: a step of -1 is a contiguous block named by its lowest
    index for the array list, a walk from the start index for the list."""
    return E("MpRemoveItems", "i32(handle self, i32 start, i32 count, i32 step)",
             "{forward}.MpRemoveItems(Service, self, start, count, step, lowestFirstBlock: %s)"
             % ("true" if lowest_first_block else "false"))


SERVICES = (
    S(_NS + "SiApiDisposable", "DisposableEntries", casts="interface",
      target="System.IDisposable"),
    # MoveNext: 0 with a new reference in *item, 1 at the end (and after it).
    S(_NS + "SiApiEnumerator", "IterEntries", casts="interface",
      target="System.Collections.IEnumerator", forward="EnumeratorEntries", entries=[
        E("MoveNext", "i32(handle self, obj* item)"),
    ]),
    # GetEnumerator: 0 with *result tag 2 (a Python iterator, borrowed) or a
    # managed enumerator handle the caller owns.
    S(_NS + "SiApiEnumerable", "IterableEntries", casts="interface",
      target="System.Collections.IEnumerable", forward="EnumerableEntries", entries=[
        E("GetEnumerator", "i32(handle self, variant* result)"),
    ]),
    S(_NS + "SiApiCntCollection", "IColEntries", casts="interface",
      target="System.Collections.ICollection", forward="CollectionEntries", entries=[
        _LENGTH, _CONTAINS, _COUNT_OF,
    ]),
    S(_NS + "SiApiCntList", "IListEntries", casts="interface",
      target="System.Collections.IList", forward="ListEntries<System.Collections.IList>", entries=[
        _GET_ITEM,
        _GET_ITEM_NO_CHECK,
        _SET_ITEM,
        E("SqSetItemNoCheck", "i32(handle self, i32 index, variant* value)",
          "{forward}.SqSetItemNoCheck(Service, nameof(SqSetItemNoCheck), self, index, value)"),
        _ADD,
        _INSERT,
        _REMOVE,
        _REMOVE_AT,
        _POP,
        _CLEAR,
        _INPLACE_CONCAT,
        _INPLACE_REPEAT,
        _SET_ITEMS,
        _remove_items(lowest_first_block=False),
        _REVERSE,
        _SORT,
        _INDEX_BY,
        _CONTAINS,
        _COUNT_OF,
    ]),
    S(_NS + "SiApiCollectionBase", "ColBaseEntries", casts="class",
      target="System.Collections.CollectionBase"),
    S(_NS + "SiApiReadOnlyCollectionBase", "RoColBaseEntries", casts="class",
      target="System.Collections.ReadOnlyCollectionBase"),
    S(_NS + "SiApiArray", "ArrayEntries", casts="class",
      target="System.Array", forward="ListEntries<System.Array>", entries=[
        _LENGTH,
        _CONTAINS,
        _GET_ITEM,
        _GET_ITEM_NO_CHECK,
        _SET_ITEM,
        _SET_ITEM_NO_CHEK,
        _SET_ITEMS,
        _REVERSE,
        _SORT,
        _INDEX_BY,
        _COUNT_OF,
    ]),
    S(_NS + "SiApiArrayList", "ArrListEntries", casts="class",
      target="System.Collections.ArrayList", forward="ListEntries<System.Collections.ArrayList>", entries=[
        _LENGTH,
        _ADD,
        _REMOVE,
        _CLEAR,
        _CONTAINS,
        _GET_ITEM,
        _GET_ITEM_NO_CHECK,
        _SET_ITEM,
        _SET_ITEM_NO_CHEK,
        _INSERT,
        _REMOVE_AT,
        _POP,
        _INPLACE_CONCAT,
        _INPLACE_REPEAT,
        _SET_ITEMS,
        _remove_items(lowest_first_block=True),
        _REVERSE,
        _SORT,
        _INDEX_BY,
        _COUNT_OF,
        E("EnsureCapacity", "i32(handle self, i32 count)"),
    ]),
    # The flags and Close, Flush and Write answer 0 after a report; a count or
    # a position -1. Read: the count read, 0 at the end. Seek: origin 0 begin,
    # 1 current, 2 end; the new position. SetLength: use_position 1 cuts at the
    # current position; the new length.
    S(_NS + "SiApiStream", "StreamEntries", casts="class",
      target="System.IO.Stream", forward="StreamEntries", entries=[
        E("CanRead", "i32(handle self)", fails="0"),
        E("CanSeek", "i32(handle self)", fails="0"),
        E("CanWrite", "i32(handle self)", fails="0"),
        E("Length", "i64(handle self)"),
        E("Position", "i64(handle self)"),
        E("Close", "i32(handle self)", fails="0"),
        E("Flush", "i32(handle self)", fails="0"),
        E("Read", "i32(handle self, data data, i32 count)"),
        E("Seek", "i64(handle self, i64 offset, i32 origin)"),
        E("SetLength", "i64(handle self, i32 use_position, i64 length)"),
        E("Write", "i32(handle self, cdata data, i32 count)", fails="0"),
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

# The single callbacks, the Python object API and the nine static tables, in
# the order the static tables travel (m_all_statconceptp_pytocsfx). Slot 4 of the object API is the
# one callback managed code may call from any thread (a finalizer giving a
# reference back).
TABLES = (
    # The single callbacks, in the order they are handed over: each through
    # its own ExchangeHost entry (`via`), none in an array.
    T("Single", "single", None, [
        F("on_clr_exception", "void(obj first, obj second)", via="SetExceptionCallback"),
        F("fn_catch_and_clear_py_error", "i32(obj* keep, string* out)", via="SetCatchAndClearErrorCallback"),
        F("fn_create_u16_buffer", "handle(char16* data, i32 count)", via="SetU16StrBuilderCallback"),
        F("fn_conv_clr_string_to_py_string", "obj(char16* data, i32 count)", via="SetPyStrBuilderCallback"),
        F("fn_conv_clr_string_to_py_unraisable", "obj(char16* data, i32 count)",
          via="SetPyUnraisableStrBuilderCallback"),
        F("fn_conv_clr_bytes_to_py_bytes", "obj(data data, i32 count)", via="SetPyBytesBuilderCallback"),
    ]),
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
