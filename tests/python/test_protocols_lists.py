"""The list-like wrappers: managed IList, CollectionBase and ArrayList objects as
Python lists, managed arrays as fixed-length sequences. One table of list
operations runs over every growable kind and must give what the same
operation gives on a Python list; the call logs show what reached managed
code."""
import contextlib
import ctypes
import decimal
import operator
import sys
import unittest

from protocol_support import OBJ, P, TAG_HANDLE, TAG_OWNED, TAG_PYTHON, TAG_SEQUENCE, call_log, collection_fixture, \
    from_result, handle_of, new_list_handle, to_argument, wrap
from support import managed_function
from quorin.ormelplexo._shimlab import _interop as I
import test_protocols_core as core
from wrapper_support import HandleTestCase, new_reference, object_to_py


def _fixture(method, restype, *argtypes):
    return managed_function("StandIn.Testing.ListFixtures", method, restype, *argtypes)


_describe = _fixture("Describe", OBJ, P)
_capacity = _fixture("Capacity", ctypes.c_int, P)
_set_decline = _fixture("SetDeclineBulk", None, ctypes.c_int)
_new_colbase = collection_fixture("NewCollectionBase", P)

# The growable kinds: protocol word, managed fixture, list service, and how
# that service names a slice to remove.
GROWABLE = {
    "ilist": ("List<object>", "SiApiCntList", "walk"),
    "colbase": (None, "SiApiCntList", "walk"),
    "arrlist": ("ArrayList", "SiApiArrayList", "block"),
}
INTEROP = "quorin.ormelplexo._shimlab._interop"
ARRAYS = {"object[]": "object[]", "int[]": "int[]"}


def make(kind, items):
    """A wrapper of `kind` (a GROWABLE key, or "array:<fixture kind>") over new managed items."""
    if kind.startswith("array:"):
        return wrap("array", new_list_handle(items, kind[6:]))
    fixture = GROWABLE[kind][0]
    if fixture is None:
        source = wrap("ilist", new_list_handle(items))
        return wrap("colbase", _new_colbase(handle_of(source)))
    return wrap(kind, new_list_handle(items, fixture))


def describe(wrapper):
    """The managed elements as "<.NET type>:<value>", independently of the wrapper."""
    text = _describe(handle_of(wrapper))
    return text.split("|") if text else []


@contextlib.contextmanager
def bulk_declined():
    """The managed bulk entries (SqInplaceConcat, MpSetItems) decline every source."""
    _set_decline(1)
    try:
        yield
    finally:
        _set_decline(0)


@contextlib.contextmanager
def logged(service):
    """Collects the entries of `service` that run in the block into the yielded list."""
    lines = []
    with call_log(service) as read:
        try:
            yield lines
        finally:
            lines.extend(read())


def removals(lines):
    return [tuple(int(v) for v in line.split()[1:]) for line in lines if line.startswith("MpRemoveItems")]


class FailingSequence:
    """A sized sequence whose item access fails at `fail_at`."""

    def __init__(self, n, fail_at):
        self.n, self.fail_at = n, fail_at

    def __len__(self):
        return self.n

    def __getitem__(self, i):
        if i >= self.n:
            raise IndexError(i)
        if i == self.fail_at:
            raise KeyError("item %d" % i)
        return "s%d" % i


def _set(key, value):
    def op(l):
        l[key] = value(l) if callable(value) else value
    return op


def _del(key):
    def op(l):
        del l[key]
    return op


