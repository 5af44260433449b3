"""Managed streams as Python file objects (_StreamWrapper) and Python file
objects as managed streams (the raw I/O callbacks and the lent buffer view).
Managed streams come from StandIn.Testing.StreamFixtures; the scripted stream
answers reads in given chunk sizes and logs every call."""
import ctypes
import gc
import io
import os
import sys
import tempfile
import unittest

import quorin.zentak
from protocol_support import TAG_HANDLE, TAG_OWNED, TAG_PYTHON, I32, OBJ, P, call_log, converter_to_clr, \
    from_result, to_argument, wrap
from quorin.ormelplexo._shimlab import _interop
from support import (HandleBaseline, VariantArg, check_scenario, log_file, managed_function, module_symbol, read_log,
                     result_json)
from wrapper_support import HandleTestCase, module_replaced, object_to_py

StreamWrapper = _interop._StreamWrapper
ShlBufferView = _interop._ShlBufferView

# Flags of the scripted stream.
NOT_SEEKABLE, NOT_WRITABLE, READS_TOO_MANY, READS_NEGATIVE, FAILS_ON_READ = 1, 2, 4, 8, 16


def _fixture(method, restype, *argtypes):
    return managed_function("StandIn.Testing.StreamFixtures", method, restype, *argtypes)


def _probe(method, restype, *argtypes):
    return managed_function("StandIn.Testing.PyFileProbes", method, restype, *argtypes)


_new_scripted = _fixture("NewScriptedStream", P, ctypes.c_char_p, I32, ctypes.POINTER(I32), I32, I32)
_scripted_log = _fixture("ScriptedLog", OBJ, P)
_new_memory = _fixture("NewMemoryStream", P, ctypes.c_char_p, I32)
_new_file_stream = _fixture("NewFileStream", P, ctypes.c_char_p, I32)
_content = _fixture("Content", OBJ, P)
_new_handle_of = _fixture("NewHandleOf", P, P)
_free_handle = module_symbol("PyShWrp_FreeGcHandlePtr", None, P)

round_trip = _probe("RoundTrip", ctypes.c_int64, OBJ, OBJ, I32)
read_all = _probe("ReadAll", OBJ, OBJ, I32)
run_script = _probe("Run", OBJ, OBJ, ctypes.c_char_p, I32)
abandoned_blocks = _probe("AbandonedBlocks", I32)
_raw_slot = _probe("RawIOSlot", P, I32)
_call_slot = _probe("CallSlot", OBJ, I32, OBJ, ctypes.c_int64, ctypes.c_int64, ctypes.c_void_p)


class Scripted:
    """A scripted managed stream: its wrapper, and a second handle of it kept
    by the test so the log stays readable after the wrapper is gone."""

    def __init__(self, data, chunks=(), flags=0):
        sizes = (I32 * len(chunks))(*chunks)
        handle = _new_scripted(data, len(data), sizes, len(chunks), flags)
        self.own = _new_handle_of(handle)
        self.stream = wrap("stream", handle)

    def log(self):
        text = _scripted_log(self.own)
        return text.split("\n") if text else []

    def content(self):
        return bytes(_content(self.own))

    def release(self):
        self.stream = None
        _free_handle(self.own)


class ScriptedCase(HandleTestCase):
    def tearDown(self):
        self.doCleanups()  # the fixtures' own handles go before the count is checked
        super().tearDown()

    def scripted(self, data, chunks=(), flags=0):
        s = Scripted(data, chunks, flags)
        self.addCleanup(s.release)
        return s


