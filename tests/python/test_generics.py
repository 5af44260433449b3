"""The typed arrays of _shimlab._generic (the String array and its iterator,
the Int32 array argument), the element callbacks through which managed code
reads Python lists and sequences as typed arrays, and the drawing Color
reference with quorin.pinterra's by-value colours."""
import ctypes
import os
import sys
import unittest

import quorin.ormelplexo as m
import quorin.pinterra as pinterra
import support
from protocol_support import TAG_HANDLE, TAG_PYTHON, TAG_SEQUENCE, call_log, handle_of, new_list_handle, wrap
from support import HandleBaseline, VariantArg, managed_function, module_symbol, read_log
from wrapper_support import module_replaced, object_to_py, safe_target

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))), "tools", "bindgen"))
import check_catalogue  # noqa: E402

cat = check_catalogue.load()
P, OBJ = ctypes.c_void_p, ctypes.py_object
VARIANT = ctypes.POINTER(VariantArg)
TAG_VALUE = 1
generic = m._shimlab._generic
StringArray, StringIter = generic._ArrayWrapper_B3A70401, generic._IterWrapper_B3A70401

_strings_to_py = module_symbol("wrpPygn_conv_clr_to_py_array_B3A70401", OBJ, P)
_color_to_py = module_symbol("wrpPy_convqref_clr_to_py_18668428_Color", OBJ, P)
_describe_list = managed_function("StandIn.Testing.ListFixtures", "Describe", OBJ, P)
_read_strings = managed_function("StandIn.Testing.GenericProbes", "DescribeStrings", OBJ, VARIANT)
_read_int32s = managed_function("StandIn.Testing.GenericProbes", "DescribeInt32s", OBJ, VARIANT)
_new_color_handle = managed_function("StandIn.Drawing.ColorEntries", "FromArgb", P, ctypes.c_uint32)
CONVERTERS = {
    "strings": module_symbol("wrpPygn_conv_py_to_clr_array_B3A70401", ctypes.c_int, OBJ, VARIANT),
    "int32s": module_symbol("wrpPygn_conv_py_to_clr_array_1C150A13", ctypes.c_int, OBJ, VARIANT),
    "color": module_symbol("wrpPy_convqref_py_to_clr_18668428_Color", ctypes.c_int, OBJ, VARIANT),
}
READERS = {"strings": _read_strings, "int32s": _read_int32s}


def string_array(*items):
    """A String array over a fresh managed string[] ("null" items are null)."""
    return _strings_to_py(new_list_handle(items, "string[]"))


def managed_state(array):
    """The managed array's elements as the managed side sees them."""
    return _describe_list(handle_of(array))


def full_name(value):
    t = type(value)
    return t.__name__ if t.__module__ == "builtins" else t.__module__ + "." + t.__name__


def forget_handle(obj):
    """Clears the handle field of a quorin.mirelle object made around a handle
    that is not live (which must not be given back)."""
    ctypes.c_void_p.from_address(id(obj) + 2 * ctypes.sizeof(ctypes.c_void_p)).value = None


def argument(kind, value):
    """(tag, payload) that converter `kind` writes for `value`; a refusal raises."""
    out = VariantArg(-7, 0, None)
    assert CONVERTERS[kind](value, ctypes.byref(out)) == 1
    return out.tag, out.payload


def read_by_managed_code(kind, value):
    """What managed code reads from `value` passed as a typed array."""
    out = VariantArg(-7, 0, None)
    assert CONVERTERS[kind](value, ctypes.byref(out)) == 1
    return READERS[kind](ctypes.byref(out))


class Computed(object):
    """A sequence whose items exist only as the references __getitem__ gives."""

    def __len__(self):
        return 3

    def __getitem__(self, i):
        if not 0 <= i < 3:
            raise IndexError(i)
        return "item-%d-" % i + "x" * 40


