"""Text, bytes, buffers, paths, versions, UUIDs, by-reference lists and the
argument helpers of the protocol wrappers. Each converter's record is read by
.NET (the ValueProbes describers), each builder's object compared with the
.NET value it came from."""
import array
import collections
import ctypes
import mmap
import os
import pathlib
import sys
import unittest
import uuid

import quorin.ormelplexo  # noqa: F401  (starts the runtime and registers the callbacks)
from support import VariantArg, managed_function, module_symbol

I32 = ctypes.c_int32
P = ctypes.c_void_p
OBJ = ctypes.py_object


class PyStringArg(ctypes.Structure):
    _fields_ = [("length", I32), ("kind", ctypes.c_uint32), ("data", P)]


class PyEphStrArg(ctypes.Structure):
    _fields_ = [("view", PyStringArg), ("owned", P)]


class PyBytesArg(ctypes.Structure):
    _fields_ = [("acquired", I32), ("view", P), ("data", P), ("length", I32)]


class PySysVersionArg(ctypes.Structure):
    _fields_ = [("count", I32), ("major", I32), ("minor", I32), ("build", I32), ("revision", I32)]


class PyParamByRef(ctypes.Structure):
    _fields_ = [("list", P), ("convert", P), ("target", P), ("owned", P)]


def probe(method, *argtypes):
    """A describer of StandIn.Testing.ValueProbes: its text, or the error it left."""
    return managed_function("StandIn.Testing.ValueProbes", method, OBJ, *argtypes)


def converter(name, record):
    return module_symbol(name, ctypes.c_int, OBJ, ctypes.POINTER(record))


def described(text):
    """("<.NET type>", "<detail>") of a probe's description."""
    type_name, _, detail = text.partition("|")
    return type_name, detail


def utf16_units(s):
    """The UTF-16 units .NET should hold for s, as the probe writes them."""
    data = s.encode("utf-16-le", "surrogatepass")
    return " ".join("%04X" % int.from_bytes(data[i:i + 2], "little") for i in range(0, len(data), 2))


def read_variant(tag, obj):
    """What .NET makes of obj lent as a System.Object of the given tag (read
    and buffer callbacks)."""
    return probe("DescribeVariant", ctypes.POINTER(VariantArg))(ctypes.byref(VariantArg(tag, 0, id(obj))))


class Strings(unittest.TestCase):
    CASES = [
        # value, storage width
        ("", 1),
        ("abc", 1),
        ("caf\u00e9\u00ff", 1),
        ("\u20ac uro", 2),
        ("lone \ud800 high", 2),
        ("x\U0001F600y", 4),
        ("\U0010FFFF\udc00", 4),
    ]

    def test_views_by_width(self):
        convert = converter("fn_conv_py_string_to_clr_string", PyStringArg)
        read_slot = converter("fn_read_py_string", PyStringArg)
        describe = probe("DescribeString", ctypes.POINTER(PyStringArg))

        class Text(str):
            pass
        for value, width in self.CASES + [(Text("sub\u20ac"), 2)]:
            with self.subTest(value=value):
                view = PyStringArg(-1, 0, None)
                self.assertEqual(convert(value, ctypes.byref(view)), 1)
                self.assertEqual((view.length, view.kind), (len(value), width))
                self.assertIsNotNone(view.data)
                self.assertEqual(describe(ctypes.byref(view)), "System.String|" + utf16_units(value))
                slot_view = PyStringArg(-1, 0, None)
                self.assertEqual(read_slot(value, ctypes.byref(slot_view)), 1)
                self.assertEqual((slot_view.length, slot_view.kind, slot_view.data),
                                 (view.length, view.kind, view.data))
                # Read slot 0 as the marshaller uses it for a System.Object.
                self.assertEqual(read_variant(2, value), "System.String|" + utf16_units(value))

    def test_none_is_a_null_string(self):
        view = PyStringArg(-1, 0, None)
        self.assertEqual(converter("fn_conv_py_string_to_clr_string", PyStringArg)(None, ctypes.byref(view)), 1)
        self.assertEqual((view.length, view.kind, view.data), (-1, 0, None))
        self.assertEqual(probe("DescribeString", ctypes.POINTER(PyStringArg))(ctypes.byref(view)), "null")

    def test_refused(self):
        convert = converter("fn_conv_py_string_to_clr_string", PyStringArg)
        for value, name in ((b"abc", "bytes"), (5, "int")):
            with self.subTest(value=value):
                view = PyStringArg(-1, 0, None)
                with self.assertRaises(TypeError) as cm:
                    convert(value, ctypes.byref(view))
                self.assertEqual(str(cm.exception), "can't build String from '%s'" % name)
                self.assertEqual(view.length, -1)
        for value, name in ((b"abc", "bytes"), (None, "NoneType")):  # read slot 0 checks its object too
            with self.subTest(slot_value=value):
                with self.assertRaises(TypeError) as cm:
                    read_variant(2, value)
                self.assertEqual(str(cm.exception), "can't build String from '%s'" % name)

    def test_length_beyond_int32(self):
        # 2**31 code points, never written: the pages stay untouched.
        new = ctypes.pythonapi.PyUnicode_New
        new.restype, new.argtypes = OBJ, [ctypes.c_ssize_t, ctypes.c_uint32]
        huge = new(2 ** 31, 127)
        view = PyStringArg(-1, 0, None)
        with self.assertRaises(OverflowError) as cm:
            converter("fn_conv_py_string_to_clr_string", PyStringArg)(huge, ctypes.byref(view))
        self.assertEqual(str(cm.exception), "the string length (2147483648) is out of the INT32 range")
        self.assertEqual(view.length, -1)


