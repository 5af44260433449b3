"""Booleans, integers, floats and decimals across the boundary: the argument
converters, the read callbacks managed code uses on Python objects and the
write callbacks that build Python numbers, each checked against what .NET
itself read or built (StandIn.Testing.NumberProbes)."""
import ctypes
import enum
import math
import random
import struct
import types
import unittest
from decimal import Decimal, DecimalTuple

import quorin.ormelplexo  # noqa: F401  (starts the runtime and registers the callbacks)
from support import HandleBaseline, memory_growth, managed_function, module_symbol

P = ctypes.py_object
C_INT = ctypes.c_int
WORDS = ctypes.c_uint32 * 4

# System.TypeCode values the probes take.
BOOLEAN, SBYTE, BYTE, INT16, UINT16, INT32, UINT32, INT64, UINT64, SINGLE, DOUBLE, DECIMAL = (
    3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)

MAX96 = 2 ** 96 - 1
DECIMAL_OVERFLOW = "value too large for .Net decimal"


def probe(method, restype, *argtypes):
    return managed_function("StandIn.Testing.NumberProbes", method, restype, *argtypes)


symbol = module_symbol


def describe(code, cell):
    """What .NET reads from `cell` as the type `code`: "<type>:<text>" (a decimal adds "|lo,mid,hi,flags")."""
    return probe("Describe", P, C_INT, ctypes.c_void_p)(code, ctypes.addressof(cell))


def write(code, cell):
    """The .NET value in `cell` built for Python by its write callback."""
    return probe("Write", P, C_INT, ctypes.c_void_p)(code, ctypes.addressof(cell))


def preset(ctype):
    """An output cell filled with a marker pattern."""
    out = ctype()
    ctypes.memset(ctypes.addressof(out), 0x5A, ctypes.sizeof(out))
    return out


def convert(name, ctype, value):
    """Runs the "O&" converter `name`; returns the output cell (raises the converter's error)."""
    out = preset(ctype)
    rc = symbol(name, C_INT, P, ctypes.POINTER(ctype))(value, ctypes.byref(out))
    assert rc == 1, rc
    return out


def untouched_on_failure(testcase, name, ctype, value):
    """The converter fails and leaves its output as it was; returns the exception."""
    out = preset(ctype)
    with testcase.assertRaises(Exception) as cm:
        symbol(name, C_INT, P, ctypes.POINTER(ctype))(value, ctypes.byref(out))
    testcase.assertEqual(bytes(out), bytes(preset(ctype)))
    return cm.exception


def net_decimal(text):
    """.NET's decimal.Parse of `text` (invariant, exponent allowed), described."""
    return probe("ParseDecimal", P, ctypes.c_char_p)(text.encode())


def decimal_words(value):
    return tuple(convert("fn_conv_py_decimal_to_clr_decimal", WORDS, value))


def words_of(description):
    return tuple(int(w) for w in description.rsplit("|", 1)[1].split(","))




class Color(enum.IntEnum):
    RED = 1
    BIG = 2 ** 40


class Flag(enum.IntFlag):
    A = 1


class MyInt(int):
    pass


class MyFloat(float):
    pass


# (converter, ctypes type, type code, .NET type, minimum, maximum, range name or None for the interpreter's error)
INTEGERS = [
    ("fn_conv_py_long_to_clr_int8", ctypes.c_int8, SBYTE, "System.SByte", -2 ** 7, 2 ** 7 - 1, "INT8"),
    ("fn_conv_py_ulong_to_clr_uint8", ctypes.c_uint8, BYTE, "System.Byte", 0, 2 ** 8 - 1, "UINT8"),
    ("fn_conv_py_long_to_clr_int16", ctypes.c_int16, INT16, "System.Int16", -2 ** 15, 2 ** 15 - 1, "INT16"),
    ("fn_conv_py_ulong_to_clr_uint16", ctypes.c_uint16, UINT16, "System.UInt16", 0, 2 ** 16 - 1, "UINT16"),
    ("fn_conv_py_long_to_clr_int32", ctypes.c_int32, INT32, "System.Int32", -2 ** 31, 2 ** 31 - 1, "INT32"),
    ("fn_conv_py_ulong_to_clr_uint32", ctypes.c_uint32, UINT32, "System.UInt32", 0, 2 ** 32 - 1, "UINT32"),
    ("fn_conv_py_long_to_clr_int64", ctypes.c_int64, INT64, "System.Int64", -2 ** 63, 2 ** 63 - 1, None),
    ("fn_conv_py_ulong_to_clr_uint64", ctypes.c_uint64, UINT64, "System.UInt64", 0, 2 ** 64 - 1, None),
]


