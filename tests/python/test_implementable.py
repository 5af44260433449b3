"""The types Python code implements (IWarningCallback, CoWorkUserProvider):
layout per interpreter, subclassing, the reverse calls through which managed
code calls an implementation back, and bound managed objects."""
import ctypes
import gc
import os
import sys
import unittest
import weakref

import quorin.ormelplexo as m
import support
from support import HandleBaseline, VariantArg, managed_function, module_symbol
from test_enums import cat, scenario_result

W, U = m.IWarningCallback, m.CoWorkUserProvider
PERM = m.CoWorkUserPermission
P, OBJ, VP = ctypes.c_void_p, ctypes.py_object, ctypes.POINTER(VariantArg)
HOOKS = "StandIn.Testing.CallbackHooks"
_set_callback = managed_function(HOOKS, "SetWarningCallback", ctypes.c_int, VP)
_raise = managed_function(HOOKS, "RaiseWarnings", ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_char_p,
                          ctypes.c_int)
_call_provider = managed_function(HOOKS, "CallProvider", OBJ, VP, ctypes.c_int)
new_logging_callback = managed_function(HOOKS, "NewLoggingCallback", OBJ)
new_fixed_provider = managed_function(HOOKS, "NewFixedProvider", OBJ, ctypes.c_char_p, ctypes.c_int64, ctypes.c_int)
_logged = managed_function(HOOKS, "LoggedWarnings", OBJ, P)
_to_clr = module_symbol("wrpPy_conv_py_to_clr_0F7060BE_IWarningCallback", ctypes.c_int, OBJ, VP)
_to_py = module_symbol("wrpPy_conv_clr_to_py_0F7060BE_IWarningCallback", OBJ, VP)

NOT_BOUND = "the method cannot be invoked on an object that is not bound to clr object"
NOT_BOUND_SLOT = "the method cannot be invoked on an object that is not bound to the clr object"
CALLBACK_FAILED = "!Quorin.Shimlab.Interop.PythonCallbackException: "

# The type flags of the spec and the instance size, by interpreter (the
# interpreter adds its own bits, such as heap type and ready).
SPEC_FLAGS = (Py_TPFLAGS_MANAGED_WEAKREF, Py_TPFLAGS_MANAGED_DICT, Py_TPFLAGS_IMMUTABLETYPE, Py_TPFLAGS_BASETYPE,
              Py_TPFLAGS_HAVE_GC, Py_TPFLAGS_HAVE_VERSION_TAG) = (1 << 3, 1 << 4, 1 << 8, 1 << 10, 1 << 14, 1 << 18)
POINTER = ctypes.sizeof(ctypes.c_void_p)
HEADER = 2 * POINTER
if sys.version_info >= (3, 13):
    LAYOUT = (0x4518, HEADER)
elif sys.version_info >= (3, 10):
    LAYOUT = (0x4500, HEADER + 2 * POINTER)
else:
    LAYOUT = (0x44400, HEADER + 2 * POINTER)


def argument(obj):
    """The VariantArg the module's IWarningCallback converter makes of obj."""
    value = VariantArg()
    assert _to_clr(obj, ctypes.byref(value)) == 1
    return value


def set_callback(obj):
    """Makes obj the managed side's current warning callback."""
    assert _set_callback(ctypes.byref(argument(obj))) == 1


def raise_warning(kind=m.TesselWarningType.FORMULA, text=b"text", null_info=False, count=1):
    return _raise(count, int(kind), text, int(null_info))


def call_provider(provider, method):
    """What .NET received from one provider method (0 name, 1 id, 2 permission)."""
    if type(provider) is U:  # bound: the managed object's handle
        value = VariantArg(0, 0, provider._qrnsc2p_handle.handle)
    else:  # a Python implementation, lent as itself
        value = VariantArg(2, 0, id(provider))
    return _call_provider(ctypes.byref(value), method)


def logged(bound):
    return _logged(bound._qrnsc2p_handle.handle)


