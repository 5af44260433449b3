"""The protocol wrappers' shared machinery and the wrappers without indexing:
registration of the _interop types, converters, validity gates, the cast
family, the disposable, enumerator and enumerable wrappers, the collection
wrapper and the collection-base wrappers."""
import ctypes
import sys
import unittest

from support import HandleBaseline, log_file, read_log, result_json, run_scenario
from protocol_support import (OBJ, P, TAG_HANDLE, TAG_OWNED, TAG_PYTHON, TAG_SEQUENCE, call_log, call_log_passed,
                              collection_fixture, dispose_count, from_result, handle_of, new_disposable_handle,
                              new_faulting_handle, new_list_handle, new_string_handle, to_argument, wrap)
from quorin.ormelplexo._shimlab import _interop as I
import wrapper_support

INTEROP = "quorin.ormelplexo._shimlab._interop"
REGISTRATION_ORDER = ["_IDisposableWrapper", "_IterWrapper", "_IterableWrapper", "_IColWrapper", "_IListWrapper",
                      "_RoColBaseWrapper", "_ColBaseWrapper", "_ArrayWrapper", "_ArrListWrapper", "_ShlBufferView",
                      "_StreamWrapper"]

new_queue = collection_fixture("NewQueue", P)
new_colbase = collection_fixture("NewCollectionBase", P)
new_rocolbase = collection_fixture("NewReadOnlyCollectionBase", P)
new_miscounted = collection_fixture("NewMiscounted", P, ctypes.c_int)
new_null_enumerable = collection_fixture("NewNullEnumerable", ctypes.c_int)
new_faulting_enumerable = collection_fixture("NewFaultingEnumerable", P, ctypes.c_int)
new_enumerator = collection_fixture("NewEnumerator", P)
new_python_backed = collection_fixture("NewPythonBacked", OBJ, ctypes.c_int)
release_python = collection_fixture("ReleasePython", P)
release_python.restype = ctypes.c_int


def made(fixture, items, *args):
    """A collection fixture over a managed list of `items` (the list given back at once)."""
    source = wrap("icollection", new_list_handle(items))
    return fixture(handle_of(source), *args)


def collection(items, kind="List<object>"):
    """An _IColWrapper over a new managed list."""
    return wrap("icollection", new_list_handle(items, kind))


def managed_type_name(type_object):
    return wrapper_support.describe(handle_of(type_object)).split("|", 1)[1]


class RegistrationTest(unittest.TestCase):
    def test_types_in_order_with_markers(self):
        registered = [name for name in vars(I) if not name.startswith("__")]
        self.assertEqual(registered, REGISTRATION_ORDER)
        for name in registered:
            t = getattr(I, name)
            with self.subTest(name):
                self.assertEqual(t.__name__, name)
                self.assertEqual(t.__module__, INTEROP)
                if name == "_ShlBufferView":
                    self.assertNotIn("_quorin_clr_host", vars(t))
                    self.assertNotIn("_qrnsc2p_handle", vars(t))
                else:
                    self.assertIsNone(vars(t)["_quorin_clr_host"])
                    self.assertIs(vars(t)["_qrnsc2p_handle"], Ellipsis)
                    self.assertFalse(t.__flags__ & (1 << 10), "base type flag")  # Py_TPFLAGS_BASETYPE
                    self.assertFalse(t.__flags__ & (1 << 14), "collector flag")  # Py_TPFLAGS_HAVE_GC
                    with self.assertRaises(TypeError):
                        type("Sub", (t,), {})

    def test_cast_family_ends_every_method_table(self):
        family = ["get_type", "_type_of", "_cast_to", "_cast_from", "_is_assignable", "_reinterpret_obj",
                  "_cast_as", "_qrnsc2p_asserttp"]
        collection = ["count", "copy", "contains"]
        lst = ["append", "insert", "extend", "remove", "pop", "clear", "index", "count", "contains", "sort", "reverse",
               "copy"]
        own = {"_IDisposableWrapper": ["__enter__", "__exit__"], "_IColWrapper": collection,
               "_RoColBaseWrapper": collection, "_IListWrapper": lst, "_ColBaseWrapper": lst}
        for name in ["_IDisposableWrapper", "_IterWrapper", "_IterableWrapper", "_IColWrapper", "_IListWrapper",
                     "_RoColBaseWrapper", "_ColBaseWrapper"]:
            t = getattr(I, name)
            methods = [m for m in vars(t) if m in family or m in own.get(name, [])]
            self.assertEqual(methods, own.get(name, []) + family, name)
            self.assertIs(t._qrnsc2p_asserttp(), True)