# Texts managed code hands over: ASCII, Latin-1 and other text without
# surrogates (built directly) and text with surrogate pairs (decoded), with
# every boundary unit, a wider unit or a pair just before, at and after the
# 32-unit blocks the surrogate test reads, a byte-order mark (kept as a
# character), and long texts.
BUILT_TEXTS = [
    "", "a", "\x00", "\x7f", "\x80", "\xff", "\u0100", "abc", "caf\xe9", "\x00\x7f\x80\xff", "\xa0\xb5\xd7\xf7",
    "\u20ac\uffff", "\U0001F600\U0010FFFF", "a\U0001F600", "\ufeffbom", "\ud7ff\ue000",
    "x" * 31 + "\u0100", "x" * 32 + "\u0100", "x" * 33 + "\u0100", "\xe9" * 31 + "\U0001F600",
    "\u4e2d" * 32 + "\U0001F600",
    "a" * 100000, "\xff" * 100000, "\xe9" * 64 + "\u4e2d" + "a" * 64, "\U0001F600" * 1000,
]
# Lone surrogates, alone, at either end, after whole blocks of narrow text, and
# reversed pairs: refused as the strict UTF-16 decoder refuses them.
LONE_SURROGATES = ["\ud800", "\udfff", "a\ud800", "\udc00a", "x" * 40 + "\ud800", "\xe9" * 64 + "\udc00",
                   "\udc00\ud800", "\U0001F600\ud83d"]


def decoder_error(text):
    """The error the strict UTF-16 decoder gives for the units of `text`."""
    try:
        text.encode("utf-16-le", "surrogatepass").decode("utf-16-le")
    except UnicodeDecodeError as e:
        return e
    raise AssertionError("%r decodes" % text)


class BuiltTextMixin:
    def assertSameText(self, built, text):
        """`built` is `text` in the interpreter's own form: same characters and
        the same storage (ASCII, Latin-1, UCS-2 or UCS-4), as the decoder makes."""
        self.assertIs(type(built), str)
        self.assertEqual(built, text)
        self.assertEqual(built.isascii(), text.isascii())
        self.assertEqual(sys.getsizeof(built), sys.getsizeof(text))

    def assertDecoderError(self, caught, text):
        expected = decoder_error(text)
        self.assertEqual((caught.start, caught.end, caught.reason), (expected.start, expected.end, expected.reason))