# Operations run on a wrapper and on a Python list holding the same elements:
# their results and the elements afterwards must agree.
START = [10, 20, 30, 40, 50]
SAME_AS_PYTHON = [
    ("read -1", lambda l: l[-1]),
    ("read True", lambda l: l[True]),
    ("slice reversed", lambda l: l[::-1]),
    ("slice past end", lambda l: l[5:9]),
    ("slice step 2 from the end", lambda l: l[-1::-2]),
    ("slice huge step", lambda l: l[1::2 ** 40]),
    ("set -1", _set(-1, "z")),
    ("set slice", _set(slice(1, 3), ["a", "b"])),
    ("set extended slice from tuple", _set(slice(None, None, 2), ("a", "b", "c"))),
    ("set slice from range", _set(slice(0, 2), range(7, 9))),
    ("set slice from itself reversed", _set(slice(None, None, -1), lambda l: l)),
    ("set one-element slice, huge step", _set(slice(0, None, 2 ** 40), ["q"])),
    ("del 0", _del(0)),
    ("del -1", _del(-1)),
    ("del [::2]", _del(slice(None, None, 2))),
    ("del [::-2]", _del(slice(None, None, -2))),
    ("del [1:4]", _del(slice(1, 4))),
    ("del [::-1]", _del(slice(None, None, -1))),
    ("del [2:2]", _del(slice(2, 2))),
    ("del [0::2**40]", _del(slice(0, None, 2 ** 40))),
    ("del [-2::-3]", _del(slice(-2, None, -3))),
    ("append", lambda l: l.append("x")),
    ("insert -1", lambda l: l.insert(-1, 7)),
    ("insert past end", lambda l: l.insert(100, 7)),
    ("insert before start", lambda l: l.insert(-100, 7)),
    ("pop", lambda l: l.pop()),
    ("pop 0", lambda l: l.pop(0)),
    ("pop -2", lambda l: l.pop(-2)),
    ("remove", lambda l: l.remove(30)),
    ("remove a float equal to an element", lambda l: l.remove(40.0)),
    ("index", lambda l: l.index(30)),
    ("index from -2", lambda l: l.index(50, -2)),
    ("index between", lambda l: l.index(20, 0, 2)),
    ("count", lambda l: l.count(20)),
    ("contains", lambda l: (20 in l, 21 in l, l.contains(20) if hasattr(l, "contains") else True)),
    ("sort reverse positional", lambda l: l.sort(None, True), lambda l: l.sort(reverse=True)),
    ("sort reverse keyword", lambda l: l.sort(key=None, reverse=True)),
    ("reverse", lambda l: l.reverse()),
    ("clear", lambda l: l.clear()),
    ("+ list", lambda l: l + [1, 2]),
    ("+ tuple", lambda l: l + (1,), lambda l: l + [1]),
    ("+ str", lambda l: l + "xy", lambda l: l + ["x", "y"]),
    ("+ generator", lambda l: l + (i for i in range(2)), lambda l: l + [0, 1]),
    ("* 2", lambda l: l * 2),
    ("* 0", lambda l: l * 0),
    ("* -2", lambda l: l * -2),
    ("copy", lambda l: l.copy()),
    ("+= list keeps identity", lambda l: operator.iadd(l, [1, 2]) is l),
    ("+= itself", lambda l: operator.iadd(l, l) is l),
    ("*= 2 keeps identity", lambda l: operator.imul(l, 2) is l),
    ("*= 0", lambda l: operator.imul(l, 0) is l),
    ("*= -1", lambda l: operator.imul(l, -1) is l),
    ("extend itself", lambda l: l.extend(l)),
    ("extend iterator", lambda l: l.extend(iter([1, 2]))),
    ("extend range", lambda l: l.extend(range(3))),
]

# Operations that leave the length alone, for the arrays too.
FIXED_LENGTH = {row[0] for row in SAME_AS_PYTHON} - {
    "del 0", "del -1", "del [::2]", "del [::-2]", "del [1:4]", "del [::-1]", "del [2:2]", "del [0::2**40]",
    "del [-2::-3]", "append", "insert -1", "insert past end", "insert before start", "pop", "pop 0", "pop -2",
    "remove", "remove a float equal to an element", "clear", "+= list keeps identity", "+= itself",
    "*= 2 keeps identity", "*= 0", "*= -1", "extend itself", "extend iterator", "extend range"}
# Values an int[] cannot hold.
NOT_FOR_INT_ARRAY = {"set -1", "set slice", "set extended slice from tuple", "set one-element slice, huge step"}