class CreationTest(HandleBaseline):
    def test_calling_a_type_is_refused_after_its_gate(self):
        for t in (I._IDisposableWrapper, I._IterWrapper, I._IterableWrapper, I._IColWrapper, I._RoColBaseWrapper):
            with self.subTest(t.__name__), self.assertRaisesRegex(TypeError, "^type has no available constructor$"):
                t()

    def test_new_without_handle_fails_cleanly_on_use(self):
        col = I._IColWrapper.__new__(I._IColWrapper)
        self.assertIsNone(handle_of(col))
        for op in (len, lambda c: 1 in c, list, lambda c: c.count(1), lambda c: c + []):
            with self.assertRaisesRegex(RuntimeError, "NullReferenceException"):
                op(col)
        it = I._IterWrapper.__new__(I._IterWrapper)
        with self.assertRaisesRegex(RuntimeError, "NullReferenceException"):
            next(it)
        with self.assertRaisesRegex(RuntimeError, "NullReferenceException"):
            col.get_type()

    def test_default_repr(self):
        col = collection([1])
        self.assertRegex(repr(col), r"^<quorin\.ormelplexo\._shimlab\._interop\._IColWrapper object at 0x[0-9a-f]+>$")
        self.assertEqual(str(col), repr(col))


class ArgumentConverterTest(HandleBaseline):
    def test_python_shapes(self):
        class ListSub(list):
            pass

        def gen():
            yield 1

        class Managed:  # a context manager is no IDisposable
            def __enter__(self):
                return self

            def __exit__(self, *a):
                return False

        rows = [
            ("idisposable", Managed(), "can't build IDisposable value from 'Managed'"),
            ("idisposable", [1], "can't build IDisposable value from 'list'"),
            ("iter", gen(), TAG_PYTHON),
            ("iter", iter([1]), TAG_PYTHON),
            ("iter", [1], "can't build IEnumerator value from 'list'"),
            ("iterable", [1], TAG_PYTHON),
            ("iterable", gen(), TAG_PYTHON),
            ("iterable", "ab", TAG_PYTHON),
            ("iterable", 5, "can't build IEnumerable value from 'int'"),
            ("icollection", {1: 2}, TAG_PYTHON),
            ("icollection", [1], TAG_PYTHON),
            ("icollection", range(3), TAG_PYTHON),
            ("icollection", gen(), "can't build List value from 'generator'"),
            ("icollection", 1.5, "can't build List value from 'float'"),
        ]
        for word, refusal in (("colbase", "CollectionBase"), ("rocolbase", "ReadOnlyCollectionBase"), ("ilist", "List")):
            rows += [
                (word, [1], TAG_PYTHON),
                (word, ListSub(), TAG_PYTHON),
                (word, (1,), TAG_SEQUENCE),
                (word, range(2), TAG_SEQUENCE),
                (word, "ab", TAG_SEQUENCE),
                (word, {1: 2}, "can't build %s value from 'dict'" % refusal),
                (word, gen(), "can't build %s value from 'generator'" % refusal),
            ]
        for word, obj, expected in rows:
            with self.subTest(word=word, obj=type(obj).__name__):
                if isinstance(expected, str):
                    with self.assertRaises(TypeError) as caught:
                        to_argument(word, obj)
                    self.assertEqual(str(caught.exception), expected)
                else:
                    before = sys.getrefcount(obj)
                    self.assertEqual(to_argument(word, obj), (expected, id(obj)))
                    self.assertEqual(sys.getrefcount(obj), before)

    def test_none_and_own_wrappers_need_no_managed_call(self):
        own = {"idisposable": wrap("idisposable", new_disposable_handle()),
               "iter": wrap("iter", made(new_enumerator, [1])),
               "iterable": wrap("iterable", new_list_handle([1])),
               "icollection": collection([1]),
               "colbase": wrap("colbase", new_colbase(None)),
               "rocolbase": wrap("rocolbase", new_rocolbase(None))}
        services = ["SiApiDisposable", "SiApiEnumerator", "SiApiEnumerable", "SiApiCntCollection",
                    "SiApiCollectionBase", "SiApiReadOnlyCollectionBase"]
        for word, wrapper in own.items():
            with self.subTest(word), call_log(services[list(own).index(word)]) as log:
                self.assertEqual(to_argument(word, None), (TAG_HANDLE, None))
                self.assertEqual(to_argument(word, wrapper), (TAG_HANDLE, handle_of(wrapper)))
                self.assertEqual(log(), [])

    def test_foreign_managed_objects_ask_the_service(self):
        lst = wrap("icollection", new_list_handle([1]))
        enumerator = wrap("iter", made(new_enumerator, [1]))
        rocol = wrap("rocolbase", new_rocolbase(None))
        with call_log("SiApiEnumerable") as log:
            self.assertEqual(to_argument("iterable", lst), (TAG_HANDLE, handle_of(lst)))
            self.assertEqual(log(), ["btp_IsAssignable"])
        with self.assertRaisesRegex(TypeError, r"^can't build List value from 'quorin.ormelplexo._shimlab._interop._IterWrapper'$"):
            to_argument("icollection", enumerator)
        with self.assertRaisesRegex(TypeError, r"^can't build CollectionBase value from 'quorin.ormelplexo._shimlab._interop._IColWrapper'$"):
            to_argument("colbase", lst)
        with call_log("SiApiReadOnlyCollectionBase") as log:
            self.assertEqual(to_argument("icollection", rocol), (TAG_HANDLE, handle_of(rocol)))
            self.assertEqual(log(), [])
        self.assertEqual(to_argument("rocolbase", wrapper_support.object_to_py(new_rocolbase(None)))[0], TAG_HANDLE)