class StringArrayTest(HandleBaseline):
    def test_reads(self):
        a = string_array("b", "a", "null", "c")
        for key, expected in [(0, "b"), (-1, "c"), (2, None), (slice(1, 3), ["a", None]),
                              (slice(None, None, -2), ["c", "a"]), (slice(5, 9), [])]:
            with self.subTest(key=key):
                self.assertEqual(a[key], expected)
        self.assertEqual((len(a), a.length, list(a)), (4, 4, ["b", "a", None, "c"]))
        for key, exc, text in [(4, IndexError, "list index out of range"),
                               (2**31, OverflowError, "the index (2147483648) is out of the INT32 range"),
                               ("x", TypeError, "list indices must be integers or slices, not str")]:
            with self.subTest(key=key), self.assertRaises(exc) as caught:
                a[key]
            self.assertEqual(str(caught.exception), text)

    def test_writes_reach_the_managed_array(self):
        a = string_array("b", "a", "c")
        a[0] = None
        a[-1] = "\u00e9\U0001F600"
        a[1:3] = ("p", "q")
        self.assertEqual(a[:], [None, "p", "q"])
        self.assertEqual(managed_state(a), "null|String:p|String:q")
        a[::2] = ["x", "y"]
        self.assertEqual(list(a), ["x", "p", "y"])

    def test_refusals(self):
        a = string_array("b", "a")
        no_deletion = (TypeError, "the object does not support item deletion")
        for name, call, (exc, text) in [
                ("a[0] = 5", lambda: a.__setitem__(0, 5), (TypeError, "can't build String from 'int'")),
                ("slice of ints", lambda: a.__setitem__(slice(0, 2), [1, 2]),
                 (TypeError, "can't build String from 'int'")),
                ("del a[0]", lambda: a.__delitem__(0), no_deletion),
                ("del a[0:1]", lambda: a.__delitem__(slice(0, 1)), no_deletion),
                ("del a[:]", lambda: a.__delitem__(slice(None)), no_deletion),
                ("resize", lambda: a.__setitem__(slice(0, 2), ["x"]),
                 (ValueError, "attempt to assign sequence of size 1 to extended slice of size 2")),
                ("5 in a", lambda: 5 in a, (TypeError, "can't build String from 'int'")),
                ("count(5)", lambda: a.count(5), (TypeError, "can't build String from 'int'")),
                ("index", lambda: a.index("z"), (ValueError, "value is not in list")),
                ("sort key", lambda: a.sort(key=len), (ValueError, "custom sorting key is not supported")),
                ("construct", StringArray, (TypeError, "type has no available constructor")),
        ]:
            with self.subTest(name), self.assertRaises(exc) as caught:
                call()
            self.assertEqual(str(caught.exception), text)
        self.assertEqual(list(a), ["b", "a"])
        with self.assertRaises(TypeError):
            type("Sub", (StringArray,), {})

    def test_methods(self):
        a = string_array("b", "null", "a", "b")
        self.assertEqual([a.count("b"), a.index("b"), a.index("b", 1), a.contains(None), "a" in a, "z" in a],
                         [2, 0, 3, True, True, False])
        self.assertEqual(a + ("z",), ["b", None, "a", "b", "z"])
        self.assertEqual(a * 2, ["b", None, "a", "b"] * 2)
        self.assertEqual((a * 0, a * -1, a.copy()), ([], [], ["b", None, "a", "b"]))
        a.sort()
        self.assertEqual(list(a), [None, "a", "b", "b"])
        a.sort(reverse=True)
        self.assertEqual(list(a), ["b", "b", "a", None])
        a.reverse()
        self.assertEqual(managed_state(a), "null|String:a|String:b|String:b")

    def test_iteration(self):
        a = string_array("x", "null")
        it = iter(a)
        self.assertIs(type(it), StringIter)
        self.assertIs(iter(it), it)
        self.assertEqual(list(it), ["x", None])
        with self.assertRaises(StopIteration):
            next(it)
        a[0] = "written"
        with iter(a) as again:
            self.assertEqual(next(again), "written")

    def test_shape_and_casts(self):
        a = string_array("x")
        self.assertIsInstance(a, m._shimlab._interop._ArrayWrapper)
        self.assertEqual(repr(a), "System.String[]")
        other = wrap("array", new_list_handle(["y"], "object[]"))
        self.assertIsNone(_strings_to_py(None))
        self.assertEqual([StringArray._is_assignable(a), StringArray._is_assignable(other),
                          StringArray._is_assignable(object())], [True, False, False])
        self.assertEqual([StringArray._cast_as(a).status, StringArray._cast_as(None).status,
                          a._cast_from(a).status], [1, 0, 0])
        self.assertEqual(StringArray._cast_as(a).value[:], ["x"])
        it = iter(a)
        self.assertEqual([StringIter._is_assignable(it), StringIter._is_assignable(a)], [True, False])
        with self.assertRaises(TypeError) as caught:
            StringIter._reinterpret_obj(5)
        self.assertEqual(str(caught.exception), "cannot convert from  'int' to "
                         "'quorin.ormelplexo._shimlab._generic._IterWrapper_B3A70401'")

    def test_a_managed_failure_is_an_error_never_a_value(self):
        # A handle that is not live: the managed check reports and answers 0.
        stale = object_to_py(0x10)
        try:
            calls = [StringArray._is_assignable, StringArray._cast_as,
                     lambda o: argument("strings", o), lambda o: argument("int32s", o),
                     lambda o: argument("color", o)]
            for call in calls:
                with self.subTest(call=call), self.assertRaises(RuntimeError) as caught:
                    call(stale)
                self.assertIn("System.InvalidOperationException", str(caught.exception))
        finally:
            forget_handle(stale)


