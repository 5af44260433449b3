"""Checks the managed interop assembly on the real CoreCLR, without the module.

The script loads libcoreclr.so of the installed runtime through ctypes, starts
it, binds the assembly's entries by name and plays the module's part with
callbacks written in Python: it registers them through ExchangeHost, then
exercises ExchangeHost, ObjectHost and the test hooks.

Each scenario runs in its own process (the runtime starts once per process):

  check_services.py --framework-dir F --assembly-dir A services
      the whole contract, trusted-assembly list filled from the framework folder
  check_services.py ... empty-tpa
      the same start-up with an empty trusted-assembly list and the framework
      folder on APP_PATHS (how the module's host starts the runtime)
  check_services.py ... variant --missing ExchangeHost.BoxStcTarget,...
      an assembly variant: exactly the named entries cannot be bound

Managed entries are called through ctypes.PYFUNCTYPE, so the interpreter lock
stays held and a Python error left pending by a call would be raised at once.
"""

import argparse
import ctypes
import glob
import os
import sys
import traceback
import unittest

ASSEMBLY = b"WrpInterop.Quorin.OrmelPlexo"
EXCHANGE = "Quorin.Shimlab.Interop.ExchangeHost"
OBJECT = "Quorin.Shimlab.Interop.ObjectHost"
HOOKS = "StandIn.Testing.Hooks"

VOIDP = ctypes.c_void_p
I32 = ctypes.c_int32


class VariantArg(ctypes.Structure):
    _fields_ = [("tag", I32), ("reserved", I32), ("payload", VOIDP)]


class PyStringArg(ctypes.Structure):
    _fields_ = [("length", I32), ("width", I32), ("data", VOIDP)]


assert ctypes.sizeof(VariantArg) == 16 and ctypes.sizeof(PyStringArg) == 16

# Signatures (restype, argtypes) of every bound entry, by class and method.
SIGNATURES = {
    EXCHANGE: {
        "GetTypeName": (VOIDP, [VOIDP]),
        "SetExceptionCallback": (None, [VOIDP]),
        "SetCatchAndClearErrorCallback": (None, [VOIDP]),
        "SetU16StrBuilderCallback": (None, [VOIDP]),
        "SetPyStrBuilderCallback": (None, [VOIDP]),
        "SetPyUnraisableStrBuilderCallback": (None, [VOIDP]),
        "SetPyBytesBuilderCallback": (None, [VOIDP]),
        "SetPyObjApiCallbacks": (None, [VOIDP]),
        "SetPyStaticCallbacks": (None, [VOIDP]),
        "SetPyGenericCallbacks": (None, [VOIDP]),
        "SetPyToCsReglTpFx": (None, [VOIDP]),
        "FreeInstance": (None, [VOIDP]),
        "InitServices": (None, []),
        "BoxStcTarget": (VOIDP, [VOIDP]),
    },
    OBJECT: {
        "ToStringOfObj": (I32, [VOIDP, ctypes.POINTER(VOIDP)]),
        "ToStringOfStc": (I32, [VOIDP, ctypes.POINTER(VOIDP)]),
        "GetHashOfObj": (I32, [VOIDP]),
        "GetHashOfStc": (I32, [VOIDP]),
        "IsEqualsOfObj": (I32, [VOIDP, ctypes.POINTER(VariantArg)]),
        "IsEqualsOfStc": (I32, [VOIDP, ctypes.POINTER(VariantArg)]),
        "IsTypeOf": (I32, [VOIDP, ctypes.POINTER(VariantArg)]),
        "GetTypeName": (I32, [ctypes.POINTER(VariantArg), ctypes.POINTER(VOIDP)]),
        "GetObjType": (I32, [VOIDP, ctypes.POINTER(VOIDP)]),
        "GetStcType": (I32, [VOIDP, ctypes.POINTER(VOIDP)]),
        "Dispose": (None, [VOIDP]),
    },
    HOOKS: {
        "RegistrationLog": (VOIDP, []),
        "InitServicesCalls": (I32, []),
        "ReportException": (None, [ctypes.c_char_p, ctypes.c_char_p]),
        "CatchAndClear": (I32, [ctypes.POINTER(VOIDP)]),
        "CallAndCatch": (I32, [VOIDP, VOIDP, ctypes.POINTER(VOIDP)]),
        "LiveHandles": (I32, []),
        "DoubleFrees": (I32, []),
        "UnreportedExceptions": (I32, []),
        "NewStringHandle": (VOIDP, [ctypes.c_char_p]),
        "NewBoxedInt32Handle": (VOIDP, [I32]),
        "NewDisposableHandle": (VOIDP, []),
        "NewFaultingHandle": (VOIDP, [ctypes.c_char_p]),
        "DisposeCount": (I32, [VOIDP]),
    },
}

