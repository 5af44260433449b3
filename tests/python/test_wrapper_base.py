"""The wrapper base: the slots every static wrapper type shares (here on the
test types of quorin._qrn_testwrap, built from the module's exported slot
functions), the factories that turn a managed handle into a Python object, the
converters that take the handle out again, and the type-helper callbacks that
managed code calls."""
import ctypes
import enum
import sys
import types
import unittest

import quorin.holdrin as holdrin
import quorin.mirelle as mirelle
import quorin.pinterra as pinterra
from quorin import _qrn_testwrap as tw
from support import module_symbol
from wrapper_support import (ALL_FAULTS, EQUALITY_FAULT, HASH_FAULT, OBJ, P, TEXT_FAULT, HandleTestCase, I32,
                             VariantArg, attr_handle, derivable_factory, describe, double_frees, gen_handle,
                             gen_not_null_handle, live_handles, module_replaced, new_boxed_int_handle, new_item_handle,
                             new_reference, new_value_handle, object_to_py, probe, recording_equals,
                             refobj_handle, safe_target, seal_factory, seen_by, take, variant)

Wrapper, Struct = tw.Wrapper, tw.Struct
PY_LT, PY_LE, PY_EQ, PY_NE, PY_GT, PY_GE = range(6)
IOE = "System.InvalidOperationException"
ITEM = "StandIn.Testing.ControlledItem"
VALUE = "StandIn.Testing.ControlledValue"


def item(text="item", hash_code=0, group=0, faults=0, type_=Wrapper):
    """A wrapper of a fresh StandIn.Testing.ControlledItem."""
    return seal_factory(new_item_handle(text, hash_code, group, faults), type_)


def value(text="value", hash_code=0, group=0, faults=0):
    """A value-type wrapper of a fresh boxed StandIn.Testing.ControlledValue."""
    return seal_factory(new_value_handle(text, hash_code, group, faults), Struct)


def boxed_int(n):
    return seal_factory(new_boxed_int_handle(n), Struct)


def proxy_error(message, type_name=IOE):
    return "Proxy error(%s): %s" % (type_name, message)


def default_text(obj):
    return "<%s object at %s>" % (type(obj).__module__ + "." + type(obj).__qualname__, hex(id(obj)))


class Subclass(Wrapper):
    """A heap subclass: its instances keep the record of the wrapper type they
    derive from, and that record is read."""


class SafeTargetHolder:
    """A Python object bound the way Python-implementable instances are."""

    def __init__(self, handle):
        self._qrnsc2p_handle = safe_target(handle)


class HandleMarkerOnly:
    _qrnsc2p_handle = ...


class HostMarkerOnly:
    _quorin_clr_host = None


class BothMarkers:
    _qrnsc2p_handle = ...
    _quorin_clr_host = ...


class RaisingMarker:
    @property
    def _qrnsc2p_handle(self):
        raise KeyError("no handle here")


# ---------------------------------------------------------------- converters

UNSET = 0x5A5A


def lookups(obj):
    """What the four lookup converters make of obj: (result, tag, handle) for the
    generic ones, (result, handle) for the others; outputs start as UNSET."""
    out = []
    for convert in (gen_handle, gen_not_null_handle):
        v = VariantArg(-7, 0, UNSET)
        rc = convert(obj, ctypes.byref(v))
        out.append((rc, v.tag, v.payload))
    for convert in (refobj_handle, attr_handle):
        h = P(UNSET)
        rc = convert(obj, ctypes.byref(h))
        out.append((rc, h.value))
    return out