class ResultConverterTest(HandleBaseline):
    WORDS = ["idisposable", "iter", "iterable", "icollection", "ilist", "colbase", "rocolbase"]

    def test_python_payloads(self):
        for word in self.WORDS:
            with self.subTest(word):
                obj = object()
                before = sys.getrefcount(obj)
                ctypes.pythonapi.Py_IncRef(ctypes.py_object(obj))  # the reference handed over
                result = from_result(word, TAG_OWNED, id(obj))
                self.assertIs(result, obj)
                del result
                self.assertEqual(sys.getrefcount(obj), before)
                result = from_result(word, TAG_PYTHON, id(obj))  # lent back: one reference added
                self.assertIs(result, obj)
                self.assertEqual(sys.getrefcount(obj), before + 1)
                del result
                self.assertEqual(sys.getrefcount(obj), before)

    def test_handles(self):
        types = {"idisposable": I._IDisposableWrapper, "iter": I._IterWrapper, "iterable": I._IterableWrapper,
                 "icollection": I._IColWrapper, "colbase": I._ColBaseWrapper, "rocolbase": I._RoColBaseWrapper,
                 "ilist": I._IListWrapper}
        for word in self.WORDS:
            with self.subTest(word):
                self.assertIsNone(from_result(word, TAG_HANDLE, None))
                handle = new_string_handle(b"x")
                result = from_result(word, TAG_HANDLE, handle)
                self.assertIs(type(result), types[word])
                self.assertEqual(handle_of(result), handle)


