// interop/protocols/array_proxies.h: the proxies of the array and array-list
// services (entry tables in bind order; the two services spell the no-check
// write "SqSetItemNoChek"), for array.cpp, array_list.cpp and the typed
// arrays built on the array wrapper.
#pragma once
#include <Python.h>

#include <cstdint>

#include "interop/protocols/protocol_proxy.h"

struct ArrayEntries {
    static constexpr const char* kService = "Quorin.Shimlab.Interop.SiApiArray";
    ManagedEntry<int32_t(void* handle)> sq_length;
    ManagedEntry<int32_t(void* handle, VariantArg* item)> sq_contains;
    ManagedEntry<int32_t(void* handle, int32_t index, PyObject** out)> sq_item;
    ManagedEntry<PyObject*(void* handle, int32_t index)> sq_item_nocheck;
    ManagedEntry<int32_t(void* handle, int32_t index, VariantArg* item)> sq_ssitem;
    ManagedEntry<int32_t(void* handle, int32_t index, VariantArg* item)> sq_ssitem_nocheck;
    ManagedEntry<int32_t(void* handle, VariantArg* source, int32_t start, int32_t count, int32_t step)> mp_subscript;
    ManagedEntry<int32_t(void* handle)> reverse;
    ManagedEntry<int32_t(void* handle, int32_t reverse)> sort;
    ManagedEntry<int32_t(void* handle, int32_t has_start, int32_t start, int32_t has_stop, int32_t stop,
                         VariantArg* item)>
        index_by;
    ManagedEntry<int32_t(void* handle, VariantArg* item)> count_of;
    ClassCastEntries cast;
    template <class Bind> bool bind_all(Bind& bind) {
        return bind(sq_length, "SqLength") && bind(sq_contains, "SqContains") && bind(sq_item, "SqGetItem") &&
               bind(sq_item_nocheck, "SqGetItemNoCheck") && bind(sq_ssitem, "SqSetItem") &&
               bind(sq_ssitem_nocheck, "SqSetItemNoChek") && bind(mp_subscript, "MpSetItems") &&
               bind(reverse, "Reverse") && bind(sort, "Sort") && bind(index_by, "IndexBy") &&
               bind(count_of, "CountOf") && cast.bind_all(bind);
    }
};

struct ArrListEntries {
    static constexpr const char* kService = "Quorin.Shimlab.Interop.SiApiArrayList";
    ManagedEntry<int32_t(void* handle)> sq_length;
    ManagedEntry<int32_t(void* handle, VariantArg* item)> add;
    ManagedEntry<int32_t(void* handle, VariantArg* item)> remove;
    ManagedEntry<int32_t(void* handle)> clear;
    ManagedEntry<int32_t(void* handle, VariantArg* item)> sq_contains;
    ManagedEntry<int32_t(void* handle, int32_t index, PyObject** out)> sq_item;
    ManagedEntry<PyObject*(void* handle, int32_t index)> sq_item_nocheck;
    ManagedEntry<int32_t(void* handle, int32_t index, VariantArg* item)> sq_ssitem;
    ManagedEntry<int32_t(void* handle, int32_t index, VariantArg* item)> sq_ssitem_nocheck;
    ManagedEntry<int32_t(void* handle, int32_t index, VariantArg* item)> insert;
    ManagedEntry<int32_t(void* handle, int32_t index)> remove_at;
    ManagedEntry<int32_t(void* handle, int32_t has_index, int32_t index, PyObject** out)> pop;
    ManagedEntry<int32_t(void* handle, VariantArg* other)> sq_inplace_concat;
    ManagedEntry<int32_t(void* handle, int32_t count)> sq_inplace_repeat;
    ManagedEntry<int32_t(void* handle, VariantArg* source, int32_t start, int32_t count, int32_t step)> mp_subscript;
    ManagedEntry<int32_t(void* handle, int32_t start, int32_t count, int32_t step)> mp_remove;
    ManagedEntry<int32_t(void* handle)> reverse;
    ManagedEntry<int32_t(void* handle, int32_t reverse)> sort;
    ManagedEntry<int32_t(void* handle, int32_t has_start, int32_t start, int32_t has_stop, int32_t stop,
                         VariantArg* item)>
        index_by;
    ManagedEntry<int32_t(void* handle, VariantArg* item)> count_of;
    ManagedEntry<int32_t(void* handle, int32_t count)> ensure_capacity;
    ClassCastEntries cast;
    template <class Bind> bool bind_all(Bind& bind) {
        return bind(sq_length, "SqLength") && bind(add, "Add") && bind(remove, "Remove") && bind(clear, "Clear") &&
               bind(sq_contains, "SqContains") && bind(sq_item, "SqGetItem") &&
               bind(sq_item_nocheck, "SqGetItemNoCheck") && bind(sq_ssitem, "SqSetItem") &&
               bind(sq_ssitem_nocheck, "SqSetItemNoChek") && bind(insert, "Insert") && bind(remove_at, "RemoveAt") &&
               bind(pop, "Pop") && bind(sq_inplace_concat, "SqInplaceConcat") &&
               bind(sq_inplace_repeat, "SqInplaceRepeat") && bind(mp_subscript, "MpSetItems") &&
               bind(mp_remove, "MpRemoveItems") && bind(reverse, "Reverse") && bind(sort, "Sort") &&
               bind(index_by, "IndexBy") && bind(count_of, "CountOf") && bind(ensure_capacity, "EnsureCapacity") &&
               cast.bind_all(bind);
    }
};

using PyHost_ph_Array = ProtocolProxy<ArrayEntries>;
using PyHost_ph_ArrList = ProtocolProxy<ArrListEntries>;

// The gates of the two class protocols (own proxy, then IEnumerable): true
// with the TypeError set when the type cannot be used.
bool wrpPye_uafn_array_invalidate();
bool wrpPye_uafn_arrlist_invalidate();