class LookupConverters(HandleTestCase):
    def test_lookup_table(self):
        w, s, o = item(), value(), object_to_py(new_item_handle())
        color = seal_factory(new_boxed_int_handle(3), pinterra.Color)
        holder = SafeTargetHolder(new_item_handle())
        unbound = SafeTargetHolder(None)
        sub = Subclass.__new__(Subclass)
        tw.store_handle(sub, new_item_handle())
        no = (0, -7, UNSET)
        cases = [
            ("None", None, [(1, 0, None), no, (0, UNSET), (0, UNSET)]),
            ("wrapper", w, [(1, 0, w._handle)] * 2 + [(1, w._handle), (0, UNSET)]),
            ("struct wrapper", s, [(1, 1, s._handle)] * 2 + [(0, UNSET), (0, UNSET)]),
            ("null wrapper", Wrapper.__new__(Wrapper), [(1, 0, None)] * 2 + [(1, None), (0, UNSET)]),
            ("null struct wrapper", Struct.__new__(Struct), [(1, 1, None)] * 2 + [(0, UNSET), (0, UNSET)]),
            ("mirelle.Object", o, [(1, 0, o._handle)] * 2 + [(1, o._handle), (0, UNSET)]),
            ("pinterra.Color", color, [(1, 1, color._handle)] * 2 + [(0, UNSET), (0, UNSET)]),
            ("safe target", holder, [(1, 0, holder._qrnsc2p_handle.handle)] * 2
             + [(1, holder._qrnsc2p_handle.handle)] * 2),
            ("null safe target", unbound, [no, no, (0, UNSET), (0, None)]),
            ("heap subclass", sub, [(1, 0, sub._handle)] * 2 + [(1, sub._handle), (0, UNSET)]),
            ("handle marker class", HandleMarkerOnly(), [no, no, (0, UNSET), (0, UNSET)]),
            ("host marker class", HostMarkerOnly(), [no, no, (0, UNSET), (0, UNSET)]),
            ("both markers class", BothMarkers(), [no, no, (0, UNSET), (0, UNSET)]),
            ("raising marker", RaisingMarker(), [no, no, (0, UNSET), (0, UNSET)]),
            ("int", 5, [no, no, (0, UNSET), (0, UNSET)]),
        ]
        for name, obj, expected in cases:
            with self.subTest(name):
                self.assertEqual(lookups(obj), expected)
                self.assertIsNone(sys.exc_info()[1])

    def test_marker_classes_of_the_record_size_are_not_read(self):
        # Python classes whose instances are as large as the wrapper record,
        # with a pointer where a wrapper keeps its handle.
        with_dict = type("Hostile", (), {"_qrnsc2p_handle": ..., "_quorin_clr_host": None})
        with_slots = type("HostileSlots", (), {"_qrnsc2p_handle": ..., "_quorin_clr_host": None,
                                               "__slots__": ("first", "second")})
        self.assertEqual(with_slots.__basicsize__, Wrapper.__basicsize__)
        for cls in (with_dict, with_slots):
            with self.subTest(cls.__name__):
                obj = cls()
                if cls is with_slots:
                    obj.first = obj.second = object()
                self.assertEqual(lookups(obj), [(0, -7, UNSET)] * 2 + [(0, UNSET)] * 2)
                self.assertIs(item().__eq__(obj), NotImplemented)


# ---------------------------------------------------------------- base slots

