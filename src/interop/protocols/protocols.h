// interop/protocols/protocols.h: the protocol wrappers of _shimlab._interop,
// seen from outside their own files: type objects, proxies (entry tables in
// bind order), validity queries and gates, converters, and the slots and
// method rows that several types share.
//
// Adding a protocol: its service row in the catalogue (src/bindings/catalogue/
// boundary.py: the entry table and proxy alias are generated into
// protocol_entries.gen.h), its query and gate (host_state.h), its traits and
// type (protocol_type.h), its row in the registration table
// (interop_registration.cpp).
#pragma once
#include <Python.h>

#include <cstdint>
#include <string>

#include "interop/interop.h"
#include "interop/protocols/protocol_proxy.h"
#include "protocol_entries.gen.h"

// ------------------------------------------------------------ type objects
// In registration order.

extern "C" QRN_VISIBLE PyTypeObject wrpPye_tyds_IDisposableWrapper;  // 1 disposable.cpp
extern "C" QRN_VISIBLE PyTypeObject wrpPye_tyds_IterWrapper;         // 2 enumerator.cpp
extern "C" QRN_VISIBLE PyTypeObject wrpPye_tyds_IterableWrapper;     // 3 enumerator.cpp
extern "C" QRN_VISIBLE PyTypeObject wrpPye_tyds_IColWrapper;         // 4 collection.cpp
extern "C" QRN_VISIBLE PyTypeObject wrpPye_tyds_IListWrapper;        // 5 list.cpp
extern "C" QRN_VISIBLE PyTypeObject wrpPye_tyds_RoColBaseWrapper;    // 6 collection_base.cpp
extern "C" QRN_VISIBLE PyTypeObject wrpPye_tyds_ColBaseWrapper;      // 7 collection_base.cpp
extern "C" QRN_VISIBLE PyTypeObject wrpPye_tyds_ArrayWrapper;        // 8 array.cpp
extern "C" QRN_VISIBLE PyTypeObject wrpPye_tyds_ArrListWrapper;      // 9 array_list.cpp
extern "C" QRN_VISIBLE PyTypeObject wrpPye_tyds_ShlBufferView;       // 10 buffer_view.cpp
extern "C" QRN_VISIBLE PyTypeObject wrpPye_tyds_StreamWrapper;       // 11 stream.cpp

// Readies the eleven types and adds them to the _interop submodule; 0, or -1
// with an ImportError.
QRN_EXPORT int wrpPyj_mlof_FFFFFFFF_interop_wrappers(PyObject* interop_module);

// ------------------------------------------------------------ proxies
// PyHost_ph_Disposable, _Iter, _Iterable, _ICol, _IList, _ColBase, _RoColBase,
// _Array, _ArrList and _Stream: protocol_entries.gen.h.

// ------------------------------------------------------------ validity
// Exported queries: true with the binding text in `message` when not valid.
// The interface protocols report their own proxy, the class protocols their
// aggregate state. Gates (module-private): true with the TypeError set.

QRN_EXPORT bool wrpPye_bltp_idisposable_is_not_valid(std::string& message);
QRN_EXPORT bool wrpPye_bltp_iter_is_not_valid(std::string& message);
QRN_EXPORT bool wrpPye_bltp_iterable_is_not_valid(std::string& message);
QRN_EXPORT bool wrpPye_bltp_icollection_is_not_valid(std::string& message);
QRN_EXPORT bool wrpPye_bltp_ilist_is_not_valid(std::string& message);
QRN_EXPORT bool wrpPye_bltp_colbase_is_not_valid(std::string& message);
QRN_EXPORT bool wrpPye_bltp_rocolbase_is_not_valid(std::string& message);
QRN_EXPORT bool wrpPye_bltp_array_is_not_valid(std::string& message);    // array.cpp
QRN_EXPORT bool wrpPye_bltp_arrlist_is_not_valid(std::string& message);  // array_list.cpp
QRN_EXPORT bool wrpPye_bltp_stream_is_not_valid(std::string& message);   // stream.cpp

