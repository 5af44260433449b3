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
    ManagedEntry<VariantSeqEntry::OfHandle> sq_length;
    ManagedEntry<VariantSeqEntry::WithItem> sq_contains;
    ManagedEntry<VariantSeqEntry::GetItem> sq_item;
    ManagedEntry<VariantSeqEntry::GetItemNoCheck> sq_item_nocheck;
    ManagedEntry<VariantSeqEntry::AtIndex> sq_ssitem;
    ManagedEntry<VariantSeqEntry::AtIndex> sq_ssitem_nocheck;
    ManagedEntry<VariantSeqEntry::SetItems> mp_subscript;
    ManagedEntry<VariantSeqEntry::OfHandle> reverse;
    ManagedEntry<VariantSeqEntry::WithInt> sort;
    ManagedEntry<VariantSeqEntry::IndexBy> index_by;
    ManagedEntry<VariantSeqEntry::WithItem> count_of;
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
    ManagedEntry<VariantSeqEntry::OfHandle> sq_length;
    ManagedEntry<VariantSeqEntry::WithItem> add;
    ManagedEntry<VariantSeqEntry::WithItem> remove;
    ManagedEntry<VariantSeqEntry::OfHandle> clear;
    ManagedEntry<VariantSeqEntry::WithItem> sq_contains;
    ManagedEntry<VariantSeqEntry::GetItem> sq_item;
    ManagedEntry<VariantSeqEntry::GetItemNoCheck> sq_item_nocheck;
    ManagedEntry<VariantSeqEntry::AtIndex> sq_ssitem;
    ManagedEntry<VariantSeqEntry::AtIndex> sq_ssitem_nocheck;
    ManagedEntry<VariantSeqEntry::AtIndex> insert;
    ManagedEntry<VariantSeqEntry::WithInt> remove_at;
    ManagedEntry<VariantSeqEntry::Pop> pop;
    ManagedEntry<VariantSeqEntry::InplaceConcat> sq_inplace_concat;
    ManagedEntry<VariantSeqEntry::WithInt> sq_inplace_repeat;
    ManagedEntry<VariantSeqEntry::SetItems> mp_subscript;
    ManagedEntry<VariantSeqEntry::RemoveItems> mp_remove;
    ManagedEntry<VariantSeqEntry::OfHandle> reverse;
    ManagedEntry<VariantSeqEntry::WithInt> sort;
    ManagedEntry<VariantSeqEntry::IndexBy> index_by;
    ManagedEntry<VariantSeqEntry::WithItem> count_of;
    ManagedEntry<VariantSeqEntry::WithInt> ensure_capacity;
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