class Equality(HandleTestCase):
    def test_self_comparison_asks_nothing(self):
        # The handle was never handed out: any managed call would fail.
        for cls in (Wrapper, Struct):
            with self.subTest(cls.__name__):
                w = cls.__new__(cls)
                tw.store_handle(w, 0x10)
                try:
                    self.assertIs(w == w, True)
                    self.assertIs(w != w, False)
                    with self.assertRaisesRegex(RuntimeError, "does not refer to a live object"):
                        w == cls.__new__(cls)
                finally:
                    tw.store_handle(w, None)

    def test_equality_as_dotnet_decides(self):
        a = item("a", group=1)
        cases = [
            (item("b", group=1), True, ITEM + "|b"),
            (item("c", group=2), False, ITEM + "|c"),
            (object_to_py(new_item_handle("d", group=1)), True, ITEM + "|d"),
            (value("e", group=1), False, VALUE + "|e"),
            (boxed_int(5), False, "System.Int32|5"),
            (SafeTargetHolder(new_item_handle("f", group=1)), True, ITEM + "|f"),
        ]
        for other, equal, received in cases:
            with self.subTest(received), recording_equals(a):
                self.assertIs(a == other, equal)
                self.assertIs(a != other, not equal)
                self.assertEqual(seen_by(a).split("; "), [received] * 2)
        # Off, as it is unless a test turns it on, the record takes nothing.
        self.assertIs(a == cases[0][0], True)
        self.assertEqual(seen_by(a), "")

    def test_value_types(self):
        cases = [
            (boxed_int(5), boxed_int(5), True),
            (boxed_int(5), boxed_int(6), False),
            (value("x", group=3), value("y", group=3), True),
            (value("x", group=3), item("y", group=3), False),
        ]
        for left, right, equal in cases:
            with self.subTest(left=repr(left), right=repr(right)):
                self.assertIs(left == right, equal)
                self.assertIs(left != right, not equal)

    def test_none_is_asked_as_a_null_handle(self):
        # object.Equals(null, null) is true: only the managed side can say so.
        cases = [
            (item(), None, False),
            (Wrapper.__new__(Wrapper), None, True),
            (Wrapper.__new__(Wrapper), item(), False),
            (Struct.__new__(Struct), None, True),
        ]
        for left, right, equal in cases:
            with self.subTest(left=type(left).__name__, right=repr(right)):
                self.assertIs(left == right, equal)
                self.assertIs(left != right, not equal)

    def test_objects_without_a_handle_are_not_compared(self):
        w = item(faults=ALL_FAULTS)
        for other in (5, "text", object(), HostMarkerOnly()):
            with self.subTest(other=type(other).__name__):
                self.assertIs(w.__eq__(other), NotImplemented)
                self.assertIs(w.__ne__(other), NotImplemented)
                self.assertIs(w == other, False)
                self.assertIs(w != other, True)

    def test_ordering_is_refused(self):
        a, b = item(faults=ALL_FAULTS), item(faults=ALL_FAULTS)
        for op in ("__lt__", "__le__", "__gt__", "__ge__"):
            with self.subTest(op):
                self.assertIs(getattr(a, op)(b), NotImplemented)
        for compare in (lambda: a < b, lambda: a <= b, lambda: a > b, lambda: a >= b):
            with self.assertRaises(TypeError):
                compare()

    def test_managed_exception(self):
        for w in (item("x", faults=EQUALITY_FAULT), value("x", faults=EQUALITY_FAULT)):
            with self.subTest(type(w).__name__):
                other = item("y") if isinstance(w, Wrapper) else value("y")
                with self.assertRaisesText(RuntimeError, proxy_error("equality of x failed")):
                    w == other


class Hashing(HandleTestCase):
    def test_hash_codes(self):
        cases = [(0, 0), (7, 7), (-5, -5), (-1, -2), (-2, -2), (2 ** 31 - 1, 2 ** 31 - 1), (-2 ** 31, -2 ** 31)]
        for code, expected in cases:
            for make in (item, value):
                with self.subTest(code=code, kind=make.__name__):
                    self.assertEqual(hash(make(hash_code=code)), expected)

    def test_null_handle_hashes_to_zero(self):
        for cls in (Wrapper, Struct):
            self.assertEqual(hash(cls.__new__(cls)), 0)

    def test_managed_exception(self):
        for make in (item, value):
            with self.subTest(make.__name__):
                with self.assertRaisesText(RuntimeError, proxy_error("hash of h failed")):
                    hash(make("h", faults=HASH_FAULT))

    def test_handle_level_helpers(self):
        get_hash = module_symbol("wrapClrObject_get_hash", ctypes.c_ssize_t, P)
        compare = module_symbol("wrapClrObject_get_tp_richcompare", OBJ, P, OBJ, ctypes.c_int)
        a, b, c = item(hash_code=-1, group=1), item(group=1), item(group=2)
        self.assertEqual(get_hash(a._handle), -2)
        self.assertEqual(get_hash(None), 0)
        self.assertIs(compare(a._handle, b, PY_EQ), True)
        self.assertIs(compare(a._handle, c, PY_NE), True)
        self.assertIs(compare(None, None, PY_EQ), True)
        self.assertIs(compare(a._handle, b, PY_LT), NotImplemented)
        self.assertIs(compare(a._handle, 5, PY_EQ), NotImplemented)
        faulting = item("z", faults=HASH_FAULT)
        with self.assertRaisesText(RuntimeError, proxy_error("hash of z failed")):
            get_hash(faulting._handle)