class ReadTests(ScriptedCase):
    def test_read_zero_reads_once(self):
        s = self.scripted(b"abc")
        self.assertEqual(s.stream.read(0), b"")
        self.assertEqual(s.log(), ["Read 0 -> 0"])

    def test_short_read_is_one_read(self):
        s = self.scripted(b"abcdef", chunks=(3,))
        self.assertEqual(s.stream.read(5), b"abc")
        self.assertEqual(s.log(), ["Read 5 -> 3"])

    def test_read_all_grows_the_buffer(self):
        data = bytes(range(256)) * 39 + b"x" * 16  # 10000 bytes
        for call in (lambda st: st.read(), lambda st: st.read(-3), lambda st: st.read(None), lambda st: st.readall()):
            s = self.scripted(data)
            self.assertEqual(call(s.stream), data)
            # 1024 -> 5120 -> 9216 -> 27648: each read asks for the free space
            self.assertEqual(s.log(), ["Read 1024 -> 1024", "Read 4096 -> 4096", "Read 4096 -> 4096",
                                       "Read 18432 -> 784", "Read 17648 -> 0"])

    def test_readinto(self):
        s = self.scripted(b"0123456789", chunks=(3,))
        target = bytearray(5)
        self.assertEqual(s.stream.readinto(target), 3)  # a short read ends it
        self.assertEqual(target, b"012\x00\x00")
        target = bytearray(4)
        self.assertEqual(s.stream.readinto(memoryview(target)), 3)
        self.assertEqual(s.stream.readinto(bytearray(0)), 0)
        self.assertEqual(s.log(), ["Read 5 -> 3", "Read 4 -> 3"])
        s = self.scripted(b"0123456789")
        target = bytearray(6)
        self.assertEqual(s.stream.readinto(target), 6)
        self.assertEqual(target, b"012345")

    def test_readinto_refusals(self):
        s = self.scripted(b"abc")
        cases = [
            (b"xyz", "readinto argument must be read-write bytes-like object, not 'bytes'"),
            (None, "readinto argument must be read-write bytes-like object, not 'None'"),
            (memoryview(bytearray(6))[::2], "readinto argument must be read-write contiguous buffer, not 'memoryview'"),
        ]
        for target, text in cases:
            with self.subTest(target=target), self.assertRaisesText(TypeError, text):
                s.stream.readinto(target)
        self.assertEqual(s.log(), [])

    def test_misbehaving_managed_read(self):
        for flags, exc_type, pattern in ((READS_TOO_MANY, OSError, "answered 3 to a read of 2 bytes"),
                                         (READS_NEGATIVE, OSError, "answered -1 to a read of 2 bytes"),
                                         (FAILS_ON_READ, RuntimeError, r"IOException\): scripted read fault")):
            s = self.scripted(b"abcdef", flags=flags)
            for call in (lambda: s.stream.read(2), lambda: s.stream.readinto(bytearray(2)),
                         lambda: s.stream.readline(2)):
                with self.subTest(flags=flags), self.assertRaisesRegex(exc_type, pattern):
                    call()


class LineTests(ScriptedCase):
    def test_readline_reads_ahead_and_seeks_back(self):
        s = self.scripted(b"ab\ncd")
        self.assertEqual(s.stream.readline(), b"ab\n")
        self.assertEqual(s.log(), ["CanSeek", "Read 1024 -> 5", "Seek -2 1 -> 3"])
        self.assertEqual(s.stream.tell(), 3)
        self.assertEqual(s.stream.readline(), b"cd")
        self.assertEqual(s.stream.readline(), b"")

    def test_readline_sizes(self):
        # (size argument, line) on a stream holding "ab\ncd"; every negative size is no limit
        cases = [((), b"ab\n"), ((None,), b"ab\n"), ((-1,), b"ab\n"), ((-2,), b"ab\n"), ((-2 ** 40,), b"ab\n"),
                 ((2,), b"ab"), ((3,), b"ab\n"), ((100,), b"ab\n"), ((0,), b"")]
        for args, line in cases:
            with self.subTest(args=args):
                s = self.scripted(b"ab\ncd")
                self.assertEqual(s.stream.readline(*args), line)
                self.assertEqual(s.stream.tell(), len(line))
        s = self.scripted(b"ab\ncd")
        s.stream.readline(2)
        self.assertEqual(s.log(), ["CanSeek", "Read 2 -> 2"])  # no seek back

    def test_long_line_grows_up_to_the_limit(self):
        data = b"x" * 3000 + b"\nrest"
        s = self.scripted(data, chunks=(700,))
        self.assertEqual(s.stream.readline(), data[:3001])
        self.assertEqual(s.stream.read(), b"rest")
        s = self.scripted(data)
        self.assertEqual(s.stream.readline(2000), b"x" * 2000)
        self.assertEqual([line for line in s.log() if line.startswith("Read")], ["Read 1024 -> 1024", "Read 976 -> 976"])

    def test_readlines_and_iteration(self):
        data = b"l1\nl2\n\nl4"
        cases = [((), [b"l1\n", b"l2\n", b"\n", b"l4"]), ((None,), [b"l1\n", b"l2\n", b"\n", b"l4"]),
                 ((0,), [b"l1\n", b"l2\n", b"\n", b"l4"]), ((-7,), [b"l1\n", b"l2\n", b"\n", b"l4"]),
                 ((1,), [b"l1\n"]), ((3,), [b"l1\n"]), ((4,), [b"l1\n", b"l2\n"])]
        for args, lines in cases:
            with self.subTest(args=args):
                s = self.scripted(data, chunks=(2,))
                self.assertEqual(s.stream.readlines(*args), lines)
        s = self.scripted(data)
        self.assertEqual(list(s.stream), [b"l1\n", b"l2\n", b"\n", b"l4"])
        self.assertEqual(list(s.stream), [])  # at the end
        self.assertIs(iter(s.stream), s.stream)

    def test_lines_need_a_seekable_stream(self):
        s = self.scripted(b"a\nb", flags=NOT_SEEKABLE)
        text = "the operation supported only for seekable inner streams. the inner stream is not seekable"
        for call in (lambda: iter(s.stream), lambda: s.stream.readline(), lambda: s.stream.readlines()):
            with self.assertRaisesText(TypeError, text):
                call()
        self.assertEqual(s.stream.read(), b"a\nb")  # plain reads do not seek

    def test_argument_counts(self):
        s = self.scripted(b"")
        for name in ("read", "readline", "readlines", "truncate"):
            with self.subTest(name=name), self.assertRaisesText(
                    TypeError, "%s() takes at most 1 argument (2 given)" % name):
                getattr(s.stream, name)(1, 2)