class ArrayArgumentTest(HandleBaseline):
    def test_typed_arrays_reach_managed_code(self):
        strings = string_array("m", "null")
        text = "héllo"
        computed = Computed()
        for kind, value, tag, seen in [
                ("strings", ["a", None, "\U0001F600"], TAG_PYTHON, "a|null|\U0001F600"),
                ("strings", ("t", "u"), TAG_SEQUENCE, "t|u"),
                ("strings", text, TAG_SEQUENCE, "h|é|l|l|o"),
                ("strings", computed, TAG_SEQUENCE, "|".join(computed[i] for i in range(3))),
                ("strings", strings, TAG_HANDLE, "m|null"),
                ("strings", None, TAG_HANDLE, "None"),
                ("int32s", [1, -2, 2**31 - 1], TAG_PYTHON, "1|-2|2147483647"),
                ("int32s", (7, -2**31), TAG_SEQUENCE, "7|-2147483648"),
                ("int32s", range(3), TAG_SEQUENCE, "0|1|2"),
                ("int32s", [], TAG_PYTHON, ""),
        ]:
            # (subtest parameters must not keep a managed object alive past the test)
            with self.subTest(kind=kind, value=full_name(value)):
                self.assertEqual(argument(kind, value)[0], tag)
                self.assertEqual(read_by_managed_code(kind, value), seen)

    def test_managed_arrays(self):
        ints = wrap("array", new_list_handle([1, 2], "int[]"))  # an _interop._ArrayWrapper
        strings = string_array("s")
        self.assertEqual(argument("int32s", ints), (TAG_HANDLE, handle_of(ints)))
        self.assertEqual(read_by_managed_code("int32s", ints), "1|2")
        self.assertEqual(argument("strings", strings), (TAG_HANDLE, handle_of(strings)))
        for kind, value in [("strings", ints), ("int32s", strings)]:
            with self.subTest(kind=kind), self.assertRaises(TypeError) as caught:
                argument(kind, value)
            self.assertEqual(str(caught.exception), "can't build Array value from '%s'" % full_name(value))

    def test_refusals(self):
        for kind in ("strings", "int32s"):
            for value in ({}, 5, object()):
                with self.subTest(kind=kind, value=value), self.assertRaises(TypeError) as caught:
                    argument(kind, value)
                self.assertEqual(str(caught.exception), "can't build Array value from '%s'" % type(value).__name__)

    def test_element_failures_reach_managed_code_as_errors(self):
        too_big, a_bool, a_number = [1, 2**31], (True,), ["a", 5]
        for kind, value, text in [
                ("int32s", too_big, "OverflowError"),
                ("int32s", a_bool, "TypeError"),
                ("strings", a_number, "TypeError: can't build String from 'int'"),
        ]:
            with self.subTest(kind=kind, value=value), self.assertRaises(RuntimeError) as caught:
                read_by_managed_code(kind, value)
            self.assertIn(text, str(caught.exception))

    def test_sequence_items_are_handed_over_and_given_back(self):
        items = ("kept-" + "x" * 30, "other-" + "y" * 30)
        before = [sys.getrefcount(s) for s in items]
        self.assertEqual(read_by_managed_code("strings", items), "|".join(items))
        self.assertEqual([sys.getrefcount(s) for s in items], before)