class Text(HandleTestCase):
    def test_managed_text(self):
        for text in ("hello", "", "caf\u00e9 \u2603 \U0001F600"):
            for make in (item, value):
                with self.subTest(text=text, kind=make.__name__):
                    w = make(text)
                    self.assertEqual(repr(w), text)
                    self.assertEqual(str(w), text)

    def test_default_text(self):
        cases = [item(None), value(None), Wrapper.__new__(Wrapper), Struct.__new__(Struct)]
        for w in cases:
            with self.subTest(type(w).__name__):
                self.assertEqual(repr(w), default_text(w))
                self.assertTrue(repr(w).startswith("<quorin._qrn_testwrap."))

    def test_managed_exception(self):
        for make in (item, value):
            with self.subTest(make.__name__):
                with self.assertRaisesText(RuntimeError, proxy_error("text of t failed")):
                    repr(make("t", faults=TEXT_FAULT))

    def test_pending_exception_is_restored(self):
        kept = KeyError("kept")
        for w, text in ((item("hello"), "hello"), (item(None), None), (value("v"), "v")):
            with self.subTest(text=text):
                result, pending = tw.with_pending(kept, "repr", w)
                self.assertEqual(result, default_text(w) if text is None else text)
                self.assertIs(pending, kept)

    def test_failure_while_an_exception_is_pending(self):
        seen = []
        old_hook, sys.unraisablehook = sys.unraisablehook, seen.append
        try:
            kept = KeyError("kept")
            result, pending = tw.with_pending(kept, "repr", item("t", faults=TEXT_FAULT))
        finally:
            sys.unraisablehook = old_hook
        self.assertIsNone(result)
        self.assertIs(pending, kept)
        self.assertEqual([(u.object, str(u.exc_value)) for u in seen],
                         [("FormatCallbackException", proxy_error("text of t failed"))])
        self.assertIsInstance(seen[0].exc_value, RuntimeError)


class TypeQuery(HandleTestCase):
    def test_get_type(self):
        cases = [(item(), ITEM), (value(), VALUE), (boxed_int(1), "System.Int32")]
        for w, name in cases:
            with self.subTest(name):
                t = w.get_type()
                self.assertIs(type(t), mirelle.Type)
                self.assertEqual(describe(t._handle), "System.RuntimeType|" + name)

    def test_null_handle_reports_a_managed_exception(self):
        for cls in (Wrapper, Struct):
            with self.subTest(cls.__name__):
                with self.assertRaisesRegex(RuntimeError, r"^Proxy error\(System\.NullReferenceException\): "):
                    cls.__new__(cls).get_type()

    def test_pending_exception_fails_and_gives_the_type_back(self):
        kept = KeyError("kept")
        for w in (item(), value()):
            with self.subTest(type(w).__name__):
                before = live_handles()
                self.assertEqual(tw.with_pending(kept, "get_type", w), (None, kept))
                self.assertEqual(live_handles(), before)