class Recorder(W):
    def __init__(self):
        self.seen = []

    def warning(self, warning_info):
        self.seen.append(None if warning_info is None else (warning_info.type, warning_info.description))
        if warning_info is not None and warning_info.description == "boom":
            raise ValueError("boom")


class Provider(U):
    """Answers what it was given; an exception instance is raised."""

    def __init__(self, name=None, uid=0, permission=PERM.READ_ONLY):
        self.answers = {"get_current_user_name": name, "get_current_user_id": uid, "get_permission": permission}

    def _answer(self, name):
        value = self.answers[name]
        if isinstance(value, BaseException):
            raise value
        return value

    def get_current_user_name(self):
        return self._answer("get_current_user_name")

    def get_current_user_id(self):
        return self._answer("get_current_user_id")

    def get_permission(self):
        return self._answer("get_permission")


class Bare(W):
    pass


class BareProvider(U):
    pass


class ShapeTest(HandleBaseline):
    def test_layout_weak_references_and_collected_cycles(self):
        flags, size = LAYOUT
        for base in (W, U):
            with self.subTest(type=base.__name__):
                self.assertEqual(base.__flags__ & sum(SPEC_FLAGS), flags)
                self.assertEqual(base.__basicsize__, size)
                if sys.version_info < (3, 13):  # the dict and weaklist fields follow the header
                    self.assertEqual((base.__dictoffset__, base.__weakrefoffset__), (HEADER, HEADER + POINTER))
                self.assertNotIn("_quorin_clr_host", base.__dict__)
                self.assertNotIn("_qrnsc2p_handle", base.__dict__)
                obj = type("Impl", (base,), {})()
                ref = weakref.ref(obj)
                obj.me = obj
                del obj
                gc.collect()
                self.assertIsNone(ref())

    def test_construction_and_abstract_methods(self):
        for base, methods in ((W, ["warning"]),
                              (U, ["get_current_user_name", "get_current_user_id", "get_permission"])):
            with self.subTest(type=base.__name__):
                full = "quorin.ormelplexo." + base.__name__
                with self.assertRaisesRegex(TypeError, "^Can't directly instantiate the '%s' abstract class. '%s' must "
                                            "be subclassed.$" % (full, full)):
                    base()
                subclass = type("Impl", (base,), {})()
                exact = base.__new__(base)
                for name in methods:
                    # No argument at all: the binding is looked at before the arguments.
                    with self.assertRaisesRegex(NotImplementedError,
                                                "^'%s' abstract method should be implemented in subclasses$" % name):
                        getattr(subclass, name)()
                    with self.assertRaisesRegex(NotImplementedError, "^%s$" % NOT_BOUND):
                        getattr(exact, name)()
                with self.assertRaisesRegex(NotImplementedError,
                                            "^get_type method should be implemented in subclasses$"):
                    subclass.get_type()
                with self.assertRaisesRegex(NotImplementedError, "^%s$" % NOT_BOUND):
                    exact.get_type()
                for operation in (repr, hash, lambda o: o == o, lambda o: o < 1):
                    with self.assertRaisesRegex(NotImplementedError, "^%s$" % NOT_BOUND_SLOT):
                        operation(exact)
                self.assertIs(base._qrnsc2p_asserttp(), True)
                self.assertIs(type(subclass)._qrnsc2p_asserttp(), False)
                new_dict = {"a": 1}
                subclass.__dict__ = new_dict
                self.assertIs(subclass.__dict__, new_dict)
                self.assertEqual(subclass.a, 1)
                with self.assertRaisesRegex(AttributeError, "^the __dict__ attribute is read-only$"):
                    exact.__dict__ = {}

    def test_subclass_slots_follow_the_order_after_the_base(self):
        class Mixin:
            def __repr__(self):
                return "mixin"

        class Unhashable:
            __hash__ = None

        plain, mixed, unhashable = Bare(), type("M", (W, Mixin), {})(), type("H", (W, Unhashable), {})()
        self.assertEqual(repr(plain), object.__repr__(plain))
        self.assertEqual(hash(plain), object.__hash__(plain))
        self.assertTrue(plain == plain)
        self.assertFalse(plain == Bare())
        self.assertEqual(repr(mixed), "mixin")
        self.assertRaises(TypeError, hash, unhashable)
        with self.assertRaises(TypeError):
            type("Impl", (W,), {})(1)

    def test_casts(self):
        impl, provider = Recorder(), new_fixed_provider(b"ann", 1, 0)
        self.assertEqual(type(W._type_of()).__name__, "Type")
        self.assertEqual(type(U._qrnsc2p_gettpextrabind()).__name__, "SafeTargetHandle")
        with self.assertRaisesRegex(TypeError, "^cannot convert from  'int' to 'quorin.ormelplexo.IWarningCallback'$"):
            W._reinterpret_obj(1)
        self.assertEqual((W._cast_from(impl, provider).status, W._cast_from(impl, provider).value), (0, None))
        self.assertIs(W._is_assignable(provider), False)
        self.assertIs(U._is_assignable(provider), True)
        self.assertIs(U._is_assignable(impl), False)
        self.assertEqual(W._cast_as(provider).status, 0)
        cast = U._cast_to(provider)
        self.assertEqual((cast.status, type(cast.value), cast.value.get_current_user_name()), (1, U, "ann"))
        self.assertEqual(U._cast_to(None).status, 1)