class Counted(object):
    """A sequence whose len() answers `length` and whose reads are counted;
    it holds `items`, or answers 1 at every index when there are none."""

    def __init__(self, length, items=None, element=1):
        self.length, self.items, self.element, self.reads = length, items, element, 0

    def __len__(self):
        return self.length

    def __getitem__(self, i):
        self.reads += 1
        return self.element if self.items is None else self.items[i]


class CountedList(list):
    """A list whose len() answers `length` (the item reads go to the list itself)."""

    def __init__(self, items, length):
        super().__init__(items)
        self.length = length

    def __len__(self):
        return self.length


class NoLength(object):
    def __len__(self):
        raise ZeroDivisionError("no length")

    def __getitem__(self, i):
        raise AssertionError("read at %d" % i)


MAX_ARRAY = 0x7FFFFFC7  # the largest .NET array
BEYOND_ARRAY = "exceeds the largest .NET array (2147483591 elements)"


def int32_range_text(length):
    return "the value of 'length' (%d) is out of the INT32 range" % length


class SequenceLengthTest(HandleBaseline):
    """A Python sequence passed as a typed array: its length bounds the work
    before any element is read, and a sequence that says less than it has
    cannot make the reading go on for ever."""

    def test_lengths_beyond_an_array_are_refused_before_any_read(self):
        for length, error, text in [(2**40, OverflowError, int32_range_text(2**40)),
                                    (2**31 + 5, OverflowError, int32_range_text(2**31 + 5)),
                                    (2**31, OverflowError, int32_range_text(2**31)),
                                    (2**31 - 1, RuntimeError, "2147483647 elements " + BEYOND_ARRAY),
                                    (MAX_ARRAY + 1, RuntimeError, "2147483592 elements " + BEYOND_ARRAY)]:
            for kind, element in (("int32s", 1), ("strings", "s")):
                with self.subTest(kind=kind, length=length):
                    counted = Counted(length, element=element)
                    with self.assertRaises(error) as caught:
                        read_by_managed_code(kind, counted)
                    self.assertIn(text, str(caught.exception))
                    self.assertEqual(counted.reads, 0)
        with self.assertRaises(OverflowError) as caught:
            read_by_managed_code("int32s", CountedList([1, 2], 2**40))  # a list (tag 2) says its length too
        self.assertEqual(str(caught.exception), int32_range_text(2**40))

    def test_the_library_calls(self):
        pdf = m.PdfSaveOptions()
        for call in (lambda: m.SheetSet(range(2**40)), lambda: pdf.set_sheet_set(range(2**31 + 5)),
                     lambda: m.SheetSet(sheet_names=Counted(2**40, element="s")),
                     lambda: pdf.set_sheet_set(sheet_names=range(2**35))):
            with self.assertRaises(OverflowError):
                call()
        self.assertEqual(repr(m.SheetSet(range(3))), "SheetSet(indexes: 0, 1, 2)")

    def test_lengths_an_array_holds_are_read_as_they_come(self):
        for value, kind, seen, reads in [
                (Counted(MAX_ARRAY, items=[5, 6]), "int32s", "5|6", 3),  # shorter than it says: what it holds
                (Counted(3, items=["a", "b", "c"]), "strings", "a|b|c", 4),
                (Counted(0, items=[]), "int32s", "", 1),
                (CountedList([1, 2], 5), "int32s", "1|2", None),
        ]:
            with self.subTest(value=value, length=len(value)):
                self.assertEqual(read_by_managed_code(kind, value), seen)
                if reads is not None:
                    self.assertEqual(value.reads, reads)

    def test_more_elements_than_the_length_end_the_read(self):
        for value, kind, length in [(Counted(3), "int32s", 3), (Counted(0, element="s"), "strings", 0),
                                    (Counted(2, items=[1, 2, 3, 4]), "int32s", 2),
                                    (CountedList([1, 2, 3], 1), "int32s", 1)]:
            with self.subTest(value=value, length=length):
                with self.assertRaises(RuntimeError) as caught:
                    read_by_managed_code(kind, value)
                self.assertIn("has an element at index %d beyond its length %d" % (length, length),
                              str(caught.exception))
                if isinstance(value, Counted):
                    self.assertEqual(value.reads, length + 1)

    def test_a_failing_length_is_the_error(self):
        for kind in ("int32s", "strings"):
            with self.subTest(kind=kind), self.assertRaises(ZeroDivisionError) as caught:
                read_by_managed_code(kind, NoLength())
            self.assertEqual(str(caught.exception), "no length")