class Builders(BuiltTextMixin, unittest.TestCase):
    """The string and bytes builders managed code calls with UTF-16 units or bytes."""

    def units(self, text):
        data = text.encode("utf-16-le", "surrogatepass")
        return ctypes.create_string_buffer(data, len(data) + 2), len(data) // 2

    def test_strings(self):
        build = module_symbol("fn_conv_clr_string_to_py_string", OBJ, P, I32)
        build64 = module_symbol("fn_conv_clr_string_to_py_string_value", OBJ, P, ctypes.c_int64)
        for text in BUILT_TEXTS:
            with self.subTest(text=text[:40], length=len(text)):
                data, count = self.units(text)
                self.assertSameText(build(data, count), text)
                self.assertSameText(build64(data, count), text)
        for text in LONE_SURROGATES:
            with self.subTest(text=text[:40], length=len(text)):
                data, count = self.units(text)
                for fn in (build, build64):
                    with self.assertRaises(UnicodeDecodeError) as cm:
                        fn(data, count)
                    self.assertDecoderError(cm.exception, text)
        with self.assertRaises(ValueError) as cm:
            build(data, -1)
        self.assertEqual(str(cm.exception), "negative UTF-16 unit count (-1)")

    def test_text_at_an_odd_address(self):
        build = module_symbol("fn_conv_clr_string_to_py_string", OBJ, P, I32)
        for text in ("abc" * 20, "\xe9" * 70, "\u4e2d" * 3):
            with self.subTest(text=text[:10]):
                data = text.encode("utf-16-le")
                buffer = ctypes.create_string_buffer(b"\x00" + data)
                self.assertSameText(build(ctypes.addressof(buffer) + 1, len(text)), text)

    def test_one_character_comes_from_the_cache(self):
        build = module_symbol("fn_conv_clr_string_to_py_string", OBJ, P, I32)
        for text in ("a", "\xe9"):
            data, count = self.units(text)
            self.assertIs(build(data, count), text.encode("utf-16-le").decode("utf-16-le"))

    def test_unraisable_strings(self):
        build = module_symbol("fn_conv_clr_string_to_py_unraisable", P, P, I32)
        seen = []
        old_hook, sys.unraisablehook = sys.unraisablehook, seen.append
        try:
            for text in ("a\udc00", "\xe9" * 64 + "\ud800"):
                data, count = self.units(text)
                self.assertIsNone(build(data, count))  # no error left pending
            for text in ("", "abc", "\xe9" * 70, "\u20ac\U0001F600"):
                data, count = self.units(text)
                built = ctypes.cast(build(data, count), OBJ).value
                ctypes.pythonapi.Py_DecRef(ctypes.py_object(built))  # the builder's reference
                self.assertSameText(built, text)
        finally:
            sys.unraisablehook = old_hook
        self.assertEqual([(u.object, type(u.exc_value)) for u in seen],
                         [("FormatCallbackException", UnicodeDecodeError)] * 2)

    def test_bytes(self):
        build = module_symbol("fn_conv_clr_bytes_to_py_bytes", OBJ, ctypes.c_char_p, I32)
        for data in (b"", b"\x00\xffab"):
            with self.subTest(data=data):
                value = build(data, len(data))
                self.assertIs(type(value), bytearray)
                self.assertEqual(value, data)
        with self.assertRaises(ValueError) as cm:
            build(b"", -1)
        self.assertEqual(str(cm.exception), "negative byte count (-1)")


class TextResults(BuiltTextMixin, unittest.TestCase):
    """Texts through the library's own str members: a property written and read
    back, and a method's result."""

    def test_property_and_method_results(self):
        m = quorin.ormelplexo
        settings = m.TesselWorkbookSettings()
        P = m.CoWorkUserPermission
        for text in BUILT_TEXTS:
            with self.subTest(text=text[:40], length=len(text)):
                settings.author = text
                self.assertSameText(settings.author, text)
                if text:  # the library refuses an empty operation
                    error = m.PlexoPermissionException(text, P.EDITABLE, P.READ_ONLY)
                    self.assertSameText(error.get_operation(), text)
        for text in LONE_SURROGATES:
            with self.subTest(text=text[:40], length=len(text)):
                settings.author = text
                with self.assertRaises(UnicodeDecodeError) as cm:
                    settings.author
                self.assertDecoderError(cm.exception, text)
        settings.author = None
        self.assertIsNone(settings.author)


