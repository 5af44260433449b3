"""Python lists, sequences and iterators used by managed code through the
module's collection callbacks: each callback as its table slot answers it
(statuses, pending errors, reference counts of the items it takes over), the
.NET adapters over them end to end, and Python lists and tuples handed to
System.Object parameters."""
import collections
import ctypes
import decimal
import gc
import sys
import unittest
import weakref

import quorin.ormelplexo  # noqa: F401  (starts the runtime and registers the callbacks)
from protocol_support import TAG_PYTHON, TAG_SEQUENCE, new_list_handle, to_argument, wrap
from support import HandleBaseline, VariantArg, managed_function, module_symbol

P = ctypes.c_void_p
OBJ = ctypes.py_object
I32 = ctypes.c_int32

# PyArgShape
LIST, ENUMERABLE, ENUMERATOR, COLLECTION = 0, 1, 2, 3


def probe(method, restype, *argtypes):
    return managed_function("StandIn.Testing.PyCollectionProbes", method, restype, *argtypes)


_call_slot = probe("CallSlot", I32, ctypes.c_char_p, OBJ, I32, P, ctypes.POINTER(VariantArg),
                   ctypes.POINTER(P), ctypes.POINTER(P))
_run_list_script = probe("RunListScript", I32, ctypes.POINTER(VariantArg), ctypes.c_char_p, OBJ)
_consume = probe("Consume", I32, ctypes.POINTER(VariantArg), I32, OBJ)
_describe_arg = probe("DescribeArg", OBJ, ctypes.POINTER(VariantArg), I32)
_describe_variant = probe("DescribeVariant", OBJ, ctypes.POINTER(VariantArg))
read_utf16 = probe("ReadUtf16", OBJ, OBJ)

ctypes.pythonapi.Py_IncRef.argtypes = [OBJ]
ctypes.pythonapi.Py_DecRef.argtypes = [OBJ]
NOTHING = object()
TOO_LONG = "OverflowError: the value of 'length' (2147483648) is out of the INT32 range"


def take(pointer):
    """The object behind a new reference written into a void* out parameter."""
    if not pointer.value:
        return None
    obj = ctypes.cast(pointer, OBJ).value
    ctypes.pythonapi.Py_DecRef(obj)
    return obj


Answer = collections.namedtuple("Answer", "status value keep error")


def slot(name, obj, index=0, item=NOTHING):
    """Calls fn_clbk_<name> through its table slot from managed code. `item` is
    handed over as a new reference. The answer: status, (tag, payload) of the
    element variant, the `keep` pointer, and the last line of the pending
    error's text (None when none was pending)."""
    value = VariantArg(-7, 0, None)
    keep, text = P(), P()
    item_pointer = None
    if item is not NOTHING:
        ctypes.pythonapi.Py_IncRef(item)
        item_pointer = id(item)
    status = _call_slot(("fn_clbk_" + name).encode(), obj, index, item_pointer, ctypes.byref(value),
                        ctypes.byref(keep), ctypes.byref(text))
    error = take(text)
    return Answer(status, (value.tag, value.payload), keep.value, error and error.strip().splitlines()[-1])


def argument(obj, tag):
    return VariantArg(tag, 0, id(obj))


def converted(word, obj):
    """The protocol argument the module's converter of `word` makes of obj."""
    tag, payload = to_argument(word, obj)
    return VariantArg(tag, 0, payload)


def consume(record, shape):
    results = []
    count = _consume(ctypes.byref(record), shape, results)
    return count, results


def describe_arg(record, shape):
    return _describe_arg(ctypes.byref(record), shape)


def describe_variant(value):
    record = VariantArg(-7, 0, None)
    convert = module_symbol("fn_conv_py_variant_to_clr_variant", ctypes.c_int, OBJ, ctypes.POINTER(VariantArg))
    assert convert(value, ctypes.byref(record)) == 1
    return _describe_variant(ctypes.byref(record))


def close_managed_call():
    """Runs one call from the module into managed code: what was parked for
    the outermost managed call is released when that call returns."""
    len(wrap("ilist", new_list_handle()))


class Item(int):
    """An int with a reference count of its own."""


class Real(float):
    """A float that can be watched with a weak reference."""


class Uncomparable:
    def __eq__(self, other):
        raise ArithmeticError("no comparing")

    __hash__ = object.__hash__