class ColorTest(HandleBaseline):
    def test_colours_by_value(self):
        for argb in (0, 0xFF112233, 0x80FFFFFF, 0xFFFFFFFF):
            with self.subTest(argb=hex(argb)):
                self.assertEqual(pinterra.Color.from_argb(argb).to_argb(), argb)
        for value, exc in [(-1, OverflowError), (2**32, OverflowError), ("red", TypeError)]:
            with self.subTest(value=value), self.assertRaises(exc):
                pinterra.Color.from_argb(value)
        with self.assertRaises(ValueError):
            pinterra.Color().to_argb()

    def test_argument_converter(self):
        color = pinterra.Color.from_argb(0xFF102030)
        with call_log("WrpQr_Color_18668428") as log:
            self.assertEqual(argument("color", color), (TAG_VALUE, color._handle))
            self.assertEqual(log(), [])  # the exact type needs no managed check
            owner = type("Holder", (), {})()
            owner._qrnsc2p_handle = safe_target(_new_color_handle(0xFF405060))
            self.assertEqual(argument("color", owner)[1], owner._qrnsc2p_handle.handle)
            self.assertEqual(log(), ["btp_IsAssignable"])
        for value in (None, 5, string_array("x")):
            with self.subTest(value=full_name(value)), self.assertRaises(TypeError) as caught:
                argument("color", value)
            self.assertEqual(str(caught.exception), "can't build Color value from '%s'" % full_name(value))

    def test_result_converter(self):
        color = _color_to_py(_new_color_handle(0x11223344))
        self.assertIs(type(color), pinterra.Color)
        self.assertEqual((color.to_argb(), color._kind), (0x11223344, 1))
        self.assertIsNone(_color_to_py(None))
        # Without quorin.pinterra the handle is given back (the baseline holds).
        with module_replaced("quorin.pinterra", None), self.assertRaises(ImportError):
            _color_to_py(_new_color_handle(1))