class Paths(unittest.TestCase):
    def test_strings_and_path_likes(self):
        class Custom:
            def __fspath__(self):
                return "custom/\u20ac"
        convert = converter("fn_conv_py_strorpath_to_clr_string", PyEphStrArg)
        describe = probe("DescribeString", ctypes.POINTER(PyStringArg))
        cases = [
            ("plain/str\u00e9", False),
            (pathlib.PurePosixPath("dir/f\u00e9.txt"), True),
            (pathlib.Path("dir/\U0001F600"), True),
            (b"dir/bytes", True),
            (b"raw/\xff", True),  # undecodable byte: a lone surrogate by surrogateescape
            (Custom(), True),
        ]
        for value, decoded in cases:
            with self.subTest(value=value):
                record = PyEphStrArg(PyStringArg(-1, 0, None), None)
                self.assertEqual(convert(value, ctypes.byref(record)), 1)
                text = os.fsdecode(value)
                self.assertEqual(describe(ctypes.byref(record.view)), "System.String|" + utf16_units(text))
                if not decoded:
                    self.assertIsNone(record.owned)
                    continue
                owned = ctypes.cast(record.owned, OBJ).value
                self.assertEqual(owned, text)
                before = sys.getrefcount(owned)
                ctypes.pythonapi.Py_DecRef(P(record.owned))  # the caller's release after the call
                self.assertEqual(sys.getrefcount(owned), before - 1)

    def test_none(self):
        record = PyEphStrArg(PyStringArg(7, 1, None), None)
        self.assertEqual(converter("fn_conv_py_strorpath_to_clr_string", PyEphStrArg)(None, ctypes.byref(record)), 1)
        self.assertEqual((record.view.length, record.owned), (-1, None))

    def test_refused_with_the_decoders_error(self):
        convert = converter("fn_conv_py_strorpath_to_clr_string", PyEphStrArg)
        for value, error in ((5, TypeError), (1.5, TypeError), (b"nul\x00byte", ValueError)):
            with self.subTest(value=value):
                record = PyEphStrArg(PyStringArg(-1, 0, None), None)
                with self.assertRaises(error):
                    convert(value, ctypes.byref(record))
                self.assertEqual((record.view.length, record.owned), (-1, None))


class Chars(unittest.TestCase):
    def test_one_unit(self):
        convert = module_symbol("fn_conv_py_string_to_clr_char", ctypes.c_int, OBJ, ctypes.POINTER(ctypes.c_uint16))
        describe = probe("DescribeChar", ctypes.c_uint16)
        write = module_symbol("fn_write_py_char", OBJ, ctypes.c_uint16)

        class Letter(str):
            pass
        for value in ("A", "\u00e9", "\u20ac", "\uffff", Letter("z")):
            with self.subTest(value=value):
                unit = ctypes.c_uint16(0)
                self.assertEqual(convert(value, ctypes.byref(unit)), 1)
                self.assertEqual(describe(unit.value), "System.Char|%04X" % ord(value))
                self.assertEqual(write(unit.value), value)

    def test_refused(self):
        convert = module_symbol("fn_conv_py_string_to_clr_char", ctypes.c_int, OBJ, ctypes.POINTER(ctypes.c_uint16))
        cases = [
            ("", TypeError, "string must contain one UTF-16 code unit"),
            ("ab", TypeError, "string must contain one UTF-16 code unit"),
            ("\U0001F600", TypeError, "string must contain one UTF-16 code unit"),
            (65, TypeError, "can't build Char from 'int'"),
            ("\ud800", UnicodeEncodeError, None),  # the interpreter's strict encoder
        ]
        for value, error, text in cases:
            with self.subTest(value=value):
                unit = ctypes.c_uint16(7)
                with self.assertRaises(error) as cm:
                    convert(value, ctypes.byref(unit))
                if text:
                    self.assertEqual(str(cm.exception), text)
                self.assertEqual(unit.value, 7)

    def test_lone_surrogate_unit_is_not_decoded(self):
        with self.assertRaises(UnicodeDecodeError):
            module_symbol("fn_write_py_char", OBJ, ctypes.c_uint16)(0xD800)