class ReverseCallTableTest(unittest.TestCase):
    def test_the_table_holds_the_catalogue_reverse_calls_in_order(self):
        lib = ctypes.PyDLL(m.__file__)
        names = [cat.names.reverse_call(t, meth) for t in cat.CLASSES if t.shape == "python-implementable"
                 for meth in t.methods]
        self.assertEqual(names, ["rwpPy_mtfn_086E07AA_CoWorkUserProvider_000_get_current_user_name",
                                 "rwpPy_mtfn_086E07AA_CoWorkUserProvider_000_get_current_user_id",
                                 "rwpPy_mtfn_086E07AA_CoWorkUserProvider_000_get_permission",
                                 "rwpPy_mtfn_0F7060BE_IWarningCallback_000_warning"])
        table = (ctypes.c_void_p * 4).in_dll(lib, "m_all_regltp_pytocsfx")
        self.assertEqual(list(table), [ctypes.cast(getattr(lib, n), ctypes.c_void_p).value for n in names])


class ReverseCallTest(HandleBaseline):
    def tearDown(self):
        set_callback(None)
        super().tearDown()

    def test_warning(self):
        impl = Recorder()
        set_callback(impl)
        T = m.TesselWarningType
        for kind, text, null_info, seen in ((T.FORMULA, b"f", False, (T.FORMULA, "f")),
                                            (T.CHART, None, False, (T.CHART, None)),
                                            (T.CHART, b"x", True, None)):
            with self.subTest(text=text, null_info=null_info):
                self.assertEqual(raise_warning(kind, text, null_info), 1)
                self.assertEqual(impl.seen[-1], seen)
        kept = []
        impl.warning = lambda info: kept.append(info)
        raise_warning()
        self.assertEqual(type(kept[0]), m.TesselWarningInfo)
        live = support.handle_counts()[0]
        del kept[:]
        gc.collect()
        self.assertEqual(support.handle_counts()[0], live - 1)

    def test_a_warning_call_without_its_pointers_gives_the_info_back(self):
        # Managed code hands the info handle over with the call: a call the
        # module refuses still gives it back, once.
        warning = module_symbol("rwpPy_mtfn_0F7060BE_IWarningCallback_000_warning", ctypes.c_int, P, P, P)
        new_handle = support.hook("NewStringHandle", P, ctypes.c_char_p)
        impl, out = Recorder(), (P * 2)()
        for name, impl_pointer, out_pointer in (("no implementation", None, ctypes.addressof(out)),
                                                ("no out slots", id(impl), None)):
            with self.subTest(name):
                live = support.handle_counts()
                with self.assertRaisesRegex(SystemError, "^a reverse call was given a NULL pointer$"):
                    warning(impl_pointer, new_handle(b"info"), out_pointer)
                self.assertEqual(support.handle_counts(), live)
        self.assertEqual(impl.seen, [])

    def test_a_failing_override_reaches_the_python_caller_as_text(self):
        impl = Recorder()
        set_callback(impl)
        with self.assertRaises(RuntimeError) as caught:
            raise_warning(text=b"boom")
        text = str(caught.exception)
        self.assertTrue(text.startswith("Proxy error(Quorin.Shimlab.Interop.PythonCallbackException): Traceback"), text)
        self.assertIn("ValueError: boom", text)
        self.assertIsNone(sys.exc_info()[0])
        self.assertEqual(raise_warning(text=b"after"), 1)
        set_callback(Bare())
        with self.assertRaisesRegex(RuntimeError, "'warning' abstract method should be implemented in subclasses"):
            raise_warning()

    def test_provider_methods(self):
        int_refused = "TypeError: can't build CoWorkUserPermission value from 'int'"
        cases = [
            (dict(permission=PERM.EDITABLE), 2, "permission=Editable(1)"),
            (dict(permission=1), 2, CALLBACK_FAILED + int_refused),
            (dict(permission=None), 2, CALLBACK_FAILED + "TypeError: can't build CoWorkUserPermission value from "
                                                         "'NoneType'"),
            (dict(name=None), 0, "name=null"),
            (dict(name="\u00e9t\u00e9 \U0001f600"), 0, "name=\u00e9t\u00e9 \U0001f600"),
            (dict(name=5), 0, CALLBACK_FAILED + "TypeError: can't build String from 'int'"),
            (dict(uid=-2 ** 63), 1, "id=%d" % -2 ** 63),
            (dict(uid=2 ** 63), 1, CALLBACK_FAILED + "OverflowError"),
            (dict(uid=ValueError("boom")), 1, CALLBACK_FAILED + "Traceback"),
        ]
        for answers, method, expected in cases:
            with self.subTest(answers=answers):
                got = call_provider(Provider(**answers), method)
                self.assertTrue(got.startswith(expected), got)
        self.assertIn("ValueError: boom", call_provider(Provider(uid=ValueError("boom")), 1))
        self.assertEqual(call_provider(BareProvider(), 2),
                         CALLBACK_FAILED + "NotImplementedError: 'get_permission' abstract method should be "
                                           "implemented in subclasses")
        answer = object()
        count = sys.getrefcount(answer)
        call_provider(Provider(name=answer), 0)
        self.assertEqual(sys.getrefcount(answer), count)

    def test_managed_code_holds_one_reference(self):
        first, second = Recorder(), Recorder()
        before = sys.getrefcount(first)
        set_callback(first)
        self.assertEqual(sys.getrefcount(first), before + 1)
        set_callback(second)
        self.assertEqual(sys.getrefcount(first), before)
        seen = second.seen
        del second
        gc.collect()
        raise_warning(text=b"still here")
        self.assertEqual(seen, [(m.TesselWarningType.FORMULA, "still here")])

    def test_an_implementation_replaced_during_its_own_call(self):
        class Replacing(W):
            def warning(self, warning_info):
                set_callback(None)

        impl = Replacing()
        before = sys.getrefcount(impl)
        set_callback(impl)
        # The second warning goes to the implementation the first one released.
        with self.assertRaisesRegex(RuntimeError, r"^Proxy error\(System.ObjectDisposedException\)"):
            raise_warning(count=2)
        self.assertEqual(sys.getrefcount(impl), before)


