// The callback tables handed to the managed side (see callback_tables.cpp).
#pragma once
#include "host/abi.h"

extern void* m_py_obj_api_callbacks[5];
extern void* m_py_read_callbacks[11];
extern void* m_py_write_callbacks[15];
extern void* m_py_buffer_callbacks[4];
extern void* m_py_iter_callbacks[1];
extern void* m_py_ucol_callbacks[7];
extern void* m_py_olist_callbacks[7];
extern void* m_py_oseq_callbacks[3];
extern void* m_py_rawio_callbacks[13];
extern void* m_py_tpfuncs_callbacks[4];
extern void** m_all_statconceptp_pytocsfx[9];
extern void* m_pygn_pylist_1C150A13_pytocsfx[1];
extern void* m_pygn_pylist_B3A70401_pytocsfx[1];
extern void* m_pygn_pyseq_1C150A13_pytocsfx[1];
extern void* m_pygn_pyseq_B3A70401_pytocsfx[1];
extern void** m_all_genconcptp_pytocsfx[4];
// Exported: sibling modules and managed code may look the reverse calls up.
extern "C" QRN_VISIBLE void* m_all_regltp_pytocsfx[4];