class Bytes(unittest.TestCase):
    def convert(self, value):
        """(rc, record, storage) of the byte converter; the caller releases."""
        storage = ctypes.create_string_buffer(module_symbol("fn_get_sizeof_py_byffer", ctypes.c_size_t)())
        record = PyBytesArg(0, ctypes.cast(storage, P), None, -1)
        try:
            rc = converter("fn_conv_py_bytes_to_clr_bytes", PyBytesArg)(value, ctypes.byref(record))
        except Exception as exc:
            return exc, record, storage
        return rc, record, storage

    def release(self, record):
        module_symbol("fn_release_py_buffer", None, P)(record.view)

    def test_view_storage_slots(self):
        self.assertEqual(module_symbol("fn_get_sizeof_py_byffer", ctypes.c_size_t)(), 80)
        storage = ctypes.create_string_buffer(b"\xff" * 80, 80)
        create = module_symbol("fn_create_py_byffer", P, P)
        self.assertEqual(create(ctypes.cast(storage, P)), ctypes.cast(storage, P).value)
        self.assertEqual(storage.raw, bytes(80))
        module_symbol("fn_release_py_buffer", None, P)(ctypes.cast(storage, P))  # never acquired: nothing

    def test_contiguous_buffers(self):
        cases = [
            b"",
            b"abc\x00",
            bytearray(b"\x00\xff"),
            memoryview(b"hello")[1:4],
            memoryview(b"abcdef").cast("B", (2, 3)),
            array.array("i", [1, -2]),
        ]
        describe = probe("DescribeBytes", ctypes.POINTER(PyBytesArg))
        for value in cases:
            with self.subTest(value=value):
                rc, record, _ = self.convert(value)
                self.assertEqual((rc, record.acquired), (1, 1))
                try:
                    expected = bytes(value)
                    self.assertEqual(record.length, len(expected))
                    self.assertEqual(describe(ctypes.byref(record)), "System.Byte[]|" + expected.hex())
                finally:
                    self.release(record)

    def test_view_is_released(self):
        data = bytearray(b"abc")
        rc, record, _ = self.convert(data)
        self.assertEqual(rc, 1)
        with self.assertRaises(BufferError):
            data.append(1)  # exported while the view is held
        self.release(record)
        data.append(1)

    def test_none_leaves_the_record(self):
        rc, record, _ = self.convert(None)
        self.assertEqual((rc, record.acquired, record.data, record.length), (1, 0, None, -1))

    def test_refused(self):
        for value, name in ((5, "int"), ("text", "str")):
            with self.subTest(value=value):
                exc, record, _ = self.convert(value)
                self.assertIsInstance(exc, TypeError)
                self.assertEqual(str(exc), "can't build byte[] from '%s'" % name)
                self.assertEqual(record.acquired, 0)

    def test_not_contiguous_still_released(self):
        data = bytearray(b"abcdef")
        strided = memoryview(data)[::2]
        exc, record, _ = self.convert(strided)
        self.assertIsInstance(exc, BufferError)
        self.assertEqual(str(exc), "buffer is not contiguous")
        self.assertEqual((record.acquired, record.data, record.length), (1, None, -1))
        self.release(record)
        strided.release()  # fails while any view of it is held
        data.extend(b"gh")  # and so does resizing

    def test_too_long(self):
        with mmap.mmap(-1, 2 ** 31) as mapped:  # never touched: no memory is used
            view = memoryview(mapped)
            exc, record, _ = self.convert(view)
            self.assertIsInstance(exc, BufferError)
            self.assertEqual(str(exc), "buffer is too long")
            self.assertEqual(record.acquired, 1)
            self.release(record)
            view.release()

    def test_read_slot(self):
        # Buffer slots 0 to 3 as the marshaller uses them for a System.Object.
        data = bytearray(b"\x01\x02\x03\x04")
        self.assertEqual(read_variant(3, memoryview(data)[1:]), "System.Byte[]|020304")
        strided = memoryview(data)[::2]
        with self.assertRaises(BufferError) as cm:
            read_variant(3, strided)
        self.assertEqual(str(cm.exception), "buffer is not contiguous")
        strided.release()
        data.extend(b"\x05")
        with self.assertRaises(BufferError) as cm:
            read_variant(3, 5)
        self.assertEqual(str(cm.exception), "can't get internal buffer")
        self.assertIsInstance(cm.exception.__cause__, TypeError)