class CastTest(HandleBaseline):
    def test_type_of(self):
        expected = [(I._IDisposableWrapper, "System.IDisposable"), (I._IterWrapper, "System.Collections.IEnumerator"),
                    (I._IterableWrapper, "System.Collections.IEnumerable"),
                    (I._IColWrapper, "System.Collections.ICollection"),
                    (I._RoColBaseWrapper, "System.Collections.ReadOnlyCollectionBase"),
                    (I._ColBaseWrapper, "System.Collections.CollectionBase")]
        for t, name in expected:
            self.assertEqual(managed_type_name(t._type_of()), name)

    def test_cast_table(self):
        lst = collection([1, 2])
        disposable = wrap("idisposable", new_disposable_handle())
        rocol = wrap("rocolbase", made(new_rocolbase, [3]))
        managed_object = wrapper_support.object_to_py(new_rocolbase(None))
        # (type, object, _is_assignable, _cast_to status, _cast_as status)
        rows = [
            (I._IColWrapper, lst, True, 1, 1),
            (I._IColWrapper, rocol, True, 1, 1),
            (I._IColWrapper, disposable, False, 0, 0),
            (I._IterableWrapper, lst, True, 1, 1),
            (I._IDisposableWrapper, disposable, True, 1, 1),
            (I._IDisposableWrapper, lst, False, 0, 0),
            (I._IterWrapper, lst, False, 0, 0),
            (I._IColWrapper, "text", False, 0, 0),
            (I._RoColBaseWrapper, rocol, True, 1, 1),
            (I._RoColBaseWrapper, managed_object, True, 1, 1),
            (I._RoColBaseWrapper, lst, False, 0, 0),
            (I._RoColBaseWrapper, [1], False, 0, 0),
        ]
        for t, obj, assignable, cast_to, cast_as in rows:
            with self.subTest(t=t.__name__, obj=type(obj).__name__):
                self.assertIs(t._is_assignable(obj), assignable)
                for method, status in ((t._cast_to, cast_to), (t._cast_as, cast_as)):
                    result = method(obj)
                    self.assertEqual(result.status, status)
                    if status:
                        self.assertIs(type(result.value), t)
                        self.assertNotEqual(handle_of(result.value), handle_of(obj))  # a fresh handle
                        self.assertEqual(result.value, obj)
                    else:
                        self.assertIsNone(result.value)
                instance = t.__new__(t)
                failed = instance._cast_from(obj)
                self.assertEqual((failed.status, failed.value), (0, None))

    def test_none_and_refusals(self):
        for t, service in ((I._IColWrapper, "SiApiCntCollection"), (I._RoColBaseWrapper, "SiApiReadOnlyCollectionBase")):
            with call_log(service) as log:
                none_as = t._cast_as(None)
                self.assertEqual((none_as.status, none_as.value), (0, None))
                self.assertEqual(log(), [])
                none_to = t._cast_to(None)
                self.assertEqual((none_to.status, none_to.value), (1, None))
                self.assertEqual(log(), ["btp_CastTo"])
        with self.assertRaises(TypeError) as caught:
            I._IColWrapper._reinterpret_obj(5)
        self.assertEqual(str(caught.exception),
                         "cannot convert from  'int' to 'quorin.ormelplexo._shimlab._interop._IColWrapper'")
        rocol = wrap("rocolbase", new_rocolbase(None))
        for bad in (1, rocol):
            with self.assertRaises(TypeError) as caught:
                I._RoColBaseWrapper._reinterpret_obj(bad)
            self.assertEqual(str(caught.exception),
                             "_reinterpret_obj() expects a .Net Object argument, got a %s object" % (
                                 "int" if bad == 1 else I._RoColBaseWrapper.__module__ + "._RoColBaseWrapper"))
        self.assertIsNone(I._RoColBaseWrapper._reinterpret_obj(None))
        same = I._RoColBaseWrapper._reinterpret_obj(wrapper_support.object_to_py(made(new_rocolbase, [4])))
        self.assertEqual(list(same), [4])
        with self.assertRaisesRegex(RuntimeError, "InvalidCastException"):
            I._RoColBaseWrapper._reinterpret_obj(wrapper_support.object_to_py(new_list_handle([4])))


