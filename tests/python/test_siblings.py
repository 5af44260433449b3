"""The sibling modules quorin.mirelle, quorin.pinterra, quorin.holdrin and
quorin.zentak, on their own (no runtime, no main module).

Run with the staging folder of one interpreter on PYTHONPATH, e.g.
    tools/pyrun 3.11 tests/python/test_siblings.py
"""
import contextlib
import ctypes
import importlib
import io
import struct
import sys
import types
import unittest

import quorin.holdrin as holdrin
import quorin.mirelle as mirelle
import quorin.pinterra as pinterra
import quorin.zentak as zentak

SIBLINGS = (mirelle, pinterra, holdrin, zentak)
HEADER = object.__basicsize__  # the object header the records start with
CAPSULE_NAME = b"quorin.holdrin._C_APIF"

# When the wrapper library is in the global symbol scope (a process that also
# started the runtime), a released handle really reaches managed code, so the
# tests that release made-up handles step aside.
WRAPPER_LOADED = hasattr(ctypes.CDLL(None), "coreclr_wrap_create_delegate")

_capsule_is_valid = ctypes.PYFUNCTYPE(ctypes.c_int, ctypes.py_object, ctypes.c_char_p)(
    ("PyCapsule_IsValid", ctypes.pythonapi))
_capsule_get_pointer = ctypes.PYFUNCTYPE(ctypes.c_void_p, ctypes.py_object, ctypes.c_char_p)(
    ("PyCapsule_GetPointer", ctypes.pythonapi))
_capsule_get_name = ctypes.PYFUNCTYPE(ctypes.c_char_p, ctypes.py_object)(
    ("PyCapsule_GetName", ctypes.pythonapi))


def capsule_slots():
    table = _capsule_get_pointer(holdrin._C_APIF, CAPSULE_NAME)
    return list((ctypes.c_void_p * 4).from_address(table))


def capsule_api():
    slots = capsule_slots()
    return types.SimpleNamespace(
        # PyObject* PyShCastOpResult_New(int32_t status, PyObject* value /* may be NULL */)
        cast_new=ctypes.PYFUNCTYPE(ctypes.py_object, ctypes.c_int32, ctypes.c_void_p)(slots[0]),
        # PyObject* PyShSafeTargetHandle_New(void* handle, PyTypeObject* type /* may be NULL */)
        sth_new=ctypes.PYFUNCTYPE(ctypes.py_object, ctypes.c_void_p, ctypes.c_void_p)(slots[2]),
        # int PyShSafeTargetHandle_IsType(PyObject*)
        sth_is_type=ctypes.PYFUNCTYPE(ctypes.c_int, ctypes.c_void_p)(slots[3]),
    )


def handle_field(obj):
    """The pointer-sized field right after the object header."""
    return ctypes.c_void_p.from_address(id(obj) + HEADER)


def version_fields(obj):
    """(major, minor, patch, sub, view) read through the shared record layout."""
    numbers = struct.unpack("4i", ctypes.string_at(id(obj) + HEADER, 16))
    view = ctypes.cast(ctypes.c_void_p.from_address(id(obj) + HEADER + 16).value,
                       ctypes.py_object).value
    return numbers + (view,)


def fnv1a32(numbers):
    h = 0x811C9DC5
    for byte in struct.pack("<4i", *numbers):
        h = ((h ^ byte) * 0x01000193) & 0xFFFFFFFF
    h = h - (1 << 32) if h >= 1 << 31 else h
    return -2 if h == -1 else h


@contextlib.contextmanager
def fake_sibling(name, **attributes):
    """Stands a plain module in sys.modules for `name` (e.g. "quorin.mirelle")
    with the given attributes, restoring the real one afterwards."""
    saved = sys.modules.get(name)
    fake = types.ModuleType(name)
    for key, value in attributes.items():
        setattr(fake, key, value)
    sys.modules[name] = fake
    try:
        yield fake
    finally:
        if saved is None:
            sys.modules.pop(name, None)
        else:
            sys.modules[name] = saved


@contextlib.contextmanager
def release_counted(test, module, *, bind_attempts, given_back, leaked):
    before = module._handle_release_stats()
    yield
    after = module._handle_release_stats()
    test.assertEqual({k: after[k] - before[k] for k in before},
                     {"bind_attempts": bind_attempts, "given_back": given_back, "leaked": leaked})