class IntegerConverters(HandleBaseline):
    def test_range_edges(self):
        for name, ctype, code, net_type, low, high, range_name in INTEGERS:
            for value in (low, low + 1, 0, high - 1, high):
                with self.subTest(converter=name, value=value):
                    cell = convert(name, ctype, value)
                    self.assertEqual(describe(code, cell), "%s:%d" % (net_type, value))
                    self.assertEqual(write(code, cell), value)
            for value in (low - 1, high + 1):
                with self.subTest(converter=name, value=value):
                    exc = untouched_on_failure(self, name, ctype, value)
                    self.assertIsInstance(exc, OverflowError)
                    if range_name and not (value < 0 and range_name.startswith("U")):
                        self.assertEqual(str(exc), "value '%d' is out of the %s range" % (value, range_name))

    def test_refused_types(self):
        refused = [(True, "bool"), (False, "bool"), (1.0, "float"), (MyInt(1), "MyInt"), (None, "NoneType"),
                   ("1", "str"), (Decimal(1), "decimal.Decimal")]
        for name, ctype, *_ in INTEGERS:
            for value, type_name in refused:
                with self.subTest(converter=name, value=value):
                    exc = untouched_on_failure(self, name, ctype, value)
                    self.assertIsInstance(exc, TypeError)
                    self.assertEqual(str(exc), "integer argument expected, got '%s'" % type_name)

    def test_int_enum_members_are_integers(self):
        cases = [("fn_conv_py_long_to_clr_int8", ctypes.c_int8, SBYTE, Color.RED, "System.SByte:1"),
                 ("fn_conv_py_ulong_to_clr_uint32", ctypes.c_uint32, UINT32, Flag.A, "System.UInt32:1"),
                 ("fn_conv_py_long_to_clr_int64", ctypes.c_int64, INT64, Color.BIG, "System.Int64:1099511627776")]
        for name, ctype, code, value, text in cases:
            with self.subTest(value=value):
                self.assertEqual(describe(code, convert(name, ctype, value)), text)
        exc = untouched_on_failure(self, "fn_conv_py_long_to_clr_int8", ctypes.c_int8, Color.BIG)
        self.assertEqual(str(exc), "value '1099511627776' is out of the INT8 range")


class BoolAndFloatConverters(HandleBaseline):
    def test_bool(self):
        for value in (True, False):
            cell = convert("fn_conv_py_bool_to_clr_bool", ctypes.c_int32, value)
            self.assertEqual(describe(BOOLEAN, cell), "System.Boolean:%s" % value)
            self.assertIs(write(BOOLEAN, cell), value)
        for value, type_name in ((1, "int"), (0, "int"), (None, "NoneType"), (Color.RED, "Color")):
            with self.subTest(value=value):
                exc = untouched_on_failure(self, "fn_conv_py_bool_to_clr_bool", ctypes.c_int32, value)
                self.assertIsInstance(exc, TypeError)
                self.assertEqual(str(exc), "can't build bool from '%s'" % type_name)

    def test_double(self):
        for value in (0.0, -0.0, 1.5, -1e-300, 5e-324, 1.7976931348623157e308, math.inf, -math.inf, math.nan,
                      MyFloat(2.25)):
            with self.subTest(value=value):
                cell = convert("fn_conv_py_float_to_clr_double", ctypes.c_double, value)
                back = write(DOUBLE, cell)
                self.assertIs(type(back), float)
                self.assertEqual(struct.pack("<d", back), struct.pack("<d", value))
        self.assertEqual(describe(DOUBLE, convert("fn_conv_py_float_to_clr_double", ctypes.c_double, 0.1)),
                         "System.Double:0.1")

    def test_single(self):
        flt_max = struct.unpack("<f", b"\xff\xff\x7f\x7f")[0]
        cases = [(1.5, 1.5), (0.1, struct.unpack("<f", struct.pack("<f", 0.1))[0]), (flt_max, flt_max),
                 (flt_max * (1 + 2 ** -25), flt_max), (1e39, math.inf), (-1e39, -math.inf), (1e-46, 0.0)]
        for value, expected in cases:
            with self.subTest(value=value):
                back = write(SINGLE, convert("fn_conv_py_float_to_clr_float", ctypes.c_float, value))
                self.assertEqual(back, expected)
        self.assertEqual(describe(SINGLE, convert("fn_conv_py_float_to_clr_float", ctypes.c_float, 0.1)),
                         "System.Single:0.1")

    def test_refused(self):
        for name, ctype in (("fn_conv_py_float_to_clr_double", ctypes.c_double),
                            ("fn_conv_py_float_to_clr_float", ctypes.c_float)):
            for value, type_name in ((1, "int"), (True, "bool"), (Decimal("1.5"), "decimal.Decimal"), (None, "NoneType")):
                with self.subTest(converter=name, value=value):
                    exc = untouched_on_failure(self, name, ctype, value)
                    self.assertIsInstance(exc, TypeError)
                    self.assertEqual(str(exc), "numeric argument expected, got '%s'" % type_name)