class Construction(HandleTestCase):
    def test_no_constructor(self):
        for cls in (Wrapper, Struct, Subclass):
            with self.subTest(cls.__name__):
                with self.assertRaisesText(TypeError, "type has no available constructor"):
                    cls()

    def test_assert_tp(self):
        self.assertIs(Wrapper._qrnsc2p_asserttp(), True)
        self.assertIs(Struct.__new__(Struct)._qrnsc2p_asserttp(), True)


# ---------------------------------------------------------------- factories

twin_factory = module_symbol("fn_conv_clr_twinorgntp_to_py_twinorgntp", OBJ, ctypes.POINTER(VariantArg), OBJ)
extern_factory = module_symbol("fn_conv_clr_twinorgntp_to_py_twinorgntp_of_externtp", OBJ,
                               ctypes.POINTER(VariantArg), OBJ)
interface_factory = module_symbol("fn_conv_clr_icnpt_to_py_icnpt", OBJ, ctypes.POINTER(VariantArg), OBJ)
free_handle = module_symbol("PyShWrp_FreeGcHandlePtr", None, P)
free_twin_origin = module_symbol("PyShWrp_FreeTwinOriginObj", None, ctypes.POINTER(VariantArg))


class Implementation:
    """Stands for a Python-implementable type: a heap type with a dictionary."""


class RefusingNew:
    def __new__(cls):
        raise LookupError("no instance")


class NoDict:
    __slots__ = ()


class RefusingAttributes:
    def __setattr__(self, name, value):
        raise PermissionError(name)


def bound_handle(obj):
    target = obj._qrnsc2p_handle
    assert type(target) is holdrin.SafeTargetHandle
    return target.handle, target.type


