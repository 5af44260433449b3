"""Python values handed to System.Object parameters: the variant tag of each
kind, the .NET value the managed marshaller makes of it through the read and
buffer callbacks, .NET values handed back to Python, and round trips through
a real .NET value."""
import collections
import ctypes
import datetime
import decimal
import enum
import os
import unittest
import uuid

# Local date-times are built with the offset of a fixed zone (no daylight
# saving); the runtime reads TZ when it starts.
os.environ["TZ"] = "Asia/Kolkata"
LOCAL_OFFSET = datetime.timedelta(hours=5, minutes=30)

import quorin.mirelle as mirelle  # noqa: E402
import quorin.ormelplexo  # noqa: E402,F401  (starts the runtime and registers the callbacks)
import quorin.pinterra as pinterra  # noqa: E402
from support import HandleBaseline, VariantArg, hook, managed_function, module_symbol  # noqa: E402

I32 = ctypes.c_int32
P = ctypes.c_void_p
OBJ = ctypes.py_object
EPOCH = datetime.datetime(1, 1, 1)
UTC = datetime.timezone.utc


def probe(method, restype, *argtypes):
    return managed_function("StandIn.Testing.ValueProbes", method, restype, *argtypes)


def variant(value):
    """The record the variant converter makes of value."""
    record = VariantArg(-1, 0, None)
    convert = module_symbol("fn_conv_py_variant_to_clr_variant", ctypes.c_int, OBJ, ctypes.POINTER(VariantArg))
    if convert(value, ctypes.byref(record)) != 1:
        raise AssertionError("the converter answered without an error")
    return record


def describe(value):
    """What .NET received for value passed as a System.Object."""
    return probe("DescribeVariant", OBJ, ctypes.POINTER(VariantArg))(ctypes.byref(variant(value)))


def echo(value):
    """value through a real .NET value and back."""
    return probe("EchoVariant", OBJ, ctypes.POINTER(VariantArg))(ctypes.byref(variant(value)))


def build(kind, text=""):
    """A .NET value of the given kind made from text, handed to Python."""
    return probe("Build", OBJ, ctypes.c_char_p, ctypes.c_char_p)(kind.encode(), text.encode())


def ticks(value):
    """The .NET ticks of a naive datetime, by Python's own arithmetic."""
    return (value - EPOCH) // datetime.timedelta(microseconds=1) * 10


def units(text):
    data = text.encode("utf-16-le", "surrogatepass")
    return " ".join("%04X" % int.from_bytes(data[i:i + 2], "little") for i in range(0, len(data), 2))


def object_wrapper(handle):
    """A quorin.mirelle.Object owning handle."""
    return module_symbol("fn_write_py_sysobj", OBJ, P)(handle)


def boxed_wrapper(handle):
    """A quorin.pinterra.Color (a boxed value type wrapper) owning handle."""
    return module_symbol("fn_conv_clr_sealtp_to_py_sealtp", OBJ, P, OBJ)(handle, pinterra.Color)


class Color(enum.IntEnum):
    RED = 1