class NumberReadCallbacks(HandleBaseline):
    def test_truth(self):
        read_bool = probe("ReadBool", C_INT, P)

        class Falsy:
            def __bool__(self):
                return False

        class Broken:
            def __bool__(self):
                raise ZeroDivisionError("no truth")
        for value, answer in ((True, 1), (0, 0), ([], 0), ([0], 1), ("", 0), (Falsy(), 0), (object(), 1)):
            with self.subTest(value=value):
                self.assertEqual(read_bool(value), answer)
        with self.assertRaisesRegex(ZeroDivisionError, "no truth"):
            read_bool(Broken())

    def test_integer_kinds(self):
        read_long = probe("ReadLong", P, P)
        cases = [(0, "1|System.Int32:0"), (2 ** 31 - 1, "1|System.Int32:2147483647"),
                 (-2 ** 31, "1|System.Int32:-2147483648"), (2 ** 31, "2|System.Int64:2147483648"),
                 (-2 ** 31 - 1, "2|System.Int64:-2147483649"), (2 ** 63 - 1, "2|System.Int64:9223372036854775807"),
                 (-2 ** 63, "2|System.Int64:-9223372036854775808"), (2 ** 63, "3|System.UInt64:9223372036854775808"),
                 (2 ** 64 - 1, "3|System.UInt64:18446744073709551615"), (Color.BIG, "2|System.Int64:1099511627776"),
                 (True, "1|System.Int32:1")]
        for value, text in cases:
            with self.subTest(value=value):
                self.assertEqual(read_long(value), text)
        for value, type_name in ((2 ** 64, "int"), (-2 ** 63 - 1, "int"), (1.0, "float"), ("1", "str")):
            with self.subTest(value=value):
                with self.assertRaises(TypeError) as cm:
                    read_long(value)
                self.assertEqual(str(cm.exception), "can't build integer value from '%s'" % type_name)
                self.assertIsNone(cm.exception.__context__)

    def test_double(self):
        echo = probe("EchoDouble", P, P)

        class Index:
            def __index__(self):
                return 7
        for value, expected in ((1.5, 1.5), (-0.0, -0.0), (3, 3.0), (2 ** 53 + 1, 9007199254740992.0),
                                (Index(), 7.0), (Decimal("2.5"), 2.5), (MyFloat(0.5), 0.5)):
            with self.subTest(value=value):
                back = echo(value)
                self.assertIs(type(back), float)
                self.assertEqual(struct.pack("<d", back), struct.pack("<d", expected))
        for value, error in ((2 ** 1024, OverflowError), ("1.5", TypeError), (None, TypeError)):
            with self.subTest(value=value):
                with self.assertRaises(error):
                    echo(value)