# Failures shared by every list kind: (name, operation, exception, text or None).
SAME_FAILURES = [
    ("index -len-1", lambda l: l[-6], IndexError, "list index out of range"),
    ("index len", lambda l: l[5], IndexError, "list index out of range"),
    ("index 2**31", lambda l: l[2 ** 31], OverflowError, "the index (2147483648) is out of the INT32 range"),
    ("index -2**31-1", lambda l: l[-2 ** 31 - 6], OverflowError, "the index (-2147483649) is out of the INT32 range"),
    ("index 2**70", lambda l: l[2 ** 70], IndexError, None),
    ("float index", lambda l: l[1.5], TypeError, "list indices must be integers or slices, not float"),
    ("str index", lambda l: l["a"], TypeError, "list indices must be integers or slices, not str"),
    ("slice step 0", lambda l: l[::0], ValueError, None),
    ("set index 2**31", _set(2 ** 31, 1), OverflowError, "the index (2147483648) is out of the INT32 range"),
    ("set slice too many", _set(slice(0, 1), [1, 2]), ValueError,
     "attempt to assign sequence of size 2 to extended slice of size 1"),
    ("set slice too few", _set(slice(1, 3), [1]), ValueError,
     "attempt to assign sequence of size 1 to extended slice of size 2"),
    ("set slice from iterator", _set(slice(0, 1), iter([1])), TypeError, "must assign iterable to extended slice"),
    ("set slice from int", _set(slice(0, 1), 5), TypeError, "must assign iterable to extended slice"),
    ("set slice from a set", _set(slice(0, 1), {1}), TypeError, "must assign iterable to extended slice"),
    ("set unknown variant", _set(0, {1: 2}), TypeError, "unknown variant type"),
    ("index absent", lambda l: l.index(99), ValueError, "value is not in list"),
    ("index before start", lambda l: l.index(10, 1), ValueError, "value is not in list"),
    ("index start 2**31", lambda l: l.index(10, 2 ** 31), OverflowError,
     "the index (2147483648) is out of the INT32 range"),
    ("index stop 2**31", lambda l: l.index(10, 0, 2 ** 31), OverflowError,
     "the index (2147483648) is out of the INT32 range"),
    ("sort with a key", lambda l: l.sort(key=len), ValueError, "custom sorting key is not supported"),
    ("+ int", lambda l: l + 5, ValueError, "argument must be iterable or sequence"),
    ("* 2**62", lambda l: l * 2 ** 62, MemoryError, None),
]
GROWABLE_FAILURES = [
    ("pop None", lambda l: l.pop(None), TypeError, "'NoneType' object cannot be interpreted as an integer"),
    ("pop two arguments", lambda l: l.pop(1, 2), TypeError, "pop() takes at most 1 argument (2 given)"),
    ("pop str", lambda l: l.pop("x"), TypeError, "argument should be integer or None, not 'str'"),
    ("pop out of range", lambda l: l.pop(5), IndexError, "pop index out of range"),
    ("pop 2**31", lambda l: l.pop(2 ** 31), OverflowError, "the index (2147483648) is out of the INT32 range"),
    ("remove absent", lambda l: l.remove(99), ValueError, "list.remove(x): x not in list"),
    ("insert 2**31", lambda l: l.insert(2 ** 31, 1), OverflowError,
     "the index (2147483648) is out of the INT32 range"),
    ("del 2**31", _del(2 ** 31), OverflowError, "the index (2147483648) is out of the INT32 range"),
    ("del len", _del(5), IndexError, "list index out of range"),
    ("*= 2**40", lambda l: operator.imul(l, 2 ** 40), OverflowError,
     "the value of 'count' (1099511627776) is out of the INT32 range"),
    ("extend int", lambda l: l.extend(3), ValueError, "argument must be iterable or sequence"),
    ("+= int", lambda l: operator.iadd(l, 3), ValueError, "argument must be iterable or sequence"),
]