class VersionObjects(unittest.TestCase):
    def test_every_module_publishes_both_versions(self):
        for module in SIBLINGS:
            with self.subTest(module=module.__name__):
                vtype = module._ModuleVersionType
                self.assertEqual(vtype.__name__, "_ModuleVersionType")
                self.assertEqual(vtype.__module__, module.__name__)
                for attr, numbers, view in (("VERSION", (26, 8, 0, 0), "26.8.0.0"),
                                            ("_BACKWARD_COMPATIBILITY_THRESHOLD", (22, 6, 0, 0),
                                             "22.6.0.0")):
                    obj = getattr(module, attr)
                    self.assertIs(type(obj), vtype)
                    self.assertEqual((obj.major, obj.minor, obj.patch, obj.sub, obj.view),
                                     numbers + (view,))
                    self.assertEqual(version_fields(obj), numbers + (view,))
                    self.assertEqual(str(obj), view)
                    self.assertEqual(repr(obj), "<%s.%s: %s>" % (module.__name__, vtype.__name__, view))
                    self.assertEqual(hash(obj), fnv1a32(numbers))
                self.assertGreater(module.VERSION, module._BACKWARD_COMPATIBILITY_THRESHOLD)

    def test_ordering_compares_the_four_numbers_in_order(self):
        mk = holdrin._make_version
        cases = [  # (left, right, sign of left - right)
            ((26, 8, 0, 0), (26, 8, 0, 0), 0),
            ((25, 8, 0, 0), (25, 7, 9, 9), 1),
            ((25, 8, 0, 0), (25, 8, 0, 1), -1),
            ((26, 0, 0, 0), (25, 8, 0, 0), 1),
            ((1, 2, 3, 4), (1, 2, 4, 0), -1),
            ((-1, 0, 0, 0), (0, 0, 0, 0), -1),  # signed
            ((2**31 - 1, 0, 0, 0), (-2**31, 9, 9, 9), 1),
        ]
        for left, right, sign in cases:
            with self.subTest(left=left, right=right):
                a, b = mk(*left), mk(*right, view="other")
                self.assertEqual((a == b, a != b, a < b, a <= b, a > b, a >= b),
                                 (sign == 0, sign != 0, sign < 0, sign <= 0, sign > 0, sign >= 0))

    def test_versions_of_two_siblings_compare_with_each_other_only(self):
        self.assertEqual(mirelle.VERSION, holdrin.VERSION)
        self.assertLess(zentak._BACKWARD_COMPATIBILITY_THRESHOLD, pinterra.VERSION)
        self.assertNotEqual(mirelle.VERSION, "26.8.0.0")
        self.assertNotEqual(mirelle.VERSION, (26, 8, 0, 0))
        with self.assertRaises(TypeError):
            mirelle.VERSION < "27"

    def test_equal_numbers_hash_alike_whatever_the_view(self):
        a, b = holdrin._make_version(3, 1, 4, 1, "x"), holdrin._make_version(3, 1, 4, 1, "y")
        self.assertEqual(a, b)
        self.assertEqual(hash(a), hash(b))
        self.assertEqual(str(b), "y")

    def test_version_objects_are_fixed(self):
        vtype = holdrin._ModuleVersionType
        for attr in ("major", "minor", "patch", "sub", "view"):
            with self.subTest(attr=attr), self.assertRaises(AttributeError):
                setattr(holdrin.VERSION, attr, 1)
        with self.assertRaises(TypeError):
            vtype()
        with self.assertRaises(TypeError):
            type("Sub", (vtype,), {})

    def test_make_version(self):
        cases = [  # (args, kwargs, expected fields)
            ((25, 7, 9, 9), {}, (25, 7, 9, 9, "25.7.9.9")),
            ((25, 8, 0, 1, "custom"), {}, (25, 8, 0, 1, "custom")),
            ((), dict(major=1, minor=2, patch=3, sub=4, view="1.2"), (1, 2, 3, 4, "1.2")),
            ((-2**31, 2**31 - 1, 0, -1), {}, (-2**31, 2**31 - 1, 0, -1, "-2147483648.2147483647.0.-1")),
        ]
        for args, kwargs, fields in cases:
            with self.subTest(args=args, kwargs=kwargs):
                obj = holdrin._make_version(*args, **kwargs)
                self.assertIs(type(obj), holdrin._ModuleVersionType)
                self.assertEqual(version_fields(obj), fields)
        for args, error in (((2**31, 0, 0, 0), OverflowError), ((1, 2, 3), TypeError),
                            ((1, 2, 3, 4, b"1.2.3.4"), TypeError), ((1.5, 0, 0, 0), TypeError)):
            with self.subTest(args=args), self.assertRaises(error):
                holdrin._make_version(*args)