class BoundTest(HandleBaseline):
    def tearDown(self):
        set_callback(None)
        super().tearDown()

    def test_bound_objects_forward_to_managed_code(self):
        bound = new_logging_callback()
        self.assertIs(type(bound), W)
        info = m.TesselWarningInfo()
        info.type, info.description = m.TesselWarningType.DATA_VALIDATION, "checked"
        self.assertIsNone(bound.warning(info))
        bound.warning(warning_info=None)
        self.assertEqual(logged(bound), "DataValidation: checked\n<null>")
        self.assertEqual(repr(bound), "LoggingWarningCallback(2 warnings)")
        self.assertEqual((bound == bound, hash(bound) == hash(bound)), (True, True))
        self.assertEqual(type(bound.get_type()).__name__, "Type")
        self.assertRaises(TypeError, bound.warning, 5)
        value = argument(bound)
        self.assertEqual((value.tag, value.payload), (0, bound._qrnsc2p_handle.handle))
        set_callback(bound)
        raise_warning(text=b"through the hook")
        self.assertEqual(logged(bound).splitlines()[-1], "Formula: through the hook")
        provider = new_fixed_provider("\u00e4nn".encode(), 2 ** 40, 3)
        self.assertEqual((provider.get_current_user_name(), provider.get_current_user_id(), provider.get_permission()),
                         ("\u00e4nn", 2 ** 40, PERM.ADMIN))
        self.assertEqual([call_provider(provider, k) for k in range(3)],
                         ["name=\u00e4nn", "id=%d" % 2 ** 40, "permission=Admin(3)"])

    def test_converters(self):
        impl = Recorder()
        value = argument(impl)
        self.assertEqual((value.tag, value.payload), (2, id(impl)))
        self.assertIs(_to_py(ctypes.byref(value)), impl)
        self.assertEqual((argument(None).tag, argument(None).payload), (0, None))
        provider = new_fixed_provider(b"x", 1, 1)
        for refused, name in ((42, "int"), (provider, "quorin.ormelplexo.CoWorkUserProvider")):
            with self.subTest(name=name):
                with self.assertRaisesRegex(TypeError, "^can't build IWarningCallback value from '%s'$" % name):
                    _to_clr(refused, ctypes.byref(VariantArg()))
        self.assertIsNone(_to_py(ctypes.byref(VariantArg(0, 0, None))))

    def test_a_copied_handle_of_another_type_is_refused_by_managed_code(self):
        impl = Bare()
        impl._qrnsc2p_handle = new_fixed_provider(b"x", 1, 1)._qrnsc2p_handle
        with self.assertRaisesRegex(RuntimeError, r"^Proxy error\(System.InvalidCastException\)"):
            impl.warning(None)