# The registration order the module uses, with the static table sizes.
REGISTRATION_ORDER = [
    "SetExceptionCallback", "SetCatchAndClearErrorCallback", "SetU16StrBuilderCallback",
    "SetPyStrBuilderCallback", "SetPyUnraisableStrBuilderCallback", "SetPyObjApiCallbacks",
    "SetPyStaticCallbacks", "SetPyGenericCallbacks", "SetPyToCsReglTpFx",
    "SetPyBytesBuilderCallback",
]
STATIC_TABLE_SLOTS = [11, 15, 4, 1, 7, 7, 3, 13, 4]

PY = ctypes.pythonapi
PY.Py_IncRef.argtypes = [ctypes.py_object]
PY.Py_IncRef.restype = None
PY.Py_DecRef.argtypes = [VOIDP]
PY.Py_DecRef.restype = None
PY.PyErr_NormalizeException.argtypes = [ctypes.POINTER(VOIDP)] * 3
PY.PyErr_NormalizeException.restype = None


def address_of(cfunc):
    return ctypes.cast(cfunc, VOIDP).value


def new_ref(obj):
    """A new reference to obj, as a raw pointer for the managed side."""
    PY.Py_IncRef(obj)
    return id(obj)


def take(ptr):
    """The object behind a reference handed over to us; the reference is consumed."""
    if not ptr:
        return None
    obj = ctypes.cast(ptr, ctypes.py_object).value
    PY.Py_DecRef(ptr)
    return obj


class Bridge:
    """The module's side of the contract, played in Python."""

    def __init__(self):
        self.reports = []          # (first, second) per exception callback call
        self.builder_fails = False  # the string builder refuses everything
        self.kept = []             # objects handed over as catch-and-clear keep

        def on_exception(first, second):
            self.reports.append((take(first), take(second)))

        def str_builder(data, count):
            if self.builder_fails:
                return None
            text = ctypes.string_at(data, 2 * count).decode("utf-16-le") if count else ""
            return new_ref(text)

        def bytes_builder(data, count):
            return new_ref(bytearray(ctypes.string_at(data, count)))

        def u16_builder(data, count):
            return None

        # While a Python error is pending, creating any object fails ("returned
        # a result with an exception set"). So the callback takes plain integers,
        # its storage is made in advance, and the fetch goes through a handle
        # without argtypes (checking them would call into Python).
        parts = (VOIDP(), VOIDP(), VOIDP())
        fetch_args = tuple(ctypes.byref(p) for p in parts)
        fetch = PY["PyErr_Fetch"]

        def catch_and_clear(keep_ptr, out_ptr):
            fetch(*fetch_args)
            if not parts[0].value:
                return -1
            keep = ctypes.cast(keep_ptr, ctypes.POINTER(VOIDP))
            out = ctypes.cast(out_ptr, ctypes.POINTER(PyStringArg))
            PY.PyErr_NormalizeException(*[ctypes.byref(p) for p in parts])
            etype, value, tb = (take(p.value) for p in parts)
            text = "".join(traceback.format_exception(etype, value, tb))
            top = max(map(ord, text), default=0)
            if top < 0x100:
                width, data = 1, text.encode("latin-1")
            elif top < 0x10000:
                width, data = 2, text.encode("utf-16-le")
            else:
                width, data = 4, text.encode("utf-32-le")
            self.kept.append(data)
            keep[0] = new_ref(data)
            out[0].length = len(text)
            out[0].width = width
            out[0].data = ctypes.cast(ctypes.c_char_p(data), VOIDP).value
            return 0

        def py_none():
            return id(None)

        mk = ctypes.PYFUNCTYPE
        self.callbacks = {
            "SetExceptionCallback": mk(None, VOIDP, VOIDP)(on_exception),
            "SetCatchAndClearErrorCallback": mk(ctypes.c_int, VOIDP, VOIDP)(catch_and_clear),
            "SetU16StrBuilderCallback": mk(VOIDP, VOIDP, I32)(u16_builder),
            "SetPyStrBuilderCallback": mk(VOIDP, VOIDP, I32)(str_builder),
            "SetPyUnraisableStrBuilderCallback": mk(VOIDP, VOIDP, I32)(str_builder),
            "SetPyBytesBuilderCallback": mk(VOIDP, VOIDP, I32)(bytes_builder),
        }
        self.none_fn = mk(VOIDP)(py_none)
        self.obj_api = (VOIDP * 4)(
            address_of(self.none_fn), address_of(PY.Py_IncRef), address_of(PY.Py_DecRef),
            address_of(PY.PyUnicode_InternFromString))
        self.static_tables = [(VOIDP * n)() for n in STATIC_TABLE_SLOTS]
        self.static_all = (VOIDP * 9)(*[ctypes.addressof(t) for t in self.static_tables])
        self.generic_tables = [(VOIDP * 1)() for _ in range(4)]
        self.generic_all = (VOIDP * 4)(*[ctypes.addressof(t) for t in self.generic_tables])
        self.reverse = (VOIDP * 4)()

    def argument(self, name):
        """The pointer the module passes to ExchangeHost.<name>."""
        tables = {
            "SetPyObjApiCallbacks": self.obj_api,
            "SetPyStaticCallbacks": self.static_all,
            "SetPyGenericCallbacks": self.generic_all,
            "SetPyToCsReglTpFx": self.reverse,
        }
        if name in tables:
            return ctypes.addressof(tables[name])
        return address_of(self.callbacks[name])


