// interop/protocols/array_proxies.h: the proxies of the array and array-list
// services (PyHost_ph_Array, PyHost_ph_ArrList: protocol_entries.gen.h; the
// two services spell the no-check write "SqSetItemNoChek") and their gates,
// for array.cpp, array_list.cpp and the typed arrays built on the array
// wrapper.
#pragma once
#include <Python.h>

#include "interop/protocols/protocol_proxy.h"
#include "protocol_entries.gen.h"

// The gates of the two class protocols (own proxy, then IEnumerable): true
// with the TypeError set when the type cannot be used.
bool wrpPye_uafn_array_invalidate();
bool wrpPye_uafn_arrlist_invalidate();