def failing_generator():
    yield 1
    raise KeyError("generator failed")


class ListSubclass(list):
    pass


class Huge:
    """A sequence that claims 2**31 elements."""

    def __len__(self):
        return 2 ** 31

    def __getitem__(self, index):
        return 0


class HugeList(list):
    def __len__(self):
        return 2 ** 31


class FarList(list):
    """A list whose index() answers beyond int32."""

    def index(self, *args):
        return 2 ** 31


class Computed:
    """A sequence whose elements exist only as what __getitem__ returns."""

    def __init__(self, length):
        self.length = length
        self.made = []

    def __len__(self):
        return self.length

    def __getitem__(self, index):
        if not 0 <= index < self.length:
            raise IndexError("computed index out of range")
        element = Real(index + 0.5)
        self.made.append(weakref.ref(element))
        return element


class CallbackTables(HandleBaseline):
    def test_answers(self):
        """Status, error and container state of every callback; an item handed
        over is released exactly once (it is held afterwards only where the
        container keeps it)."""
        angry = Uncomparable()
        cases = [
            # name, container, index, item, status, error, container afterwards
            ("ucol_list_length", [1, 2, 3], 0, NOTHING, 3, None, [1, 2, 3]),
            ("ucol_list_length", ListSubclass([1]), 0, NOTHING, 1, None, [1]),
            ("ucol_sequence_length", (1, 2), 0, NOTHING, 2, None, (1, 2)),
            ("ucol_sequence_length", range(5), 0, NOTHING, 5, None, range(5)),
            ("ucol_object_length", {1: 2}, 0, NOTHING, 1, None, {1: 2}),
            ("ucol_object_length", 5, 0, NOTHING, -1, "TypeError: object of type 'int' has no len()", 5),
            ("ucol_object_length", Huge(), 0, NOTHING, -1, TOO_LONG, None),
            ("ucol_sequence_length", Huge(), 0, NOTHING, -1, TOO_LONG, None),
            ("ucol_list_length", HugeList(), 0, NOTHING, -1, TOO_LONG, None),
            ("ucol_remove_at", [1, 2, 3], 1, NOTHING, 0, None, [1, 3]),
            ("ucol_remove_at", [1, 2, 3], -1, NOTHING, 0, None, [1, 2]),
            ("ucol_remove_at", [1, 2, 3], 3, NOTHING, -2, "IndexError: pop index out of range", [1, 2, 3]),
            ("ucol_clear", [1, 2], 0, NOTHING, 0, None, []),
            ("ucol_clear", ListSubclass([1, 2]), 0, NOTHING, 0, None, []),
            ("ucol_clear", (1,), 0, NOTHING, -1, "AttributeError: 'tuple' object has no attribute 'clear'", (1,)),
            ("olist_get_item", [1, 2, 3], 5, NOTHING, -2, "IndexError: list index out of range", [1, 2, 3]),
            ("olist_get_item", [1, 2, 3], -1, NOTHING, -2, "IndexError: list index out of range", [1, 2, 3]),
            ("olist_get_item", [{}], 0, NOTHING, -1, "TypeError: unknown variant type", [{}]),
            ("olist_set_item", [1, 2, 3], 1, Item(7), 0, None, [1, 7, 3]),
            ("olist_set_item", [1, 2, 3], 3, Item(7), -2, "IndexError: list assignment index out of range",
             [1, 2, 3]),
            ("olist_set_item", (1,), 0, Item(7), -1, "SystemError: ", (1,)),
            ("olist_add", [], 0, Item(7), 1, None, [7]),
            ("olist_insert", [1, 2, 3], 100, Item(7), 0, None, [1, 2, 3, 7]),
            ("olist_insert", [1, 2, 3], -1, Item(7), 0, None, [1, 2, 7, 3]),
            ("olist_remove", [1, 2], 0, Item(2), 0, None, [1]),
            ("olist_remove", [1, 2], 0, Item(5), -1, "ValueError: list.remove(x): x not in list", [1, 2]),
            ("olist_contains", [1, 2], 0, Item(2), 1, None, [1, 2]),
            ("olist_contains", [1, 2], 0, Item(5), 0, None, [1, 2]),
            ("olist_contains", [angry], 0, Item(5), -1, "ArithmeticError: no comparing", [angry]),
            ("olist_index_of", [1, 2], 0, Item(2), 1, None, [1, 2]),
            ("olist_index_of", [1, 2], 0, Item(5), -1, None, [1, 2]),
            ("olist_index_of", [angry], 0, Item(5), -2, "ArithmeticError: no comparing", [angry]),
            ("olist_index_of", FarList(), 0, Item(5), -2,
             "OverflowError: the index (2147483648) is out of the INT32 range", []),
            ("oseq_get_item", (1, 2, 3), 5, NOTHING, -2, "IndexError: tuple index out of range", (1, 2, 3)),
            ("oseq_get_item", [1, 2, 3], -4, NOTHING, -2, "IndexError: list index out of range", [1, 2, 3]),
            ("oseq_get_item", range(3), 7, NOTHING, -2, "IndexError: range object index out of range", range(3)),
            ("oseq_get_item", ({},), 0, NOTHING, -1, "TypeError: unknown variant type", ({},)),
            ("oseq_contains", (1, 2), 0, Item(2), 1, None, (1, 2)),
            ("oseq_contains", (1, 2), 0, Item(5), 0, None, (1, 2)),
            ("oseq_contains", (angry,), 0, Item(2), -1, "ArithmeticError: no comparing", (angry,)),
            ("oseq_index_of", (1, 2, 3), 0, Item(3), 2, None, (1, 2, 3)),
            ("oseq_index_of", range(10), 0, Item(11), -1, None, range(10)),
            ("oseq_index_of", (angry,), 0, Item(5), -2, "ArithmeticError: no comparing", (angry,)),
            ("ucol_get_enumerator", 5, 0, NOTHING, -1, "TypeError: 'int' object is not iterable", 5),
            ("iter_next", iter(()), 0, NOTHING, 1, None, None),
            ("iter_next", iter([{}]), 0, NOTHING, 2, "TypeError: unknown variant type", None),
            ("iter_next", [1], 0, NOTHING, 2, "TypeError: 'list' object is not an iterator", [1]),
        ]
        for name, container, index, item, status, error, after in cases:
            with self.subTest(name=name, container=container, index=index, item=item):
                before = sys.getrefcount(item)
                answer = slot(name, container, index, item)
                self.assertEqual(answer.status, status)
                if error is None:
                    self.assertIsNone(answer.error)
                else:
                    self.assertTrue(answer.error and answer.error.startswith(error), answer.error)
                if after is not None:
                    self.assertEqual(container, after)
                if item is not NOTHING:
                    held = sum(element is item for element in container) if isinstance(container, list) else 0
                    self.assertEqual(sys.getrefcount(item) - before, held, "references to the item")

    def test_elements_are_lent_from_lists_and_tuples(self):
        """The variant's payload is the element itself, lent by its container:
        no reference is added."""
        element = Real(2.5)
        for name, container in (("olist_get_item", [0, element]), ("oseq_get_item", (0, element)),
                                ("oseq_get_item", [0, element]), ("olist_get_item", ListSubclass([0, element]))):
            with self.subTest(name=name, container=type(container)):
                before = sys.getrefcount(element)
                for index in (1, -1) if name == "oseq_get_item" else (1,):
                    answer = slot(name, container, index)
                    self.assertEqual((answer.status, answer.value), (0, (6, id(element))))
                self.assertEqual(sys.getrefcount(element), before)

    def test_computed_elements_live_until_the_managed_call_returns(self):
        """An element only __getitem__ holds is kept alive for managed code and
        released once the outermost call into managed code returns."""
        sequence = Computed(3)
        answers = [slot("oseq_get_item", sequence, index) for index in (0, 2, -3)]
        self.assertEqual([a.status for a in answers], [0, 0, 0])
        self.assertEqual([a.value[0] for a in answers], [6, 6, 6])
        gc.collect()
        self.assertTrue(all(ref() is not None for ref in sequence.made), "parked for the managed call")
        close_managed_call()
        gc.collect()
        self.assertTrue(all(ref() is None for ref in sequence.made), "released exactly when the call returned")

    def test_element_that_leaves_its_list_while_converted(self):
        """Converting an element may run Python code (isinstance reads
        __class__); an element that code takes out of its list stays alive for
        the managed call instead of dangling."""
        victims = []

        class Escaping:
            @property
            def __class__(self):
                victims[0].clear()
                return decimal.Decimal

        target = [Escaping()]
        victims.append(target)
        watched = weakref.ref(target[0])
        answer = slot("olist_get_item", target, 0)
        self.assertEqual((answer.status, answer.value[0], target), (0, 7, []))
        gc.collect()
        self.assertIsNotNone(watched())
        close_managed_call()
        gc.collect()
        self.assertIsNone(watched())

    def test_iterator_hands_over_each_element(self):
        element = Real(1.5)
        answer = slot("iter_next", iter([element]))
        self.assertEqual((answer.status, answer.value, answer.keep), (0, (6, id(element)), id(element)))
        before = sys.getrefcount(element)
        ctypes.pythonapi.Py_DecRef(element)  # managed code releases keep
        self.assertEqual(sys.getrefcount(element), before - 1)

        exhausted = slot("iter_next", iter(()))
        self.assertEqual((exhausted.status, exhausted.keep), (1, None))
        generator = failing_generator()
        self.assertEqual(slot("iter_next", generator).status, 0)
        failed = slot("iter_next", generator)
        self.assertEqual((failed.status, failed.error, failed.keep), (2, "KeyError: 'generator failed'", None))

    def test_enumerator_is_a_new_iterator(self):
        source = [1, 2]
        answer = slot("ucol_get_enumerator", source)
        iterator = ctypes.cast(answer.keep, OBJ).value
        self.assertEqual((answer.status, type(iterator).__name__, list(iterator)), (0, "list_iterator", [1, 2]))
        ctypes.pythonapi.Py_DecRef(iterator)

    def test_utf16_view(self):
        for text in ("", "caf\u00e9", "\U0001F600", "a\U0010FFFFb", "x" * 1000):
            with self.subTest(units=len(text.encode("utf-16-le")) // 2):
                self.assertEqual(read_utf16(text), text)
        with self.assertRaises(RuntimeError) as cm:
            read_utf16(5)
        self.assertIn("TypeError: can't build Char from 'int'", str(cm.exception))

    @unittest.skipUnless(sys.version_info[:2] == (3, 13), "one interpreter builds the 2 GiB string")
    def test_utf16_view_beyond_int32(self):
        available = 0
        with open("/proc/meminfo") as info:
            for line in info:
                if line.startswith("MemAvailable:"):
                    available = int(line.split()[1]) * 1024
        if available < 6 * 2 ** 30:
            self.skipTest("needs 6 GiB of free memory")
        text = "a" * 2 ** 31
        with self.assertRaises(RuntimeError) as cm:
            read_utf16(text)
        self.assertIn(TOO_LONG, str(cm.exception))


def reference_script(items, script):
    """What the list script of PyCollectionProbes does, as Python list operations
    with IList's rules (indices checked, Remove of an absent value a no-op)."""
    def value(word):
        if word == "null":
            return None
        if word in ("true", "false"):
            return word == "true"
        if word.startswith("s:"):
            return word[2:]
        try:
            return int(word)
        except ValueError:
            return word

    out = []
    for operation in filter(None, (part.strip() for part in script.split(";"))):
        words = operation.split()
        op, args = words[0], words[1:]
        n = len(items)
        in_range = lambda i, bound: 0 <= i < bound  # noqa: E731
        if op == "count":
            out.append(n)
        elif op in ("get", "set", "removeat") and not in_range(int(args[0]), n):
            out.append("error:ArgumentOutOfRangeException")
        elif op == "get":
            out.append(items[int(args[0])])
        elif op == "set":
            items[int(args[0])] = value(args[1])
        elif op == "removeat":
            del items[int(args[0])]
        elif op == "add":
            items.append(value(args[0]))
            out.append(len(items) - 1)
        elif op == "insert":
            if in_range(int(args[0]), n + 1):
                items.insert(int(args[0]), value(args[1]))
            else:
                out.append("error:ArgumentOutOfRangeException")
        elif op == "remove":
            if value(args[0]) in items:
                items.remove(value(args[0]))
        elif op == "clear":
            items.clear()
        elif op == "contains":
            out.append(value(args[0]) in items)
        elif op == "indexof":
            out.append(items.index(value(args[0])) if value(args[0]) in items else -1)
    return out


SCRIPTS = [
    ([], "add 1; add s:two; add 3; count; get 1; set 0 10; insert 0 5; insert 4 7; get 4; removeat 1;"
         "remove 3; remove 99; contains s:two; contains 4; indexof s:two; indexof 42; count"),
    ([], "get -1; get 0; set 0 1; insert -1 1; insert 1 1; removeat 0; add 2; get 1; removeat -1; insert 2 9;"
         "insert 1 8; count; get 0; get 1"),
    ([1, "a", 2.5, None], "get 2; get 3; indexof s:a; contains 2; contains null; remove 1; count; add null;"
                          "indexof null; add true; contains true; get 4; add 3000000000; get 5; clear; count"),
    ([3, 1, 2] * 3, "remove 1; remove 1; indexof 1; removeat 6; insert 7 0; get 7; count; remove 1; remove 1"),
]


class ListsFromManagedCode(HandleBaseline):
    def test_scripts_match_python_lists(self):
        """A script of IList operations run by managed code on a Python list
        (reached through the module's IList converter) gives the results and
        the list that the same operations give in Python."""
        for make in (list, ListSubclass):
            for items, script in SCRIPTS:
                with self.subTest(kind=make.__name__, script=script):
                    target, expected = make(items), list(items)
                    results = []
                    record = converted("ilist", target)
                    self.assertEqual(record.tag, TAG_PYTHON)
                    ran = _run_list_script(ctypes.byref(record), script.encode(), results)
                    want = reference_script(expected, script)
                    self.assertEqual(ran, len([p for p in script.split(";") if p.strip()]))
                    self.assertEqual(results, want)
                    self.assertEqual([type(r) for r in results], [type(r) for r in want])
                    self.assertEqual(target, expected)

    def test_sequences_are_read_only_lists(self):
        for source in ((4, 5, 6), range(4, 7)):
            with self.subTest(source=source):
                record = converted("ilist", source)
                self.assertEqual(record.tag, TAG_SEQUENCE)
                results = []
                _run_list_script(ctypes.byref(record), b"count; get 0; get -1; get 3; contains 5; indexof 6;"
                                 b"indexof 9; add 1; set 0 1; insert 0 1; removeat 0; remove 4; clear", results)
                first = source[0]
                self.assertEqual(results, [3, first, "error:ArgumentOutOfRangeException",
                                           "error:ArgumentOutOfRangeException", 5 in source,
                                           list(source).index(6) if 6 in source else -1, -1]
                                 + ["error:NotSupportedException"] * 6)

    def test_python_failures_become_managed_exceptions(self):
        """A callback that fails reaches managed code as an exception with the
        Python error's text, and leaves no Python error pending."""
        results = []
        target = [{}, Uncomparable()]
        _run_list_script(ctypes.byref(converted("ilist", target)), b"get 0; contains 1; indexof 1; get 1; count",
                         results)
        self.assertEqual(results, ["error:PythonCallbackException"] * 4 + [2])
        with self.assertRaises(RuntimeError) as cm:
            consume(converted("ilist", target), LIST)
        text = str(cm.exception)
        self.assertTrue(text.startswith("Proxy error(Quorin.Shimlab.Interop.PythonCallbackException): "), text)
        self.assertIn("TypeError: unknown variant type", text)

    def test_adapter_of_each_shape(self):
        cases = [
            ([1, 2, 3], "ilist", LIST, "PyList|3"),
            ((1, 2), "ilist", LIST, "PySequence|2|ro"),
            (range(4), "ilist", LIST, "PySequence|4|ro"),
            ({1: "a", 2: "b"}, "icollection", COLLECTION, "PyCollection|2"),
            ([1, 2], "icollection", COLLECTION, "PyCollection|2"),
            ({5, 6}, "iterable", ENUMERABLE, "PyIterable"),
            (iter([1]), "iter", ENUMERATOR, "PyIterator"),
        ]
        for source, word, shape, description in cases:
            with self.subTest(source=source):
                self.assertEqual(describe_arg(converted(word, source), shape), description)

    def test_enumeration_reads_everything(self):
        elements = [Real(0.5), Real(1.5), Real(2.5)]
        watched = [weakref.ref(e) for e in elements]
        cases = [
            (lambda: iter(list(elements)), "iter", ENUMERATOR),
            (lambda: (e for e in elements), "iter", ENUMERATOR),
            (lambda: list(elements), "iterable", ENUMERABLE),
            (lambda: {e: None for e in elements}, "icollection", COLLECTION),
            (lambda: list(elements), "ilist", LIST),
            (lambda: tuple(elements), "ilist", LIST),
        ]
        for make, word, shape in cases:
            source = make()
            with self.subTest(source=type(source).__name__, shape=shape):
                self.assertEqual(consume(converted(word, source), shape), (3, [0.5, 1.5, 2.5]))
        del elements, source
        gc.collect()
        self.assertEqual([w() for w in watched], [None, None, None], "every element's keep was released")

    def test_iterators_taken_by_enumerables_are_given_back(self):
        made = []

        class Source:
            def __iter__(self):
                iterator = iter([1, 2])
                holder = Tracked(iterator)
                made.append(weakref.ref(holder))
                return holder

        class Tracked:
            def __init__(self, inner):
                self.inner = inner

            def __iter__(self):
                return self

            def __next__(self):
                return next(self.inner)

        source = Source()
        for _ in range(2):
            self.assertEqual(consume(converted("iterable", source), ENUMERABLE), (2, [1, 2]))
        gc.collect()
        self.assertEqual([ref() for ref in made], [None, None])

    def test_failing_iterator(self):
        generator = failing_generator()
        with self.assertRaises(RuntimeError) as cm:
            consume(converted("iter", generator), ENUMERATOR)
        self.assertIn("KeyError: 'generator failed'", str(cm.exception))

    def test_computed_sequence_elements_released_after_the_managed_call(self):
        sequence = Computed(4)
        self.assertEqual(consume(argument(sequence, TAG_SEQUENCE), LIST), (4, [0.5, 1.5, 2.5, 3.5]))
        close_managed_call()
        gc.collect()
        self.assertEqual(len(sequence.made), 4)
        self.assertTrue(all(ref() is None for ref in sequence.made))

    def test_handles_pass_through(self):
        """A managed collection reaches .NET as itself; None as null."""
        managed = wrap("ilist", new_list_handle([1, 2]))
        self.assertEqual(describe_arg(converted("ilist", managed), LIST), "List`1|2")
        self.assertEqual(describe_arg(converted("ilist", None), LIST), "null")
        self.assertEqual(consume(converted("ilist", managed), LIST), (2, [1, 2]))


class ObjectVariants(HandleBaseline):
    def test_lists_and_tuples_reach_dotnet(self):
        """Tags 14 and 15 of the System.Object conversion arrive as List<object>
        and object[] copies, nested collections included."""
        cases = [
            ([], "List[]"),
            ((), "Object[][]"),
            ([1, "a", None], "List[Int32:1, String:a, null]"),
            ((True, 2.5), "Object[][Boolean:True, Double:2.5]"),
            ([[1], (2, [3])], "List[List[Int32:1], Object[][Int32:2, List[Int32:3]]]"),
            ([2 ** 40], "List[Int64:1099511627776]"),
        ]
        for value, description in cases:
            with self.subTest(value=value):
                self.assertEqual(describe_variant(value), description)

    def test_lists_stored_in_a_managed_list(self):
        """Appended to a managed list, a Python list or tuple is stored as its
        .NET copy; an element .NET cannot take fails the append, which leaves
        the managed list as it was."""
        managed = wrap("ilist", new_list_handle())
        managed.append([1, (2, "a")])
        managed.append(())
        with self.assertRaises(RuntimeError) as cm:
            managed.append([3, {}])
        self.assertIn("TypeError: unknown variant type", str(cm.exception))
        self.assertEqual([describe_variant(element) for element in managed],
                         ["List[Int32:1, Object[][Int32:2, String:a]]", "Object[][]"])

    def test_refusals(self):
        looped = [1]
        looped.append(looped)
        deep = []
        for _ in range(200000):
            deep = [deep]
        cases = [
            ([{}], "Quorin.Shimlab.Interop.PythonCallbackException", "TypeError: unknown variant type"),
            ((1, {2}), "Quorin.Shimlab.Interop.PythonCallbackException", "TypeError: unknown variant type"),
            (looped, "System.NotSupportedException", "contains itself"),
            (deep, "System.InsufficientExecutionStackException", ""),
        ]
        for value, exception, text in cases:
            with self.subTest(value=type(value)):
                with self.assertRaises(RuntimeError) as cm:
                    describe_variant(value)
                self.assertIn("Proxy error(%s)" % exception, str(cm.exception))
                self.assertIn(text, str(cm.exception))
        looped.clear()


if __name__ == "__main__":
    unittest.main()