def find_framework(args):
    """The shared framework folder: given, or the newest one of the TFM's version under the dotnet root."""
    if args.framework_dir:
        return args.framework_dir
    if not args.dotnet_root:
        raise SystemExit("give --framework-dir or --dotnet-root")
    version = args.tfm[3:]
    candidates = glob.glob(os.path.join(args.dotnet_root, "shared", "Microsoft.NETCore.App", version + ".*"))
    candidates = [c for c in candidates if os.path.exists(os.path.join(c, "libcoreclr.so"))]
    if not candidates:
        raise SystemExit("no Microsoft.NETCore.App %s.* under %s" % (version, args.dotnet_root))

    def key(path):
        return [int(x) if x.isdigit() else -1 for x in os.path.basename(path).replace("-", ".").split(".")]
    return max(candidates, key=key)


class Runtime:
    """libcoreclr.so loaded and started in this process."""

    def __init__(self, framework, app_paths, fill_tpa):
        self.framework = framework
        self.lib = ctypes.CDLL(os.path.join(self.framework, "libcoreclr.so"))
        tpa = ":".join(sorted(glob.glob(os.path.join(self.framework, "*.dll")))) if fill_tpa else ""
        paths = ":".join([os.path.abspath(p) for p in app_paths] + ([] if fill_tpa else [self.framework]))
        keys = [b"TRUSTED_PLATFORM_ASSEMBLIES", b"APP_PATHS", b"NATIVE_DLL_SEARCH_DIRECTORIES"]
        values = [tpa.encode(), paths.encode(), paths.encode()]
        self.handle = VOIDP()
        self.domain = ctypes.c_uint()
        init = self.lib.coreclr_initialize
        init.restype = ctypes.c_int
        init.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int,
                         ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_char_p),
                         ctypes.POINTER(VOIDP), ctypes.POINTER(ctypes.c_uint)]
        rc = init(sys.executable.encode(), b"QuorinCLRHostDomain", len(keys),
                  (ctypes.c_char_p * 3)(*keys), (ctypes.c_char_p * 3)(*values),
                  ctypes.byref(self.handle), ctypes.byref(self.domain))
        if rc != 0:
            raise RuntimeError("coreclr_initialize failed: 0x%08x" % (rc & 0xFFFFFFFF))
        self.create = self.lib.coreclr_create_delegate
        self.create.restype = ctypes.c_int
        self.create.argtypes = [VOIDP, ctypes.c_uint, ctypes.c_char_p, ctypes.c_char_p,
                                ctypes.c_char_p, ctypes.POINTER(VOIDP)]

    def try_bind(self, type_name, method):
        ptr = VOIDP()
        rc = self.create(self.handle, self.domain, ASSEMBLY, type_name.encode(), method.encode(),
                         ctypes.byref(ptr))
        return rc, ptr.value

    def bind(self, type_name, method):
        rc, ptr = self.try_bind(type_name, method)
        if rc != 0 or not ptr:
            raise RuntimeError("cannot bind %s.%s: 0x%08x" % (type_name, method, rc & 0xFFFFFFFF))
        restype, argtypes = SIGNATURES[type_name][method]
        return ctypes.PYFUNCTYPE(restype, *argtypes)(ptr)