class DisposableTest(HandleBaseline):
    def test_with_disposes_once_per_exit(self):
        handle = new_disposable_handle()
        disposable = wrap("idisposable", handle)
        with disposable as target:
            self.assertIs(target, disposable)
            self.assertEqual(dispose_count(handle), 0)
        self.assertEqual(dispose_count(handle), 1)
        with self.assertRaisesRegex(KeyError, "body"):
            with disposable:
                raise KeyError("body")
        self.assertEqual(dispose_count(handle), 2)
        self.assertIsNone(disposable.__exit__(None, None, None, "anything"))
        self.assertEqual(dispose_count(handle), 3)

    def test_failing_dispose_replaces_the_body_exception(self):
        disposable = wrap("idisposable", new_faulting_handle(b"no dispose"))
        with self.assertRaisesRegex(RuntimeError, r"InvalidOperationException\): no dispose"):
            with disposable:
                raise KeyError("body")
        with self.assertRaisesRegex(RuntimeError, "no dispose"):
            disposable.__exit__()


class IteratorTest(HandleBaseline):
    def test_enumerator(self):
        it = wrap("iter", made(new_enumerator, [1, "a", None]))
        self.assertIs(iter(it), it)
        self.assertEqual(list(it), [1, "a", None])
        for _ in range(3):
            with self.assertRaises(StopIteration) as caught:
                next(it)
            self.assertEqual(caught.exception.args, ())

    def test_enumeration_is_not_logged_while_the_log_is_off(self):
        items = [1, "a", None, 4]
        before = call_log_passed()
        self.assertEqual(list(wrap("iter", made(new_enumerator, items))), items)
        self.assertEqual(call_log_passed(), before)
        it = wrap("iter", made(new_enumerator, items))
        with call_log("SiApiEnumerator") as log:
            self.assertEqual(list(it), items)
            self.assertEqual(log(), ["MoveNext"] * 5)
        self.assertEqual(call_log_passed(), before + 5)
        self.assertEqual(list(wrap("iter", made(new_enumerator, items))), items)
        self.assertEqual(call_log_passed(), before + 5)

    def test_iterables_give_independent_iterators(self):
        for word, handle in (("iterable", new_list_handle([1, 2, 3])), ("icollection", new_list_handle([1, 2, 3])),
                             ("rocolbase", made(new_rocolbase, [1, 2, 3]))):
            with self.subTest(word):
                obj = wrap(word, handle)
                first, second = iter(obj), iter(obj)
                self.assertIs(type(first), I._IterWrapper)
                self.assertNotEqual(handle_of(first), handle_of(second))
                self.assertEqual(next(first), 1)
                self.assertEqual(list(second), [1, 2, 3])
                self.assertEqual(list(first), [2, 3])

    def test_python_backed_collection_iterates_with_the_python_iterator(self):
        source = [10, 20]
        python_iterator = iter(source)
        backed = wrap("icollection", new_python_backed(python_iterator, 2))
        try:
            self.assertIs(iter(backed), python_iterator)
            source.append(30)  # as Python's own list iterator sees it
            self.assertEqual(list(backed), [10, 20, 30])
        finally:
            self.assertEqual(release_python(handle_of(backed)), 1)

    def test_null_and_failing_enumerators(self):
        empty = wrap("icollection", new_null_enumerable(2))
        with self.assertRaisesRegex(TypeError, "iter\\(\\) returned non-iterator of type 'NoneType'"):
            iter(empty)
        faulting = wrap("icollection", made(new_faulting_enumerable, [1, 2, 3], 1))
        it = iter(faulting)
        self.assertEqual(next(it), 1)
        with self.assertRaisesRegex(RuntimeError, r"^Proxy error\(System.InvalidOperationException\): "
                                                  r"enumeration failed at 1$"):
            next(it)