class PositionAndWriteTests(ScriptedCase):
    def test_seek_tell_truncate(self):
        s = self.scripted(b"0123456789")
        self.assertEqual(s.stream.seek(4), 4)
        self.assertEqual(s.stream.seek(-1, 1), 3)
        self.assertEqual(s.stream.seek(-2, 2), 8)
        self.assertEqual(s.stream.tell(), 8)
        with call_log("SiApiStream") as entries:
            self.assertEqual(s.stream.truncate(6), 6)
            s.stream.seek(2)
            self.assertEqual(s.stream.truncate(), 2)
            s.stream.seek(1)
            self.assertEqual(s.stream.truncate(None), 1)
            self.assertEqual(entries(), ["SetLength 0 6", "Seek 2 0", "SetLength 1 0", "Seek 1 0", "SetLength 1 0"])
        self.assertEqual(s.content(), b"0")

    def test_seek_argument_errors_come_first(self):
        s = self.scripted(b"abc")
        s.stream.close()
        with self.assertRaisesText(ValueError, "negative seek value -1"):
            s.stream.seek(-1)
        with self.assertRaisesText(ValueError, "invalid whence (3, should be 0, 1 or 2)"):
            s.stream.seek(0, 3)
        with self.assertRaisesText(ValueError, "I/O operation on closed stream"):
            s.stream.seek(0)

    def test_write(self):
        s = self.scripted(b"")
        with call_log("SiApiStream") as entries:
            self.assertEqual(s.stream.write(b"abc"), 3)
            self.assertEqual(s.stream.write(bytearray(b"de")), 2)
            self.assertEqual(s.stream.write(b""), 0)  # one write of nothing
            self.assertIsNone(s.stream.writelines([b"f", memoryview(b"gh")]))
            self.assertEqual(entries(), ["Write 3", "Write 2", "Write 0", "Write 1", "Write 2"])
        s.stream.flush()
        self.assertEqual(s.content(), b"abcdefgh")

    def test_write_errors(self):
        s = self.scripted(b"", flags=NOT_WRITABLE)
        cases = [
            (None, TypeError, "write argument must be bytes-like object, not 'None'"),
            ("text", TypeError, "write argument must be bytes-like object, not 'str'"),
            (memoryview(b"abcdef")[::2], TypeError, "write argument must be contiguous buffer, not 'memoryview'"),
            (b"ok", RuntimeError, "Proxy error(System.NotSupportedException): The scripted stream is read-only."),
        ]
        for data, exc_type, text in cases:
            with self.subTest(data=data), self.assertRaisesText(exc_type, text):
                s.stream.write(data)
        s = self.scripted(b"")
        with self.assertRaisesText(TypeError, "write argument must be bytes-like object, not 'int'"):
            s.stream.writelines([b"a", 5, b"b"])  # stops at the first failure
        self.assertEqual(s.content(), b"a")

    def test_capabilities(self):
        s = self.scripted(b"", flags=NOT_SEEKABLE | NOT_WRITABLE)
        self.assertEqual((s.stream.readable(), s.stream.seekable(), s.stream.writable(), s.stream.isatty()),
                         (True, False, False, False))