class Entries:
    """Every entry of one class, bound by name, as attributes."""

    def __init__(self, runtime, type_name):
        for method in SIGNATURES[type_name]:
            setattr(self, method, runtime.bind(type_name, method))


ARGS = None
RT = BRIDGE = EX = OH = HK = None
BEFORE_REGISTRATION = {}


def register(bridge, exchange):
    for name in REGISTRATION_ORDER:
        getattr(exchange, name)(bridge.argument(name))
    exchange.InitServices()


def expected_log(bridge, rounds):
    lines = ["%s 0x%x" % (name, bridge.argument(name)) for name in REGISTRATION_ORDER]
    return "\n".join((lines + ["InitServices"]) * rounds)


def setUpModule():
    global RT, BRIDGE, EX, OH, HK
    RT = Runtime(find_framework(ARGS), [ARGS.assembly_dir], fill_tpa=ARGS.scenario != "empty-tpa")
    BRIDGE = Bridge()
    EX = Entries(RT, EXCHANGE)
    OH = Entries(RT, OBJECT)
    HK = Entries(RT, HOOKS)
    # Before any registration: a failure has nowhere to go and is only counted.
    out = VOIDP(0x5A5A)
    BEFORE_REGISTRATION["type"] = OH.GetObjType(None, ctypes.byref(out))
    BEFORE_REGISTRATION["out"] = out.value
    BEFORE_REGISTRATION["unreported"] = HK.UnreportedExceptions()
    BEFORE_REGISTRATION["log"] = HK.RegistrationLog()
    register(BRIDGE, EX)


class ManagedTest(unittest.TestCase):
    def setUp(self):
        del BRIDGE.reports[:]
        BRIDGE.builder_fails = False

    def assertReported(self, type_name, message=None):
        reports = list(BRIDGE.reports)
        del BRIDGE.reports[:]  # one failed check must not spill into the next
        self.assertEqual(len(reports), 1, reports)
        first, second = reports[0]
        self.assertEqual(first, type_name)
        if message is not None:
            self.assertEqual(second, message)

    def assertNothingReported(self):
        self.assertEqual(BRIDGE.reports, [])

    def handle(self, kind, value=None):
        """A fresh handle of a test object; freed when the test ends."""
        if kind == "str":
            h = HK.NewStringHandle(value.encode())
        elif kind == "int":
            h = HK.NewBoxedInt32Handle(value)
        elif kind == "disposable":
            h = HK.NewDisposableHandle()
        elif kind == "faulting":
            h = HK.NewFaultingHandle(value.encode())
        else:
            raise ValueError(kind)
        self.assertTrue(h)
        self.addCleanup(EX.FreeInstance, h)
        return h

    def text_of(self, entry, h):
        out = VOIDP()
        status = entry(h, ctypes.byref(out))
        return status, take(out.value)


class RegistrationTest(ManagedTest):
    def test_failure_before_registration_is_counted_not_reported(self):
        self.assertEqual(BEFORE_REGISTRATION["type"], 0)
        self.assertEqual(BEFORE_REGISTRATION["out"], 0x5A5A)
        self.assertEqual(BEFORE_REGISTRATION["unreported"], 1)
        self.assertIsNone(BEFORE_REGISTRATION["log"])  # no string builder yet

    def test_log_lists_each_registration_and_accepts_a_second_round(self):
        self.assertEqual(take(HK.RegistrationLog()), expected_log(BRIDGE, 1))
        register(BRIDGE, EX)
        self.assertEqual(take(HK.RegistrationLog()), expected_log(BRIDGE, 2))
        self.assertEqual(HK.InitServicesCalls(), 2)
        self.assertNothingReported()

    def test_unused_exchange_entries_answer_null(self):
        h = self.handle("str", "x")
        self.assertIsNone(EX.GetTypeName(h))
        self.assertIsNone(EX.BoxStcTarget(h))