class Factories(HandleTestCase):
    def tearDown(self):
        tw.refuse_new(False)
        tw.answer_new(None)
        super().tearDown()

    def test_sealed(self):
        self.assertIsNone(seal_factory(None, Wrapper))
        for cls, make, kind in ((Wrapper, new_item_handle, 0), (Struct, new_value_handle, 1)):
            with self.subTest(cls.__name__):
                h = make()
                w = seal_factory(h, cls)
                self.assertEqual((type(w), w._handle, w._kind), (cls, h, kind))
                before = live_handles()
                del w
                self.assertEqual(live_handles(), before - 1)

    def test_sealed_failures_give_the_handle_back(self):
        tw.refuse_new(True)
        with self.assertRaisesText(RuntimeError, "tp_new refused"):
            seal_factory(new_item_handle(), Wrapper)
        tw.refuse_new(False)
        for cls in (Subclass, Implementation):
            with self.subTest(cls.__name__):
                with self.assertRaisesText(TypeError, "cannot store a managed handle in a '%s' object" % cls.__name__):
                    seal_factory(new_item_handle(), cls)

    def test_sealed_when_tp_new_answers_another_object(self):
        # The handle goes only into a wrapper record: an object of any other
        # type is refused by its own type name and the handle given back.
        for answer in (5, Implementation()):
            with self.subTest(type(answer).__name__):
                tw.answer_new(answer)
                before = live_handles()
                with self.assertRaisesText(TypeError,
                                           "cannot store a managed handle in a '%s' object" % type(answer).__name__):
                    seal_factory(new_item_handle(), Wrapper)
                self.assertEqual(live_handles(), before)
        # A wrapper record of another type takes the handle.
        tw.answer_new(None)
        other = Struct.__new__(Struct)
        tw.answer_new(other)
        h = new_item_handle()
        self.assertIs(seal_factory(h, Wrapper), other)
        self.assertEqual(other._handle, h)

    def test_derivable(self):
        self.assertIsNone(derivable_factory(None, Implementation))
        h = new_item_handle("bound")
        obj = derivable_factory(h, Implementation)
        self.assertIs(type(obj), Implementation)
        self.assertEqual(bound_handle(obj), (h, Implementation))
        self.assertEqual(sys.getrefcount(obj._qrnsc2p_handle), 2)  # the instance's and the argument's
        self.assertEqual(describe(h), ITEM + "|bound")
        before = live_handles()
        del obj
        self.assertEqual(live_handles(), before - 1)

    def test_derivable_failures_give_the_handle_back_once(self):
        tw.refuse_new(True)
        cases = [
            (RefusingNew, LookupError, "no instance"),
            (NoDict, AttributeError, None),
            (RefusingAttributes, PermissionError, "_qrnsc2p_handle"),
            (Wrapper, RuntimeError, "tp_new refused"),
        ]
        for cls, exc_type, text in cases:
            with self.subTest(cls.__name__):
                with self.assertRaises(exc_type) as cm:
                    derivable_factory(new_item_handle(), cls)
                if text is not None:
                    self.assertEqual(str(cm.exception), text)

    def test_variant_factories(self):
        obj = object()
        wrap_refused = (Wrapper, "tp_new refused")
        cases = [
            # factory, tag, payload maker, type, result check
            (twin_factory, 0, new_item_handle, Implementation, "bound"),
            (extern_factory, 0, new_item_handle, Implementation, "bound"),
            (extern_factory, 0, new_item_handle, Wrapper, "sealed"),
            (extern_factory, 1, new_value_handle, Struct, "sealed"),
            (interface_factory, 0, new_item_handle, Wrapper, "sealed"),
            (interface_factory, 1, new_value_handle, Struct, "sealed"),
            (interface_factory, 5, new_item_handle, Wrapper, "sealed"),
        ]
        for factory, tag, make, cls, shape in cases:
            with self.subTest(factory=factory.__name__, tag=tag, type=cls.__name__):
                h = make()
                w = factory(ctypes.byref(variant(tag, h)), cls)
                self.assertIs(type(w), cls)
                self.assertEqual(bound_handle(w)[0] if shape == "bound" else w._handle, h)
                self.assertIsNone(factory(ctypes.byref(variant(tag, None)), cls))
        for factory in (twin_factory, extern_factory, interface_factory):
            with self.subTest(factory=factory.__name__, tag="python objects"):
                before = sys.getrefcount(obj)
                self.assertIs(factory(ctypes.byref(variant(2, id(obj))), Wrapper), obj)
                self.assertIs(factory(ctypes.byref(variant(6, new_reference(obj))), Wrapper), obj)
                self.assertEqual(sys.getrefcount(obj), before)
            with self.subTest(factory=factory.__name__, tag="refused"):
                tw.refuse_new(True)
                for tag, make in ((0, new_item_handle), (1, new_value_handle)):
                    with self.assertRaisesText(RuntimeError, wrap_refused[1]):
                        factory(ctypes.byref(variant(tag, make())), wrap_refused[0])
                tw.refuse_new(False)

    def test_giving_back(self):
        obj = object()
        before = live_handles()
        free_handle(new_item_handle())
        free_handle(None)
        cases = [(0, new_item_handle()), (1, new_value_handle()), (3, new_item_handle()), (0, None)]
        for tag, h in cases:
            free_twin_origin(ctypes.byref(variant(tag, h)))
        self.assertEqual(live_handles(), before)
        refs = sys.getrefcount(obj)
        free_twin_origin(ctypes.byref(variant(2, id(obj))))
        free_twin_origin(ctypes.byref(variant(6, new_reference(obj))))
        self.assertEqual(sys.getrefcount(obj), refs)

    def test_a_second_give_back_is_counted_not_done(self):
        h = new_item_handle()
        before = (live_handles(), double_frees())
        free_handle(h)
        free_handle(h)
        self.assertEqual((live_handles(), double_frees()), (before[0] - 1, before[1] + 1))
        self.baseline = (self.baseline[0], self.baseline[1] + 1)

    def test_none_and_deprecated_entries(self):
        self.assertIsNone(module_symbol("fn_py_return_none", OBJ)())
        convert = module_symbol("wrapClrObject_conv_py_to_clr_capsifc", ctypes.c_int, OBJ, P)
        make = module_symbol("wrapClrObject_conv_clr_to_py_capsifc", OBJ, P, OBJ)
        with self.assertRaisesText(NotImplementedError, "The type object convert function is deprecated. "
                                   "The Python extension you use is not compatible with the satellite module."):
            convert(item(), None)
        with self.assertRaisesText(NotImplementedError, "The type factory function is deprecated. "
                                   "The Python extension you use is not compatible with the satellite module."):
            make(None, Wrapper)