class FakeSiblings(unittest.TestCase):
    """A fake sibling is a plain module in sys.modules whose VERSION and
    threshold come from holdrin._make_version (or are missing)."""

    @staticmethod
    def check(name, ref):
        """The family's dependency check, reading the attributes by layout."""
        module = importlib.import_module(name)
        if not hasattr(module, "VERSION"):
            return "no VERSION"
        if ref > version_fields(module.VERSION)[:4]:
            return "lower"
        if not hasattr(module, "_BACKWARD_COMPATIBILITY_THRESHOLD"):
            return "no threshold"
        if ref < version_fields(module._BACKWARD_COMPATIBILITY_THRESHOLD)[:4]:
            return "not compatible"
        return "ok"

    def test_fake_versions_drive_the_check(self):
        mk = holdrin._make_version
        ref = (25, 8, 0, 0)
        cases = [
            (dict(VERSION=mk(25, 8, 0, 0), _BACKWARD_COMPATIBILITY_THRESHOLD=mk(25, 8, 0, 0)), "ok"),
            (dict(VERSION=mk(26, 0, 0, 0), _BACKWARD_COMPATIBILITY_THRESHOLD=mk(22, 6, 0, 0)), "ok"),
            (dict(VERSION=mk(25, 7, 9, 9), _BACKWARD_COMPATIBILITY_THRESHOLD=mk(22, 6, 0, 0)), "lower"),
            (dict(VERSION=mk(26, 8, 0, 0), _BACKWARD_COMPATIBILITY_THRESHOLD=mk(25, 8, 0, 1)),
             "not compatible"),
            (dict(VERSION=mk(26, 8, 0, 0)), "no threshold"),
            ({}, "no VERSION"),
        ]
        for attributes, expected in cases:
            with self.subTest(attributes=attributes):
                with fake_sibling("quorin.mirelle", **attributes) as fake:
                    self.assertIs(importlib.import_module("quorin.mirelle"), fake)
                    self.assertEqual(self.check("quorin.mirelle", ref), expected)
                self.assertIs(importlib.import_module("quorin.mirelle"), mirelle)
        self.assertEqual(self.check("quorin.mirelle", ref), "ok")


class SealedObjects(unittest.TestCase):
    CASES = [  # (type, full name, kind, _quorin_clr_host marker)
        (mirelle.Type, "quorin.mirelle.Type", 0, None),
        (mirelle.Object, "quorin.mirelle.Object", 0, None),
        (mirelle.Enum, "quorin.mirelle.Enum", 0, None),
        (pinterra.Color, "quorin.pinterra.Color", 1, Ellipsis),
    ]

    def test_shape(self):
        for tp, name, kind, host in self.CASES:
            with self.subTest(type=name):
                self.assertEqual("%s.%s" % (tp.__module__, tp.__qualname__), name)
                self.assertEqual(tp.__bases__, (object,))
                self.assertEqual(tp.__basicsize__, HEADER + 16)  # handle, int32 kind, padding
                self.assertIs(tp.__dict__["_quorin_clr_host"], host)
                self.assertIs(tp.__dict__["_qrnsc2p_handle"], Ellipsis)
                obj = tp()
                self.assertEqual((obj._handle, obj._kind), (0, kind))
                self.assertIsNone(handle_field(obj).value)
                self.assertEqual(ctypes.c_int32.from_address(id(obj) + HEADER + 8).value, kind)
                with self.assertRaises(AttributeError):
                    obj._handle = 1
                for args, kwargs in (((1,), {}), ((), {"x": 1})):
                    with self.assertRaises(TypeError):
                        tp(*args, **kwargs)
                sub = type("Sub", (tp,), {})()
                self.assertEqual((sub._handle, sub._kind), (0, kind))

    def test_a_null_handle_never_looks_for_managed_code(self):
        for tp, name, kind, host in self.CASES:
            module = sys.modules[tp.__module__]
            with self.subTest(type=name), release_counted(self, module, bind_attempts=0,
                                                          given_back=0, leaked=0):
                obj, sub = tp(), type("Sub", (tp,), {})()
                del obj, sub

    @unittest.skipIf(WRAPPER_LOADED, "the wrapper is loaded: made-up handles would reach it")
    def test_a_handle_without_the_runtime_is_dropped_once(self):
        for tp, name, kind, host in self.CASES:
            module = sys.modules[tp.__module__]
            for cls in (tp, type("Sub", (tp,), {})):
                with self.subTest(type=cls), release_counted(self, module, bind_attempts=1,
                                                             given_back=0, leaked=1):
                    obj = cls()
                    handle_field(obj).value = 0x5EA1
                    self.assertEqual(obj._handle, 0x5EA1)
                    del obj