class BindingTest(unittest.TestCase):
    def test_entries_bound_in_order_once_on_first_use(self):
        log_path = support.log_file(self)
        found = scenario_result(self, r'''
from test_implementable import Recorder
def binds():
    return [f[2:5] for f in support.read_log(%r) if f[0] == "create_delegate" and ".WrpCs_" in f[2]]
out["after_import"] = binds()
Recorder()
out["after_subclassing"] = binds()
for base in (m.IWarningCallback, m.CoWorkUserProvider, m.IWarningCallback):
    base._type_of()
out["binds"] = binds()
''' % log_path, {"QRN_WRAP_LOG": log_path})
        self.assertEqual((found["after_import"], found["after_subclassing"]), ([], []))
        helpers = ["btp_TypeOf", "btp_CastTo", "btp_CastAs", "btp_IsAssignable", "btp_GetType", "btp_GetTpExtraBind"]
        expected = [("WrpNs_Quorin.WrpNs_OrmelPlexo.WrpCs_IWarning_0F7060BE", e, "0")
                    for e in ["call_000_Warning"] + helpers]
        expected += [("WrpNs_Quorin.WrpNs_OrmelPlexo.WrpCs_CoWorkUs_086E07AA", e, "0")
                     for e in ["call_000_GetCurrentUserName", "call_000_GetCurrentUserId", "call_000_GetPermission"]
                     + helpers]
        self.assertEqual([tuple(f) for f in found["binds"]], expected)