bool wrpPye_uafn_idisposable_invalidate();
bool wrpPye_uafn_iter_invalidate();
bool wrpPye_uafn_iterable_invalidate();
bool wrpPye_uafn_icol_invalidate();
bool wrpPye_uafn_ilist_invalidate();
bool wrpPye_uafn_colbase_invalidate();
bool wrpPye_uafn_rocolbase_invalidate();

// ------------------------------------------------------------ converters
// Argument ("O&"): 1, or 0 with an error. Result: new reference or NULL.

QRN_EXPORT int wrpPye_conv_py_to_clr_idisposable(PyObject* obj, VariantArg* out);
QRN_EXPORT PyObject* wrpPye_conv_clr_to_py_idisposable(const VariantArg* value);
QRN_EXPORT int wrpPye_conv_py_to_clr_iter(PyObject* obj, VariantArg* out);
QRN_EXPORT PyObject* wrpPye_conv_clr_to_py_iter(const VariantArg* value);
QRN_EXPORT int wrpPye_conv_py_to_clr_iterable(PyObject* obj, VariantArg* out);
QRN_EXPORT PyObject* wrpPye_conv_clr_to_py_iterable(const VariantArg* value);
QRN_EXPORT int wrpPye_conv_py_to_clr_icollection(PyObject* obj, VariantArg* out);
QRN_EXPORT PyObject* wrpPye_conv_clr_to_py_icollection(const VariantArg* value);
QRN_EXPORT int wrpPye_conv_py_to_clr_ilist(PyObject* obj, VariantArg* out);
QRN_EXPORT PyObject* wrpPye_conv_clr_to_py_ilist(const VariantArg* value);
QRN_EXPORT int wrpPye_conv_py_to_clr_colbase(PyObject* obj, VariantArg* out);
QRN_EXPORT PyObject* wrpPye_conv_clr_to_py_colbase(const VariantArg* value);
QRN_EXPORT int wrpPye_conv_py_to_clr_rocolbase(PyObject* obj, VariantArg* out);
QRN_EXPORT PyObject* wrpPye_conv_clr_to_py_rocolbase(const VariantArg* value);
QRN_EXPORT int wrpPye_conv_py_to_clr_array(PyObject* obj, VariantArg* out);        // array.cpp
QRN_EXPORT PyObject* wrpPye_conv_clr_to_py_array(const VariantArg* value);
QRN_EXPORT int wrpPye_conv_py_to_clr_arrlist(PyObject* obj, VariantArg* out);      // array_list.cpp
QRN_EXPORT PyObject* wrpPye_conv_clr_to_py_arrlist(const VariantArg* value);

// ------------------------------------------------------------ shared slots

// disposable.cpp: the context-manager pair (also the stream's and, later, the
// class bindings').
QRN_EXPORT PyObject* wrpPye_bltp_idisposable_enter(PyObject* self, PyObject* unused);
QRN_EXPORT PyObject* wrpPye_bltp_idisposable_exit(PyObject* self, PyObject* args);

// enumerator.cpp: tp_iter of the enumerable and of all seven collection types.
QRN_EXPORT PyObject* wrpPye_bltp_iterable_iter(PyObject* self);
// enumerator.cpp: the answer of tp_iternext after a managed enumerator's step
// (status 0 with `item`, a new reference; 1 at the end; else an error): the
// item, or NULL with StopIteration or the error; `item` is released on
// failure. Every enumerator type's iternext ends here.
PyObject* enumerator_step_answer(int32_t status, PyObject* item);

// collection.cpp: the ICollection slots; length, membership and counting are
// also the list's and the collection bases'.
QRN_EXPORT Py_ssize_t wrpPye_bltp_icol_sq_length(PyObject* self);
QRN_EXPORT PyObject* wrpPye_bltp_icol_length(PyObject* self, void* closure);
QRN_EXPORT int wrpPye_bltp_icol_sq_contains(PyObject* self, PyObject* value);
QRN_EXPORT PyObject* wrpPye_bltp_icol_contains(PyObject* self, PyObject* value);
QRN_EXPORT PyObject* wrpPye_bltp_icol_count(PyObject* self, PyObject* value);
QRN_EXPORT PyObject* wrpPye_bltp_icol_copy(PyObject* self, PyObject* unused);
QRN_EXPORT PyObject* wrpPye_bltp_icol_sq_concat(PyObject* self, PyObject* other);
QRN_EXPORT PyObject* wrpPye_bltp_icol_sq_repeat(PyObject* self, Py_ssize_t count);