class HoldrinCapsule(unittest.TestCase):
    def setUp(self):
        self.api = capsule_api()

    def test_capsule_name_and_slots(self):
        self.assertEqual(_capsule_get_name(holdrin._C_APIF), CAPSULE_NAME)
        self.assertEqual(_capsule_is_valid(holdrin._C_APIF, CAPSULE_NAME), 1)
        self.assertEqual(_capsule_is_valid(holdrin._C_APIF, b"quorin.holdrin.C_APIF"), 0)
        slots = capsule_slots()
        self.assertEqual([slot is not None for slot in slots], [True, False, True, True])

    def test_cast_results(self):
        value = object()
        cases = [(0, None), (1, value), (-1, value), (7, None), (2**31 - 1, value), (-2**31, value)]
        for status, val in cases:
            with self.subTest(status=status, value=val):
                base = sys.getrefcount(value)
                result = self.api.cast_new(status, None if val is None else id(val))
                self.assertIs(type(result), holdrin.CastOpResult)
                self.assertEqual(result.status, status)
                self.assertIs(result.value, val)
                self.assertEqual(bool(result), status != 0)
                self.assertEqual(sys.getrefcount(value), base + (val is not None))
                self.assertIn("status=%d" % status, repr(result))
                for attr in ("status", "value"):
                    with self.assertRaises(AttributeError):
                        setattr(result, attr, 1)
                del result
                self.assertEqual(sys.getrefcount(value), base)
        with self.assertRaises(TypeError):
            holdrin.CastOpResult()

    def test_safe_target_handle_layout_and_type(self):
        class Target:
            pass

        for handle, tp in ((None, None), (None, Target), (0x1000, None), (0x2000, Target)):
            with self.subTest(handle=handle, type=tp):
                base = sys.getrefcount(Target)
                sth = self.api.sth_new(handle, None if tp is None else id(tp))
                self.assertIs(type(sth), holdrin.SafeTargetHandle)
                self.assertEqual(handle_field(sth).value, handle)
                self.assertEqual(sth.handle, handle or 0)
                self.assertIs(sth.type, tp)
                self.assertEqual(sys.getrefcount(Target), base + (tp is not None))
                self.assertEqual(repr(sth), "<quorin.holdrin.SafeTargetHandle%s handle=%s>" % (
                    "" if tp is None else " for Target", "null" if handle is None else hex(handle)))
                if handle:
                    handle_field(sth).value = None  # made-up handle: nothing to give back
                del sth
                self.assertEqual(sys.getrefcount(Target), base)
        with self.assertRaises(TypeError):
            holdrin.SafeTargetHandle()

    def test_is_type(self):
        sth = self.api.sth_new(None, None)
        cases = [(sth, 1), (self.api.cast_new(1, id(sth)), 0), (mirelle.Type(), 0), (None, 0),
                 (holdrin.SafeTargetHandle, 0), (42, 0)]
        for obj, expected in cases:
            with self.subTest(obj=obj):
                self.assertEqual(self.api.sth_is_type(id(obj)), expected)
        self.assertEqual(self.api.sth_is_type(None), 0)  # a NULL pointer

    def test_a_null_handle_never_looks_for_managed_code(self):
        with release_counted(self, holdrin, bind_attempts=0, given_back=0, leaked=0):
            sth = self.api.sth_new(None, id(int))
            del sth

    @unittest.skipIf(WRAPPER_LOADED, "the wrapper is loaded: made-up handles would reach it")
    def test_a_handle_without_the_runtime_is_dropped_once(self):
        for count in (1, 3):
            with self.subTest(count=count), release_counted(self, holdrin, bind_attempts=count,
                                                            given_back=0, leaked=count):
                handles = [self.api.sth_new(0xBEEF0 + i, None) for i in range(count)]
                del handles