class RegistrationTest(unittest.TestCase):
    def test_generic_types(self):
        names = [n for n in vars(generic) if not n.startswith("__")]
        self.assertEqual(names, ["_ArrayWrapper_B3A70401", "_IterWrapper_B3A70401"])
        for t in (StringArray, StringIter):
            with self.subTest(t=t.__name__):
                self.assertEqual(t.__module__ + "." + t.__name__,
                                 "quorin.ormelplexo._shimlab._generic." + t.__name__)
                self.assertIsNone(t.__dict__["_quorin_clr_host"])
                self.assertIs(t.__dict__["_qrnsc2p_handle"], Ellipsis)
                self.assertFalse(hasattr(m, t.__name__))

    def test_start_up_order(self):
        # The main module's attributes follow the start-up order of the types
        # published so far; the two generic types take their places in _generic.
        published = [n for n in cat.REGISTRATION if n in vars(m) or n in vars(generic)]
        seen = [n for n in list(vars(generic)) + list(vars(m)) if n in cat.REGISTRATION]
        self.assertEqual(seen[:2], published[:1] + ["_IterWrapper_B3A70401"])
        self.assertEqual(seen[2:], [n for n in published if n not in vars(generic)])


PROLOGUE = r'''
import ctypes
import quorin.ormelplexo as m
import quorin.pinterra as pinterra
import support
from protocol_support import new_list_handle
out = {}
lib = ctypes.PyDLL(m.__file__)
def converter(name):
    fn = getattr(lib, name)
    fn.argtypes = [ctypes.py_object, ctypes.POINTER(support.VariantArg)]
    return lambda value: fn(value, ctypes.byref(support.VariantArg(-7, 0, None)))
to_py = lib.wrpPygn_conv_clr_to_py_array_B3A70401
to_py.restype, to_py.argtypes = ctypes.py_object, [ctypes.c_void_p]
'''


def scenario_result(testcase, code, env):
    return support.scenario_out(testcase, PROLOGUE, code, env)


class ProcessScenarioTest(unittest.TestCase):
    def test_entries_bound_in_order_once_on_first_use(self):
        log_path = support.log_file(self)
        scenario_result(self, r'''
out["after_import"] = [f for f in support.read_log(%r) if "Shimlab.Generic" in "".join(f)]
for _ in range(2):
    a = to_py(new_list_handle(["a"], "string[]"))
    list(a), len(a)
    error(lambda: converter("wrpPygn_conv_py_to_clr_array_1C150A13")(a))
    error(lambda: converter("wrpPy_convqref_py_to_clr_18668428_Color")(a))
    del a
assert out["after_import"] == [], out
''' % log_path, {"QRN_WRAP_LOG": log_path})
        binds = {}
        for f in read_log(log_path):
            if f[0] == "create_delegate" and f[2].startswith("Quorin.Shimlab.Generic."):
                binds.setdefault(f[2], []).append((f[3], f[4]))
        expected = dict((cat.names.wrapper_class(g), [(e, "0") for e in cat.names.bind_order(g)])
                        for g in cat.GENERICS)
        color = cat.by_name()["Color"]
        expected[cat.names.wrapper_class(color)] = [(e, "0") for e in cat.names.bind_order(color)]
        self.assertEqual(binds, expected)

    def test_assembly_without_the_colour_class(self):
        found = scenario_result(self, r'''
convert = converter("wrpPy_convqref_py_to_clr_18668428_Color")
a = to_py(new_list_handle(["a"], "string[]"))
out["exact"] = convert(pinterra.Color.from_argb(7))
out["first"] = error(lambda: convert(a))
out["second"] = error(lambda: convert(a))
out["none"] = error(lambda: convert(None))
del a
''', {"NETCORE_WRAPPER_ASSEMBLY_DIR_quorin": support.assembly_variant("no_library_bindings")})
        prefix = ("While initializing the host for the 'Quorin.Shimlab.Generic.WrpQr_Color_18668428 "
                  "(Assembly=WrpInterop.Quorin.OrmelPlexo)' type, an error occurred - Method 'btp_IsAssignable' "
                  "not found")
        self.assertEqual(found["exact"], 1)
        self.assertEqual(found["first"][0], "TypeError")
        self.assertTrue(found["first"][1].startswith(prefix), found["first"])
        self.assertEqual(found["second"], found["first"])
        self.assertEqual(found["none"], ["TypeError", "can't build Color value from 'NoneType'"])


if __name__ == "__main__":
    unittest.main()