# ---------------------------------------------------------------- type helpers

extra_bind_of = probe("ExtraBindOf", ctypes.c_int, I32, I32, ctypes.POINTER(OBJ))
extra_tie = probe("ExtraTie", ctypes.c_int, ctypes.c_char_p, I32, ctypes.POINTER(OBJ))
from_obj = probe("FromObj", OBJ, ctypes.c_char_p, I32, P)
from_enum = probe("FromEnum", OBJ, ctypes.c_char_p, OBJ)


def path(*names):
    return "/".join((__name__,) + names).encode()


def call_binding(call, *args):
    """(status, description of the object behind the handle or None)."""
    out = OBJ()
    status = call(*args, ctypes.byref(out))
    return status, (take(out) if status == 1 else None)


class Binder:
    """Answers what `answer` holds from both extra-binding class methods."""
    answer = None

    @classmethod
    def _qrnsc2p_gettpextratie(cls):
        if isinstance(cls.answer, BaseException):
            raise cls.answer
        return cls.answer

    _qrnsc2p_gettpextrabind = _qrnsc2p_gettpextratie

    class Nested:
        @classmethod
        def _qrnsc2p_gettpextratie(cls):
            return Binder._qrnsc2p_gettpextratie()


class Shade(enum.IntEnum):
    RED = 1
    GREEN = 2
    HUGE = 10 ** 20


