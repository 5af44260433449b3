// bindings/classes/generic_types.h: the generic instantiations (String array
// B3A70401, Int32 array 1C150A13) and the drawing module's Color reference
// (18668428): the exported converters the class bindings' argument and result
// kinds name, the two _shimlab._generic types, the validity queries and the
// element callbacks through which managed code reads a Python list or sequence
// handed over as a typed array.
//
// Converters follow the argument parser's convention (1, or 0 with an error);
// result converters take over the handle (NULL handle: None).
//
// Their proxies and gates are generated from the catalogue rows
// (bindings.gen.h: Generic_<Role>_<tag>, Ref_18668428_Color).
#pragma once
#include <Python.h>

#include <cstdint>
#include <string>

#include "interop/interop.h"

// ------------------------------------------------------------ types
// Static types of _shimlab._generic, registered in the start-up order.

extern "C" QRN_VISIBLE PyTypeObject wrpPygn_tyds_B3A70401_array;  // _ArrayWrapper_B3A70401
extern "C" QRN_VISIBLE PyTypeObject wrpPygn_tyds_B3A70401_iter;   // _IterWrapper_B3A70401

// ------------------------------------------------------------ converters

// String array: None, a String array (no gate), a managed array the managed
// side accepts, a list (tag 2, lent), another sized sequence (tag 3, lent; a
// str too, read character by character).
QRN_EXPORT int wrpPygn_conv_py_to_clr_array_B3A70401(PyObject* obj, VariantArg* out);
// Int32 array: the same without a Python type of its own.
QRN_EXPORT int wrpPygn_conv_py_to_clr_array_1C150A13(PyObject* obj, VariantArg* out);
QRN_EXPORT PyObject* wrpPygn_conv_clr_to_py_array_B3A70401(void* handle);

// Color of quorin.pinterra: an exact Color crosses as its value handle (tag 1)
// without a managed call; another handle-carrying object when the managed side
// says it may stand for a colour; anything else (None too) is refused.
QRN_EXPORT int wrpPy_convqref_py_to_clr_18668428_Color(PyObject* obj, VariantArg* out);
QRN_EXPORT int wrpPy_iconvqref_py_to_clr_18668428_Color(PyObject* color_type, PyObject* obj, VariantArg* out);
QRN_EXPORT PyObject* wrpPy_convqref_clr_to_py_18668428_Color(void* handle);

// ------------------------------------------------------------ validity
// True with the binding text in `message` when not valid.

QRN_EXPORT bool wrpPygn_bltp_1C150A13_array_is_not_valid(std::string& message);
QRN_EXPORT bool wrpPygn_bltp_B3A70401_array_is_not_valid(std::string& message);     // aggregate
QRN_EXPORT bool wrpPygn_bltp_B3A70401_iterable_is_not_valid(std::string& message);  // own proxy
QRN_EXPORT bool wrpPygn_bltp_B3A70401_iter_is_not_valid(std::string& message);      // own proxy

// ------------------------------------------------------------ slots

QRN_EXPORT PyObject* wrpPygn_bltp_B3A70401_iterable_tp_iter(PyObject* self);

// ------------------------------------------------------------ element callbacks
// Managed code reads element `index` of a Python list (tag 2) or sequence
// (tag 3) passed as a typed array. 0 delivered; -2 with IndexError pending
// (past the end: the reader stops there); -1 with another error pending.
// A list element is borrowed from the list (negative indices are out of
// range); a sequence element's new reference is handed over in `keep`, which
// managed code releases once it has read the value (the string view points
// into it).

QRN_EXPORT int fn_clbk_pylist_1C150A13_get_item(PyObject* list, int32_t index, int32_t* out);
QRN_EXPORT int fn_clbk_pylist_B3A70401_get_item(PyObject* list, int32_t index, PyStringArg* out);
QRN_EXPORT int fn_clbk_pyseq_1C150A13_get_item(PyObject* sequence, int32_t index, PyObject** keep, int32_t* out);
QRN_EXPORT int fn_clbk_pyseq_B3A70401_get_item(PyObject* sequence, int32_t index, PyObject** keep,
                                               PyStringArg* out);