class LifetimeTests(ScriptedCase):
    def test_closed_stream(self):
        s = self.scripted(b"a\nb")
        self.assertFalse(s.stream.closed)
        with call_log("SiApiStream") as entries:
            self.assertIsNone(s.stream.close())
            self.assertIsNone(s.stream.close())  # a second close makes no call
            self.assertEqual(entries(), ["Close"])
        self.assertTrue(s.stream.closed)
        calls = {
            "flush": (), "readable": (), "seekable": (), "writable": (), "tell": (), "seek": (0,), "truncate": (1,),
            "write": (b"x",), "writelines": ([b"x"],), "readline": (), "readlines": (), "readinto": (bytearray(1),),
            "read": (), "readall": (), "isatty": (),
        }
        for name, args in calls.items():
            with self.subTest(name=name), self.assertRaisesText(ValueError, "I/O operation on closed stream"):
                getattr(s.stream, name)(*args)
        with self.assertRaisesText(ValueError, "I/O operation on closed stream"):
            iter(s.stream)
        with self.assertRaisesText(ValueError, "fileno method is not supported"):
            s.stream.fileno()
        with s.stream as entered:
            self.assertIs(entered, s.stream)
        self.assertEqual(s.log(), ["Dispose", "Dispose"])

    def test_exit_disposes_and_dealloc_does_not(self):
        s = self.scripted(b"abc")
        with s.stream as st:
            self.assertEqual(st.read(1), b"a")
        self.assertTrue(s.stream.closed)
        self.assertEqual(s.log(), ["Read 1 -> 1", "Dispose"])
        with self.assertRaises(ZeroDivisionError):  # the body's exception propagates
            with s.stream:
                1 / 0
        s = self.scripted(b"abc")
        s.stream = None
        gc.collect()
        self.assertEqual(s.log(), [])  # released, neither closed nor disposed

    def test_fileno_even_when_open(self):
        s = self.scripted(b"")
        with self.assertRaisesText(ValueError, "fileno method is not supported"):
            s.stream.fileno()

    def test_construction_refused(self):
        with self.assertRaisesText(TypeError, "type has no available constructor"):
            StreamWrapper()
        with self.assertRaises(TypeError):
            ShlBufferView()
        self.assertRegex(repr(self.scripted(b"").stream), r"^<quorin\.ormelplexo\._shimlab\._interop\._StreamWrapper")


class FileStreamTests(HandleBaseline):
    def test_file_stream_through_the_wrapper(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "s.txt")
            stream = wrap("stream", _new_file_stream(path.encode(), 1))
            self.assertEqual((stream.readable(), stream.writable(), stream.seekable()), (True, True, True))
            self.assertEqual(stream.write(b"one\ntwo\nthree"), 13)
            self.assertEqual(stream.seek(0), 0)
            self.assertEqual(list(stream), [b"one\n", b"two\n", b"three"])
            stream.seek(4)
            self.assertEqual(stream.readline(), b"two\n")
            self.assertEqual(stream.truncate(), 8)
            stream.close()
            with open(path, "rb") as f:
                self.assertEqual(f.read(), b"one\ntwo\n")
            stream = wrap("stream", _new_file_stream(path.encode(), 0))
            with stream:
                self.assertEqual(stream.readlines(), [b"one\n", b"two\n"])
                with self.assertRaisesRegex(RuntimeError, r"^Proxy error\(System.NotSupportedException\)"):
                    stream.write(b"x")
            del stream