class Versions(unittest.TestCase):
    def test_tuples(self):
        Ver = collections.namedtuple("Ver", "major minor build")
        cases = [
            ((1, 2), "1.2"),
            ((1, 2, 3), "1.2.3"),
            ((0, 0, 0, 0), "0.0.0.0"),
            ((2147483647, 1, 2, 3), "2147483647.1.2.3"),
            (Ver(4, 5, 6), "4.5.6"),
            ((True, 2), "1.2"),  # bool is an int
        ]
        convert = converter("fn_conv_py_tuple_to_clr_version", PySysVersionArg)
        describe = probe("DescribeVersion", ctypes.POINTER(PySysVersionArg))
        for value, text in cases:
            with self.subTest(value=value):
                record = PySysVersionArg(0, 91, 92, 93, 94)
                self.assertEqual(convert(value, ctypes.byref(record)), 1)
                self.assertEqual(record.count, len(value))
                fields = [record.major, record.minor, record.build, record.revision]
                self.assertEqual(fields[:len(value)], [int(v) for v in value])
                self.assertEqual(fields[len(value):], [91, 92, 93, 94][len(value):])  # preset kept
                self.assertEqual(describe(ctypes.byref(record)), "System.Version|" + text)

    def test_none(self):
        record = PySysVersionArg(0, 1, 2, 3, 4)
        self.assertEqual(converter("fn_conv_py_tuple_to_clr_version", PySysVersionArg)(None, ctypes.byref(record)), 1)
        self.assertEqual(record.count, -1)
        self.assertEqual(probe("DescribeVersion", ctypes.POINTER(PySysVersionArg))(ctypes.byref(record)), "null")

    def test_refused(self):
        cases = [
            ([1, 2], TypeError, "a tuple or None is required, not 'list'"),
            ((1,), ValueError, "a version number tuple must contains at least 2 and at most 4 elements (1 given)"),
            ((1, 2, 3, 4, 5), ValueError,
             "a version number tuple must contains at least 2 and at most 4 elements (5 given)"),
            ((1, -2), ValueError, "an element of a version number tuple must be greater or equal zero, not -2"),
            ((1, 2.0), ValueError, "an element of a version number tuple must be integer, not float"),
            ((1, 2 ** 31), OverflowError, "value '2147483648' is out of the INT32 range"),
            ((1, 2 ** 64), OverflowError, None),  # the interpreter's own
        ]
        convert = converter("fn_conv_py_tuple_to_clr_version", PySysVersionArg)
        for value, error, text in cases:
            with self.subTest(value=value):
                record = PySysVersionArg(0, 91, 92, 93, 94)
                with self.assertRaises(error) as cm:
                    convert(value, ctypes.byref(record))
                if text:
                    self.assertEqual(str(cm.exception), text)
                self.assertEqual((record.count, record.major, record.minor), (0, 91, 92))

    def test_write_slot(self):
        write = module_symbol("fn_write_py_sysversion", OBJ, ctypes.POINTER(PySysVersionArg))
        cases = [
            (PySysVersionArg(-1, 1, 2, 3, 4), None),
            (PySysVersionArg(2, 1, 2, 3, 4), (1, 2)),
            (PySysVersionArg(3, 1, 2, 3, 4), (1, 2, 3)),
            (PySysVersionArg(4, 2147483647, 0, 3, 4), (2147483647, 0, 3, 4)),
        ]
        for record, expected in cases:
            with self.subTest(count=record.count):
                self.assertEqual(write(ctypes.byref(record)), expected)
        with self.assertRaises(ValueError):
            write(ctypes.byref(PySysVersionArg(5, 1, 2, 3, 4)))