class ListBehaviourTest(HandleTestCase):
    """One table over the IList, CollectionBase and ArrayList wrappers (and the
    fixed-length part over arrays), with and without the managed bulk paths."""

    def check_same_as_python(self, kind, op, py_op, declined):
        expected_list = list(START)
        expected = py_op(expected_list)
        w = make(kind, START)
        with bulk_declined() if declined else contextlib.nullcontext():
            got = op(w)
        self.assertEqual(got, expected)
        self.assertEqual(list(w), expected_list)
        self.assertEqual(len(w), len(expected_list))

    def test_operations_match_python_lists(self):
        for kind in GROWABLE:
            for declined in (False, True):
                for name, op, *py_op in SAME_AS_PYTHON:
                    with self.subTest(kind=kind, op=name, declined=declined):
                        self.check_same_as_python(kind, op, (py_op or [op])[0], declined)

    def test_fixed_length_operations_match_python_lists_on_arrays(self):
        for fixture in ARRAYS:
            for name, op, *py_op in SAME_AS_PYTHON:
                if name not in FIXED_LENGTH or (fixture == "int[]" and name in NOT_FOR_INT_ARRAY):
                    continue
                with self.subTest(fixture, op=name):
                    self.check_same_as_python("array:" + fixture, op, (py_op or [op])[0], False)

    def test_failures(self):
        kinds = list(GROWABLE) + ["array:object[]"]
        for kind in kinds:
            table = SAME_FAILURES + (GROWABLE_FAILURES if kind in GROWABLE else [])
            for name, op, exc, text in table:
                with self.subTest(kind=kind, op=name):
                    w = make(kind, START)
                    with self.assertRaises(exc) as caught:
                        op(w)
                    if text is not None:
                        self.assertEqual(str(caught.exception), text)
                    self.assertEqual(list(w), START, "a failed operation changed the list")

    def test_pop_and_empty_list(self):
        for kind in GROWABLE:
            with self.subTest(kind):
                w = make(kind, [])
                with self.assertRaisesText(IndexError, "pop from empty list"):
                    w.pop()
                self.assertEqual(w[:], [])
                self.assertEqual(w * 3, [])

    def test_numbers_compare_by_value_whatever_width_they_crossed_in(self):
        # 1 arrives as Int32, 2**40 as Int64, the floats as Double.
        for kind in list(GROWABLE) + ["array:object[]"]:
            with self.subTest(kind):
                w = make(kind, [1, 2 ** 40, "one"])
                self.assertEqual(describe(w), ["Int32:1", "Int64:1099511627776", "String:one"])
                self.assertIn(1.0, w)
                self.assertIn(True, w)
                self.assertEqual(w.count(1), 1)
                self.assertEqual(w.index(float(2 ** 40)), 1)
                self.assertNotIn(2 ** 40 + 1, w)
                self.assertEqual(w.index("one"), 2)

    def test_sort_orders_numbers_by_value_and_refuses_mixed_kinds(self):
        for kind in list(GROWABLE) + ["array:object[]"]:
            with self.subTest(kind):
                mixed_numbers = [3, 2 ** 40, 1.5, True, -2]
                w = make(kind, mixed_numbers)
                w.sort()
                self.assertEqual(list(w), sorted(mixed_numbers))
                w = make(kind, [2, "a", 1])
                with self.assertRaisesRegex(RuntimeError, r"^Proxy error\(System\.ArgumentException\)"):
                    w.sort()
                self.assertEqual(list(w), [2, "a", 1])

    def test_index_entry_arguments(self):
        for kind, (_, service, _) in GROWABLE.items():
            with self.subTest(kind):
                w = make(kind, START)
                with logged(service) as log:
                    w.index(30)
                    w.index(30, 1)
                    w.index(30, -3, 4)
                    w.pop()
                    w.pop(-1)
                    w[-6:-6] = []
                self.assertEqual([line for line in log if line.split()[0] in ("IndexBy", "Pop")],
                                 ["IndexBy 0 0 0 0", "IndexBy 1 1 0 0", "IndexBy 1 -3 1 4", "Pop 0 0", "Pop 1 -1"])

    def test_out_of_range_index_reaches_managed_code_normalised_once(self):
        for kind, (_, service, _) in GROWABLE.items():
            with self.subTest(kind):
                w = make(kind, [1, 2, 3])
                with logged(service) as log:
                    with self.assertRaisesText(IndexError, "list index out of range"):
                        w[-4]
                    with self.assertRaises(IndexError):
                        w[2 ** 70]
                self.assertEqual([line for line in log if line != "SqLength"], ["SqGetItem -1"])

    def test_slice_deletion_arguments(self):
        # (slice, length, walk from the highest index, contiguous block by its lowest index)
        cases = [
            (slice(None, None, 2), 5, (4, 3, -2), (4, 3, -2)),
            (slice(None, None, -2), 5, (4, 3, -2), (4, 3, -2)),
            (slice(None, None, 2), 6, (4, 3, -2), (4, 3, -2)),
            (slice(1, 4), 6, (3, 3, -1), (1, 3, -1)),
            (slice(None, None, -1), 4, (3, 4, -1), (0, 4, -1)),
            (slice(2, 2), 4, (1, 0, -1), (2, 0, -1)),
            (slice(0, None, 2 ** 40), 4, (0, 1, -1), (0, 1, -1)),
            (slice(-1, None, -2 ** 40), 4, (3, 1, -1), (3, 1, -1)),
        ]
        for kind, (_, service, convention) in GROWABLE.items():
            for key, length, walk, block in cases:
                with self.subTest(kind=kind, key=key, length=length):
                    items = list(range(length))
                    w = make(kind, items)
                    with logged(service) as log:
                        del w[key]
                    del items[key]
                    self.assertEqual(removals(log), [walk if convention == "walk" else block])
                    self.assertEqual(list(w), items)

    def test_slice_assignment_from_a_managed_source_is_one_call(self):
        for kind, (_, service, _) in GROWABLE.items():
            with self.subTest(kind):
                w = make(kind, START)
                with logged(service) as log:
                    w[::-1] = w
                    w[0::2 ** 40] = make("ilist", ["q"])
                self.assertEqual([line for line in log if line.startswith(("MpSetItems", "SqSetItem"))],
                                 ["MpSetItems 4 5 -1", "MpSetItems 0 1 1"])
                self.assertEqual(list(w), ["q", 40, 30, 20, 10])

    def test_failed_source_read_writes_nothing(self):
        for kind in list(GROWABLE) + ["array:object[]"]:
            for declined in (False, True):
                with self.subTest(kind=kind, declined=declined):
                    w = make(kind, START)
                    with bulk_declined() if declined else contextlib.nullcontext():
                        with self.assertRaises(KeyError):
                            w[1:4] = FailingSequence(3, 2)
                        with self.assertRaisesText(TypeError, "unknown variant type"):
                            w[1:4] = ["a", {}, "c"]
                    self.assertEqual(list(w), START)

    def test_extend_from_a_managed_source_first(self):
        for kind, (_, service, convention) in GROWABLE.items():
            for declined in (False, True):
                with self.subTest(kind=kind, declined=declined):
                    w = make(kind, [1])
                    with bulk_declined() if declined else contextlib.nullcontext():
                        with logged(service) as log:
                            w.extend(make("arrlist", [2, 3]))
                    self.assertEqual(list(w), [1, 2, 3])
                    calls = [line for line in log if line.split()[0] in ("SqInplaceConcat", "Add", "EnsureCapacity")]
                    if not declined:
                        expected = ["SqInplaceConcat"]
                    elif convention == "block":
                        expected = ["SqInplaceConcat", "EnsureCapacity 2", "Add", "Add"]
                    else:
                        expected = ["SqInplaceConcat", "Add", "Add"]
                    self.assertEqual(calls, expected)

    def test_a_source_list_emptied_while_its_items_cross(self):
        # Reading a Decimal calls its as_tuple(), which may run any code.
        source = []

        class Emptying(decimal.Decimal):
            def as_tuple(self):
                source.clear()
                return super().as_tuple()

        for kind in GROWABLE:
            with self.subTest(kind):
                # extend reads the list's size afresh at every step and holds
                # the item it converts: it stops where the list now ends.
                source[:] = [1, Emptying(2), 3, 4]
                w = make(kind, [])
                w.extend(source)
                self.assertEqual(list(w), [1, decimal.Decimal(2)])
                # A slice assignment converts from its snapshot: all four.
                source[:] = [1, Emptying(2), 3, 4]
                w = make(kind, START)
                w[0:4] = source
                self.assertEqual(list(w), [1, decimal.Decimal(2), 3, 4, 50])

    def test_sized_sources_are_read_by_item_access(self):
        class Indexed:
            """A sized sequence that claims `length` items, has `items`, counts its
            item reads and refuses iteration."""

            def __init__(self, items, length=None):
                self.items, self.length, self.reads = items, len(items) if length is None else length, 0

            def __len__(self):
                return self.length

            def __getitem__(self, i):
                self.reads += 1
                if i >= len(self.items):
                    raise IndexError(i)
                return self.items[i]

            def __iter__(self):
                raise AssertionError("read by iteration")

        huge = "the value of 'count' (1099511627776) is out of the INT32 range"
        for kind in GROWABLE:
            for declined in (False, True):
                with self.subTest(kind=kind, declined=declined), \
                        bulk_declined() if declined else contextlib.nullcontext():
                    w = make(kind, START)
                    w[1:3] = Indexed(["a", "b"])
                    w[::-2] = Indexed([7, 8, 9])
                    self.assertEqual(list(w), [9, "a", 8, 40, 7])
                    short = Indexed(["x"], length=2)
                    with self.assertRaisesText(ValueError, "attempt to assign sequence of size 1 to extended "
                                                           "slice of size 2"):
                        w[0:2] = short
                    self.assertEqual((list(w), short.reads), ([9, "a", 8, 40, 7], 2))
                    endless = Indexed([], length=2 ** 40)
                    with self.assertRaisesText(OverflowError, huge):
                        w.extend(endless)
                    with self.assertRaisesText(OverflowError, huge):
                        w += endless
                    self.assertEqual((list(w), endless.reads), ([9, "a", 8, 40, 7], 0))

    def test_repeat_beyond_any_list_is_memory_error(self):
        for kind in list(GROWABLE) + ["array:object[]"]:
            with self.subTest(kind):
                w = make(kind, [1, 2])
                with self.assertRaises(MemoryError):
                    w * 2 ** 62
                with self.assertRaises(MemoryError):
                    2 ** 62 * w
                self.assertEqual(list(w), [1, 2])


