// Dates, times, durations and time zones between Python and .NET.
//
// Ticks are 100-nanosecond units. A .NET DateTime crosses as its date data:
// ticks since 0001-01-01 in bits 0-61, the kind in bits 62-63 (0 unspecified,
// 1 UTC, 2 local). A DateTimeOffset crosses as {wall-clock ticks, offset
// ticks}, a TimeSpan as signed ticks.
#pragma once
#include "interop/interop.h"

// Converters ("O&" convention: 1 on success, 0 with an exception set; the
// output is written only on success).
// datetime, date or time (and subclasses, tested in that order) -> date data.
QRN_EXPORT int fn_conv_py_datetime_to_clr_datetime(PyObject* obj, int64_t* out);
// The time branch of the converter above on its own: a time -> date data.
QRN_EXPORT int fn_conv_py_time_to_clr_datetime(PyObject* obj, int64_t* out);
// An aware datetime or time -> out[0] wall-clock ticks, out[1] offset ticks.
QRN_EXPORT int fn_conv_py_datetime_to_clr_datetimeoffset(PyObject* obj, int64_t* out);
// A timedelta -> TimeSpan ticks.
QRN_EXPORT int fn_conv_py_datetimedelta_to_clr_timespan(PyObject* obj, int64_t* out);

// Builders: new references, or NULL with an exception set.
// Kind 0: naive; kind 1: timezone.utc; kinds 2 and 3: the fixed local offset.
QRN_EXPORT PyObject* fn_conv_clr_datetime_to_py_datetime(int64_t date_data, int64_t local_offset_ticks);
// Wall-clock ticks (kind bits ignored) with a fixed-offset timezone.
QRN_EXPORT PyObject* fn_conv_clr_datetimeoffset_to_py_datetime(int64_t wall_ticks, int64_t offset_ticks);
QRN_EXPORT PyObject* fn_conv_clr_timespan_to_py_datetimedelta(int64_t ticks);