class CollectionTest(HandleBaseline):
    def test_size_membership_count(self):
        for kind, items in (("List<object>", [1, "a", 1, None]), ("int[]", [1, 2, 1])):
            col = collection(items, kind)
            with self.subTest(kind):
                self.assertEqual((len(col), col.length), (len(items), len(items)))
                self.assertEqual([x in col for x in (1, "a", 5, None)], [x in items for x in (1, "a", 5, None)])
                self.assertEqual(col.contains(1), True)
                self.assertEqual([col.count(x) for x in (1, 2, "a", None)], [items.count(x) for x in (1, 2, "a", None)])
                self.assertEqual(col.count(2 ** 40), 0)
        col = collection([1, 2])
        self.assertTrue((1 << 0) in col)  # an Int32 equals the Int64 it is compared with, and back
        self.assertEqual(col.count(True), [1, 2].count(True))
        with self.assertRaisesRegex(TypeError, "unknown variant type"):
            object() in col
        with self.assertRaisesRegex(TypeError, "not subscriptable"):
            col[0]

    def test_length_is_asked_every_time(self):
        with call_log("SiApiCntCollection") as log:
            col = wrap("icollection", made(new_queue, [1, 2]))
            self.assertEqual((len(col), col.length, len(col)), (2, 2, 2))
            self.assertEqual(log(), ["SqLength"] * 3)

    def test_concat_repeat_copy(self):
        col = wrap("icollection", made(new_queue, ["a", "b"]))
        rows = [
            (lambda: col + [1, 2], ["a", "b", 1, 2]),
            (lambda: col + (1,), ["a", "b", 1]),
            (lambda: col + "xy", ["a", "b", "x", "y"]),
            (lambda: col + {7: 0, 8: 0}, ["a", "b", 7, 8]),
            (lambda: col + iter([5]), ["a", "b", 5]),
            (lambda: col + range(2), ["a", "b", 0, 1]),
            (lambda: col * 3, ["a", "b"] * 3),
            (lambda: col * 0, []),
            (lambda: col * -2, []),
            (lambda: 2 * col, ["a", "b"] * 2),
            (col.copy, ["a", "b"]),
        ]
        for op, expected in rows:
            result = op()
            self.assertIs(type(result), list)
            self.assertEqual(result, expected)
        self.assertIsNot(col.copy(), col.copy())
        with self.assertRaisesRegex(ValueError, "^argument must be iterable or sequence$"):
            col + 5

    def test_sizes_beyond_a_list_raise_memory_error(self):
        col = collection([1, 2])
        with self.assertRaises(MemoryError):
            col * (2 ** 62)
        with self.assertRaises(MemoryError):
            col * sys.maxsize

        class Huge:
            def __len__(self):
                return sys.maxsize

            def __getitem__(self, i):
                return i

        with self.assertRaises(MemoryError):
            col + Huge()

    def test_miscounted_collection(self):
        for delta in (1, -1):
            col = wrap("icollection", made(new_miscounted, [1, 2], delta))
            for op in (lambda: col * 2, lambda: col * 0, lambda: col + [], lambda: col + iter([]), col.copy):
                with self.subTest(delta=delta), self.assertRaisesRegex(
                        ValueError, "^argument must be iterable or sequence$"):
                    op()

    def test_enumeration_failures(self):
        empty = wrap("icollection", new_null_enumerable(2))
        for op in (lambda: empty * 1, lambda: empty + [1], empty.copy):
            with self.assertRaisesRegex(TypeError, "non-iterator"):
                op()
        faulting = wrap("icollection", made(new_faulting_enumerable, [1, 2, 3], 2))
        with self.assertRaisesRegex(RuntimeError, "enumeration failed at 2"):
            faulting * 2

    def test_python_list_changed_during_the_enumeration(self):
        source = [1, 2]
        other = [7, 8, 9]

        def grow():
            yield source[0]
            other.clear()  # managed enumeration runs Python code between elements
            yield source[1]

        python_iterator = grow()
        backed = wrap("icollection", new_python_backed(python_iterator, 2))
        try:
            self.assertEqual(backed + other, [1, 2, 7, 8, 9])
        finally:
            release_python(handle_of(backed))