class ArrayTest(HandleTestCase):
    def test_fixed_length(self):
        a = make("array:object[]", [1, 2, 3])
        self.assertFalse(hasattr(a, "append"))
        self.assertFalse(hasattr(a, "pop"))
        for key in [0, -1, slice(None), slice(0, 0), 2 ** 40]:
            with self.subTest(key=key):
                with self.assertRaisesText(ValueError, "elements removing not supported"):
                    del a[key]
        # A malformed slice reports its own error first.
        with self.assertRaisesText(ValueError, "slice step cannot be zero"):
            del a[::0]
        self.assertEqual(list(a), [1, 2, 3])

    def test_in_place_operators_rebind(self):
        a = make("array:int[]", [1, 2])
        original = a
        a += [3]
        self.assertEqual(a, [1, 2, 3])
        self.assertIs(type(a), list)
        b = original
        b *= 2
        self.assertEqual(b, [1, 2, 1, 2])
        self.assertEqual(list(original), [1, 2])

    def test_typed_arrays_keep_their_element_type(self):
        ints = make("array:int[]", [3, 1, 2])
        ints.sort()
        ints[0] = 7
        self.assertEqual(describe(ints), ["Int32:7", "Int32:2", "Int32:3"])
        with self.assertRaisesRegex(RuntimeError, r"^Proxy error\(System\.\w+Exception\)"):
            ints[0] = "x"
        self.assertEqual(list(ints), [7, 2, 3])
        strings = make("array:string[]", ["b", "a", "null"])
        self.assertEqual(list(strings), ["b", "a", None])
        strings[2] = "c"
        strings.sort(reverse=True)
        self.assertEqual(list(strings), ["c", "b", "a"])
        self.assertEqual(strings.length, 3)

    def test_index_and_sort_arguments(self):
        a = make("array:object[]", [3, 1, 2])
        with logged("SiApiArray") as log:
            a.index(2, 1)
            a.index(3)
            a.sort(key=None, reverse=True)
            a[0:2] = make("array:int[]", [5, 6])
        self.assertEqual([line for line in log if line.split()[0] in ("IndexBy", "Sort", "MpSetItems")],
                         ["IndexBy 1 1 0 0", "IndexBy 0 0 0 0", "Sort 1", "MpSetItems 0 2 1"])
        self.assertEqual(list(a), [5, 6, 1])

    def test_converter(self):
        a = make("array:object[]", [1])
        cases = [
            (None, (TAG_HANDLE, None)),
            (a, (TAG_HANDLE, handle_of(a))),
            ([1], (TAG_PYTHON, None)),
            ((1,), (TAG_SEQUENCE, None)),
            (range(2), (TAG_SEQUENCE, None)),
        ]
        for word in ("array", "arrlist"):
            for obj, (tag, payload) in cases:
                if obj is a and word == "arrlist":
                    continue
                with self.subTest(word=word, obj=type(obj).__name__):
                    got_tag, got_payload = to_argument(word, obj)
                    self.assertEqual(got_tag, tag)
                    self.assertEqual(got_payload, payload if tag == TAG_HANDLE else id(obj))
        for word, name in (("array", "Array"), ("arrlist", "ArrayList")):
            with self.subTest(word):
                with self.assertRaisesText(TypeError, "can't build %s value from 'dict'" % name):
                    to_argument(word, {})
        # A managed object that is not one: refused after asking managed code.
        with self.assertRaisesText(TypeError, "can't build ArrayList value from '%s._ArrayWrapper'" % INTEROP):
            to_argument("arrlist", a)
        # An IList wrapper over a managed array is accepted by its handle.
        foreign = wrap("ilist", new_list_handle([1], "object[]"))
        self.assertEqual(to_argument("array", foreign), (TAG_HANDLE, handle_of(foreign)))
        with self.assertRaisesText(TypeError, "can't build Array value from '%s._IListWrapper'" % INTEROP):
            to_argument("array", make("ilist", [1]))

    def test_result_converter(self):
        for word in ("array", "arrlist"):
            with self.subTest(word):
                lent = object()
                before = sys.getrefcount(lent)
                got = from_result(word, TAG_PYTHON, id(lent))  # lent back: one reference added
                self.assertIs(got, lent)
                self.assertEqual(sys.getrefcount(lent), before + 1)
                del got
                got = from_result(word, TAG_OWNED, new_reference(lent))  # handed over as it is
                self.assertEqual(sys.getrefcount(lent), before + 1)
                del got
                self.assertEqual(sys.getrefcount(lent), before)
                self.assertIsNone(from_result(word, TAG_HANDLE, None))
                fixture = "object[]" if word == "array" else "ArrayList"
                self.assertIs(type(from_result(word, TAG_HANDLE, new_list_handle([1], fixture))),
                              I._ArrayWrapper if word == "array" else I._ArrListWrapper)

    def test_casts(self):
        objects = make("ilist", [1])                       # a List<object>
        ints = wrap("ilist", new_list_handle([1], "int[]"))  # an array behind an IList wrapper
        arrlist = make("arrlist", [2])
        mirelle_array = object_to_py(new_list_handle([3], "object[]"))
        # (type, object, _is_assignable and cast status)
        rows = [
            (I._ArrayWrapper, ints, True),
            (I._ArrayWrapper, mirelle_array, True),
            (I._ArrayWrapper, objects, False),
            (I._ArrayWrapper, arrlist, False),
            (I._ArrayWrapper, [1], False),
            (I._ArrListWrapper, arrlist, True),
            (I._ArrListWrapper, objects, False),
            (I._IListWrapper, arrlist, True),
            (I._IListWrapper, ints, True),
            (I._IListWrapper, "text", False),
        ]
        for t, obj, ok in rows:
            with self.subTest(t=t.__name__, obj=type(obj).__name__):
                self.assertIs(t._is_assignable(obj), ok)
                for method in (t._cast_to, t._cast_as):
                    result = method(obj)
                    self.assertEqual(result.status, int(ok))
                    if ok:
                        self.assertIs(type(result.value), t)
                        self.assertNotEqual(handle_of(result.value), handle_of(obj))  # a fresh handle
                        self.assertEqual(result.value, obj)
                    else:
                        self.assertIsNone(result.value)
        self.assertEqual(list(I._ArrayWrapper._reinterpret_obj(mirelle_array)), [3])
        self.assertIsNone(I._ArrListWrapper._reinterpret_obj(None))
        with self.assertRaisesRegex(RuntimeError, "InvalidCastException"):
            I._ArrListWrapper._reinterpret_obj(mirelle_array)
        with self.assertRaisesText(TypeError, "_reinterpret_obj() expects a .Net Object argument, got a int object"):
            I._ArrListWrapper._reinterpret_obj(1)
        with self.assertRaisesText(TypeError, "cannot convert from  'int' to '%s._IListWrapper'" % INTEROP):
            I._IListWrapper._reinterpret_obj(1)
        self.assertEqual(I._ArrayWrapper._cast_as(None).status, 0)
        for t in (I._ArrayWrapper, I._ArrListWrapper, I._IListWrapper):
            with self.subTest(t.__name__):
                with self.assertRaisesText(TypeError, "type has no available constructor"):
                    t()
                with self.assertRaises(TypeError):
                    type("Sub", (t,), {})

    def test_an_instance_without_a_handle_fails_cleanly(self):
        for t in (I._ArrayWrapper, I._ArrListWrapper, I._IListWrapper):
            empty = t.__new__(t)
            for name, op in [("len", len), ("item", lambda w: w[0]), ("iter", list), ("sort", lambda w: w.sort()),
                             ("slice", lambda w: w[0:1]), ("+", lambda w: w + [1])]:
                with self.subTest(t=t.__name__, op=name):
                    with self.assertRaisesRegex(RuntimeError, "NullReferenceException"):
                        op(empty)