class VariantAssemblyTest(unittest.TestCase):
    def test_without_the_warning_callback_class(self):
        found = scenario_result(self, r'''
import ctypes, weakref
from test_implementable import Recorder, Bare, LAYOUT, SPEC_FLAGS, new_fixed_provider, raise_warning, set_callback
W = m.IWarningCallback
impl = Recorder()
out["layout"] = [W.__flags__ & sum(SPEC_FLAGS) == LAYOUT[0], W.__basicsize__ == LAYOUT[1]]
ref = weakref.ref(impl)
out["weakref"] = ref() is impl
set_callback(impl)
raise_warning(text=b"variant")
set_callback(None)
out["seen"] = impl.seen[-1][1]
out["new"] = error(lambda: W.__new__(W))
out["type_of"] = error(W._type_of)
out["asserttp"] = [W._qrnsc2p_asserttp(), Bare._qrnsc2p_asserttp()]
bare = Bare()
bare.__dict__ = {"a": 1}
out["dict"] = bare.a
bare._qrnsc2p_handle = new_fixed_provider(b"x", 1, 1)._qrnsc2p_handle
out["copied"] = error(lambda: bare.warning(None))
del bare
out["exact"] = error(W)
out["abstract"] = [error(lambda: Bare().warning(None)), error(Bare().get_type)]
cycle = Bare()
cycle.me = cycle
ref = weakref.ref(cycle)
del cycle
gc.collect()
out["cycle"] = ref() is None
''', {"NETCORE_WRAPPER_ASSEMBLY_DIR_quorin": support.assembly_variant("no_warning_callback")})
        prefix = ("While initializing the host for the 'WrpNs_Quorin.WrpNs_OrmelPlexo.WrpCs_IWarning_0F7060BE "
                  "(Assembly=WrpInterop.Quorin.OrmelPlexo)' type, an error occurred - Method 'call_000_Warning' "
                  "not found")
        self.assertEqual(found["layout"], [True, True])
        self.assertTrue(found["weakref"])
        self.assertEqual(found["seen"], "variant")
        self.assertEqual(found["new"][0], "TypeError")
        self.assertTrue(found["new"][1].startswith(prefix), found["new"])
        self.assertEqual(found["type_of"], found["new"])
        self.assertEqual(found["copied"], found["new"])
        self.assertEqual(found["asserttp"], [True, False])
        self.assertEqual(found["dict"], 1)
        self.assertEqual(found["exact"], found["new"])
        self.assertEqual(found["abstract"], [
            ["NotImplementedError", "'warning' abstract method should be implemented in subclasses"],
            ["NotImplementedError", "get_type method should be implemented in subclasses"]])
        self.assertTrue(found["cycle"])


BUDGET = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                      "examples", "workbooks", "budget.csv")


class Hooked(Recorder):
    """A Recorder that also calls on_warning(), when set, for every warning."""
    on_warning = None

    def warning(self, warning_info):
        super().warning(warning_info)
        if self.on_warning:
            self.on_warning()


class UndisposedHolders(HandleBaseline):
    """A Python implementation held by a managed object that is let go without
    dispose(): its reference comes back once the managed object is collected
    (queued by the finalizer, released under the interpreter lock at the end of
    the next managed call), and never twice."""

    def test_dropped_holders_give_the_reference_back(self):
        def dropped_workbooks(impl):
            for _ in range(5):
                wb = m.PlexoWorkbook()
                wb.warning_callback = impl
                del wb

        def reinitialised(impl):
            wb = m.PlexoWorkbook()
            wb.warning_callback = impl
            wb.__init__()
            wb.warning_callback = impl
            wb.__init__()
            return wb

        def reinitialised_by_its_callback(impl):
            wb = m.PlexoWorkbook()
            impl.on_warning = wb.__init__
            wb.warning_callback = impl
            wb.import_excel_file(BUDGET)  # the load goes on on the workbook it started on
            self.assertEqual(len(impl.seen), 1)
            self.assertIsNone(wb.warning_callback)
            impl.on_warning = None
            return wb

        def services(impl):
            for _ in range(5):
                s = m.PlexoService(None)
                s.set_warning_callback(impl)
                del s

        for name, drop in [("workbooks", dropped_workbooks), ("re-initialised", reinitialised),
                           ("re-initialised by its callback", reinitialised_by_its_callback),
                           ("services", services)]:
            with self.subTest(name):
                impl = Hooked()
                before = sys.getrefcount(impl)
                keep = drop(impl)
                support.collect_managed()
                self.assertEqual(sys.getrefcount(impl), before)
                del keep
                support.collect_managed()  # nothing is released twice
                self.assertEqual(sys.getrefcount(impl), before)

    def test_dispose_releases_once(self):
        impl = Recorder()
        before = sys.getrefcount(impl)
        wb = m.PlexoWorkbook()
        wb.warning_callback = impl
        s = m.PlexoService(None)
        s.set_warning_callback(impl)
        self.assertEqual(sys.getrefcount(impl), before + 2)
        wb.dispose()
        s.destroy()
        self.assertEqual(sys.getrefcount(impl), before)
        del wb, s
        support.collect_managed()
        self.assertEqual(sys.getrefcount(impl), before)