class NumberWriteCallbacks(HandleBaseline):
    def test_each_width(self):
        cases = [(SBYTE, ctypes.c_int8, -128), (BYTE, ctypes.c_uint8, 255), (INT16, ctypes.c_int16, -32768),
                 (UINT16, ctypes.c_uint16, 65535), (INT32, ctypes.c_int32, -2 ** 31), (INT32, ctypes.c_int32, 2 ** 31 - 1),
                 (UINT32, ctypes.c_uint32, 2 ** 32 - 1), (INT64, ctypes.c_int64, -2 ** 63),
                 (INT64, ctypes.c_int64, 2 ** 63 - 1), (UINT64, ctypes.c_uint64, 2 ** 64 - 1),
                 (DOUBLE, ctypes.c_double, 1e-310)]
        for code, ctype, value in cases:
            with self.subTest(code=code, value=value):
                back = write(code, ctype(value))
                self.assertEqual(back, value)
                self.assertIs(type(back), float if code == DOUBLE else int)
        self.assertIs(write(BOOLEAN, ctypes.c_int32(7)), True)
        self.assertIs(write(BOOLEAN, ctypes.c_int32(0)), False)


def d(text):
    return Decimal(text)


class DecimalToNet(HandleBaseline):
    # (value, .NET's invariant text of the result)
    CONVERTED = [
        (d(2 ** 96 - 1), "79228162514264337593543950335"),
        (d(-(2 ** 96 - 1)), "-79228162514264337593543950335"),
        (d("7.9228162514264337593543950335"), "7.9228162514264337593543950335"),
        (DecimalTuple(0, (1,), 28), "10000000000000000000000000000"),
        (d("1.500"), "1.500"),
        (d("-123.45"), "-123.45"),
        (d("1E-28"), "0.0000000000000000000000000001"),
        (d("6E-29"), "0.0000000000000000000000000001"),
        (d("1.5E-28"), "0.0000000000000000000000000002"),
        (d("2.5E-28"), "0.0000000000000000000000000002"),
        (d("2.51E-28"), "0.0000000000000000000000000003"),
        (d("3.5E-28"), "0.0000000000000000000000000004"),
        (d("9.5E-28"), "0.0000000000000000000000000010"),
        (d("1.000000015E-20"), "0.0000000000000000000100000002"),
        (d("1.000000025E-20"), "0.0000000000000000000100000002"),
        (d("1.0000000250000000001E-20"), "0.0000000000000000000100000003"),
        # 30 digits: the 29th kept, rounded half to even on the rest
        (d("1.23456789012345678901234567895"), "1.2345678901234567890123456790"),
        (d("1.23456789012345678901234567885"), "1.2345678901234567890123456788"),
        (d("1.234567890123456789012345678850001"), "1.2345678901234567890123456789"),
        # 30 digits whose 29-digit magnitude is above 2^96 - 1: 28 kept, one rounding
        (d("7.92281625142643375935439503355"), "7.922816251426433759354395034"),
        (d("8.50000000000000000000000000149"), "8.500000000000000000000000001"),
        (d("9.99999999999999999999999999999"), "10.000000000000000000000000000"),
        (d("79228162514264337593543950335.4"), "79228162514264337593543950335"),
        (d("1234567890123456789012345678.9"), "1234567890123456789012345678.9"),
        (d("-1234567890123456789012345678.95"), "-1234567890123456789012345679.0"),
    ]

    def test_converted_like_net_parses(self):
        for value, text in self.CONVERTED:
            with self.subTest(value=value):
                described = describe(DECIMAL, convert("fn_conv_py_decimal_to_clr_decimal", WORDS, value))
                self.assertEqual(described.split("|")[0], "System.Decimal:" + text)
                self.assertEqual(described, net_decimal(text))
                if isinstance(value, Decimal):
                    self.assertEqual(described, net_decimal(str(value)))

    def test_zero_is_plain_zero(self):
        for value in (d("0"), d("-0"), d("0E-3"), d("-0E+5"), d("5E-29"), d("-5E-29"), d("1E-3221225500"),
                      d("-4.9E-29"), DecimalTuple(0, (0, 0, 0), 100), DecimalTuple(1, (), -2)):
            with self.subTest(value=value):
                self.assertEqual(decimal_words(value), (0, 0, 0, 0))

    def test_overflow_and_special_values(self):
        cases = [(d(2 ** 96), OverflowError, DECIMAL_OVERFLOW),
                 (d(-2 ** 96), OverflowError, DECIMAL_OVERFLOW),
                 (DecimalTuple(0, (1,), 29), OverflowError, DECIMAL_OVERFLOW),
                 (DecimalTuple(0, (1, 2), 28), OverflowError, DECIMAL_OVERFLOW),
                 (d("79228162514264337593543950335.5"), OverflowError, DECIMAL_OVERFLOW),
                 (d("99999999999999999999999999999.5"), OverflowError, DECIMAL_OVERFLOW),
                 (d("1E+999999999999"), OverflowError, DECIMAL_OVERFLOW),
                 (DecimalTuple(0, (1,), 10 ** 30), OverflowError, DECIMAL_OVERFLOW),
                 (d("NaN"), OverflowError, "value is not a number"),
                 (d("-sNaN"), OverflowError, "value is not a number"),
                 (d("Infinity"), OverflowError, "value too large for .Net 'Decimal'"),
                 (d("-Infinity"), OverflowError, "value too large for .Net 'Decimal'"),
                 (DecimalTuple(0, (1,), "x"), TypeError, "can't build 'Decimal' from exponent value 'x'"),
                 (DecimalTuple(0, (1,), 1.0), TypeError, "unknown exponent type 'float'"),
                 (DecimalTuple(2, (1,), 0), ValueError, "sign must be an integer with the value 0 or 1"),
                 (DecimalTuple(-1, (1,), 0), ValueError, "sign must be an integer with the value 0 or 1"),
                 (DecimalTuple(None, (1,), 0), ValueError, "sign must be an integer with the value 0 or 1"),
                 (DecimalTuple(0, (1, 10), 0), ValueError, "coefficient must be a tuple of digits"),
                 (DecimalTuple(0, (1, -1), 0), ValueError, "coefficient must be a tuple of digits"),
                 (DecimalTuple(0, (1, "2"), 0), ValueError, "coefficient must be a tuple of digits"),
                 (DecimalTuple(0, "12", 0), ValueError, "coefficient must be a tuple of digits"),
                 (1.5, TypeError, "can't build Decimal from 'float'"),
                 (1, TypeError, "can't build Decimal from 'int'"),
                 ((0, (1,), 0), TypeError, "can't build Decimal from 'tuple'")]
        for value, error, text in cases:
            with self.subTest(value=value):
                exc = untouched_on_failure(self, "fn_conv_py_decimal_to_clr_decimal", WORDS, value)
                self.assertIsInstance(exc, error)
                self.assertEqual(str(exc), text)

    def test_tuple_converter_takes_any_record(self):
        record = types.SimpleNamespace(sign=1, digits=[0, 0, 1, 5], exponent=-1)
        self.assertEqual(describe(DECIMAL, convert("fn_conv_py_decimal_tuple_to_clr_decimal", WORDS, record)),
                         net_decimal("-1.5"))
        exc = untouched_on_failure(self, "fn_conv_py_decimal_tuple_to_clr_decimal", WORDS, d("1"))
        self.assertIsInstance(exc, AttributeError)
        exc = untouched_on_failure(self, "fn_conv_py_decimal_to_clr_decimal", WORDS, record)
        self.assertEqual(str(exc), "can't build Decimal from 'types.SimpleNamespace'")

    def test_decimal_subclass_and_read_callbacks(self):
        class MyDecimal(Decimal):
            pass
        self.assertEqual(decimal_words(MyDecimal("1.5")), (15, 0, 0, 1 << 16))
        self.assertEqual(probe("ReadDecimal", P, P)(d("-0.25")), net_decimal("-0.25"))
        self.assertEqual(probe("ReadDecimalTuple", P, P)(types.SimpleNamespace(sign=0, digits=(2,), exponent=-28)),
                         net_decimal("2E-28"))
        with self.assertRaisesRegex(TypeError, "^can't build Decimal from 'float'$"):
            probe("ReadDecimal", P, P)(0.5)
        with self.assertRaisesRegex(OverflowError, "^value is not a number$"):
            probe("ReadDecimalTuple", P, P)(d("NaN").as_tuple())

    def test_random_values_agree_with_net_parse(self):
        rng = random.Random(20240601)
        for _ in range(400):
            digits = "".join(rng.choice("0123456789") for _ in range(rng.randint(1, 36)))
            value = Decimal("%s%sE%d" % (rng.choice("-+"), digits, rng.randint(-45, 6)))
            text = str(value)
            with self.subTest(value=text):
                try:
                    expected = words_of(net_decimal(text))
                except RuntimeError as e:
                    self.assertIn("System.OverflowException", str(e))
                    with self.assertRaisesRegex(OverflowError, "^%s$" % DECIMAL_OVERFLOW):
                        decimal_words(value)
                    continue
                words = decimal_words(value)
                if expected[:3] == (0, 0, 0):  # .NET keeps a zero's sign and scale; the module gives plain 0
                    self.assertEqual(words, (0, 0, 0, 0))
                else:
                    self.assertEqual(words, expected)