class ArrayListTest(HandleTestCase):
    def test_capacity_is_reserved_before_a_known_run_of_appends(self):
        w = make("arrlist", [])
        with logged("SiApiArrayList") as log:
            w.extend([1, 2, 3])
            w.extend((4,))
            w.extend(range(2))
            w.extend(iter([5, 6]))
            w.extend([])
        self.assertEqual([line for line in log if line.startswith("EnsureCapacity")],
                         ["EnsureCapacity 3", "EnsureCapacity 1", "EnsureCapacity 2", "EnsureCapacity 0"])
        self.assertGreaterEqual(_capacity(handle_of(w)), 8)
        self.assertEqual(list(w), [1, 2, 3, 4, 0, 1, 5, 6])

    def test_deletion_checks_the_index_first(self):
        w = make("arrlist", [1, 2])
        with self.assertRaisesText(OverflowError, "the index (1099511627776) is out of the INT32 range"):
            del w[2 ** 40]
        with logged("SiApiArrayList") as log:
            w *= 0
        self.assertIn("SqInplaceRepeat 0", log)
        self.assertEqual(list(w), [])


class BindingFailureTest(unittest.TestCase):
    """A middle entry of the array and array-list services fails to bind, in
    a process of its own: the misspelt entry names are the bound ones."""

    run_child = core.BindingFailureTest.run_child

    def test_middle_entries_of_the_array_services(self):
        found, binds = self.run_child([("SiApiArray", "SqSetItemNoChek"), ("SiApiArrayList", "SqSetItemNoChek")], r'''
h = ps.new_list_handle([1], "ArrayList")
out["arrlist"] = error(lambda: ps.wrap("arrlist", h))
out["again"] = error(lambda: I._ArrListWrapper._type_of())
out["foreign"] = error(lambda: ps.to_argument("arrlist", ps.wrap("ilist", ps.new_list_handle([1], "ArrayList"))))
out["none"] = ps.to_argument("arrlist", None)
out["python list"] = ps.to_argument("arrlist", [1])[0]
out["array"] = error(lambda: I._ArrayWrapper._cast_as(None))
out["ilist_ok"] = error(lambda: I._IListWrapper._type_of())
''')
        arrlist = core.binding_text("SiApiArrayList", "SqSetItemNoChek")
        self.assertEqual(found["arrlist"], ["TypeError", arrlist, None, True])
        self.assertEqual(found["again"], found["arrlist"])
        self.assertEqual(found["foreign"], found["arrlist"])
        self.assertEqual(found["none"], [0, None])
        self.assertEqual(found["python list"], TAG_PYTHON)
        self.assertEqual(found["array"], ["TypeError", core.binding_text("SiApiArray", "SqSetItemNoChek"), None, True])
        self.assertIsNone(found["ilist_ok"])
        self.assertEqual([m for s, m in binds if s.endswith(".SiApiArrayList")],
                         ["SqLength", "Add", "Remove", "Clear", "SqContains", "SqGetItem", "SqGetItemNoCheck",
                          "SqSetItem", "SqSetItemNoChek"])
        self.assertEqual([m for s, m in binds if s.endswith(".SiApiArray")],
                         ["SqLength", "SqContains", "SqGetItem", "SqGetItemNoCheck", "SqSetItem", "SqSetItemNoChek"])


if __name__ == "__main__":
    unittest.main()