def new_workbook(impl):
    wb = m.PlexoWorkbook()
    wb.warning_callback = impl
    return wb


def new_service(impl):
    s = m.PlexoService(None)
    s.set_warning_callback(impl)
    return s


def leave_a_with_block(service):
    with service:
        pass


class CallbackCycles(HandleBaseline):
    """A callback that holds the workbook or service it is set on closes a
    cycle through managed code that neither collector sees (the README's
    "Callbacks and object lifetime" says so): both live until the managed
    side lets the callback go."""

    def test_the_cycle_lives_until_it_is_broken_on_the_managed_side(self):
        # How the callback holds its owner: put in, taken out.
        held = [("directly", lambda owner: owner, lambda kept: kept),
                ("in a list", lambda owner: [owner], lambda kept: kept[0])]
        breaks = [("workbook", new_workbook, "dispose()", lambda wb: wb.dispose()),
                  ("workbook", new_workbook, "callback unset", lambda wb: setattr(wb, "warning_callback", None)),
                  ("service", new_service, "destroy()", lambda s: s.destroy()),
                  ("service", new_service, "with block", leave_a_with_block),
                  ("service", new_service, "callback unset", lambda s: s.set_warning_callback(None))]
        for (owner_name, make, how, breaker), (hold_name, hold, unhold) in [(b, h) for b in breaks for h in held]:
            with self.subTest(owner=owner_name, held=hold_name, broken_by=how):
                live = support.handle_counts()[0]
                impl = Recorder()
                owner = make(impl)
                impl.owner = hold(owner)
                ref = weakref.ref(impl)
                del impl, owner
                support.collect_managed()
                self.assertIsNotNone(ref(), "the callback was freed: the README's callback section is out of date")
                self.assertEqual(support.handle_counts()[0], live + 1)
                breaker(unhold(ref().owner))
                support.collect_managed()
                self.assertIsNone(ref())
                self.assertEqual(support.handle_counts()[0], live)

    def test_a_callback_holding_its_owner_weakly_goes_with_the_owner(self):
        # The wrapped objects take no weak references; an object of the
        # application that holds them does.
        for make in (new_workbook, new_service):
            self.assertRaisesRegex(TypeError, "^cannot create weak reference to", weakref.ref, make(None))

        class Owner:
            def __init__(self, make):
                self.seen = []
                self.held = make(WarnOwner(self))

        class WarnOwner(W):
            def __init__(self, owner):
                self.owner = weakref.ref(owner)

            def warning(self, warning_info):
                self.owner().seen.append(warning_info.description)

        live = support.handle_counts()[0]
        for make in (new_workbook, new_service):
            with self.subTest(owner=make.__name__):
                owner = Owner(make)
                if make is new_workbook:
                    owner.held.import_excel_file(BUDGET)
                    self.assertEqual(owner.seen, ["Travel costs for Q2 are an estimate"])
                    ref = weakref.ref(owner.held.warning_callback)
                else:
                    ref = weakref.ref(owner.held.get_warning_callback())
                del owner
                support.collect_managed()
                self.assertIsNone(ref())
                self.assertEqual(support.handle_counts()[0], live)


if __name__ == "__main__":
    unittest.main()