class Tags(HandleBaseline):
    def test_tag_table(self):
        """The tag of each kind, in the order of the tests, and what .NET made of it."""
        class Real(float):
            pass

        class Text(str):
            pass

        class Moment(datetime.datetime):
            pass
        aware = datetime.datetime(2024, 1, 1, 10, 30, tzinfo=datetime.timezone(-datetime.timedelta(hours=5)))
        some = uuid.UUID("00112233-4455-6677-8899-aabbccddeeff")
        cases = [
            (None, 0, "null"),
            (True, 4, "System.Boolean|True"),
            (False, 4, "System.Boolean|False"),
            (7, 5, "System.Int32|7"),
            (Color.RED, 5, "System.Int32|1"),
            (2 ** 31, 5, "System.Int64|2147483648"),
            (2 ** 63, 5, "System.UInt64|9223372036854775808"),
            (1.5, 6, "System.Double|1.5"),
            (Real(-0.25), 6, "System.Double|-0.25"),
            (decimal.Decimal("-1.50"), 7, "System.Decimal|-1.50|150,0,0,2147614720"),
            (decimal.Decimal("1.5").as_tuple(), 8, "System.Decimal|1.5|15,0,0,65536"),
            (some, 13, "System.Guid|" + str(some)),
            (datetime.timedelta(microseconds=-1), 12, "System.TimeSpan|-10"),
            (datetime.datetime(2024, 1, 1), 9, "System.DateTime|638396640000000000|Unspecified"),
            (Moment(2024, 1, 1, 0, 0, 1), 9, "System.DateTime|638396640010000000|Unspecified"),
            (aware, 9, "System.DateTimeOffset|%d|%d" % (ticks(aware.replace(tzinfo=None)), -5 * 36000000000)),
            (datetime.date(2000, 2, 29), 10, "System.DateTime|%d|Unspecified" % ticks(datetime.datetime(2000, 2, 29))),
            (datetime.time(12, 30), 11, "System.DateTime|450000000000|Unspecified"),
            (datetime.time(12, 30, tzinfo=datetime.timezone(datetime.timedelta(hours=2))), 11,
             "System.DateTimeOffset|450000000000|72000000000"),
            ("caf\u00e9", 2, "System.String|" + units("caf\u00e9")),
            (Text("\U0001F600"), 2, "System.String|D83D DE00"),
            (b"\x00\x01", 3, "System.Byte[]|0001"),
            (bytearray(b"\xff"), 3, "System.Byte[]|ff"),
            (memoryview(b"abc")[1:], 3, "System.Byte[]|6263"),
        ]
        for value, tag, received in cases:
            with self.subTest(value=value):
                record = variant(value)
                self.assertEqual(record.tag, tag)
                self.assertEqual(record.payload, None if value is None else id(value))
                self.assertEqual(describe(value), received)

    def test_collections_are_tagged(self):
        # .NET reads them through the collection callbacks, as copies
        # (test_python_collections covers their elements).
        for value, tag, received in (([1, "a"], 14, "System.Collections.Generic.List`1[[System.Object,"),
                                     ((1, "a"), 15, "System.Object[]|")):
            with self.subTest(value=value):
                record = variant(value)
                self.assertEqual((record.tag, record.payload), (tag, id(value)))
                self.assertTrue(describe(value).startswith(received), describe(value))

    def test_wrappers_carry_their_handle(self):
        text = hook("NewStringHandle", P, ctypes.c_char_p)(b"managed text")
        wrapper = object_wrapper(text)
        self.assertEqual((variant(wrapper).tag, variant(wrapper).payload), (0, text))
        self.assertEqual(describe(wrapper), "System.String|" + units("managed text"))

        boxed = boxed_wrapper(hook("NewBoxedInt32Handle", P, ctypes.c_int)(-7))
        self.assertEqual(variant(boxed).tag, 1)
        self.assertEqual(describe(boxed), "System.Int32|-7")

        empty = mirelle.Object.__new__(mirelle.Object)  # no handle: a null object
        self.assertEqual((variant(empty).tag, variant(empty).payload), (0, None))
        self.assertEqual(describe(empty), "null")

    def test_unknown_kinds(self):
        class Number(int):
            pass

        class Items(list):
            pass

        class Pretender:
            _qrnsc2p_handle = ...
            _quorin_clr_host = None
        Pair = collections.namedtuple("Pair", "a b")
        convert = module_symbol("fn_conv_py_variant_to_clr_variant", ctypes.c_int, OBJ, ctypes.POINTER(VariantArg))
        for value in (Number(3), Items(), Pair(1, 2), {}, set(), 1j, object(), Pretender(), Pretender):
            with self.subTest(value=value):
                record = VariantArg(-1, 0, None)
                with self.assertRaises(TypeError) as cm:
                    convert(value, ctypes.byref(record))
                self.assertEqual(str(cm.exception), "unknown variant type")

    def test_subclasses_meet_every_test_in_order(self):
        """Exact built-in kinds are decided at once; an instance of a subclass
        still meets the tests in their order, where its __class__ may claim a
        library type."""
        def claiming(base, cls, value):
            return type("Claims" + cls.__name__, (base,), {"__class__": property(lambda self: cls)})(value)
        cases = [
            (claiming(str, decimal.Decimal, "1.5"), 7),
            (claiming(bytes, uuid.UUID, b"x"), 13),
            (claiming(list, decimal.DecimalTuple, []), 8),
            (claiming(str, str, "x"), 2),
        ]
        for value, tag in cases:
            with self.subTest(type(value).__name__):
                self.assertEqual((variant(value).tag, variant(value).payload), (tag, id(value)))

    def test_read_failure_stays_pending(self):
        """A read callback's error reaches Python as itself, not as a managed exception."""
        class Offended(datetime.tzinfo):
            def utcoffset(self, dt):
                raise LookupError("no offset today")

        class NoTruth:
            pass
        cases = [
            (2 ** 64, TypeError, "can't build integer value from 'int'"),
            (decimal.Decimal("NaN"), OverflowError, "value is not a number"),
            (datetime.datetime(2024, 1, 1, tzinfo=Offended()), LookupError, "no offset today"),
        ]
        for value, error, text in cases:
            with self.subTest(value=value):
                with self.assertRaises(error) as cm:
                    describe(value)
                self.assertEqual(str(cm.exception), text)

    def test_refused_by_dotnet(self):
        """Values a read callback delivers but .NET's own types refuse."""
        cases = [
            # an offset of seconds: DateTimeOffset takes whole minutes
            datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone(datetime.timedelta(seconds=30))),
            # UTC falls before 0001-01-01
            datetime.time(1, 0, tzinfo=datetime.timezone(datetime.timedelta(hours=2))),
        ]
        for value in cases:
            with self.subTest(value=value):
                with self.assertRaises(RuntimeError) as cm:
                    describe(value)
                self.assertTrue(str(cm.exception).startswith("Proxy error(System.Argument"), str(cm.exception))