class DecimalFromNet(HandleBaseline):
    def test_words_to_decimal(self):
        cases = [((150, 0, 0, 2 << 16), (0, (1, 5, 0), -2)),
                 ((0, 0, 0, (1 << 31) | (3 << 16)), (1, (0,), -3)),
                 ((0, 0, 0, 0), (0, (0,), 0)),
                 ((0xFFFFFFFF,) * 3 + (0,), Decimal(MAX96).as_tuple()),
                 ((0xFFFFFFFF,) * 3 + ((1 << 31) | (28 << 16),), d("-7.9228162514264337593543950335").as_tuple()),
                 ((1, 0, 0, 28 << 16), (0, (1,), -28))]
        for words, expected in cases:
            with self.subTest(words=words):
                value = write(DECIMAL, WORDS(*words))
                self.assertIs(type(value), Decimal)
                self.assertEqual(value.as_tuple(), expected)

    def test_random_round_trips(self):
        rng = random.Random(7)
        parse_to_python = probe("ParseDecimalToPython", P, ctypes.c_char_p)
        echo = probe("EchoDecimal", P, P)
        for _ in range(300):
            scale = rng.randint(0, 28)
            magnitude = rng.choice([rng.randint(0, 10 ** rng.randint(1, 28)), rng.randint(0, MAX96)])
            text = str(Decimal((rng.randint(0, 1), tuple(int(c) for c in str(magnitude)), -scale)))
            with self.subTest(text=text):
                lo, mid, hi, flags = words_of(net_decimal(text))
                value = parse_to_python(text.encode())
                sign, exponent = flags >> 31, -((flags >> 16) & 0xFF)
                number = lo | mid << 32 | hi << 64
                self.assertEqual(value.as_tuple(), (sign, tuple(int(c) for c in str(number)), exponent))
                echoed = echo(value)
                self.assertEqual(echoed.as_tuple(), value.as_tuple() if number else (0, (0,), 0))