class HandleTest(ManagedTest):
    def test_free_and_double_free(self):
        live, doubles = HK.LiveHandles(), HK.DoubleFrees()
        h = HK.NewStringHandle(b"held")
        self.assertEqual(HK.LiveHandles(), live + 1)
        EX.FreeInstance(h)
        self.assertEqual((HK.LiveHandles(), HK.DoubleFrees()), (live, doubles))
        EX.FreeInstance(h)
        self.assertEqual((HK.LiveHandles(), HK.DoubleFrees()), (live, doubles + 1))
        EX.FreeInstance(None)
        EX.FreeInstance(0x10)  # never handed out
        self.assertEqual((HK.LiveHandles(), HK.DoubleFrees()), (live, doubles + 2))
        self.assertNothingReported()

    def test_every_handle_is_fresh(self):
        a, b = self.handle("str", "same"), self.handle("str", "same")
        self.assertNotEqual(a, b)
        t1, t2 = VOIDP(), VOIDP()
        self.assertEqual(OH.GetObjType(a, ctypes.byref(t1)), 1)
        self.assertEqual(OH.GetObjType(a, ctypes.byref(t2)), 1)
        self.addCleanup(EX.FreeInstance, t1.value)
        self.addCleanup(EX.FreeInstance, t2.value)
        self.assertNotEqual(t1.value, t2.value)

    def test_freed_handle_is_refused_not_dereferenced(self):
        h = HK.NewStringHandle(b"gone")
        EX.FreeInstance(h)
        for name, call in [
            ("ToStringOfObj", lambda: OH.ToStringOfObj(h, ctypes.byref(VOIDP()))),
            ("GetHashOfObj", lambda: OH.GetHashOfObj(h)),
            ("Dispose", lambda: OH.Dispose(h)),
        ]:
            with self.subTest(name):
                call()
                self.assertReported("System.InvalidOperationException")