class TypeHelpers(HandleTestCase):
    def tearDown(self):
        Binder.answer = None
        tw.refuse_new(False)
        super().tearDown()

    def answer(self, value):
        Binder.answer = value
        return value

    def test_extra_tie(self):
        tie_name = "_qrnsc2p_gettpextratie"
        answer_cases = [
            # answer, flag -> (status, description) or (exception type, text)
            (lambda: safe_target(new_item_handle("tie")), 0, (1, ITEM + "|tie")),
            (lambda: safe_target(new_item_handle("tie")), 1, (1, ITEM + "|tie")),
            (lambda: safe_target(None), 0, (0, None)),
            (lambda: safe_target(None), 1, (ValueError, "The method '%s' returned a handle that is not set to an "
                                                        "object instance (NULL)" % tie_name)),
            (lambda: [42], 0, (TypeError, "The %s method is expected to return a target object safe handle, "
                                          "not 'list'" % tie_name)),
            (lambda: [42], 1, (0, None)),
            (lambda: KeyError("refused"), 0, (KeyError, "'refused'")),
            (lambda: KeyError("refused"), 1, (0, None)),
        ]
        for make_answer, flag, expected in answer_cases:
            for where in (path("Binder"), path("Binder", "Nested")):
                answer = self.answer(make_answer())
                with self.subTest(answer=repr(answer), flag=flag, path=where):
                    refs = sys.getrefcount(answer)
                    self.check_binding(lambda: call_binding(extra_tie, where, flag), expected)
                    self.assertEqual(sys.getrefcount(answer), refs, "keep is released")

    def test_extra_tie_type_failures(self):
        cases = [
            (path("Shade"), AttributeError),
            (b"quorin_no_such_module/Type", ImportError),
            (path("NoSuchType"), ImportError),
            (path("Binder", "NoSuchNested"), ImportError),
            (None, ValueError),
        ]
        for where, exc_type in cases:
            with self.subTest(path=where):
                with self.assertRaises(exc_type):
                    call_binding(extra_tie, where, 0)
                self.assertEqual(call_binding(extra_tie, where, 1), (0, None))
                self.assertIsNone(sys.exc_info()[1])

    def test_extra_bind_of_index(self):
        for index in (-1, 1, 2 ** 31 - 1):
            with self.subTest(index=index):
                with self.assertRaisesText(IndexError, "the foreign type index (%d) is out of range" % index):
                    call_binding(extra_bind_of, index, 0)
                self.assertEqual(call_binding(extra_bind_of, index, 1), (0, None))
        # quorin.pinterra.Color has no binding method.
        with self.assertRaises(AttributeError):
            call_binding(extra_bind_of, 0, 0)
        self.assertEqual(call_binding(extra_bind_of, 0, 1), (0, None))

    def test_extra_bind_of_imports_the_type_at_each_call(self):
        fake = types.ModuleType("quorin.pinterra")
        fake.Color = Binder
        self.answer(safe_target(new_item_handle("color")))
        with module_replaced("quorin.pinterra", fake):
            self.assertEqual(call_binding(extra_bind_of, 0, 0), (1, ITEM + "|color"))
        self.assertEqual(call_binding(extra_bind_of, 0, 1), (0, None))

    def check_binding(self, call, expected):
        if isinstance(expected[0], type):
            with self.assertRaisesText(*expected):
                call()
        else:
            self.assertEqual(call(), expected)

    def test_from_obj(self):
        obj = object()
        refs = sys.getrefcount(obj)
        self.assertIs(from_obj(path("Binder"), 2, id(obj)), obj)
        self.assertIs(from_obj(path("Binder"), 6, new_reference(obj)), obj)
        self.assertEqual(sys.getrefcount(obj), refs)
        cases = [
            (path("Implementation"), 0, new_item_handle, Implementation),
            (b"quorin._qrn_testwrap/Wrapper", 0, new_item_handle, Wrapper),
            (b"quorin._qrn_testwrap/Struct", 1, new_value_handle, Struct),
            (b"quorin.mirelle/Object", 0, new_item_handle, mirelle.Object),
        ]
        for where, tag, make, cls in cases:
            with self.subTest(path=where):
                h = make()
                result = from_obj(where, tag, h)
                self.assertIs(type(result), cls)
                self.assertEqual(bound_handle(result)[0] if cls is Implementation else result._handle, h)
                self.assertIsNone(from_obj(where, tag, None))

    def test_from_obj_failures_give_the_value_back(self):
        obj = object()
        refs = sys.getrefcount(obj)
        for where in (b"quorin_no_such_module/Type", path("NoSuchType"), None):
            for tag, payload in ((0, new_item_handle), (1, new_value_handle), (4, new_item_handle),
                                 (2, lambda: id(obj)), (6, lambda: new_reference(obj))):
                with self.subTest(path=where, tag=tag):
                    with self.assertRaises(ValueError if where is None else ImportError):
                        from_obj(where, tag, payload())
        self.assertEqual(sys.getrefcount(obj), refs)
        tw.refuse_new(True)
        with self.assertRaisesText(RuntimeError, "tp_new refused"):
            from_obj(b"quorin._qrn_testwrap/Wrapper", 0, new_item_handle())

    def test_from_enum_borrows_its_value(self):
        value = 2
        big = 10 ** 20
        missing = 10 ** 21
        cases = [
            (path("Shade"), value, Shade.GREEN),
            (path("Shade"), big, Shade.HUGE),
            (path("Shade"), missing, ValueError),
            (path("NoSuchType"), big, ImportError),
            (None, big, ValueError),
        ]
        for where, number, expected in cases:
            with self.subTest(path=where, value=number):
                refs = sys.getrefcount(number)
                if isinstance(expected, type):
                    with self.assertRaises(expected):
                        from_enum(where, number)
                else:
                    self.assertIs(from_enum(where, number), expected)
                self.assertEqual(sys.getrefcount(number), refs)


if __name__ == "__main__":
    unittest.main()
