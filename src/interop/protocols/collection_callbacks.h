// interop/protocols/collection_callbacks.h: the callbacks through which
// managed code uses Python iterators, lists and sequences as .NET collections
// (the iter, ucol, olist and oseq callback tables).
//
// The collection argument is borrowed for the call. An `item` handed in by
// managed code is a new reference that the callback takes over and releases
// exactly once, whatever the outcome. Status answers: 0 success, -1 with a
// Python exception pending, -2 when that exception is an IndexError, except
// where a line below says otherwise. Lengths and indices are int32.
#pragma once
#include "interop/interop.h"

// iter table
// 0: the next element converted into `out` (System.Object variant) with its new
// reference in `keep`, for managed code to release once done with `out`;
// 1: exhausted (`keep` untouched); 2: an exception is pending.
QRN_EXPORT int fn_clbk_iter_next(PyObject* iterator, PyObject** keep, VariantArg* out);

// ucol table
QRN_EXPORT int32_t fn_clbk_ucol_list_length(PyObject* list);                  // 0: len, -1
QRN_EXPORT int fn_clbk_ucol_remove_at(PyObject* list, int32_t index);         // 1: list.pop(index)
QRN_EXPORT int fn_clbk_ucol_clear(PyObject* list);                            // 2: list.clear()
QRN_EXPORT int32_t fn_clbk_ucol_sequence_length(PyObject* sequence);          // 3: len, -1
QRN_EXPORT PyObject* fn_clbk_ucol_get_enumerator(PyObject* obj);              // 4: iter(obj), new ref
QRN_EXPORT int32_t fn_clbk_ucol_object_length(PyObject* obj);                 // 5: len, -1
// 6: 1 with the UTF-16 code units of a str (`keep` holds them; managed code
// releases it after copying); 0 with an exception.
QRN_EXPORT int fn_clbk_ucol_get_unicode_bytes(PyObject* text, PyObject** keep, int32_t* units,
                                              const char16_t** data);

// olist table (the first argument is a list or a list subclass; indices as the
// list's own item access takes them: 0 <= index < len)
QRN_EXPORT int fn_clbk_olist_get_item(PyObject* list, int32_t index, VariantArg* out);  // 0
QRN_EXPORT int fn_clbk_olist_set_item(PyObject* list, int32_t index, PyObject* item);   // 1
QRN_EXPORT int32_t fn_clbk_olist_add(PyObject* list, PyObject* item);                   // 2: new length, -1
QRN_EXPORT int fn_clbk_olist_insert(PyObject* list, int32_t index, PyObject* item);     // 3: index clamped
QRN_EXPORT int fn_clbk_olist_remove(PyObject* list, PyObject* item);                    // 4
QRN_EXPORT int fn_clbk_olist_contains(PyObject* list, PyObject* item);                  // 5: 1, 0, -1
QRN_EXPORT int32_t fn_clbk_olist_index_of(PyObject* list, PyObject* item);              // 6: index, -1 absent, -2

// oseq table (any sequence; a negative index counts from the end)
QRN_EXPORT int fn_clbk_oseq_get_item(PyObject* sequence, int32_t index, VariantArg* out);  // 0
QRN_EXPORT int fn_clbk_oseq_contains(PyObject* sequence, PyObject* item);                  // 1: 1, 0, -1
QRN_EXPORT int32_t fn_clbk_oseq_index_of(PyObject* sequence, PyObject* item);              // 2: index, -1, -2
