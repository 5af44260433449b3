"""Dates, times, durations and time zones across the boundary: the argument
converters, the read callbacks managed code uses on Python objects and the
write callbacks that build Python values, each checked against what .NET
itself read or built (StandIn.Testing.DateTimeProbes). The runtime starts
with a fixed local time zone."""
import os
import time

os.environ["TZ"] = "America/New_York"  # before the runtime starts: .NET's local zone
time.tzset()

import ctypes  # noqa: E402
import random  # noqa: E402
import unittest  # noqa: E402
from datetime import date, datetime, time as dtime, timedelta, timezone, tzinfo  # noqa: E402

import quorin.ormelplexo as m  # noqa: E402  (starts the runtime and registers the callbacks)
from support import HandleBaseline, memory_growth, managed_function, module_symbol  # noqa: E402
from test_enums import cat  # noqa: E402

P = ctypes.py_object
C_INT = ctypes.c_int
I64 = ctypes.c_int64
PAIR = ctypes.c_int64 * 2

EPOCH = datetime(1, 1, 1)
US = timedelta(microseconds=1)
MAX_TICKS = 3155378975999999999
UTC_KIND = 1 << 62
DATETIME_RANGE = "value too large or too small for .Net DateTime"
OFFSET_RANGE = "value too large or too small for .Net DateTimeOffSet"
TIMESPAN_RANGE = "value too large or too small for .Net TimeSpan"


def tz(hours=0, minutes=0):
    return timezone(timedelta(hours=hours, minutes=minutes))


def probe(method, restype, *argtypes):
    return managed_function("StandIn.Testing.DateTimeProbes", method, restype, *argtypes)


symbol = module_symbol


def convert(name, value, ctype=I64):
    """Runs the "O&" converter `name`; its output (raises the converter's error, the output then untouched)."""
    out = ctype(*([0x5A5A] * (2 if ctype is PAIR else 1)))
    before = bytes(out)
    try:
        assert symbol(name, C_INT, P, ctypes.POINTER(ctype))(value, ctypes.byref(out)) == 1
    except Exception:
        assert bytes(out) == before
        raise
    return out.value if ctype is I64 else tuple(out)


# What .NET makes of the crossing forms.
def net_date_data(data):
    return probe("DescribeDateData", P, I64)(data)


def net_offset(wall, offset):
    return probe("DescribeDateTimeOffset", P, I64, I64)(wall, offset)


def net_span(ticks):
    return probe("DescribeTimeSpan", P, I64)(ticks)


# Python's own arithmetic for the expected values.
def ticks(value):
    """Ticks of a naive datetime, or of a timedelta."""
    return ((value - EPOCH) if isinstance(value, datetime) else value) // US * 10


def o_text(naive, suffix=""):
    """.NET's round-trip ("o") text of a naive datetime."""
    return naive.isoformat(timespec="microseconds") + "0" + suffix