class CollectionBaseTest(HandleBaseline):
    def test_read_only_collection_base(self):
        rocol = wrap("rocolbase", made(new_rocolbase, [1, "a", 1]))
        self.assertIs(type(rocol), I._RoColBaseWrapper)
        self.assertEqual((len(rocol), rocol.length, list(rocol)), (3, 3, [1, "a", 1]))
        self.assertEqual((1 in rocol, 5 in rocol, rocol.count(1), rocol.contains("a")), (True, False, 2, True))
        self.assertEqual((rocol + [2], rocol * 2, rocol.copy()), ([1, "a", 1, 2], [1, "a", 1] * 2, [1, "a", 1]))
        with self.assertRaisesRegex(TypeError, "not subscriptable"):
            rocol[0]

    def test_collection_base_is_a_list(self):
        colbase = wrap("colbase", made(new_colbase, [3, 1, 2]))
        self.assertIs(type(colbase), I._ColBaseWrapper)
        self.assertEqual((len(colbase), colbase[0], colbase[-1], colbase[0:2]), (3, 3, 2, [3, 1]))
        colbase.append(4)
        colbase.sort()
        self.assertEqual(list(colbase), [1, 2, 3, 4])
        self.assertEqual(colbase.pop(), 4)
        colbase[0:2] = ["x", "y"]
        self.assertEqual((colbase + [0], colbase * 2, colbase.copy()),
                         (["x", "y", 3, 0], ["x", "y", 3] * 2, ["x", "y", 3]))
        with self.assertRaisesRegex(IndexError, "list index out of range"):
            colbase[7]


# A child process with the given entries forced to fail binding; `code` runs
# after the import and leaves its findings in `out`.
CHILD = r'''
import ctypes, gc, json, sys
import quorin.ormelplexo
from quorin.ormelplexo._shimlab import _interop as I
import support, protocol_support as ps
out = {}
def error(call):
    try:
        call()
    except BaseException as e:
        cause = e.__cause__
        return [type(e).__name__, str(e), None if cause is None else [type(cause).__name__, str(cause)],
                e.__context__ is cause]
    return None
gc.collect()
start = support.handle_counts()
%s
gc.collect()
out["handles"] = [start, support.handle_counts()]
print("RESULT" + json.dumps(out))
'''

NOT_FOUND = -2146233054  # COR_E_MISSINGMETHOD, as the runtime answers it


def binding_text(service, method, code=NOT_FOUND):
    return ("While initializing the host for the 'Quorin.Shimlab.Interop.%s (Assembly=WrpInterop.Quorin.OrmelPlexo)'"
            " type, an error occurred - Method '%s' not found (error=%d)" % (service, method, code))


