// bindings/classes/reverse_calls.h: the reverse calls, through which managed
// code calls the methods of a Python implementation of CoWorkUserProvider or
// IWarningCallback (the table m_all_regltp_pytocsfx, callback_tables.cpp).
//
// Managed code calls them inside a managed call that Python started, on that
// thread, with the very object it was given. Each answers 1 on success and 0
// with the Python exception left pending; the managed caller takes it with
// fn_catch_and_clear_py_error. Every object written to a keep slot or to the
// out pair is a new reference that the caller owns from then on, also after a
// failure; a string view stays valid only while its keep object lives.
#pragma once
#include "interop/interop.h"

QRN_EXPORT int rwpPy_mtfn_086E07AA_CoWorkUserProvider_000_get_current_user_name(PyObject* impl, PyStringArg* out,
                                                                                PyObject** keep);
QRN_EXPORT int rwpPy_mtfn_086E07AA_CoWorkUserProvider_000_get_current_user_id(PyObject* impl, int64_t* out,
                                                                              PyObject** keep);
QRN_EXPORT int rwpPy_mtfn_086E07AA_CoWorkUserProvider_000_get_permission(PyObject* impl, int32_t* out,
                                                                         PyObject** keep);
// out[0]: the TesselWarningInfo made from `info` (None for NULL); out[1]: what
// `warning` returned.
QRN_EXPORT int rwpPy_mtfn_0F7060BE_IWarningCallback_000_warning(PyObject* impl, void* info, PyObject** out);
