// The module functions in the callback tables that managed code calls: the
// exact C signatures are part of the contract with the managed side.
//
// Read callbacks answer 1 (or a kind number) on success and 0 with a Python
// error; write callbacks return a new reference or NULL with an error.
#pragma once
#include <cstddef>
#include "interop/interop.h"


// read table
QRN_EXPORT int fn_read_py_string(PyObject* obj, PyStringArg* out);                 // 0: 1 / 0
QRN_EXPORT int fn_read_py_bool(PyObject* obj);                                     // 1: truth, -1 with error
QRN_EXPORT int fn_read_py_vers_long(PyObject* obj, int64_t* out);                  // 2: 1 int32, 2 int64, 3 uint64, 0
QRN_EXPORT int fn_read_py_double(PyObject* obj, double* out);                      // 3
QRN_EXPORT int fn_read_py_decimal(PyObject* obj, uint32_t* words);                 // 4: lo, mid, hi, flags
QRN_EXPORT int fn_read_py_decimal_tuple(PyObject* obj, uint32_t* words);           // 5
QRN_EXPORT int fn_read_py_vers_datetime(PyObject* obj, int64_t* out);              // 6: out[2]; 1 naive, 2 aware
QRN_EXPORT int fn_read_py_vers_date(PyObject* obj, int64_t* out);                  // 7
QRN_EXPORT int fn_read_py_vers_time(PyObject* obj, int64_t* out);                  // 8: out[2]; 1 naive, 2 aware
QRN_EXPORT int fn_read_py_datetimedelta(PyObject* obj, int64_t* out);              // 9
QRN_EXPORT int fn_read_py_guid(PyObject* obj, uint8_t* out16);                     // 10: bytes_le order

// write table
QRN_EXPORT PyObject* fn_write_py_sysobj(void* handle);                             // 0: quorin.mirelle.Object
QRN_EXPORT PyObject* fn_write_py_bool(int32_t value);                              // 1
QRN_EXPORT PyObject* fn_write_py_long(int32_t value);                              // 2
QRN_EXPORT PyObject* fn_write_py_ulong(uint32_t value);                            // 3
QRN_EXPORT PyObject* fn_write_py_longlong(int64_t value);                          // 4
QRN_EXPORT PyObject* fn_write_py_ulonglong(uint64_t value);                        // 5
QRN_EXPORT PyObject* fn_write_py_double(double value);                             // 6
QRN_EXPORT PyObject* fn_write_py_decimal(const uint32_t* words);                   // 7: lo, mid, hi, flags
QRN_EXPORT PyObject* fn_write_py_date_time(int64_t date_data, int64_t local_offset_ticks);   // 8
QRN_EXPORT PyObject* fn_write_py_date_time_offset(int64_t wall_ticks, int64_t offset_ticks); // 9
QRN_EXPORT PyObject* fn_write_py_datetimedelta(int64_t ticks);                     // 10
QRN_EXPORT PyObject* fn_write_py_timezone(const char16_t* name, int32_t name_length, int64_t offset_ticks); // 11
QRN_EXPORT PyObject* fn_write_py_guid(const uint8_t* bytes16);                     // 12: bytes_le order
QRN_EXPORT PyObject* fn_write_py_char(uint16_t unit);                              // 13
QRN_EXPORT PyObject* fn_write_py_sysversion(const PySysVersionArg* version);       // 14

// buffer table
QRN_EXPORT size_t fn_get_sizeof_py_byffer(void);                                   // 0
QRN_EXPORT Py_buffer* fn_create_py_byffer(Py_buffer* view);                        // 1
QRN_EXPORT int fn_read_py_buffer(PyObject* obj, PyBytesArg* out);                  // 2
QRN_EXPORT void fn_release_py_buffer(Py_buffer* view);                             // 3

// type-helper table
QRN_EXPORT void* fn_gettpextrabind_of(int32_t index, int32_t flag, PyObject** keep);       // 0
QRN_EXPORT void* fn_gettpextratie(PyObject** type_path, int32_t flag, PyObject** keep);    // 1
QRN_EXPORT PyObject* fn_from_obj_and_pytype(PyObject** type_path, const VariantArg* value); // 2
QRN_EXPORT PyObject* fn_from_enum_and_pytype(PyObject** type_path, PyObject* value);       // 3