class ConverterTests(ScriptedCase):
    def test_argument_table(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        path = os.path.join(tmp.name, "f.bin")
        with open(path, "wb") as f:
            f.write(b"x")
        s = self.scripted(b"")
        own = s.stream
        with open(path, "rb") as buffered, io.FileIO(path) as raw:
            cases = [None, io.BytesIO(), raw, buffered, quorin.zentak.BytesAsStream(b"z")]
            expected = [(TAG_HANDLE, None), (TAG_PYTHON, id(cases[1])), (TAG_PYTHON, id(raw)),
                        (TAG_PYTHON, id(buffered)), (TAG_PYTHON, id(cases[4]))]
            for obj, answer in zip(cases, expected):
                with self.subTest(obj=obj):
                    self.assertEqual(to_argument("stream", obj), answer)
        tag, payload = to_argument("stream", own)
        self.assertEqual(tag, TAG_HANDLE)
        self.assertIsNotNone(payload)
        for obj, name in ((io.StringIO(), "_io.StringIO"), (b"bytes", "bytes"), (object(), "object")):
            with self.subTest(obj=obj), self.assertRaisesText(TypeError, "can't build Stream from '%s'" % name):
                to_argument("stream", obj)

    def test_arguments_reach_managed_code_as_streams(self):
        read_argument = _probe("ReadStreamArgument", OBJ, ctypes.POINTER(VariantArg), I32)
        memory = wrap("stream", _new_memory(b"managed", 7))
        memory.seek(2)
        sources = [(io.BytesIO(b"python bytes"), b"python bytes"), (quorin.zentak.BytesAsStream(b"z" * 9), b"z" * 9),
                   (memory, b"naged"), (None, b"")]
        for obj, content in sources:
            with self.subTest(obj=type(obj).__name__):
                value = VariantArg()
                self.assertEqual(converter_to_clr("stream")(obj, ctypes.byref(value)), 1)
                before = sys.getrefcount(obj)
                self.assertEqual(bytes(read_argument(ctypes.byref(value), 4)), content)
                self.assertEqual(sys.getrefcount(obj), before)

    def test_managed_objects(self):
        memory = object_to_py(_new_memory(b"abc", 3))  # a quorin.mirelle Object holding a MemoryStream
        tag, payload = to_argument("stream", memory)
        self.assertEqual(tag, TAG_HANDLE)
        self.assertTrue(StreamWrapper._is_assignable(memory))
        self.assertFalse(StreamWrapper._is_assignable("text"))
        cast = StreamWrapper._cast_as(memory)
        self.assertEqual(type(cast.value), StreamWrapper)
        self.assertEqual(cast.value.read(), b"abc")
        self.assertEqual(StreamWrapper._reinterpret_obj(memory).tell(), 3)  # the same MemoryStream
        with self.assertRaisesText(TypeError, "_reinterpret_obj() expects a .Net Object argument, got a int object"):
            StreamWrapper._reinterpret_obj(5)
        text = object_to_py(managed_function("StandIn.Testing.Hooks", "NewStringHandle", P, ctypes.c_char_p)(b"s"))
        with self.assertRaisesText(TypeError, "can't build Stream from 'quorin.mirelle.Object'"):
            to_argument("stream", text)

    def test_zentak_import_failure_fails_the_conversion(self):
        with module_replaced("quorin.zentak", None), self.assertRaises(ImportError):
            to_argument("stream", object())
        self.assertEqual(to_argument("stream", io.BytesIO())[0], TAG_PYTHON)  # found before zentak is needed

    def test_results(self):
        bio = io.BytesIO()
        before = sys.getrefcount(bio)
        back = from_result("stream", TAG_PYTHON, id(bio))
        self.assertIs(back, bio)
        self.assertEqual(sys.getrefcount(bio), before + 1)
        del back
        ctypes.pythonapi.Py_IncRef(ctypes.py_object(bio))
        self.assertIs(from_result("stream", TAG_OWNED, id(bio)), bio)
        self.assertEqual(sys.getrefcount(bio), before)
        self.assertIsNone(from_result("stream", TAG_HANDLE, None))


NOT_FOUND = -2146233054  # COR_E_MISSINGMETHOD, as the runtime answers it

# A child process in which SiApiStream.Read cannot be bound.
BINDING_CHILD = r'''
import ctypes, gc, io, json
import quorin.ormelplexo
from quorin.ormelplexo._shimlab import _interop as I
import support, protocol_support as ps
def error(call):
    try:
        call()
    except TypeError as e:
        return str(e)
gc.collect()
start = support.handle_counts()
memory = ps.managed_function("StandIn.Testing.StreamFixtures", "NewMemoryStream", ps.P, ctypes.c_char_p, ps.I32)
out = {
    "type_of": error(I._StreamWrapper._type_of),
    "again": error(lambda: I._StreamWrapper._cast_as(None)),
    "result": error(lambda: ps.wrap("stream", memory(b"abc", 3))),
    "none": list(ps.to_argument("stream", None)),
    "file": ps.to_argument("stream", io.BytesIO())[0],
}
gc.collect()
out["handles"] = [start, support.handle_counts()]
print("RESULT" + json.dumps(out))
'''


class BindingFailureTest(unittest.TestCase):
    def test_middle_entry_of_the_stream_service(self):
        log_path = log_file(self)
        env = {"QRN_WRAP_FORCE_DELEGATE": "Quorin.Shimlab.Interop.SiApiStream:Read:%d" % NOT_FOUND,
               "QRN_WRAP_LOG": log_path}
        stdout = check_scenario(self, BINDING_CHILD, env)
        found = result_json(stdout)
        text = ("While initializing the host for the 'Quorin.Shimlab.Interop.SiApiStream "
                "(Assembly=WrpInterop.Quorin.OrmelPlexo)' type, an error occurred - Method 'Read' not found "
                "(error=%d)" % NOT_FOUND)
        self.assertEqual((found["type_of"], found["again"], found["result"]), (text, text, text))
        self.assertEqual((found["none"], found["file"]), ([TAG_HANDLE, None], TAG_PYTHON))  # no gate on these paths
        start, end = found["handles"]
        self.assertEqual(start, end, "the refused handle was given back")
        binds = [f[3] for f in read_log(log_path)
                 if f[0] == "create_delegate" and f[2] == "Quorin.Shimlab.Interop.SiApiStream"]
        self.assertEqual(binds, ["CanRead", "CanSeek", "CanWrite", "Length", "Position", "Close", "Flush", "Read"])


# ---------------------------------------------------------------------------
# Python file objects used by managed code

RAWIO_FUNCTIONS = ["write", "write_byte", "read", "readbyte", "seek", "truncate", "flush", "close", "readable",
                   "writable", "seekable", "tell", "length"]


def call_slot(slot, file, a=0, b=0, buffer=None):
    """(answer, text of the Python error left, "" for none) of raw I/O slot `slot`."""
    answer, _, error = _call_slot(slot, file, a, b, buffer).partition("\n")
    return int(answer), error.strip()


class Raw(io.RawIOBase):
    """A raw file whose readinto/write answers are given."""

    def __init__(self, read=None, write=None):
        super().__init__()
        self._read, self._write = read, write

    def readable(self):
        return True

    def writable(self):
        return True

    def readinto(self, b):
        return self._read(b)

    def write(self, b):
        return self._write(b)


class RawIOCallbackTests(HandleTestCase):
    def test_table_order(self):
        module = ctypes.PyDLL(quorin.ormelplexo.__file__)
        for slot, name in enumerate(RAWIO_FUNCTIONS):
            address = ctypes.cast(getattr(module, "fn_clbk_rawio_" + name), ctypes.c_void_p).value
            self.assertEqual(_raw_slot(slot), address, name)

    def check(self, file, slot, answer, error="", a=0, b=0, buffer=None):
        before = sys.getrefcount(file)
        got = call_slot(slot, file, a, b, buffer)
        self.assertEqual(sys.getrefcount(file), before, "the file object is borrowed")
        self.assertEqual(got[0], answer)
        if error:
            self.assertRegex(got[1], error)
        else:
            self.assertEqual(got[1], "")

    def test_on_bytesio(self):
        f = io.BytesIO(b"0123456789")
        buffer = ctypes.create_string_buffer(b"AB", 4)
        f.seek(4)
        self.check(f, 12, 10)  # length, position kept
        self.assertEqual(f.tell(), 4)
        self.check(f, 2, 3, a=3, buffer=buffer)
        self.assertEqual(buffer.raw[:3], b"456")
        self.check(f, 3, ord("7"))
        self.check(f, 4, 10, a=0, b=2)
        self.check(f, 3, -1)  # the end: no error
        self.check(f, 2, 0, a=4, buffer=buffer)
        self.check(f, 0, 2, a=2, buffer=ctypes.create_string_buffer(b"xy"))
        self.check(f, 1, 1, a=0x141)  # the low byte
        self.check(f, 11, 13)
        self.assertEqual(f.getvalue(), b"0123456789xyA")
        for slot in (8, 9, 10):
            self.check(f, slot, 1)
        self.check(f, 6, 0)
        f.seek(8)
        self.check(f, 5, 0, a=3)  # truncate moves the position back to the new end
        self.assertEqual((f.getvalue(), f.tell()), (b"012", 3))
        f = io.BytesIO(b"0123456789")
        f.seek(2)
        self.check(f, 5, 0, a=3)
        self.assertEqual(f.tell(), 2)
        self.check(f, 7, 0)
        self.assertTrue(f.closed)
        self.check(f, 12, -3)
        for slot in (8, 9, 10):
            self.check(f, slot, 0)

    def test_answers_of_odd_file_objects(self):
        class Pipe(io.RawIOBase):
            def seekable(self):
                return False

        class IntClosed:
            closed = 0

            def readable(self):
                return True

        class OneForTrue(io.RawIOBase):
            def readable(self):
                return 1

        buffer = ctypes.create_string_buffer(8)
        closed_text = r"TypeError: An error occurred while checking if the stream is closed"
        cases = [
            (Pipe(), 12, -2, ""),
            (IntClosed(), 8, -1, closed_text),
            (IntClosed(), 12, -1, closed_text),
            (OneForTrue(), 8, -1, r"TypeError: can't build bool from 'int'"),
            (Raw(read=lambda b: None), 2, -1, r"OSError: no bytes are available for reading"),
            (Raw(read=lambda b: None), 3, -2, r"OSError: no bytes are available for reading"),
            (Raw(read=lambda b: 9), 2, -1, r"OSError: raw readinto\(\) returned invalid length 9 "
                                           r"\(should have been between 0 and 8\)"),
            (Raw(read=lambda b: -1), 2, -1, r"OSError: raw readinto\(\) returned invalid length -1"),
            (Raw(read=lambda b: 2), 3, -2, r"OSError: raw readinto\(\) returned invalid length 2"),
            (Raw(read=lambda b: "1"), 2, -1, r"TypeError: integer argument expected, got 'str'"),
            (Raw(write=lambda b: None), 0, 0, ""),  # would block: nothing written
            (Raw(write=lambda b: 9), 0, -1, r"OSError: raw write\(\) returned invalid length 9 "
                                            r"\(should have been between 0 and 8\)"),
            (Raw(write=lambda b: 2 ** 40), 0, -1, r"OverflowError"),
            (Raw(write=lambda b: 1 / 0), 0, -1, r"ZeroDivisionError"),
        ]
        for file, slot, answer, error in cases:
            with self.subTest(file=type(file).__name__, slot=slot, answer=answer):
                self.check(file, slot, answer, error, a=8, buffer=buffer)

    def test_failures_are_chained(self):
        """Called directly, the callback's pending error surfaces with its cause."""
        class BadSeek(io.RawIOBase):
            def seekable(self):
                return True

            def seek(self, *args):
                raise OSError("no seek")

        class IntClosed:
            closed = 0

        length = module_symbol("fn_clbk_rawio_length", ctypes.c_int64, OBJ)
        readable = module_symbol("fn_clbk_rawio_readable", ctypes.c_int32, OBJ)
        cases = [(length, BadSeek(), "While calculating the length of the stream, an error occurred.", OSError),
                 (readable, IntClosed(), "An error occurred while checking if the stream is closed", TypeError)]
        for fn, file, text, cause in cases:
            with self.subTest(text=text), self.assertRaisesText(TypeError, text) as caught:
                fn(file)
            self.assertIs(type(caught.exception.__cause__), cause)

    def test_close_failure_is_unraisable(self):
        class BadClose(io.RawIOBase):
            def close(self):
                raise OSError("cannot close")

        seen = []
        saved, sys.unraisablehook = sys.unraisablehook, seen.append
        try:
            file = BadClose()
            self.assertEqual(call_slot(7, file), (0, ""))
        finally:
            sys.unraisablehook = saved
        self.assertEqual(len(seen), 1)
        self.assertIs(seen[0].object, file)
        self.assertEqual(str(seen[0].exc_value), "cannot close")

    def test_the_lent_view(self):
        """The file object gets a memoryview that is released after the call;
        a view it keeps beyond the call fails the call and reaches nothing."""
        kept = []

        def keep_memoryview(b):
            kept.append(b)
            b[:2] = b"hi"
            return 2

        def keep_slice(b):
            kept.append(b[:1])
            return 0

        def keep_export(b):
            kept.append(memoryview(b))
            return 0

        buffer = ctypes.create_string_buffer(4)
        self.assertEqual(call_slot(2, Raw(read=keep_memoryview), 4, buffer=buffer), (2, ""))
        self.assertEqual(buffer.raw[:2], b"hi")
        with self.assertRaisesRegex(ValueError, "released"):
            kept[0][0] = 1
        for keeper in (keep_slice, keep_export):
            kept.clear()
            answer, text = call_slot(2, Raw(read=keeper), 4, buffer=buffer)
            self.assertEqual(answer, -1)
            self.assertIn("BufferError: the file object kept a view of the lent buffer beyond the call", text)
            view = kept[0].obj
            self.assertIs(type(view), ShlBufferView)
            with self.assertRaisesRegex(BufferError, "the lent buffer was taken back"):
                memoryview(view)
        # The one-byte transfers lend a byte of the module's own, which stays
        # valid (and unused) once kept: writing through the kept slice is safe.
        for slot, file in ((3, Raw(read=keep_slice)), (1, Raw(write=keep_slice))):
            kept.clear()
            answer, text = call_slot(slot, file, 65)
            self.assertEqual(answer, -2 if slot == 3 else -1)
            self.assertIn("BufferError: the file object kept a view", text)
            if slot == 3:
                kept[0][0] = 1
            self.assertEqual(bytes(kept[0]), b"\x01" if slot == 3 else b"A")
        kept.clear()
        answer, text = call_slot(0, Raw(write=lambda b: b.__setitem__(0, 1)), 2, buffer=buffer)
        self.assertEqual(answer, -1)
        self.assertIn("TypeError: cannot modify read-only memory", text)


class PyFileStreamTests(HandleBaseline):
    """Managed code using Python file objects as streams (PyFileStream)."""

    @classmethod
    def setUpClass(cls):
        cls.data = os.urandom(10 << 20)

    def files(self, tmp, size):
        """(source, make target, read target back) for each kind of file object."""
        src_path = os.path.join(tmp, "src.bin")
        with open(src_path, "wb") as f:
            f.write(self.data[:size])

        def bytesio():
            target = io.BytesIO()
            return io.BytesIO(self.data[:size]), target, target.getvalue

        def on_disk(opener_in, opener_out):
            def make():
                out_path = os.path.join(tmp, "out.bin")
                source, target = opener_in(src_path), opener_out(out_path)
                self.addCleanup(source.close)
                self.addCleanup(target.close)

                def content():
                    target.close()
                    with open(out_path, "rb") as f:
                        return f.read()
                return source, target, content
            return make

        def zentak():
            target = quorin.zentak.BytesAsStream()
            return quorin.zentak.BytesAsStream(self.data[:size]), target, target.getvalue

        return [("BytesIO", bytesio),
                ("FileIO", on_disk(lambda p: io.FileIO(p, "r"), lambda p: io.FileIO(p, "w"))),
                ("Buffered", on_disk(lambda p: open(p, "rb"), lambda p: open(p, "wb"))),
                ("BytesAsStream", zentak)]

    def test_round_trip(self):
        # Chunk size 1 copies 1 MiB only (two callbacks per byte); the others 10 MiB.
        with tempfile.TemporaryDirectory() as tmp:
            for chunk, size in ((1, 1 << 20), (7, 10 << 20), (65536, 10 << 20)):
                for name, make in self.files(tmp, size):
                    with self.subTest(file=name, chunk=chunk):
                        source, target, content = make()
                        self.assertEqual(round_trip(source, target, chunk), size)
                        self.assertTrue(content() == self.data[:size], "copied bytes differ")

    def test_short_and_empty_writes(self):
        written = bytearray()

        def at_most_three(b):
            written.extend(b[:3])
            return min(3, len(b))

        answers = iter([None, 2, 0, 5])

        def stalls_once(b):
            n = next(answers)
            if n:
                written.extend(b[:n])
            return n

        self.assertEqual(round_trip(io.BytesIO(b"abcdefghij"), Raw(write=at_most_three), 10), 10)
        self.assertEqual(bytes(written), b"abcdefghij")
        written.clear()
        self.assertEqual(round_trip(io.BytesIO(b"abcdefg"), Raw(write=stalls_once), 7), 7)
        self.assertEqual(bytes(written), b"abcdefg")
        with self.assertRaisesRegex(RuntimeError, "took no bytes in two writes in a row"):
            round_trip(io.BytesIO(b"abc"), Raw(write=lambda b: 0), 3)

    def test_failures_become_managed_exceptions(self):
        with self.assertRaisesRegex(RuntimeError, r"(?s)IOException\).*OSError: no bytes are available for reading"):
            read_all(Raw(read=lambda b: None), 16)
        with self.assertRaisesRegex(RuntimeError, r"(?s)IOException\).*ZeroDivisionError"):
            read_all(Raw(read=lambda b: 1 / 0), 16)
        kept = []
        before = abandoned_blocks()
        with self.assertRaisesRegex(RuntimeError, "BufferError: the file object kept a view"):
            read_all(Raw(read=lambda b: kept.append(b[:]) or 0), 16)
        self.assertEqual(abandoned_blocks(), before + 1)  # that block is never lent again

    def test_stream_members(self):
        f = io.BytesIO(b"0123456789")
        f.seek(4)
        script = b"length;position;read 3;readbyte;seek 0 2;readbyte;setlength 3;position;canread;canwrite;canseek;" \
                 b"write xyz;writebyte 65;position=1;read 2;flush"
        self.assertEqual(run_script(f, script, 1).split("\n"),
                         ["10", "4", "456", "55", "10", "-1", "ok", "3", "True", "True", "True", "ok", "ok", "ok",
                          "12", "ok"])
        self.assertEqual(f.getvalue(), b"012xyzA")
        self.assertFalse(f.closed)  # disposing the adapter leaves the file open

        class Pipe(io.RawIOBase):
            def seekable(self):
                return False

        lines = run_script(Pipe(), b"length;canseek", 1).split("\n")
        self.assertEqual(lines, ["!NotSupportedException: The Python file object is not seekable.", "False"])
        closed = io.BytesIO()
        closed.close()
        lines = run_script(closed, b"length;canread", 1).split("\n")
        self.assertEqual(lines[0].split(":")[0], "!ObjectDisposedException")
        self.assertEqual(lines[1], "False")

    def test_disposing_with_close(self):
        f = io.BytesIO()
        self.assertEqual(run_script(f, b"write a;dispose;write b", 0).split("\n")[:2], ["ok", "ok"])
        self.assertTrue(f.closed)
        f = io.BytesIO()
        before = sys.getrefcount(f)
        run_script(f, b"write a", 1)
        self.assertEqual(sys.getrefcount(f), before)  # the adapter's reference was given back
        self.assertFalse(f.closed)


if __name__ == "__main__":
    unittest.main()
