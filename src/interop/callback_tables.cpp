// The tables of module functions handed to the managed side at start-up. Their
// lengths and slot orders are a contract with the managed side: no count and
// no terminator crosses. A slot still null is served by a later part of the
// module; the managed side never calls a null slot.

#define QRN_FN(name) reinterpret_cast<void*>(&name)
#include "interop/callback_tables.h"

#include "bindings/classes/generic_types.h"
#include "bindings/classes/reverse_calls.h"
#include "interop/callbacks.h"
#include "interop/errors.h"
#include "interop/managed_call.h"
#include "interop/protocols/collection_callbacks.h"
#include "interop/protocols/rawio_callbacks.h"

// Python object API; slot 4 is the one callback managed code may call from
// any thread (a finalizer giving a reference back).
void* m_py_obj_api_callbacks[5] = {
    QRN_FN(fn_get_py_none),                          // 0
    QRN_FN(fn_xinc_ref),                             // 1
    QRN_FN(fn_xdec_ref),                             // 2
    QRN_FN(fn_intern_from_string),                   // 3
    QRN_FN(fn_xdec_ref_later),                       // 4
};

// value readers
void* m_py_read_callbacks[11] = {
    QRN_FN(fn_read_py_string),                       // 0
    QRN_FN(fn_read_py_bool),                         // 1
    QRN_FN(fn_read_py_vers_long),                    // 2
    QRN_FN(fn_read_py_double),                       // 3
    QRN_FN(fn_read_py_decimal),                      // 4
    QRN_FN(fn_read_py_decimal_tuple),                // 5
    QRN_FN(fn_read_py_vers_datetime),                // 6
    QRN_FN(fn_read_py_vers_date),                    // 7
    QRN_FN(fn_read_py_vers_time),                    // 8
    QRN_FN(fn_read_py_datetimedelta),                // 9
    QRN_FN(fn_read_py_guid),                         // 10
};

// value builders
void* m_py_write_callbacks[15] = {
    QRN_FN(fn_write_py_sysobj),                      // 0
    QRN_FN(fn_write_py_bool),                        // 1
    QRN_FN(fn_write_py_long),                        // 2
    QRN_FN(fn_write_py_ulong),                       // 3
    QRN_FN(fn_write_py_longlong),                    // 4
    QRN_FN(fn_write_py_ulonglong),                   // 5
    QRN_FN(fn_write_py_double),                      // 6
    QRN_FN(fn_write_py_decimal),                     // 7
    QRN_FN(fn_write_py_date_time),                   // 8
    QRN_FN(fn_write_py_date_time_offset),            // 9
    QRN_FN(fn_write_py_datetimedelta),               // 10
    QRN_FN(fn_write_py_timezone),                    // 11
    QRN_FN(fn_write_py_guid),                        // 12
    QRN_FN(fn_write_py_char),                        // 13
    QRN_FN(fn_write_py_sysversion),                  // 14
};

// buffers
void* m_py_buffer_callbacks[4] = {
    QRN_FN(fn_get_sizeof_py_byffer),                 // 0
    QRN_FN(fn_create_py_byffer),                     // 1
    QRN_FN(fn_read_py_buffer),                       // 2
    QRN_FN(fn_release_py_buffer),                    // 3
};

// Python iterators
void* m_py_iter_callbacks[1] = {
    QRN_FN(fn_clbk_iter_next),                       // 0
};

// Python collections
void* m_py_ucol_callbacks[7] = {
    QRN_FN(fn_clbk_ucol_list_length),                // 0
    QRN_FN(fn_clbk_ucol_remove_at),                  // 1
    QRN_FN(fn_clbk_ucol_clear),                      // 2
    QRN_FN(fn_clbk_ucol_sequence_length),            // 3
    QRN_FN(fn_clbk_ucol_get_enumerator),             // 4
    QRN_FN(fn_clbk_ucol_object_length),              // 5
    QRN_FN(fn_clbk_ucol_get_unicode_bytes),          // 6
};