// The ICollection tables, shared by _RoColBaseWrapper; the `length` property
// row is shared by every collection type.
extern PySequenceMethods wrpPye_icol_as_sequence;
extern PyGetSetDef wrpPye_icol_getset[];
#define QRN_ICOL_METHOD_ROWS                                                     \
    {"count", wrpPye_bltp_icol_count, METH_O, nullptr},                          \
        {"copy", wrpPye_bltp_icol_copy, METH_NOARGS, nullptr},                   \
        {"contains", wrpPye_bltp_icol_contains, METH_O, nullptr}

// list.cpp: the IList slots and methods, shared by _ColBaseWrapper.
QRN_EXPORT PyObject* wrpPye_bltp_ilist_append(PyObject* self, PyObject* value);
QRN_EXPORT PyObject* wrpPye_bltp_ilist_insert(PyObject* self, PyObject* args);
QRN_EXPORT PyObject* wrpPye_bltp_ilist_extend(PyObject* self, PyObject* value);
QRN_EXPORT PyObject* wrpPye_bltp_ilist_remove(PyObject* self, PyObject* value);
QRN_EXPORT PyObject* wrpPye_bltp_ilist_pop(PyObject* self, PyObject* args);
QRN_EXPORT PyObject* wrpPye_bltp_ilist_clear(PyObject* self, PyObject* unused);
QRN_EXPORT PyObject* wrpPye_bltp_ilist_index_by(PyObject* self, PyObject* args);
QRN_EXPORT PyObject* wrpPye_bltp_ilist_count(PyObject* self, PyObject* value);
QRN_EXPORT PyObject* wrpPye_bltp_ilist_contains(PyObject* self, PyObject* value);
QRN_EXPORT PyObject* wrpPye_bltp_ilist_sort(PyObject* self, PyObject* args, PyObject* kwargs);
QRN_EXPORT PyObject* wrpPye_bltp_ilist_reverse(PyObject* self, PyObject* unused);
QRN_EXPORT PyObject* wrpPye_bltp_ilist_copy(PyObject* self, PyObject* unused);

extern PySequenceMethods wrpPye_ilist_as_sequence;
extern PyMappingMethods wrpPye_ilist_as_mapping;
#define QRN_ILIST_METHOD_ROWS                                                                          \
    {"append", wrpPye_bltp_ilist_append, METH_O, nullptr},                                             \
        {"insert", wrpPye_bltp_ilist_insert, METH_VARARGS, nullptr},                                   \
        {"extend", wrpPye_bltp_ilist_extend, METH_O, nullptr},                                         \
        {"remove", wrpPye_bltp_ilist_remove, METH_O, nullptr},                                         \
        {"pop", wrpPye_bltp_ilist_pop, METH_VARARGS, nullptr},                                         \
        {"clear", wrpPye_bltp_ilist_clear, METH_NOARGS, nullptr},                                      \
        {"index", wrpPye_bltp_ilist_index_by, METH_VARARGS, nullptr},                                  \
        {"count", wrpPye_bltp_ilist_count, METH_O, nullptr},                                           \
        {"contains", wrpPye_bltp_ilist_contains, METH_O, nullptr},                                     \
        {"sort", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(wrpPye_bltp_ilist_sort)), \
         METH_VARARGS | METH_KEYWORDS, nullptr},                                                       \
        {"reverse", wrpPye_bltp_ilist_reverse, METH_NOARGS, nullptr},                                  \
        {"copy", wrpPye_bltp_ilist_copy, METH_NOARGS, nullptr}