class Uuids(unittest.TestCase):
    def test_bytes_le_and_dotnet_text(self):
        class Sub(uuid.UUID):
            pass
        part = uuid.UUID("00112233-4455-6677-8899-aabbccddeeff")
        self.assertEqual(part.bytes_le.hex(), "33221100554477668899aabbccddeeff")
        convert = module_symbol("fn_conv_py_uuid_to_clr_guid", ctypes.c_int, OBJ, ctypes.c_char_p)
        describe = probe("DescribeGuid", ctypes.c_char_p)
        write = module_symbol("fn_write_py_guid", OBJ, ctypes.c_char_p)
        for value in (part, uuid.UUID(int=0), uuid.UUID(int=2 ** 128 - 1), uuid.uuid4(), Sub(int=12345)):
            with self.subTest(value=value):
                out = ctypes.create_string_buffer(16)
                self.assertEqual(convert(value, out), 1)
                self.assertEqual(out.raw, value.bytes_le)
                self.assertEqual(describe(out.raw), "System.Guid|" + str(value))
                self.assertEqual(read_variant(13, value), "System.Guid|" + str(value))
                back = write(out.raw)
                self.assertIs(type(back), uuid.UUID)
                self.assertEqual(back, value)

    def test_refused(self):
        class Broken(uuid.UUID):
            @property
            def bytes_le(self):
                return b"short"
        convert = module_symbol("fn_conv_py_uuid_to_clr_guid", ctypes.c_int, OBJ, ctypes.c_char_p)
        for value, name in (("00112233-4455-6677-8899-aabbccddeeff", "str"), (None, "NoneType"),
                            (Broken(int=1), "Broken")):
            with self.subTest(value=value):
                with self.assertRaises(TypeError) as cm:
                    convert(value, ctypes.create_string_buffer(16))
                self.assertEqual(str(cm.exception), "can't build Guid from '%s'" % name)
                with self.assertRaises(TypeError) as cm:
                    read_variant(13, value)
                self.assertEqual(str(cm.exception), "can't build Guid from '%s'" % name)


class ByReferenceLists(unittest.TestCase):
    def test_out_lists(self):
        convert = module_symbol("fn_conv_py_orefpar_to_clr_orefpar", ctypes.c_int, OBJ, ctypes.POINTER(P))

        class Sub(list):
            pass
        for value in ([], [1, "x"]):
            out = P()
            self.assertEqual(convert(value, ctypes.byref(out)), 1)
            self.assertEqual(out.value, id(value))
        for value, name in ((Sub(), "Sub"), ((), "tuple"), (None, "NoneType")):
            with self.subTest(value=value):
                with self.assertRaises(TypeError) as cm:
                    convert(value, ctypes.byref(P()))
                self.assertEqual(str(cm.exception), "argument should be empty list, not '%s'" % name)

    def test_lists_with_a_default(self):
        convert = module_symbol("fn_conv_py_parbyref_to_clr_parbyref", ctypes.c_int, OBJ,
                                ctypes.POINTER(PyParamByRef))
        version_converter = ctypes.cast(module_symbol("fn_conv_py_tuple_to_clr_version", ctypes.c_int), P)

        release = module_symbol("fn_release_parbyref", None, ctypes.POINTER(PyParamByRef))

        def run(value):
            target = PySysVersionArg(0, 0, 0, 0, 0)
            ref = PyParamByRef(None, version_converter, ctypes.cast(ctypes.byref(target), P), None)
            try:
                return convert(value, ctypes.byref(ref)), ref, target
            finally:
                release(ctypes.byref(ref))

        value = [(1, 2), "ignored"]
        refs = sys.getrefcount(value[0])
        rc, ref, target = run(value)
        self.assertEqual((rc, ref.list, target.count, target.major, target.minor), (1, id(value), 2, 1, 2))
        self.assertEqual((ref.owned, sys.getrefcount(value[0])), (None, refs))  # released once

        with self.assertRaises(ValueError):  # the item converter's own error
            run([(1,)])
        for value, name in (([], "list"), (((1, 2),), "tuple")):
            with self.subTest(value=value):
                with self.assertRaises(TypeError) as cm:
                    run(value)
                self.assertEqual(str(cm.exception), "argument should be list contains default value, not '%s'" % name)

    def test_push_out_value(self):
        push = module_symbol("fn_push_parbyref_outvalue", ctypes.c_int, OBJ, P)

        def give(obj):
            """A new reference to obj, handed over as the callee takes it."""
            ctypes.pythonapi.Py_IncRef(OBJ(obj))
            return id(obj)

        value = object()
        base = sys.getrefcount(value)
        for initial in ([], [None], [1, 2]):
            with self.subTest(initial=initial):
                target = list(initial)
                self.assertEqual(push(target, give(value)), 0)
                self.assertIs(target[0], value)
                self.assertEqual(target[1:], initial[1:])
                del target
                self.assertEqual(sys.getrefcount(value), base)

        unchanged = [5]
        self.assertEqual(push(unchanged, None), 0)  # a null out value
        self.assertEqual(unchanged, [5])

        with self.assertRaises(SystemError):  # not a list: the value is still released
            push((1,), give(value))
        self.assertEqual(sys.getrefcount(value), base)