class NoLeaks(unittest.TestCase):
    def test_repeated_conversions_hold_no_memory(self):
        int32 = symbol("fn_conv_py_long_to_clr_int32", C_INT, P, ctypes.POINTER(ctypes.c_int32))
        dec = symbol("fn_conv_py_decimal_to_clr_decimal", C_INT, P, ctypes.POINTER(ctypes.c_uint32))
        to_py = symbol("fn_conv_clr_decimal_to_py_decimal", P, ctypes.POINTER(ctypes.c_uint32))
        out32, words = ctypes.byref(ctypes.c_int32()), WORDS(150, 0, 0, 2 << 16)
        calls = [(int32, Color.RED, out32), (dec, d("-1.23456789012345678901234567895"), words),
                 (dec, d("1E-40"), words), (dec, DecimalTuple(0, (1, 2), -1), words)]
        failing = [(int32, True, out32), (int32, MyInt(3), out32), (dec, d("NaN"), words),
                   (dec, DecimalTuple(0, (1, 11), 0), words), (dec, d(2 ** 96), words)]

        def run(n):
            for _ in range(n):
                for fn, arg, out in calls:
                    fn(arg, out)
                for fn, arg, out in failing:
                    try:
                        fn(arg, out)
                    except (TypeError, ValueError, OverflowError):
                        pass
                to_py(WORDS(150, 0, 0, 2 << 16))
        self.assertLess(memory_growth(run), 16384)


if __name__ == "__main__":
    unittest.main()