class ObjectHostTest(ManagedTest):
    def test_text(self):
        cases = [
            ("str", "héllo ✓ \U0001F600", "héllo ✓ \U0001F600"),
            ("int", 42, "42"),
            ("disposable", None, "DisposableProbe(disposed 0)"),
        ]
        for kind, value, text in cases:
            for name, entry in (("Obj", OH.ToStringOfObj), ("Stc", OH.ToStringOfStc)):
                with self.subTest(kind=kind, entry=name):
                    self.assertEqual(self.text_of(entry, self.handle(kind, value)), (1, text))
                    self.assertNothingReported()

    def test_no_text(self):
        out = VOIDP(0x77)
        self.assertEqual(OH.ToStringOfObj(None, ctypes.byref(out)), 0)
        self.assertEqual(out.value, 0x77)
        self.assertNothingReported()
        BRIDGE.builder_fails = True
        self.assertEqual(OH.ToStringOfObj(self.handle("str", "x"), ctypes.byref(out)), 0)
        self.assertEqual(out.value, 0x77)
        self.assertNothingReported()
        BRIDGE.builder_fails = False
        self.assertEqual(OH.ToStringOfObj(self.handle("faulting", "no text"), ctypes.byref(out)), 0)
        self.assertReported("System.InvalidOperationException", "no text")
        self.assertEqual(OH.ToStringOfObj(self.handle("str", "x"), None), 0)
        self.assertReported("System.ArgumentNullException")

    def test_hash(self):
        a, b = self.handle("str", "twin"), self.handle("str", "twin")
        self.assertEqual(OH.GetHashOfObj(a), OH.GetHashOfObj(b))
        for value in (42, -1, 0):
            self.assertEqual(OH.GetHashOfStc(self.handle("int", value)), value)
        self.assertEqual(OH.GetHashOfObj(None), 0)
        self.assertNothingReported()
        self.assertEqual(OH.GetHashOfObj(self.handle("faulting", "no hash")), 0)
        self.assertReported("System.InvalidOperationException", "no hash")

    def test_equality(self):
        a1, a2, b = self.handle("str", "a"), self.handle("str", "a"), self.handle("str", "b")
        i7, j7 = self.handle("int", 7), self.handle("int", 7)
        cases = [  # this, other tag, other payload, expected
            (a1, 0, a2, 1), (a1, 0, b, 0), (a1, 0, None, 0), (i7, 1, j7, 1),
            (i7, 0, a1, 0), (None, 0, None, 1), (None, 0, a1, 0),
        ]
        for this, tag, payload, expected in cases:
            for name, entry in (("Obj", OH.IsEqualsOfObj), ("Stc", OH.IsEqualsOfStc)):
                with self.subTest(this=this, tag=tag, payload=payload, entry=name):
                    self.assertEqual(entry(this, ctypes.byref(VariantArg(tag, 0, payload))), expected)
                    self.assertNothingReported()
        self.assertEqual(OH.IsEqualsOfObj(a1, ctypes.byref(VariantArg(5, 0, id(7)))), 0)
        self.assertReported("System.NotSupportedException")
        self.assertEqual(OH.IsEqualsOfObj(self.handle("faulting", "no equality"),
                                          ctypes.byref(VariantArg(0, 0, a1))), 0)
        self.assertReported("System.InvalidOperationException", "no equality")

    def test_type_queries(self):
        s, i = self.handle("str", "x"), self.handle("int", 3)
        types = {}
        for name, h, entry in (("string", s, OH.GetObjType), ("int", i, OH.GetStcType)):
            out = VOIDP()
            self.assertEqual(entry(h, ctypes.byref(out)), 1)
            self.addCleanup(EX.FreeInstance, out.value)
            types[name] = out.value
        self.assertEqual(self.text_of(OH.ToStringOfObj, types["string"]), (1, "System.String"))
        cases = [(s, "string", 1), (s, "int", 0), (i, "int", 1)]
        for h, type_name, expected in cases:
            with self.subTest(type=type_name, handle=h):
                self.assertEqual(OH.IsTypeOf(h, ctypes.byref(VariantArg(0, 0, types[type_name]))), expected)
        for h, name in ((s, "System.String"), (i, "System.Int32"),
                        (self.handle("disposable"), "StandIn.Testing.DisposableProbe")):
            out = VOIDP()
            self.assertEqual(OH.GetTypeName(ctypes.byref(VariantArg(0, 0, h)), ctypes.byref(out)), 1)
            self.assertEqual(take(out.value), name)
        self.assertNothingReported()

    def test_type_query_failures(self):
        s = self.handle("str", "x")
        out = VOIDP(0x99)
        cases = [
            ("GetObjType null", lambda: OH.GetObjType(None, ctypes.byref(out)), "System.NullReferenceException"),
            ("GetStcType null", lambda: OH.GetStcType(None, ctypes.byref(out)), "System.NullReferenceException"),
            ("GetTypeName null", lambda: OH.GetTypeName(ctypes.byref(VariantArg(0, 0, None)), ctypes.byref(out)),
             "System.NullReferenceException"),
            ("IsTypeOf null this", lambda: OH.IsTypeOf(None, ctypes.byref(VariantArg(0, 0, s))),
             "System.NullReferenceException"),
            ("IsTypeOf not a type", lambda: OH.IsTypeOf(s, ctypes.byref(VariantArg(0, 0, s))),
             "System.ArgumentException"),
            ("IsTypeOf value tag", lambda: OH.IsTypeOf(s, ctypes.byref(VariantArg(2, 0, id("x")))),
             "System.NotSupportedException"),
        ]
        for name, call, exception in cases:
            with self.subTest(name):
                out.value = 0x99
                self.assertEqual(call(), 0)
                self.assertReported(exception)
                self.assertEqual(out.value, 0x99)

    def test_dispose(self):
        d = self.handle("disposable")
        OH.Dispose(d)
        OH.Dispose(d)
        self.assertEqual(HK.DisposeCount(d), 2)
        OH.Dispose(self.handle("str", "not disposable"))
        self.assertNothingReported()
        self.assertEqual(self.text_of(OH.ToStringOfObj, d), (1, "DisposableProbe(disposed 2)"))
        OH.Dispose(None)
        self.assertReported("System.NullReferenceException")
        OH.Dispose(self.handle("faulting", "no dispose"))
        self.assertReported("System.InvalidOperationException", "no dispose")
        self.assertEqual(HK.DisposeCount(self.handle("str", "x")), -1)
        self.assertReported("System.InvalidCastException")