class ToPython(HandleBaseline):
    def test_built_values(self):
        local = datetime.datetime(2024, 7, 1, 12, 0)
        cases = [
            ("null", "", None),
            ("bool", "true", True),
            ("bool", "false", False),
            ("sbyte", "-128", -128),
            ("byte", "255", 255),
            ("int16", "-32768", -32768),
            ("uint16", "65535", 65535),
            ("int32", "-2147483648", -2147483648),
            ("uint32", "4294967295", 4294967295),
            ("int64", "-9223372036854775808", -2 ** 63),
            ("uint64", "18446744073709551615", 2 ** 64 - 1),
            ("nint", "-5", -5),
            ("nuint", "5", 5),
            ("single", "0.5", 0.5),
            ("double", "-1.25E+300", -1.25e300),
            ("double", "Infinity", float("inf")),
            ("decimal", "-1.50", decimal.Decimal("-1.50")),
            ("decimal", "79228162514264337593543950335", decimal.Decimal(2 ** 96 - 1)),
            ("char", "233", "\u00e9"),
            ("string", "", ""),
            ("string", "0048 00E9 20AC D83D DE00", "H\u00e9\u20ac\U0001F600"),
            ("bytes", "00ff10", bytearray(b"\x00\xff\x10")),
            ("guid", "00112233-4455-6677-8899-aabbccddeeff", uuid.UUID("00112233-4455-6677-8899-aabbccddeeff")),
            ("version", "1.2", (1, 2)),
            ("version", "1.2.3", (1, 2, 3)),
            ("version", "1.2.3.4", (1, 2, 3, 4)),
            ("datetime", "%d:0" % ticks(local), local),
            ("datetime", "%d:1" % ticks(local), local.replace(tzinfo=UTC)),
            ("datetime", "%d:2" % ticks(local), local.replace(tzinfo=datetime.timezone(LOCAL_OFFSET))),
            ("dto", "%d:%d" % (ticks(local), -8 * 36000000000),
             local.replace(tzinfo=datetime.timezone(datetime.timedelta(hours=-8)))),
            ("timespan", "-15", datetime.timedelta(microseconds=-1)),
        ]
        for kind, text, expected in cases:
            with self.subTest(kind=kind, text=text):
                value = build(kind, text)
                self.assertIs(type(value), type(expected))
                self.assertEqual(value, expected)
                if isinstance(value, datetime.datetime):
                    self.assertEqual(value.utcoffset(), expected.utcoffset())

    def test_other_objects_become_wrappers(self):
        for kind, received in (("object", "System.Object|System.Object"), ("enum", "System.DayOfWeek|Friday")):
            with self.subTest(kind=kind):
                value = build(kind, "Friday")
                self.assertIs(type(value), mirelle.Object)
                self.assertNotEqual(value._handle, 0)
                self.assertEqual(describe(value), received)

    def test_lone_surrogate_is_refused(self):
        with self.assertRaises(UnicodeDecodeError):
            build("string", "0041 D800")