class BytesAsStreamBehaviour(unittest.TestCase):
    def test_not_an_io_class(self):
        self.assertEqual(zentak.BytesAsStream.__bases__, (object,))
        self.assertEqual(zentak.BytesAsStream.__module__, "quorin.zentak")
        stream = zentak.BytesAsStream()
        for base in (io.IOBase, io.RawIOBase, io.BufferedIOBase):
            with self.subTest(base=base):
                self.assertNotIsInstance(stream, base)

    # Each script runs on a BytesAsStream and an io.BytesIO with the same
    # initial bytes; every step's result (or exception type) must agree.
    SCRIPTS = {
        "read": (b"hello world", [("read", 5), ("read", 0), ("read", -1), ("read",), ("tell",),
                                  ("seek", 6), ("read", None), ("read", 100)]),
        "write": (b"", [("write", b"abc"), ("write", bytearray(b"de")), ("write", memoryview(b"f")),
                        ("tell",), ("getvalue",), ("seek", 1), ("write", b"XY"), ("getvalue",),
                        ("write", b""), ("tell",)]),
        "seek": (b"0123456789", [("seek", 3), ("seek", 2, 1), ("seek", -4, 2), ("read", 2),
                                 ("seek", -100, 1), ("tell",), ("seek", 0, 2), ("seek", 20),
                                 ("read",), ("tell",)]),
        "write past the end pads with zeros": (b"ab", [("seek", 5), ("write", b"z"), ("getvalue",)]),
        "truncate shrinks": (b"0123456789", [("seek", 8), ("truncate", 3), ("tell",),
                                             ("getvalue",), ("seek", 2), ("truncate",),
                                             ("getvalue",), ("tell",)]),
        "capabilities": (b"x", [("readable",), ("writable",), ("seekable",), ("flush",)]),
        "errors": (b"abc", [("seek", -1), ("seek", 0, 3), ("truncate", -1), ("write", "text"),
                            ("read", "1"), ("seek", "1"), ("read", 1.0)]),
    }

    @staticmethod
    def run_step(stream, step):
        name, *args = step
        try:
            return "ok", getattr(stream, name)(*args)
        except Exception as exc:  # the type is what is compared
            return "raised", type(exc)

    def test_behaves_like_bytes_io(self):
        for label, (initial, steps) in self.SCRIPTS.items():
            ours, ref = zentak.BytesAsStream(initial), io.BytesIO(initial)
            for step in steps:
                with self.subTest(script=label, step=step):
                    self.assertEqual(self.run_step(ours, step), self.run_step(ref, step))

    def test_readinto(self):
        stream = zentak.BytesAsStream(b"abcdef")
        buf = bytearray(4)
        self.assertEqual(stream.readinto(buf), 4)
        self.assertEqual(buf, b"abcd")
        view = memoryview(bytearray(8))
        self.assertEqual(stream.readinto(view[2:]), 2)
        self.assertEqual(view.tobytes(), b"\0\0ef\0\0\0\0")
        self.assertEqual(stream.readinto(buf), 0)
        for readonly in (b"1234", memoryview(b"1234")):
            with self.subTest(buffer=readonly), self.assertRaises(TypeError):
                stream.readinto(readonly)

    def test_truncate_grows_with_zeros_and_keeps_the_position(self):
        stream = zentak.BytesAsStream(b"ab")
        stream.seek(1)
        self.assertEqual(stream.truncate(5), 5)
        self.assertEqual((stream.tell(), stream.getvalue()), (1, b"ab\0\0\0"))

    def test_constructor(self):
        for initial, value in ((None, b""), (b"xy", b"xy"), (bytearray(b"xy"), b"xy"),
                               (memoryview(b"wxyz")[1:3], b"xy")):
            with self.subTest(initial=initial):
                stream = zentak.BytesAsStream(initial)
                self.assertEqual((stream.getvalue(), stream.tell(), stream.closed), (value, 0, False))
        self.assertEqual(zentak.BytesAsStream(initial_bytes=b"k").getvalue(), b"k")
        self.assertEqual(zentak.BytesAsStream().getvalue(), b"")
        source = bytearray(b"abc")
        stream = zentak.BytesAsStream(source)
        source[0] = ord("z")
        self.assertEqual(stream.getvalue(), b"abc")  # a copy
        for bad in ("text", 5):
            with self.subTest(bad=bad), self.assertRaises(TypeError):
                zentak.BytesAsStream(bad)

    def test_closed_stream(self):
        with zentak.BytesAsStream(b"data") as stream:
            self.assertIs(stream.closed, False)
        self.assertIs(stream.closed, True)
        stream.close()  # again: no error
        calls = [("read",), ("readinto", bytearray(1)), ("write", b"x"), ("seek", 0), ("tell",),
                 ("truncate",), ("flush",), ("readable",), ("writable",), ("seekable",),
                 ("getvalue",), ("__enter__",)]
        for name, *args in calls:
            with self.subTest(call=name), self.assertRaises(ValueError):
                getattr(stream, name)(*args)
        with self.assertRaises(AttributeError):
            stream.closed = False


if __name__ == "__main__":
    unittest.main()