def offset_text(offset):
    minutes = offset // timedelta(minutes=1)
    return "%s%02d:%02d" % ("-" if minutes < 0 else "+", abs(minutes) // 60, abs(minutes) % 60)


def date_time_text(naive, kind):
    return "%d|%s|%s" % (ticks(naive), kind, o_text(naive, "Z" if kind == "Utc" else ""))


def offset_description(aware):
    naive, offset = aware.replace(tzinfo=None), aware.utcoffset()
    return "%d|%d|%s" % (ticks(naive), ticks(offset), o_text(naive, offset_text(offset)))


def span_description(delta):
    sign = "-" if delta < timedelta(0) else ""
    delta = abs(delta)
    days, rest = divmod(delta, timedelta(days=1))
    text = "%s%s%02d:%02d:%02d" % (sign, "%d." % days if days else "", rest.seconds // 3600, rest.seconds // 60 % 60,
                                   rest.seconds % 60)
    if rest.microseconds:
        text += ".%06d0" % rest.microseconds
    return "%d|%s" % (ticks(delta) * (-1 if sign else 1), text)


def local_offset(naive):
    """Python's offset of the local zone at a local wall-clock time."""
    return naive.astimezone().utcoffset()


class FixedOffset(tzinfo):
    def __init__(self, offset):
        self.offset = offset

    def utcoffset(self, dt):
        return self.offset


class Failing(tzinfo):
    def utcoffset(self, dt):
        raise ZeroDivisionError("no offset")


class IntOffset(datetime):
    def utcoffset(self):
        return 3600


class HugeOffset(datetime):
    def utcoffset(self):
        return timedelta.max


class IntOffsetTime(dtime):
    def utcoffset(self):
        return 7


class MyDateTime(datetime):
    pass


class MyDate(date):
    pass




class DateTimeConverter(HandleBaseline):
    NAME = "fn_conv_py_datetime_to_clr_datetime"

    def test_values(self):
        cases = [
            (datetime(2024, 1, 1), datetime(2024, 1, 1), "Unspecified"),
            (datetime(2024, 1, 1, tzinfo=tz(2)), datetime(2023, 12, 31, 22), "Utc"),
            (datetime(2024, 7, 1, 12, 30, 15, 123456, tzinfo=tz(-9, -30)), datetime(2024, 7, 1, 22, 0, 15, 123456), "Utc"),
            (datetime(1, 1, 1), EPOCH, "Unspecified"),
            (datetime(1, 1, 1, 1, tzinfo=tz(1)), EPOCH, "Utc"),
            (datetime(9999, 12, 31, 23, 59, 59, 999999), datetime(9999, 12, 31, 23, 59, 59, 999999), "Unspecified"),
            (datetime(2020, 2, 29, 6, tzinfo=timezone.utc), datetime(2020, 2, 29, 6), "Utc"),
            (datetime(2024, 3, 5, tzinfo=FixedOffset(None)), datetime(2024, 3, 5), "Unspecified"),
            (MyDateTime(2000, 1, 2, 3, 4, 5), datetime(2000, 1, 2, 3, 4, 5), "Unspecified"),
            (date(2000, 2, 29), datetime(2000, 2, 29), "Unspecified"),
            (MyDate(1900, 3, 1), datetime(1900, 3, 1), "Unspecified"),
            (dtime(12, 30), datetime(1, 1, 1, 12, 30), "Unspecified"),
            (dtime(1, 0, tzinfo=tz(2)), datetime(1, 1, 1, 23), "Utc"),
            (dtime(23, 0, 0, 5, tzinfo=tz(-2)), datetime(1, 1, 1, 1, 0, 0, 5), "Utc"),
        ]
        for value, naive, kind in cases:
            with self.subTest(value=value):
                data = convert(self.NAME, value)
                self.assertEqual(data, ticks(naive) | (UTC_KIND if kind == "Utc" else 0))
                self.assertEqual(net_date_data(data), date_time_text(naive, kind))
        self.assertEqual(convert(self.NAME, datetime(9999, 12, 31, 23, 59, 59, 999999)), 3155378975999999990)
        self.assertEqual(convert(self.NAME, datetime(2024, 1, 1)), 638396640000000000)
        self.assertEqual(convert(self.NAME, dtime(12, 30)), 450000000000)

    def test_time_branch_on_its_own(self):
        self.assertEqual(convert("fn_conv_py_time_to_clr_datetime", dtime(1, 0, tzinfo=tz(2))),
                         convert(self.NAME, dtime(1, 0, tzinfo=tz(2))))
        with self.assertRaisesRegex(TypeError, r"^can't build DateTime from 'datetime.datetime'$"):
            convert("fn_conv_py_time_to_clr_datetime", datetime(2024, 1, 1))

    def test_failures(self):
        cases = [
            (datetime(1, 1, 1, tzinfo=tz(1)), OverflowError, DATETIME_RANGE),
            (datetime(9999, 12, 31, 23, tzinfo=tz(-1)), OverflowError, DATETIME_RANGE),
            (datetime(2024, 1, 1, tzinfo=Failing()), ZeroDivisionError, "no offset"),
            (IntOffset(2024, 1, 1, tzinfo=timezone.utc), TypeError, "instance utcoffset() return wrong value"),
            (HugeOffset(2024, 1, 1, tzinfo=timezone.utc), OverflowError, "value too large or too small utc offset"),
            (IntOffsetTime(1, tzinfo=timezone.utc), TypeError, "instance utcoffset() return wrong value"),
            (timedelta(1), TypeError, "can't build DateTime from 'datetime.timedelta'"),
            (1, TypeError, "can't build DateTime from 'int'"),
            ("2024-01-01", TypeError, "can't build DateTime from 'str'"),
        ]
        for value, error, text in cases:
            with self.subTest(value=value):
                with self.assertRaises(error) as cm:
                    convert(self.NAME, value)
                self.assertEqual(str(cm.exception), text)


class DateTimeOffsetConverter(HandleBaseline):
    NAME = "fn_conv_py_datetime_to_clr_datetimeoffset"

    def test_values(self):
        cases = [datetime(2024, 1, 1, 10, tzinfo=tz(-5)), datetime(2024, 7, 1, 10, 0, 0, 1, tzinfo=tz(5, 45)),
                 datetime(1, 1, 1, tzinfo=timezone.utc), datetime(1, 1, 1, tzinfo=tz(-3)),
                 datetime(9999, 12, 31, 23, 59, 59, 999999, tzinfo=tz(14)), MyDateTime(2000, 1, 1, tzinfo=tz(-14))]
        for value in cases:
            with self.subTest(value=value):
                wall, offset = convert(self.NAME, value, PAIR)
                self.assertEqual((wall, offset), (ticks(value.replace(tzinfo=None)), ticks(value.utcoffset())))
                self.assertEqual(net_offset(wall, offset), offset_description(value))
        wall, offset = convert(self.NAME, dtime(10, 15, tzinfo=tz(1)), PAIR)
        self.assertEqual(net_offset(wall, offset), offset_description(datetime(1, 1, 1, 10, 15, tzinfo=tz(1))))

    def test_failures(self):
        cases = [
            (datetime(2024, 1, 1), ValueError, "The tzinfo property of a given datetime should not be None"),
            (datetime(2024, 1, 1, tzinfo=FixedOffset(None)), ValueError,
             "The tzinfo property of a given datetime should not be None"),
            (dtime(10), ValueError, "The tzinfo property of a given time should not be None"),
            (date(2024, 1, 1), TypeError, "can't build DateTime from 'datetime.date'"),
            (None, TypeError, "can't build DateTime from 'NoneType'"),
            (datetime(1, 1, 1, tzinfo=tz(1)), OverflowError, OFFSET_RANGE),
            (datetime(9999, 12, 31, 23, tzinfo=tz(-1)), OverflowError, OFFSET_RANGE),
            (datetime(2024, 1, 1, tzinfo=Failing()), ZeroDivisionError, "no offset"),
        ]
        for value, error, text in cases:
            with self.subTest(value=value):
                with self.assertRaises(error) as cm:
                    convert(self.NAME, value, PAIR)
                self.assertEqual(str(cm.exception), text)


class TimeSpanConverter(HandleBaseline):
    NAME = "fn_conv_py_datetimedelta_to_clr_timespan"
    LIMIT = timedelta(microseconds=922337203685477580)

    def test_values(self):
        for value in (timedelta(0), timedelta(microseconds=-1), timedelta(days=-1, seconds=86399, microseconds=999999),
                      timedelta(days=1, seconds=1, microseconds=1), timedelta(days=-3, hours=5), timedelta(hours=-25),
                      self.LIMIT, -self.LIMIT):
            with self.subTest(value=value):
                span = convert(self.NAME, value)
                self.assertEqual(span, ticks(value))
                self.assertEqual(net_span(span), span_description(value))
        self.assertEqual(convert(self.NAME, timedelta(microseconds=-1)), -10)

    def test_failures(self):
        for value in (timedelta.max, timedelta.min, self.LIMIT + US, -self.LIMIT - US):
            with self.subTest(value=value):
                with self.assertRaisesRegex(OverflowError, "^%s$" % TIMESPAN_RANGE):
                    convert(self.NAME, value)
        for value, type_name in ((1, "int"), (dtime(1), "datetime.time"), (None, "NoneType")):
            with self.subTest(value=value):
                with self.assertRaises(TypeError) as cm:
                    convert(self.NAME, value)
                self.assertEqual(str(cm.exception), "can't build TimeSpan from '%s'" % type_name)


class DateTimeReadCallbacks(HandleBaseline):
    def test_datetime(self):
        read = probe("ReadDateTime", P, P)
        naive = datetime(2024, 5, 6, 7, 8, 9, 10)
        self.assertEqual(read(naive), "DateTime|" + date_time_text(naive, "Unspecified"))
        for aware in (datetime(2024, 5, 6, 7, 8, 9, 10, tzinfo=tz(-4)), datetime(1, 1, 1, tzinfo=tz(-1))):
            with self.subTest(value=aware):
                self.assertEqual(read(aware), "DateTimeOffset|" + offset_description(aware))
        cases = [(datetime(1, 1, 1, tzinfo=tz(1)), OverflowError, OFFSET_RANGE),
                 (datetime(2024, 1, 1, tzinfo=Failing()), ZeroDivisionError, "no offset"),
                 (IntOffset(2024, 1, 1, tzinfo=timezone.utc), TypeError, "instance utcoffset() return wrong value"),
                 (date(2024, 1, 1), TypeError, "can't build DateTime from 'datetime.date'")]
        for value, error, text in cases:
            with self.subTest(value=value):
                with self.assertRaises(error) as cm:
                    read(value)
                self.assertEqual(str(cm.exception), text)

    def test_date_time_and_span(self):
        read_date, read_time, read_span = probe("ReadDate", P, P), probe("ReadTime", P, P), probe("ReadTimeSpan", P, P)
        self.assertEqual(read_date(date(2000, 2, 29)), date_time_text(datetime(2000, 2, 29), "Unspecified"))
        self.assertEqual(read_date(datetime(2000, 2, 29, 13)), date_time_text(datetime(2000, 2, 29), "Unspecified"))
        self.assertEqual(read_time(dtime(13, 14, 15, 16)),
                         "1|" + span_description(timedelta(hours=13, minutes=14, seconds=15, microseconds=16)))
        self.assertEqual(read_time(dtime(1, tzinfo=tz(-2, -30))),
                         "2|%s|%s" % (span_description(timedelta(hours=1)),
                                      span_description(timedelta(hours=-2, minutes=-30))))
        self.assertEqual(read_span(timedelta(days=-2, microseconds=3)),
                         span_description(timedelta(days=-2, microseconds=3)))
        cases = [(read_date, dtime(1), "can't build DateTime from 'datetime.time'"),
                 (read_time, datetime(2024, 1, 1), "can't build DateTime from 'datetime.datetime'"),
                 (read_span, 5, "can't build TimeSpan from 'int'"),
                 (read_span, dtime(1), "can't build TimeSpan from 'datetime.time'")]
        for read, value, text in cases:
            with self.subTest(value=value):
                with self.assertRaises(TypeError) as cm:
                    read(value)
                self.assertEqual(str(cm.exception), text)
        with self.assertRaisesRegex(OverflowError, "^%s$" % TIMESPAN_RANGE):
            read_span(timedelta.max)
        with self.assertRaisesRegex(TypeError, r"^instance utcoffset\(\) return wrong value$"):
            read_time(IntOffsetTime(1, tzinfo=timezone.utc))


class DateTimeWriteCallbacks(HandleBaseline):
    def test_kinds(self):
        write = probe("WriteDateTime", P, I64, C_INT)
        value = write(ticks(datetime(2024, 1, 1, 10, 30)), 0)
        self.assertEqual(value, datetime(2024, 1, 1, 10, 30))
        self.assertIsNone(value.tzinfo)
        value = write(ticks(datetime(2024, 1, 1, 10, 30)), 1)
        self.assertEqual(value.replace(tzinfo=None), datetime(2024, 1, 1, 10, 30))
        self.assertIs(value.tzinfo, timezone.utc)
        self.assertEqual(write(MAX_TICKS, 0), datetime(9999, 12, 31, 23, 59, 59, 999999))
        self.assertEqual(write(5, 0), EPOCH)

    def test_local_kind_carries_the_local_offset(self):
        write, to_local = probe("WriteDateTime", P, I64, C_INT), probe("WriteUtcAsLocal", P, I64)
        self.assertEqual(local_offset(datetime(2024, 1, 15, 12)), timedelta(hours=-5))  # the zone is in force
        for naive in (datetime(2024, 1, 15, 12), datetime(2024, 7, 15, 12), datetime(1999, 12, 31, 23, 59, 59, 999999),
                      datetime(2024, 11, 3, 12)):
            with self.subTest(local=naive):
                value = write(ticks(naive), 2)
                self.assertEqual(value.replace(tzinfo=None), naive)
                self.assertIsInstance(value.tzinfo, timezone)
                self.assertEqual(value.utcoffset(), local_offset(naive))
        for utc in (datetime(2024, 1, 15, 17), datetime(2024, 7, 15, 16), datetime(2024, 3, 10, 7, 30)):
            with self.subTest(utc=utc):
                value = to_local(ticks(utc))
                expected = utc.replace(tzinfo=timezone.utc).astimezone()
                self.assertEqual(value.replace(tzinfo=None), expected.replace(tzinfo=None))
                self.assertEqual(value.utcoffset(), expected.utcoffset())
                self.assertEqual(value, expected)

    def test_date_data_and_local_offset_as_given(self):
        build = symbol("fn_write_py_date_time", P, I64, I64)
        wall = ticks(datetime(2024, 1, 1, 10))
        hour = ticks(timedelta(hours=1))
        cases = [(wall | (2 << 62), hour, tz(1)), (wall | (3 << 62), -hour, tz(-1)), (wall | (2 << 62), 0, timezone.utc),
                 (wall | (1 << 62), hour, timezone.utc), (wall, hour, None)]
        for data, offset, expected_tz in cases:
            with self.subTest(kind=(data >> 62) & 3, offset=offset):
                value = build(data - (1 << 64) if data >= 1 << 63 else data, offset)
                self.assertEqual(value, datetime(2024, 1, 1, 10, tzinfo=expected_tz))
                self.assertEqual(value.tzinfo, expected_tz)
        with self.assertRaises(ValueError):  # beyond 9999-12-31: the datetime type refuses it
            build(MAX_TICKS + 1, 0)
        with self.assertRaises(ValueError):  # no timezone holds a whole day
            build(wall | (2 << 62), ticks(timedelta(days=1)))

    def test_offsets_spans_and_zones(self):
        write_offset = probe("WriteDateTimeOffset", P, I64, I64)
        self.assertEqual(write_offset(ticks(datetime(2024, 1, 1, 10)), ticks(timedelta(hours=-5))),
                         datetime(2024, 1, 1, 10, tzinfo=tz(-5)))
        value = write_offset(ticks(datetime(2024, 1, 1, 10)), ticks(timedelta(hours=5, minutes=45)))
        self.assertEqual((value.replace(tzinfo=None), value.utcoffset()),
                         (datetime(2024, 1, 1, 10), timedelta(hours=5, minutes=45)))
        self.assertEqual(symbol("fn_write_py_date_time_offset", P, I64, I64)(
            ticks(datetime(2024, 1, 1)) | UTC_KIND, 0), datetime(2024, 1, 1, tzinfo=timezone.utc))  # kind bits ignored

        write_span = probe("WriteTimeSpan", P, I64)
        for span, expected in ((-15, timedelta(microseconds=-1)), (-5, timedelta(0)), (15, US), (-10, -US),
                               (2 ** 63 - 1, timedelta(microseconds=922337203685477580)),
                               (-2 ** 63, timedelta(microseconds=-922337203685477580)),
                               (ticks(timedelta(days=-3, seconds=7)), timedelta(days=-3, seconds=7))):
            with self.subTest(span=span):
                self.assertEqual(write_span(span), expected)

        write_zone = probe("WriteTimeZone", P, ctypes.c_char_p, I64)
        hour = ticks(timedelta(hours=1))
        for name, offset, expected in ((None, hour, tz(1)), (b"CET", hour, timezone(timedelta(hours=1), "CET")),
                                       ("\u00e9t\u00e9 \U0001F600".encode(), -hour,
                                        timezone(timedelta(hours=-1), "\u00e9t\u00e9 \U0001F600")),
                                       (b"", 0, timezone(timedelta(0), ""))):
            with self.subTest(name=name):
                zone = write_zone(name, offset)
                self.assertEqual(zone, expected)
                self.assertEqual(zone.tzname(None), expected.tzname(None))
        self.assertEqual(str(write_zone(None, hour)), "UTC+01:00")
        with self.assertRaises(ValueError):
            write_zone(b"far", ticks(timedelta(hours=24)))


class RoundTrips(HandleBaseline):
    def test_random_values_echo_through_net(self):
        rng = random.Random(1234)
        echo_dt, echo_span = probe("EchoDateTime", P, P), probe("EchoTimeSpan", P, P)
        write = probe("WriteDateTime", P, I64, C_INT)
        for _ in range(300):
            naive = EPOCH + timedelta(microseconds=rng.randrange(MAX_TICKS // 10))
            self.assertEqual(write(ticks(naive) + rng.randrange(10), 0), naive)
            self.assertEqual(convert("fn_conv_py_datetime_to_clr_datetime", naive), ticks(naive))
            self.assertEqual(echo_dt(naive), naive)
            offset = timedelta(minutes=rng.randrange(-14 * 60, 14 * 60 + 1))
            aware = naive.replace(tzinfo=timezone(offset))
            if datetime.min + abs(offset) <= naive <= datetime.max - abs(offset):
                back = echo_dt(aware)
                self.assertEqual((back, back.utcoffset()), (aware, offset))
            span = timedelta(microseconds=rng.randrange(-922337203685477580, 922337203685477581))
            self.assertEqual(echo_span(span), span)


def date_time_properties():
    """(type name, Python name, static) of every date-time property of the catalogue."""
    found = []
    for row in cat.by_name().values():
        for static, props in ((False, getattr(row, "props", ())), (True, getattr(row, "static_props", ()))):
            found += [(row.name, cat.names.property_name(p), static) for p in props
                      if p.kind == "datetime" and not p.readonly]
    return found


def date_time_parameters():
    return [(row.name, method.managed, name) for row in cat.by_name().values()
            for method in getattr(row, "methods", ()) for overload in method.overloads
            for name, kind in overload.params if kind == "datetime"]


def read_back(value):
    """What a date-time property holds after `value` was written, read as
    Python: naive values stay naive (a date at midnight, a time on 0001-01-01);
    aware ones come back as the same instant in UTC (a time as the UTC time of
    day on 0001-01-01)."""
    if isinstance(value, datetime):
        offset = value.utcoffset()
        naive = value.replace(tzinfo=None)
        return naive if offset is None else (naive - offset).replace(tzinfo=timezone.utc)
    if isinstance(value, date):
        return datetime(value.year, value.month, value.day)
    wall = datetime.combine(EPOCH.date(), value.replace(tzinfo=None))
    offset = value.utcoffset()
    if offset is None:
        return wall
    return (EPOCH + (wall - EPOCH - offset) % timedelta(days=1)).replace(tzinfo=timezone.utc)


class DateTimeProperties(HandleBaseline):
    """Every date-time property of the library written and read back: the kind
    the argument converter computed must reach the library and come back."""
    INDIA, PACIFIC = tz(5, 30), tz(-8)
    VALUES = [
        datetime(2030, 1, 1),
        datetime(2030, 1, 1, tzinfo=timezone.utc),
        datetime(2030, 6, 15, 12, 34, 56, 789012, tzinfo=INDIA),
        datetime(2030, 1, 1, 0, 30, tzinfo=INDIA),  # the day before in UTC
        datetime(2030, 12, 31, 20, tzinfo=PACIFIC),  # the year after in UTC
        datetime(2024, 2, 29, 23, 59, 59, 999999, tzinfo=FixedOffset(timedelta(hours=-3))),
        datetime(2030, 1, 1, tzinfo=FixedOffset(None)),
        MyDateTime(2030, 1, 1, 6, tzinfo=timezone.utc),
        datetime.min, datetime.max,
        datetime.min.replace(tzinfo=timezone.utc), datetime.max.replace(tzinfo=timezone.utc),
        datetime.min.replace(tzinfo=tz(-14)), datetime.max.replace(tzinfo=tz(14)),
        date(2030, 1, 2), date.min, date.max, MyDate(2000, 2, 29),
        dtime(5, 6), dtime.min, dtime.max,
        dtime(5, 6, tzinfo=timezone.utc), dtime(5, 6, tzinfo=PACIFIC), dtime(1, 0, tzinfo=INDIA),
        dtime.max.replace(tzinfo=PACIFIC), dtime.min.replace(tzinfo=tz(14)),
    ]
    OUT_OF_RANGE = [
        datetime.min.replace(tzinfo=tz(0, 1)), datetime.min.replace(tzinfo=INDIA),
        datetime.max.replace(tzinfo=tz(0, -1)), datetime.max.replace(tzinfo=PACIFIC),
    ]

    def targets(self):
        """(name, read, write) of every date-time property, on a fresh instance."""
        for type_name, name, static in date_time_properties():
            owner = getattr(m, type_name) if static else getattr(m, type_name)()
            write = getattr(owner, "set_" + name) if static else (lambda v, o=owner, n=name: setattr(o, n, v))
            yield "%s.%s" % (type_name, name), (lambda o=owner, n=name: getattr(o, n)), write

    def test_the_catalogue_uses(self):
        self.assertEqual(date_time_properties(), [("PdfSaveOptions", "created_time", False)])
        self.assertEqual(date_time_parameters(), [], "a date-time parameter needs cases of its own here")

    def test_values_read_back_as_the_conversion_computes(self):
        for where, read, write in self.targets():
            for value in self.VALUES:
                with self.subTest(property=where, value=value):
                    write(value)
                    back, expected = read(), read_back(value)
                    self.assertIs(type(back), datetime)
                    self.assertEqual(back, expected)
                    self.assertIs(back.tzinfo, expected.tzinfo)  # None, or timezone.utc itself

    def test_out_of_range_values_are_refused_and_change_nothing(self):
        for where, read, write in self.targets():
            write(datetime(2030, 1, 1, tzinfo=timezone.utc))
            for value in self.OUT_OF_RANGE:
                with self.subTest(property=where, value=value):
                    with self.assertRaises(OverflowError) as caught:
                        write(value)
                    self.assertEqual(str(caught.exception), DATETIME_RANGE)
                    self.assertEqual(read(), datetime(2030, 1, 1, tzinfo=timezone.utc))


class NoLeaks(unittest.TestCase):
    def test_repeated_conversions_hold_no_memory(self):
        to_net = symbol("fn_conv_py_datetime_to_clr_datetime", C_INT, P, ctypes.POINTER(I64))
        to_offset = symbol("fn_conv_py_datetime_to_clr_datetimeoffset", C_INT, P, ctypes.POINTER(PAIR))
        build = symbol("fn_write_py_date_time", P, I64, I64)
        out, pair = ctypes.byref(I64()), ctypes.byref(PAIR())
        aware = datetime(2024, 1, 1, tzinfo=tz(2))
        failing = [(to_net, datetime(1, 1, 1, tzinfo=tz(1)), out), (to_net, IntOffset(2024, 1, 1, tzinfo=tz(1)), out),
                   (to_offset, datetime(2024, 1, 1), pair), (to_net, datetime(2024, 1, 1, tzinfo=Failing()), out)]

        def run(n):
            for _ in range(n):
                to_net(aware, out)
                to_offset(aware, pair)
                build(ticks(datetime(2024, 1, 1)) | (2 << 62), 36000000000)
                for fn, arg, target in failing:
                    try:
                        fn(arg, target)
                    except (TypeError, ValueError, OverflowError, ZeroDivisionError):
                        pass
        self.assertLess(memory_growth(run), 16384)


if __name__ == "__main__":
    unittest.main()