// Python lists
void* m_py_olist_callbacks[7] = {
    QRN_FN(fn_clbk_olist_get_item),                  // 0
    QRN_FN(fn_clbk_olist_set_item),                  // 1
    QRN_FN(fn_clbk_olist_add),                       // 2
    QRN_FN(fn_clbk_olist_insert),                    // 3
    QRN_FN(fn_clbk_olist_remove),                    // 4
    QRN_FN(fn_clbk_olist_contains),                  // 5
    QRN_FN(fn_clbk_olist_index_of),                  // 6
};

// Python sequences
void* m_py_oseq_callbacks[3] = {
    QRN_FN(fn_clbk_oseq_get_item),                   // 0
    QRN_FN(fn_clbk_oseq_contains),                   // 1
    QRN_FN(fn_clbk_oseq_index_of),                   // 2
};

// Python file objects
void* m_py_rawio_callbacks[13] = {
    QRN_FN(fn_clbk_rawio_write),                     // 0
    QRN_FN(fn_clbk_rawio_write_byte),                // 1
    QRN_FN(fn_clbk_rawio_read),                      // 2
    QRN_FN(fn_clbk_rawio_readbyte),                  // 3
    QRN_FN(fn_clbk_rawio_seek),                      // 4
    QRN_FN(fn_clbk_rawio_truncate),                  // 5
    QRN_FN(fn_clbk_rawio_flush),                     // 6
    QRN_FN(fn_clbk_rawio_close),                     // 7
    QRN_FN(fn_clbk_rawio_readable),                  // 8
    QRN_FN(fn_clbk_rawio_writable),                  // 9
    QRN_FN(fn_clbk_rawio_seekable),                  // 10
    QRN_FN(fn_clbk_rawio_tell),                      // 11
    QRN_FN(fn_clbk_rawio_length),                    // 12
};

// type helpers
void* m_py_tpfuncs_callbacks[4] = {
    QRN_FN(fn_gettpextrabind_of),                    // 0
    QRN_FN(fn_gettpextratie),                        // 1
    QRN_FN(fn_from_obj_and_pytype),                  // 2
    QRN_FN(fn_from_enum_and_pytype),                 // 3
};
// read, write, buffer, iter, ucol, olist, oseq, rawio, tpfuncs
void** m_all_statconceptp_pytocsfx[9] = {
    m_py_read_callbacks,  m_py_write_callbacks, m_py_buffer_callbacks,
    m_py_iter_callbacks,  m_py_ucol_callbacks,  m_py_olist_callbacks,
    m_py_oseq_callbacks,  m_py_rawio_callbacks, m_py_tpfuncs_callbacks,
};

// Element readers of the generic instantiations: list and sequence of Int32
// (1C150A13) and of String (B3A70401).
void* m_pygn_pylist_1C150A13_pytocsfx[1] = {QRN_FN(fn_clbk_pylist_1C150A13_get_item)};
void* m_pygn_pylist_B3A70401_pytocsfx[1] = {QRN_FN(fn_clbk_pylist_B3A70401_get_item)};
void* m_pygn_pyseq_1C150A13_pytocsfx[1] = {QRN_FN(fn_clbk_pyseq_1C150A13_get_item)};
void* m_pygn_pyseq_B3A70401_pytocsfx[1] = {QRN_FN(fn_clbk_pyseq_B3A70401_get_item)};

void** m_all_genconcptp_pytocsfx[4] = {
    m_pygn_pylist_1C150A13_pytocsfx,
    m_pygn_pylist_B3A70401_pytocsfx,
    m_pygn_pyseq_1C150A13_pytocsfx,
    m_pygn_pyseq_B3A70401_pytocsfx,
};

// Reverse calls into Python implementations.
void* m_all_regltp_pytocsfx[4] = {
    QRN_FN(rwpPy_mtfn_086E07AA_CoWorkUserProvider_000_get_current_user_name),  // 0
    QRN_FN(rwpPy_mtfn_086E07AA_CoWorkUserProvider_000_get_current_user_id),    // 1
    QRN_FN(rwpPy_mtfn_086E07AA_CoWorkUserProvider_000_get_permission),         // 2
    QRN_FN(rwpPy_mtfn_0F7060BE_IWarningCallback_000_warning),                  // 3
};