class BindingFailureTest(unittest.TestCase):
    """Each scenario in its own process: proxies bind once per process."""

    def run_child(self, forced, code):
        log_path = log_file(self)
        env = {"QRN_WRAP_FORCE_DELEGATE": ";".join("Quorin.Shimlab.Interop.%s:%s:%d" % (s, m, NOT_FOUND)
                                                   for s, m in forced),
               "QRN_WRAP_LOG": log_path}
        result = run_scenario(CHILD % code, env)
        stdout = result.stdout.decode("utf-8", "replace")
        self.assertEqual(result.returncode, 0, stdout + result.stderr.decode("utf-8", "replace"))
        found = result_json(stdout)
        start, end = found.pop("handles")
        self.assertEqual(start, end, "(live handles, double frees)")
        binds = [(f[2], f[3]) for f in read_log(log_path)
                 if f[0] == "create_delegate" and f[2].startswith("Quorin.Shimlab.Interop.SiApi")]
        return found, binds

    def test_middle_entry_of_the_collection_service(self):
        found, binds = self.run_child([("SiApiCntCollection", "CountOf")], r'''
h = ps.new_list_handle([1])
out["first"] = error(I._IColWrapper)
out["again"] = error(lambda: I._IColWrapper._type_of())
out["result"] = error(lambda: ps.wrap("icollection", h))
out["rocol"] = error(lambda: I._RoColBaseWrapper._type_of())
out["iterable_ok"] = error(lambda: I._IterableWrapper._type_of())
out["none"] = ps.to_argument("icollection", None)
''')
        text = binding_text("SiApiCntCollection", "CountOf")
        self.assertEqual(found["first"], ["TypeError", text, None, True])
        self.assertEqual(found["again"], found["first"])
        self.assertEqual(found["result"], found["first"])
        self.assertEqual(found["rocol"], ["TypeError", "one or more refereced type is not initialized",
                                          ["TypeError", text], True])
        self.assertIsNone(found["iterable_ok"])
        self.assertEqual(found["none"], [0, None])
        collection_binds = [m for s, m in binds if s == "Quorin.Shimlab.Interop.SiApiCntCollection"]
        self.assertEqual(collection_binds, ["SqLength", "SqContains", "CountOf"])

    def test_referenced_proxies_decide_in_check_order(self):
        found, binds = self.run_child([("SiApiEnumerable", "btp_TypeOf"), ("SiApiCntList", "Remove")], r'''
out["icol"] = error(lambda: I._IColWrapper._type_of())
out["rocol"] = error(lambda: I._RoColBaseWrapper._is_assignable(None))
out["colbase"] = error(lambda: I._ColBaseWrapper._cast_as(None))
out["iterable"] = error(lambda: I._IterableWrapper._cast_to(None))
out["disposable_ok"] = error(lambda: I._IDisposableWrapper._type_of())
''')
        enumerable = binding_text("SiApiEnumerable", "btp_TypeOf")
        chained = lambda text: ["TypeError", "one or more refereced type is not initialized", ["TypeError", text], True]
        self.assertEqual(found["icol"], chained(enumerable))
        self.assertEqual(found["rocol"], chained(enumerable))
        self.assertEqual(found["colbase"], chained(binding_text("SiApiCntList", "Remove")))
        self.assertEqual(found["iterable"], ["TypeError", enumerable, None, True])
        self.assertIsNone(found["disposable_ok"])
        self.assertEqual([m for s, m in binds if s.endswith("SiApiEnumerable")], ["GetEnumerator", "btp_IsAssignable",
                                                                                   "btp_TypeOf"])

    def test_enumerator_proxy_failure_gives_the_enumerator_back(self):
        found, _ = self.run_child([("SiApiEnumerator", "btp_CastTo")], r'''
col = ps.wrap("icollection", ps.new_list_handle([1, 2]))
out["iter"] = error(lambda: iter(col))
out["twice"] = error(lambda: list(col))
out["copy"] = error(col.copy)
out["len"] = len(col)
del col
''')
        text = binding_text("SiApiEnumerator", "btp_CastTo")
        self.assertEqual(found["iter"], ["TypeError", text, None, True])
        self.assertEqual(found["twice"], found["iter"])
        self.assertEqual(found["copy"], found["iter"])
        self.assertEqual(found["len"], 2)


if __name__ == "__main__":
    unittest.main()
