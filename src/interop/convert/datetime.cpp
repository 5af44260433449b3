/*
 * Moves dates, times, durations and time zones between Python's datetime objects and .NET's tick
 * forms. On the way in, each converter or read callback checks the Python type and reads the
 * calendar fields through the datetime C interface. calendar_ticks or timedelta_ticks turns those
 * fields into ticks, and for an aware value the offset from utcoffset() is either subtracted or
 * passed along. On the way out, ticks_to_fields splits ticks back into fields, and make_datetime,
 * make_timedelta and make_timezone build the objects. Every exported function reaches
 * import_datetime_api first, because each PyDate* macro and PyDateTimeAPI call below reads the
 * pointer it sets.
 */
#include "interop/convert/datetime.h"

#include <datetime.h>  // the interpreter's datetime C interface

#include "interop/callbacks.h"
#include "interop/convert/text.h"
#include "interop/errors.h"
#include "interop/pyref.h"
#include "module/identifiers.h"

namespace {

constexpr int64_t kTicksPerMicrosecond = 10;
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kTicksPerMinute = 600000000;
constexpr int64_t kTicksPerHour = 36000000000;
constexpr int64_t kTicksPerDay = 864000000000;
constexpr int64_t kMaxTicks = 3155378975999999999;  // the last tick of 9999-12-31
// Keeps bits 0-61 of date data, the ticks, and drops the two kind bits.
constexpr int64_t kTicksMask = 0x3FFFFFFFFFFFFFFF;
constexpr int kKindShift = 62;
// Kind 1 placed in bits 62-63, OR-ed onto UTC ticks.
constexpr int64_t kKindUtc = int64_t{1} << kKindShift;
// The TimeSpan range at microsecond precision.
constexpr int64_t kMaxSpanMicroseconds = INT64_MAX / kTicksPerMicrosecond;

// Days before each month in a common year. Entry 12 is the year's length, so entry m minus entry
// m-1 is the length of month m.
constexpr int kDaysToMonth365[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
constexpr int kDaysToMonth366[13] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366};

// Texts of the OverflowError for each range. The caller of timedelta_ticks chooses between the
// TimeSpan text and the utc-offset text.
const char* const kDateTimeRange = "value too large or too small for .Net DateTime";
const char* const kDateTimeOffsetRange = "value too large or too small for .Net DateTimeOffSet";
const char* const kTimeSpanRange = "value too large or too small for .Net TimeSpan";
const char* const kUtcOffsetRange = "value too large or too small utc offset";

// A DateTime broken down into its calendar fields.
struct PyDateTimeConvInfo {
    uint32_t kind, year, month, day, hour, minute, second, microsecond;
};

// Refreshes this file's pointer to the datetime C interface (the PyDate*
// macros read it); false with the import error.
bool import_datetime_api() {
    PyDateTimeAPI = static_cast<PyDateTime_CAPI*>(PyCapsule_Import(PyDateTime_CAPSULE_NAME, 0));
    return PyDateTimeAPI != nullptr;
}

// Gregorian rule: 2000 is a leap year, 1900 is not.
bool is_leap_year(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Sets the exception and returns false. Helpers and the int-returning converters can then end with
// return fail(...), which gives the 0 failure of the O& convention.
bool fail(PyObject* type, const char* text) {
    PyErr_SetString(type, text);
    return false;
}

bool refuse(const char* target, PyObject* obj) { return PyShlErr_CantBuild(target, obj) != 0; }

// Ticks of a proleptic Gregorian date and time of day.
bool calendar_ticks(int year, int month, int day, int hour, int minute, int second, int microsecond, int64_t* out) {
    // Only year and month are bounded here. The day is then checked against its month's length, so
    // February 29 of 1900 fails.
    if (year < 1 || year > 9999 || month < 1 || month > 12) return fail(PyExc_OverflowError, kDateTimeRange);
    const int* days_to_month = is_leap_year(year) ? kDaysToMonth366 : kDaysToMonth365;
    if (day < 1 || day > days_to_month[month] - days_to_month[month - 1])
        return fail(PyExc_OverflowError, kDateTimeRange);
    const int64_t y = year - 1;
    // Days since 0001-01-01: 365 per whole year, plus the leap days before this year, plus the
    // days of earlier months. For 2000-03-01, y = 1999 and 729635 + 499 - 19 + 4 = 730119 days to
    // 2000-01-01. Adding 60 for January and February of a leap year gives 730179.
    const int64_t days = y * 365 + y / 4 - y / 100 + y / 400 + days_to_month[month - 1] + day - 1;
    const int64_t ticks = days * kTicksPerDay + hour * kTicksPerHour + minute * kTicksPerMinute +
                          second * kTicksPerSecond + microsecond * kTicksPerMicrosecond;
    // A final guard on the sum: anything past the last tick of 9999-12-31 raises the DateTime
    // range error.
    if (ticks > kMaxTicks) return fail(PyExc_OverflowError, kDateTimeRange);
    *out = ticks;
    return true;
}

// A date's midnight.
bool date_ticks(PyObject* date, int64_t* out) {
    return calendar_ticks(PyDateTime_GET_YEAR(date), PyDateTime_GET_MONTH(date), PyDateTime_GET_DAY(date), 0, 0, 0,
                          0, out);
}

bool datetime_ticks(PyObject* dt, int64_t* out) {
    return calendar_ticks(PyDateTime_GET_YEAR(dt), PyDateTime_GET_MONTH(dt), PyDateTime_GET_DAY(dt),
                          PyDateTime_DATE_GET_HOUR(dt), PyDateTime_DATE_GET_MINUTE(dt),
                          PyDateTime_DATE_GET_SECOND(dt), PyDateTime_DATE_GET_MICROSECOND(dt), out);
}

// The time of day placed on 0001-01-01, so the result is ticks since midnight.
bool time_of_day_ticks(PyObject* time, int64_t* out) {
    return calendar_ticks(1, 1, 1, PyDateTime_TIME_GET_HOUR(time), PyDateTime_TIME_GET_MINUTE(time),
                          PyDateTime_TIME_GET_SECOND(time), PyDateTime_TIME_GET_MICROSECOND(time), out);
}

// A timedelta as TimeSpan ticks; `range_text` names the value when it leaves
// the TimeSpan range.
bool timedelta_ticks(PyObject* delta, int64_t* out, const char* range_text) {
    // Computed in 128 bits because the days part alone can reach 999999999 * 86400000000, which is
    // past int64. The bound INT64_MAX / 10 keeps the multiplication by 10 below within int64.
    const __int128 microseconds = static_cast<__int128>(PyDateTime_DELTA_GET_DAYS(delta)) * 86400000000 +
                                  static_cast<__int128>(PyDateTime_DELTA_GET_SECONDS(delta)) * 1000000 +
                                  PyDateTime_DELTA_GET_MICROSECONDS(delta);
    if (microseconds > kMaxSpanMicroseconds || microseconds < -kMaxSpanMicroseconds)
        return fail(PyExc_OverflowError, range_text);
    *out = static_cast<int64_t>(microseconds) * kTicksPerMicrosecond;
    return true;
}

// The UTC offset of a datetime or time: *aware is false for a naive value
// (no tzinfo, or utcoffset() gives None).
bool utc_offset(PyObject* value, bool* aware, int64_t* offset) {
    *aware = false;
    // tzinfo is read first. A failing read returns false with its error, and a None tzinfo means
    // naive without calling utcoffset().
    PyRef tzinfo = PyRef::steal(PyObject_GetAttr(value, PyWrpIdDateTime_TzInfo));
    if (!tzinfo) return false;
    if (tzinfo.get() == Py_None) return true;
    // utcoffset() is called on the value itself, so a tzinfo whose offset comes back as None also
    // counts as naive.
    PyRef delta = PyRef::steal(PyObject_CallMethodObjArgs(value, PyWrpIdDateTime_UtcOffset, nullptr));
    if (!delta) return false;
    if (delta.get() == Py_None) return true;
    if (!PyDelta_Check(delta.get())) return fail(PyExc_TypeError, "instance utcoffset() return wrong value");
    // The offset is bounded like a TimeSpan but reports the utc-offset text.
    if (!timedelta_ticks(delta.get(), offset, kUtcOffsetRange)) return false;
    *aware = true;
    return true;
}

// wall - offset, when it is a DateTime tick count.
bool utc_in_range(int64_t wall, int64_t offset, int64_t* utc) {
    // False when the subtraction overflows int64 or the UTC ticks fall outside 0 to the last tick.
    // For example, 0001-01-01 00:00 with offset +01:00 gives -36000000000 and fails.
    return !__builtin_sub_overflow(wall, offset, utc) && *utc >= 0 && *utc <= kMaxTicks;
}

// datetime -> date data: naive as unspecified, aware as UTC.
bool datetime_to_date_data(PyObject* dt, int64_t* out) {
    bool aware = false;
    int64_t offset = 0, wall = 0, utc = 0;
    // Both reads finish before any output, so a failure leaves *out untouched.
    if (!utc_offset(dt, &aware, &offset) || !datetime_ticks(dt, &wall)) return false;
    if (!aware) {
        *out = wall;
        return true;
    }
    // An aware datetime becomes UTC ticks tagged with kind 1. A naive one keeps its wall ticks
    // with kind 0.
    if (!utc_in_range(wall, offset, &utc)) return fail(PyExc_OverflowError, kDateTimeRange);
    *out = utc | kKindUtc;
    return true;
}

// time -> date data on 0001-01-01: naive as unspecified, aware as the UTC time of day.
bool time_to_date_data(PyObject* time, int64_t* out) {
    bool aware = false;
    int64_t offset = 0, tod = 0;
    // An aware time is shifted to UTC and wrapped into one day. For tod 01:00 with offset +02:00,
    // 1h - 2h + 24h gives 23:00 with the UTC kind. offset % kTicksPerDay keeps the sum
    // non-negative before the final modulo.
    if (!utc_offset(time, &aware, &offset) || !time_of_day_ticks(time, &tod)) return false;
    *out = aware ? ((tod - offset % kTicksPerDay + kTicksPerDay) % kTicksPerDay) | kKindUtc : tod;
    return true;
}

// An aware datetime as {wall-clock ticks, offset ticks}; *aware false for a naive one.
bool datetime_with_offset(PyObject* dt, bool* aware, int64_t* out) {
    int64_t offset = 0, wall = 0, utc = 0;
    if (!utc_offset(dt, aware, &offset) || !datetime_ticks(dt, &wall)) return false;
    // Only checks that wall - offset is a valid DateTime tick count. The output keeps the wall
    // ticks and the offset, not the UTC ticks. A naive datetime skips the check, and *aware tells
    // the caller.
    if (*aware && !utc_in_range(wall, offset, &utc)) return fail(PyExc_OverflowError, kDateTimeOffsetRange);
    out[0] = wall;
    out[1] = offset;
    return true;
}

bool time_with_offset(PyObject* time, bool* aware, int64_t* out) {
    int64_t offset = 0, tod = 0;
    // There is no range check here: a time's ticks stay under one day, and timedelta_ticks has
    // already bounded the offset.
    if (!utc_offset(time, aware, &offset) || !time_of_day_ticks(time, &tod)) return false;
    out[0] = tod;
    out[1] = offset;
    return true;
}

// Ticks -> calendar fields (ticks within 0 to 2^62 - 1).
PyDateTimeConvInfo ticks_to_fields(int64_t ticks, uint32_t kind) {
    PyDateTimeConvInfo f{};
    f.kind = kind;
    // Whole days are split into 400-year cycles of 146097 days, then centuries of 36524, four-year
    // blocks of 1461 and years of 365.
    int64_t days = ticks / kTicksPerDay;
    const int64_t cycles = days / 146097;
    days -= cycles * 146097;
    int64_t centuries = days / 36524;
    // The last day of a 400-year cycle divides to 4 centuries. Clamping to 3 places it at day 366
    // of the cycle's final, leap year. The same clamp on years below handles the last day of a
    // four-year block.
    if (centuries == 4) centuries = 3;
    days -= centuries * 36524;
    const int64_t quads = days / 1461;
    days -= quads * 1461;
    int64_t years = days / 365;
    if (years == 4) years = 3;
    days -= years * 365;
    f.year = static_cast<uint32_t>(cycles * 400 + centuries * 100 + quads * 4 + years + 1);
    // Leap when this is the fourth year of its block, unless that block ends a century (quads ==
    // 24). Such a year is leap only in the fourth century of its cycle.
    const bool leap = years == 3 && (quads != 24 || centuries == 3);
    const int* days_to_month = leap ? kDaysToMonth366 : kDaysToMonth365;
    // days / 32 never passes the real month, so the loop only moves forward. In a common year,
    // day-of-year 59 gives February first; 59 >= 59 then moves it to March, and the day is 59 - 59
    // + 1 = 1.
    int month = static_cast<int>(days >> 5) + 1;
    while (days >= days_to_month[month]) ++month;
    f.month = static_cast<uint32_t>(month);
    f.day = static_cast<uint32_t>(days - days_to_month[month - 1] + 1);
    // Time of day comes from the full tick count, where each modulo drops the larger units.
    f.hour = static_cast<uint32_t>((ticks / kTicksPerHour) % 24);
    f.minute = static_cast<uint32_t>((ticks / kTicksPerMinute) % 60);
    f.second = static_cast<uint32_t>((ticks / kTicksPerSecond) % 60);
    f.microsecond = static_cast<uint32_t>((ticks / kTicksPerMicrosecond) % 1000000);
    return f;
}

// A datetime of `ticks` with `tzinfo` (borrowed; Py_None for a naive one).
PyObject* make_datetime(int64_t ticks, PyObject* tzinfo) {
    // Kind bits are masked away before the split, so callers may pass raw date data.
    const PyDateTimeConvInfo f = ticks_to_fields(ticks & kTicksMask, 0);
    return PyDateTimeAPI->DateTime_FromDateAndTime(
        static_cast<int>(f.year), static_cast<int>(f.month), static_cast<int>(f.day), static_cast<int>(f.hour),
        static_cast<int>(f.minute), static_cast<int>(f.second), static_cast<int>(f.microsecond), tzinfo,
        PyDateTimeAPI->DateTimeType);
}

// TimeSpan ticks -> timedelta: each part truncated toward zero, then normalised.
PyObject* make_timedelta(int64_t ticks) {
    // Division truncates toward zero, so all three parts share the sign of ticks. For
    // -864010000000 ticks, -(1 day + 1 second), the parts are days -1, seconds -1 and microseconds
    // 0. Normalisation (the 1 argument) then gives timedelta(days=-2, seconds=86399).
    const int64_t days = ticks / kTicksPerDay;
    const int64_t seconds = ticks / kTicksPerSecond - days * 86400;
    const int64_t microseconds = ticks / kTicksPerMicrosecond - (ticks / kTicksPerSecond) * 1000000;
    return PyDateTimeAPI->Delta_FromDelta(static_cast<int>(days), static_cast<int>(seconds),
                                          static_cast<int>(microseconds), 1, PyDateTimeAPI->DeltaType);
}

// datetime.timezone(timedelta(offset), name); a NULL name makes an unnamed one.
PyObject* make_timezone(int64_t offset_ticks, PyObject* name) {
    // A failed delta build returns NULL with its error set.
    PyRef delta = PyRef::steal(make_timedelta(offset_ticks));
    if (!delta) return nullptr;
    return PyDateTimeAPI->TimeZone_FromTimeZone(delta.get(), name);
}

}  // namespace

// ---- converters ----------------------------------------------------------------

QRN_EXPORT int fn_conv_py_time_to_clr_datetime(PyObject* obj, int64_t* out) {
    // Any non-time is refused with the DateTime text. The datetime converter ends here for unknown
    // types, so it reports the same text.
    if (!import_datetime_api()) return 0;
    if (!PyTime_Check(obj)) return refuse("DateTime", obj);
    int64_t data = 0;
    if (!time_to_date_data(obj, &data)) return 0;
    *out = data;
    return 1;
}

QRN_EXPORT int fn_conv_py_datetime_to_clr_datetime(PyObject* obj, int64_t* out) {
    if (!import_datetime_api()) return 0;
    int64_t data = 0;
    // datetime is tested before date because every datetime is also a date. The other order would
    // drop the time and the offset.
    if (PyDateTime_Check(obj)) {
        if (!datetime_to_date_data(obj, &data)) return 0;
    } else if (PyDate_Check(obj)) {
        if (!date_ticks(obj, &data)) return 0;
    } else {
        // Neither a datetime nor a date: the time converter either accepts a time or raises the
        // can't-build DateTime error.
        return fn_conv_py_time_to_clr_datetime(obj, out);
    }
    *out = data;
    return 1;
}

QRN_EXPORT int fn_conv_py_datetime_to_clr_datetimeoffset(PyObject* obj, int64_t* out) {
    if (!import_datetime_api()) return 0;
    bool aware = false;
    // Results go through a local pair, so out is written only on success.
    int64_t result[2] = {0, 0};
    if (PyDateTime_Check(obj)) {
        if (!datetime_with_offset(obj, &aware, result)) return 0;
        // A DateTimeOffset needs an offset, so a naive value is a ValueError rather than an
        // assumed UTC.
        if (!aware) return fail(PyExc_ValueError, "The tzinfo property of a given datetime should not be None");
    } else if (PyTime_Check(obj)) {
        if (!time_with_offset(obj, &aware, result)) return 0;
        if (!aware) return fail(PyExc_ValueError, "The tzinfo property of a given time should not be None");
    } else {
        return refuse("DateTime", obj);
    }
    out[0] = result[0];
    out[1] = result[1];
    return 1;
}

QRN_EXPORT int fn_conv_py_datetimedelta_to_clr_timespan(PyObject* obj, int64_t* out) {
    if (!import_datetime_api()) return 0;
    if (!PyDelta_Check(obj)) return refuse("TimeSpan", obj);
    int64_t ticks = 0;
    if (!timedelta_ticks(obj, &ticks, kTimeSpanRange)) return 0;
    *out = ticks;
    return 1;
}

// ---- builders ------------------------------------------------------------------

QRN_EXPORT PyObject* fn_conv_clr_datetime_to_py_datetime(int64_t date_data, int64_t local_offset_ticks) {
    if (!import_datetime_api()) return nullptr;
    // Shifted as unsigned so the top bit does not spread, which leaves kind between 0 and 3.
    const uint32_t kind = static_cast<uint32_t>(static_cast<uint64_t>(date_data) >> kKindShift);
    if (kind == 0) return make_datetime(date_data, Py_None);
    if (kind == 1) return make_datetime(date_data, PyDateTimeAPI->TimeZone_UTC);
    // Kinds 2 and 3 take the fixed offset the caller passes, in an unnamed zone.
    PyRef tz = PyRef::steal(make_timezone(local_offset_ticks, nullptr));
    return tz ? make_datetime(date_data, tz.get()) : nullptr;
}

QRN_EXPORT PyObject* fn_conv_clr_datetimeoffset_to_py_datetime(int64_t wall_ticks, int64_t offset_ticks) {
    if (!import_datetime_api()) return nullptr;
    // The wall ticks are kept as they are; the offset only labels them, so no shift is made.
    PyRef tz = PyRef::steal(make_timezone(offset_ticks, nullptr));
    return tz ? make_datetime(wall_ticks, tz.get()) : nullptr;
}

QRN_EXPORT PyObject* fn_conv_clr_timespan_to_py_datetimedelta(int64_t ticks) {
    if (!import_datetime_api()) return nullptr;
    return make_timedelta(ticks);
}

// ---- read callbacks ------------------------------------------------------------

QRN_EXPORT int fn_read_py_vers_datetime(PyObject* obj, int64_t* out) {
    if (!import_datetime_api()) return 0;
    if (!PyDateTime_Check(obj)) return refuse("DateTime", obj);
    bool aware = false;
    int64_t result[2] = {0, 0};
    if (!datetime_with_offset(obj, &aware, result)) return 0;
    out[0] = result[0];
    // A naive datetime returns 1 and leaves out[1] alone. A return of 2 means out[1] holds the
    // offset, so the count tells managed code how many slots were written.
    if (!aware) return 1;
    out[1] = result[1];
    return 2;
}

QRN_EXPORT int fn_read_py_vers_date(PyObject* obj, int64_t* out) {
    if (!import_datetime_api()) return 0;
    if (!PyDate_Check(obj)) return refuse("DateTime", obj);
    int64_t ticks = 0;
    if (!date_ticks(obj, &ticks)) return 0;
    *out = ticks;
    return 1;
}

QRN_EXPORT int fn_read_py_vers_time(PyObject* obj, int64_t* out) {
    if (!import_datetime_api()) return 0;
    if (!PyTime_Check(obj)) return refuse("DateTime", obj);
    bool aware = false;
    int64_t result[2] = {0, 0};
    if (!time_with_offset(obj, &aware, result)) return 0;
    out[0] = result[0];
    // The same 1-or-2 protocol as the datetime read callback.
    if (!aware) return 1;
    out[1] = result[1];
    return 2;
}

QRN_EXPORT int fn_read_py_datetimedelta(PyObject* obj, int64_t* out) {
    if (!import_datetime_api()) return 0;
    if (!PyDelta_Check(obj)) return refuse("TimeSpan", obj);
    int64_t ticks = 0;
    if (!timedelta_ticks(obj, &ticks, kTimeSpanRange)) return 0;
    *out = ticks;
    return 1;
}

// ---- write callbacks -----------------------------------------------------------

QRN_EXPORT PyObject* fn_write_py_date_time(int64_t date_data, int64_t local_offset_ticks) {
    // Write callbacks delegate to the builders, which import the interface themselves.
    return fn_conv_clr_datetime_to_py_datetime(date_data, local_offset_ticks);
}

QRN_EXPORT PyObject* fn_write_py_date_time_offset(int64_t wall_ticks, int64_t offset_ticks) {
    return fn_conv_clr_datetimeoffset_to_py_datetime(wall_ticks, offset_ticks);
}

QRN_EXPORT PyObject* fn_write_py_datetimedelta(int64_t ticks) { return fn_conv_clr_timespan_to_py_datetimedelta(ticks); }

QRN_EXPORT PyObject* fn_write_py_timezone(const char16_t* name, int32_t name_length, int64_t offset_ticks) {
    if (!import_datetime_api()) return nullptr;
    // A NULL name is refused only when it claims characters.
    if (!name && name_length > 0) {
        PyErr_BadInternalCall();
        return nullptr;
    }
    PyRef text;
    // A length of -1 leaves text empty, so make_timezone gets NULL and builds an unnamed zone. Any
    // other length goes through the string converter first, and a failure there returns NULL.
    if (name_length != -1) {
        text = PyRef::steal(fn_conv_clr_string_to_py_string(name, name_length));
        if (!text) return nullptr;
    }
    return make_timezone(offset_ticks, text.get());
}