class RoundTrips(HandleBaseline):
    def test_values_come_back_equal(self):
        cases = [
            None, True, False,
            0, -1, 2 ** 31 - 1, 2 ** 31, -2 ** 63, 2 ** 64 - 1,
            0.1, -0.0, float("inf"), 5e-324,
            decimal.Decimal("1.25"), decimal.Decimal("-79228162514264337593543950335"), decimal.Decimal("1E-28"),
            datetime.datetime(2024, 2, 29, 23, 59, 59, 999999),
            datetime.datetime(1, 1, 1),
            datetime.datetime(2024, 1, 1, 10, 30, tzinfo=datetime.timezone(datetime.timedelta(hours=-5))),
            datetime.datetime(9999, 12, 31, 23, 59, tzinfo=datetime.timezone(datetime.timedelta(hours=14))),
            datetime.timedelta(days=-1, microseconds=1), datetime.timedelta(days=10675199),
            uuid.UUID("00112233-4455-6677-8899-aabbccddeeff"), uuid.uuid4(),
            "", "latin \u00ff", "bmp \u20ac\uffff", "wide \U0001F600 \U0010FFFF",
        ]
        for value in cases:
            with self.subTest(value=value):
                back = echo(value)
                self.assertIs(type(back), type(value))
                self.assertEqual(back, value)
                if isinstance(value, float):
                    self.assertEqual(repr(back), repr(value))  # -0.0 keeps its sign

    def test_kinds_that_change_form(self):
        """Kinds whose .NET value comes back as another Python type."""
        wall = datetime.timezone(datetime.timedelta(hours=2))
        cases = [
            (Color.RED, 1),
            (decimal.Decimal("2.50").as_tuple(), decimal.Decimal("2.50")),
            (datetime.date(2000, 2, 29), datetime.datetime(2000, 2, 29)),
            (datetime.time(23, 59, 59, 999999), datetime.datetime(1, 1, 1, 23, 59, 59, 999999)),
            (datetime.time(12, 30, tzinfo=wall), datetime.datetime(1, 1, 1, 12, 30, tzinfo=wall)),
            (b"bytes", bytearray(b"bytes")),
            (bytearray(b"\x00"), bytearray(b"\x00")),
            (memoryview(b"view")[::1], bytearray(b"view")),
        ]
        for value, expected in cases:
            with self.subTest(value=value):
                back = echo(value)
                self.assertIs(type(back), type(expected))
                self.assertEqual(back, expected)
                if isinstance(expected, datetime.datetime):
                    self.assertEqual(back.utcoffset(), expected.utcoffset())

    def test_lone_surrogate_fails_to_come_back(self):
        with self.assertRaises(UnicodeDecodeError):
            echo("lone \ud800")

    def test_managed_objects(self):
        same_target = probe("SameTarget", ctypes.c_int, P, P)
        disposable = object_wrapper(hook("NewDisposableHandle", P)())
        back = echo(disposable)
        self.assertIs(type(back), mirelle.Object)
        self.assertNotEqual(back._handle, disposable._handle)  # a fresh handle of its own
        self.assertEqual(same_target(back._handle, disposable._handle), 1)
        # A wrapped System.String is the .NET string: it comes back as str.
        self.assertEqual(echo(object_wrapper(hook("NewStringHandle", P, ctypes.c_char_p)(b"text"))), "text")
        boxed = boxed_wrapper(hook("NewBoxedInt32Handle", P, ctypes.c_int)(42))
        self.assertEqual(echo(boxed), 42)


if __name__ == "__main__":
    unittest.main()