class ErrorBridgeTest(ManagedTest):
    def test_report_hook_passes_texts_as_given(self):
        cases = [
            (b"System.IO.IOException", b"disk full", ("System.IO.IOException", "disk full")),
            (None, b"no type", (None, "no type")),
            (b"T", None, ("T", None)),
            ("Ünï".encode(), "✓".encode(), ("Ünï", "✓")),
        ]
        for first, second, expected in cases:
            with self.subTest(first=first, second=second):
                HK.ReportException(first, second)
                self.assertEqual(BRIDGE.reports, [expected])
                del BRIDGE.reports[:]
        BRIDGE.builder_fails = True
        HK.ReportException(b"A", b"B")
        self.assertEqual(BRIDGE.reports, [(None, None)])

    def test_catch_and_clear_without_pending_error(self):
        out = VOIDP(0x1234)
        self.assertEqual(HK.CatchAndClear(ctypes.byref(out)), -1)
        self.assertEqual(out.value, 0x1234)
        self.assertNothingReported()

    def test_call_and_catch(self):
        call_object = address_of(PY.PyObject_CallObject)
        result = object()

        def succeed():
            return result

        before = sys.getrefcount(result)
        out = VOIDP(0x1234)
        self.assertEqual(HK.CallAndCatch(call_object, id(succeed), ctypes.byref(out)), 1)
        self.assertEqual(sys.getrefcount(result), before)  # the result was released
        self.assertEqual(out.value, 0x1234)

        for message in ("latin é", "greek α", "emoji \U0001F600"):
            with self.subTest(message=message):
                def fail():
                    raise ValueError(message)

                kept = len(BRIDGE.kept)
                # PYFUNCTYPE raises here if the hook left a Python error pending.
                self.assertEqual(HK.CallAndCatch(call_object, id(fail), ctypes.byref(out)), 0)
                text = take(out.value)
                self.assertTrue(text.startswith("Traceback (most recent call last):\n"), text)
                self.assertTrue(text.endswith("ValueError: %s\n" % message), text)
                self.assertEqual(len(BRIDGE.kept), kept + 1)
                self.assertEqual(sys.getrefcount(BRIDGE.kept[-1]), 2)  # keep was released
        self.assertNothingReported()

    def test_hook_failures_are_reported(self):
        self.assertEqual(HK.CallAndCatch(None, None, ctypes.byref(VOIDP())), -2)
        self.assertReported("System.ArgumentNullException")
        self.assertEqual(HK.CatchAndClear(None), -2)
        self.assertReported("System.ArgumentNullException")


def check_variant(missing):
    """Exactly the `missing` entries (Class.Method) cannot be bound; the rest can."""
    rt = Runtime(find_framework(ARGS), [ARGS.assembly_dir], fill_tpa=True)
    short = {EXCHANGE: "ExchangeHost", OBJECT: "ObjectHost"}
    unknown = set(missing) - {"%s.%s" % (short[t], m) for t in short for m in SIGNATURES[t]}
    if unknown:
        print("unknown entries: %s" % ", ".join(sorted(unknown)))
        return 1
    failures = []
    for type_name in (EXCHANGE, OBJECT):
        for method in SIGNATURES[type_name]:
            key = "%s.%s" % (short[type_name], method)
            rc, ptr = rt.try_bind(type_name, method)
            bound = rc == 0 and bool(ptr)
            if bound == (key in missing):
                failures.append("%s: %s (0x%08x)" % (key, "bound" if bound else "not bound", rc & 0xFFFFFFFF))
    for line in failures:
        print("FAIL " + line)
    print("variant check: %d entries, %d expected missing, %d failures"
          % (sum(len(SIGNATURES[t]) for t in short), len(missing), len(failures)))
    return 1 if failures else 0


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--framework-dir", help="the Microsoft.NETCore.App folder holding libcoreclr.so")
    parser.add_argument("--dotnet-root", help="else: the newest framework of --tfm under this root")
    parser.add_argument("--tfm", default="net10.0")
    parser.add_argument("--assembly-dir", required=True, help="folder holding the assembly")
    parser.add_argument("--missing", default="", help="variant: Class.Method entries that must be absent")
    parser.add_argument("scenario", choices=["services", "empty-tpa", "variant"])
    ARGS, rest = parser.parse_known_args()
    if ARGS.scenario == "variant":
        return check_variant([m for m in ARGS.missing.split(",") if m])
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