class ArgumentHelpers(unittest.TestCase):
    def test_argument_count(self):
        check = module_symbol("fn_check_args_count_out_of_range", ctypes.c_int, ctypes.c_ssize_t, ctypes.c_char_p,
                              ctypes.c_int, ctypes.c_int)
        cases = [
            (3, b"readline", 0, 1, "readline() takes at most 1 argument (3 given)"),
            (0, None, 1, 1, "function takes exactly 1 argument (0 given)"),
            (1, b"seek", 2, 3, "seek() takes at least 2 arguments (1 given)"),
            (5, b"write", 2, 2, "write() takes exactly 2 arguments (5 given)"),
            (4, None, 0, 3, "function takes at most 3 arguments (4 given)"),
            (0, b"read", 0, 1, None),
            (1, b"read", 0, 1, None),
        ]
        for n, name, low, high, text in cases:
            with self.subTest(n=n, name=name, low=low, high=high):
                if text is None:
                    self.assertEqual(check(n, name, low, high), 0)
                    continue
                with self.assertRaises(TypeError) as cm:
                    check(n, name, low, high)
                self.assertEqual(str(cm.exception), text)

    def test_sizes(self):
        class Index:
            def __index__(self):
                return 42
        to_ssize = module_symbol("fn_conv_py_obj_to_ssize_t", ctypes.c_int, OBJ, ctypes.POINTER(ctypes.c_ssize_t))
        optional = module_symbol("fn_conv_py_optional_to_ssize_t", ctypes.c_int, OBJ,
                                 ctypes.POINTER(ctypes.c_ssize_t))
        for value, expected in ((5, 5), (-1, -1), (True, 1), (Index(), 42), (2 ** 63 - 1, 2 ** 63 - 1)):
            with self.subTest(value=value):
                out = ctypes.c_ssize_t(7)
                self.assertEqual(to_ssize(value, ctypes.byref(out)), 1)
                self.assertEqual(out.value, expected)
                out = ctypes.c_ssize_t(7)
                self.assertEqual(optional((value, "more"), ctypes.byref(out)), 1)
                self.assertEqual(out.value, expected)
        for args in ((None,), ()):
            out = ctypes.c_ssize_t(7)
            self.assertEqual(optional(args, ctypes.byref(out)), 1)
            self.assertEqual(out.value, 7)
        for value, error, text in ((2 ** 63, OverflowError, None),
                                   (1.5, TypeError, "argument should be integer or None, not 'float'"),
                                   (None, TypeError, "argument should be integer or None, not 'NoneType'")):
            with self.subTest(value=value):
                out = ctypes.c_ssize_t(7)
                with self.assertRaises(error) as cm:
                    to_ssize(value, ctypes.byref(out))
                if text:
                    self.assertEqual(str(cm.exception), text)
                self.assertEqual(out.value, 7)
        with self.assertRaises(TypeError):
            optional(("x",), ctypes.byref(ctypes.c_ssize_t()))

    def test_length_and_iteration_slots(self):
        class GetItemOnly:
            def __getitem__(self, i):
                raise IndexError
        has_length = module_symbol("PyShlObject_HasLength", ctypes.c_int, OBJ)
        has_iter = module_symbol("PyShlObject_HasIter", ctypes.c_int, OBJ)
        cases = [
            # value, has a length, iterable
            ([], 1, 1),
            ({}, 1, 1),
            ("", 1, 1),
            (range(3), 1, 1),
            (iter([]), 0, 1),
            (GetItemOnly(), 0, 1),
            (5, 0, 0),
            (object(), 0, 0),
        ]
        for value, length, iterable in cases:
            with self.subTest(value=value):
                self.assertEqual((has_length(value), has_iter(value)), (length, iterable))


if __name__ == "__main__":
    unittest.main()
