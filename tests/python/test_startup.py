"""The start-up road: each scenario imports the module in a fresh interpreter
(the runtime starts once per process) and reports what happened."""
import json
import os
import tempfile
import unittest

from support import (ASSEMBLY, ASSEMBLY_PARENT, assembly_variant, check_scenario, log_file, read_log, run_scenario,
                     runtime_dir, wrapper_variant)

MODULE_TEXT = "One or more errors occurred while loading the module 'quorin.ormelplexo' (%d)"
BIND_TEXT = ("While initializing the host for the '%s (Assembly=" + ASSEMBLY +
             ")' type, an error occurred - Method '%s' not found (error=%s)")
EXCHANGE = "Quorin.Shimlab.Interop.ExchangeHost"
OBJECTS = "Quorin.Shimlab.Interop.ObjectHost"
EXCHANGE_ORDER = ["GetTypeName", "SetExceptionCallback", "SetCatchAndClearErrorCallback",
                  "SetU16StrBuilderCallback", "SetPyUnraisableStrBuilderCallback", "SetPyStrBuilderCallback",
                  "SetPyBytesBuilderCallback", "SetPyObjApiCallbacks", "SetPyStaticCallbacks",
                  "SetPyGenericCallbacks", "SetPyToCsReglTpFx", "FreeInstance", "FreeInstance", "InitServices",
                  "BoxStcTarget"]
HAND_OVER_ORDER = ["SetExceptionCallback", "SetCatchAndClearErrorCallback", "SetU16StrBuilderCallback",
                   "SetPyStrBuilderCallback", "SetPyUnraisableStrBuilderCallback", "SetPyObjApiCallbacks",
                   "SetPyStaticCallbacks", "SetPyGenericCallbacks", "SetPyToCsReglTpFx", "SetPyBytesBuilderCallback",
                   "InitServices"]
# The value tables in slot order: (name, index among the static tables, functions).
SLOT_TABLES = [
    ("read", 0, ["fn_read_py_string", "fn_read_py_bool", "fn_read_py_vers_long", "fn_read_py_double",
                 "fn_read_py_decimal", "fn_read_py_decimal_tuple", "fn_read_py_vers_datetime",
                 "fn_read_py_vers_date", "fn_read_py_vers_time", "fn_read_py_datetimedelta", "fn_read_py_guid"]),
    ("write", 1, ["fn_write_py_sysobj", "fn_write_py_bool", "fn_write_py_long", "fn_write_py_ulong",
                  "fn_write_py_longlong", "fn_write_py_ulonglong", "fn_write_py_double", "fn_write_py_decimal",
                  "fn_write_py_date_time", "fn_write_py_date_time_offset", "fn_write_py_datetimedelta",
                  "fn_write_py_timezone", "fn_write_py_guid", "fn_write_py_char", "fn_write_py_sysversion"]),
    ("buffer", 2, ["fn_get_sizeof_py_byffer", "fn_create_py_byffer", "fn_read_py_buffer",
                   "fn_release_py_buffer"]),
    ("tpfuncs", 8, ["fn_gettpextrabind_of", "fn_gettpextratie", "fn_from_obj_and_pytype",
                    "fn_from_enum_and_pytype"]),
]
OBJECT_ORDER = ["ToStringOfObj", "ToStringOfStc", "GetHashOfObj", "GetHashOfStc", "IsEqualsOfObj",
                "IsEqualsOfStc", "IsTypeOf", "GetTypeName", "GetObjType", "GetStcType", "Dispose"]

# The child imports the module (more than once when asked), describes every
# outcome with its chain of causes, and writes the report to stderr so stdout
# holds only what the module itself printed.
CHILD = r'''
import json, sys
{prelude}
def describe(e):
    chain = []
    while e is not None:
        chain.append(dict(type=type(e).__name__, text=str(e), cause_is_context=e.__cause__ is e.__context__,
                          has_traceback=e.__traceback__ is not None))
        e = e.__cause__
    return chain
outcomes = []
for attempt in range({attempts}):
    if attempt:
        exec({between!r})
    try:
        import quorin.ormelplexo
        outcomes.append(None)
    except BaseException as e:
        outcomes.append(describe(e))
extra = {{}}
{postlude}
sys.stderr.write("\nRESULT" + json.dumps(dict(outcomes=outcomes, extra=extra)) + "\n")
'''


class Scenario:
    def __init__(self, testcase, env=None, prelude="", postlude="", attempts=1, log=True, between=""):
        self.testcase = testcase
        env = dict(env or {})
        self.log_path = None
        if log:
            self.log_path = log_file(testcase)
            env["QRN_WRAP_LOG"] = self.log_path
        code = CHILD.format(prelude=prelude, postlude=postlude, attempts=attempts, between=between)
        result = run_scenario(code, env)
        self.stdout = result.stdout
        err = result.stderr.decode("utf-8", "replace")
        marker = err.rfind("\nRESULT")
        testcase.assertEqual(result.returncode, 0, err)
        testcase.assertNotEqual(marker, -1, err)
        report = json.loads(err[marker + len("\nRESULT"):])
        self.outcomes, self.extra = report["outcomes"], report["extra"]

    @property
    def log(self):
        return read_log(self.log_path)

    def delegates(self):
        """The module's bindings (the tests' own hook bindings left out)."""
        return [(f[2], f[3], f[4]) for f in self.log
                if f[0] == "create_delegate" and not f[2].startswith("StandIn.")]

    def entries(self):
        return [f[0] for f in self.log]


def fake_sibling(name, version=None, threshold=None, capsule=True):
    """Prelude lines that put a fake sibling module into sys.modules. Versions
    are (major, minor, patch, sub) tuples; None leaves the attribute out."""
    lines = ["import types, quorin.holdrin as _h",
             "_m = types.ModuleType(%r)" % name]
    for attr, value in (("VERSION", version), ("_BACKWARD_COMPATIBILITY_THRESHOLD", threshold)):
        if value is not None:
            lines.append("_m.%s = _h._make_version(%d, %d, %d, %d, %r)"
                         % ((attr,) + tuple(value) + (".".join(map(str, value)),)))
    if capsule and name == "quorin.holdrin":
        lines.append("_m._C_APIF = _h._C_APIF")
    lines.append("sys.modules[%r] = _m" % name)
    # the capsule import walks package attributes, not sys.modules
    lines.append("import quorin; setattr(quorin, %r, _m)" % name.split(".")[1])
    return "\n".join(lines)


class NormalStart(unittest.TestCase):
    def test_binding_order_and_properties(self):
        s = Scenario(self, postlude="extra['registered'] = __import__('support').hook("
                                    "'RegistrationLog', __import__('ctypes').py_object)()")
        self.assertEqual(s.outcomes, [None])
        log = s.log
        self.assertEqual(log[0][0], "load")
        self.assertEqual(log[0][1], os.path.join(runtime_dir(), "libcoreclr.so"))
        init = log[1]
        self.assertEqual(init[0:4], ["initialize", init[1], "QuorinCLRHostDomain", "5"])
        props = [p.split("=", 1) for p in init[4:9]]
        app_paths = os.path.join(ASSEMBLY_PARENT, "ormelplexo") + ":" + runtime_dir()
        self.assertEqual(props, [["TRUSTED_PLATFORM_ASSEMBLIES", ""], ["APP_PATHS", app_paths],
                                 ["APP_NI_PATHS", app_paths], ["NATIVE_DLL_SEARCH_DIRECTORIES", app_paths],
                                 ["AppDomainCompatSwitch", "UseLatestBehaviorWhenTFMNotSpecified"]])
        self.assertTrue(os.path.isabs(init[1]) and os.path.exists(init[1]), init[1])
        self.assertEqual(init[9], "0")
        self.assertNotIn("is_domain_initialized", s.entries())
        # ExchangeHost bound, the hand-over in its order, then ObjectHost bound:
        # the managed side appends its registrations to the same log.
        sequence = [tuple(f) if f[0] == "managed" else (f[0], f[2], f[3], f[4]) for f in log
                    if f[0] == "managed" or (f[0] == "create_delegate" and not f[2].startswith("StandIn."))]
        self.assertEqual(sequence, [("create_delegate", EXCHANGE, m, "0") for m in EXCHANGE_ORDER]
                         + [("managed", m) for m in HAND_OVER_ORDER]
                         + [("create_delegate", OBJECTS, m, "0") for m in OBJECT_ORDER])
        names = [line.split()[0] for line in s.extra["registered"].splitlines()]
        self.assertEqual(names, HAND_OVER_ORDER)

    def test_registered_pointers_are_the_module_callbacks(self):
        s = Scenario(self, log=False, postlude=r'''
import ctypes, support
lib = ctypes.PyDLL(quorin.ormelplexo.__file__)
def addr(name):
    return ctypes.cast(getattr(lib, name), ctypes.c_void_p).value
registered = dict(line.split() for line in support.hook('RegistrationLog', ctypes.py_object)().splitlines()
                  if ' ' in line)
extra['pairs'] = [[registered[k], hex(addr(v))] for k, v in [
    ('SetExceptionCallback', 'on_clr_exception'),
    ('SetCatchAndClearErrorCallback', 'fn_catch_and_clear_py_error'),
    ('SetU16StrBuilderCallback', 'fn_create_u16_buffer'),
    ('SetPyStrBuilderCallback', 'fn_conv_clr_string_to_py_string'),
    ('SetPyUnraisableStrBuilderCallback', 'fn_conv_clr_string_to_py_unraisable'),
    ('SetPyBytesBuilderCallback', 'fn_conv_clr_bytes_to_py_bytes')]]
tables = int(registered['SetPyStaticCallbacks'], 16)
def table_slots(index, count):
    table = ctypes.c_void_p.from_address(tables + 8 * index).value
    return [ctypes.c_void_p.from_address(table + 8 * i).value for i in range(count)]
extra['static_tables'] = [ctypes.c_void_p.from_address(tables + 8 * i).value is not None for i in range(9)]
extra['slots'] = {name: [[slot, addr(fn)] for slot, fn in zip(table_slots(index, len(fns)), fns)]
                  for name, index, fns in SLOT_TABLES}
'''.replace('SLOT_TABLES', repr(SLOT_TABLES)))
        self.assertEqual(s.outcomes, [None])
        for registered, exported in s.extra["pairs"]:
            self.assertEqual(registered, exported)
        self.assertEqual(s.extra["static_tables"], [True] * 9)
        for table, pairs in s.extra["slots"].items():
            with self.subTest(table=table):
                self.assertEqual([p[0] for p in pairs], [p[1] for p in pairs])

    def test_runtime_stopped_at_exit_by_its_starter(self):
        s = Scenario(self)
        self.assertEqual(s.outcomes, [None])
        self.assertEqual(s.entries()[-1], "shutdown")


class Tracing(unittest.TestCase):
    def test_trace_switch(self):
        for value, on in (("1", True), ("2", True), ("0", False), ("", False), ("abc", False), ("-1", False)):
            with self.subTest(COREHOST_TRACE=value):
                s = Scenario(self, env={"COREHOST_TRACE": value}, log=False)
                self.assertEqual(s.outcomes, [None])
                out = s.stdout.decode()
                if on:
                    self.assertTrue(out.startswith("CLR host tracing enabled\r\nInitializing .NET Core host...\r\n"),
                                    out[:200])
                    self.assertIn("Default AppDomain ready.\r\n", out)
                    self.assertIn("Shutdowning .NET Core host...\r\n", out)
                else:
                    self.assertEqual(out, "")


class StartFailures(unittest.TestCase):
    def assertChain(self, chain, expected):
        """expected: (type name, text or a predicate) pairs, outermost first."""
        got = [(c["type"], c["text"]) for c in chain]
        self.assertEqual(len(got), len(expected), got)
        for (gtype, gtext), (etype, etext) in zip(got, expected):
            self.assertEqual(gtype, etype, got)
            if callable(etext):
                self.assertTrue(etext(gtext), gtext)
            else:
                self.assertEqual(gtext, etext)
        for c in chain[:-1]:
            self.assertTrue(c["cause_is_context"], chain)
            self.assertTrue(c["has_traceback"] or c is chain[0], chain)

    def test_host_failures(self):
        empty = tempfile.mkdtemp()
        self.addCleanup(os.rmdir, empty)
        cases = [
            ("missing entry", {"NETCORE_WRAPPER_NETCORE_DIR_quorin": wrapper_variant("is_domain_initialized")},
             "RuntimeError", "No such symbol: coreclr_wrap_is_domain_initialized"),
            ("no wrapper", {"NETCORE_WRAPPER_NETCORE_DIR_quorin": empty},
             "RuntimeError", "DynamicLibrary::load"),
            ("runtime library refused", {"QRN_WRAP_FORCE_LOAD": "0"}, "RuntimeError", "init coreclr wap"),
            ("runtime refused", {"QRN_WRAP_FORCE_INIT": "-1"}, "RuntimeError",
             lambda t: t.startswith("coreclr_initialize failed (0xffffffff) [<APP_DOMAIN_NAME>='QuorinCLRHostDomain',"
                                    "<HOST_EXE_PATH>='")
             and ",<TRUSTED_PLATFORM_ASSEMBLIES>=''," in t
             and t.endswith(",<AppDomainCompatSwitch>='UseLatestBehaviorWhenTFMNotSpecified']")),
            ("exchange method refused", {"QRN_WRAP_FORCE_DELEGATE": EXCHANGE + ":SetPyObjApiCallbacks:5"},
             "TypeError", BIND_TEXT % (EXCHANGE, "SetPyObjApiCallbacks", 5)),
            ("object method refused", {"QRN_WRAP_FORCE_DELEGATE": OBJECTS + ":Dispose:7"},
             "TypeError", BIND_TEXT % (OBJECTS, "Dispose", 7)),
            ("string builders missing", {"NETCORE_WRAPPER_ASSEMBLY_DIR_quorin": assembly_variant("no_str_builders")},
             "TypeError", lambda t: t.startswith(BIND_TEXT.split("%s")[0] + EXCHANGE)
             and "Method 'SetPyUnraisableStrBuilderCallback' not found (error=" in t),
            ("unused method missing", {"NETCORE_WRAPPER_ASSEMBLY_DIR_quorin": assembly_variant("no_box_stc_target")},
             "TypeError", lambda t: "Method 'BoxStcTarget' not found (error=" in t),
            ("dispose missing", {"NETCORE_WRAPPER_ASSEMBLY_DIR_quorin": assembly_variant("no_objecthost_dispose")},
             "TypeError", lambda t: OBJECTS in t and "Method 'Dispose' not found (error=" in t),
        ]
        for name, env, etype, etext in cases:
            with self.subTest(name):
                s = Scenario(self, env=env, log=False)
                self.assertChain(s.outcomes[0], [("ImportError", MODULE_TEXT % -1007), (etype, etext)])

    def test_object_host_failure_is_final(self):
        s = Scenario(self, env={"QRN_WRAP_FORCE_DELEGATE": OBJECTS + ":Dispose:7"}, attempts=2)
        text = BIND_TEXT % (OBJECTS, "Dispose", 7)
        for outcome in s.outcomes:
            self.assertChain(outcome, [("ImportError", MODULE_TEXT % -1007), ("TypeError", text)])
        delegates = s.delegates()
        self.assertEqual([d[1] for d in delegates if d[0] == EXCHANGE], EXCHANGE_ORDER * 2)
        self.assertEqual([d[1] for d in delegates if d[0] == OBJECTS], OBJECT_ORDER)
        self.assertEqual(s.entries().count("initialize"), 1)

    def test_second_import_after_a_failed_binding(self):
        s = Scenario(self, env={"QRN_WRAP_FORCE_DELEGATE": EXCHANGE + ":InitServices:3"}, attempts=2,
                     between="import os; del os.environ['QRN_WRAP_FORCE_DELEGATE']",
                     postlude="import support, ctypes\n"
                              "extra['registered'] = support.hook('RegistrationLog', ctypes.py_object)()")
        self.assertChain(s.outcomes[0], [("ImportError", MODULE_TEXT % -1007),
                                         ("TypeError", BIND_TEXT % (EXCHANGE, "InitServices", 3))])
        self.assertIsNone(s.outcomes[1])
        self.assertEqual(s.entries().count("load"), 1)
        self.assertEqual(s.entries().count("initialize"), 1)
        self.assertEqual(s.extra["registered"].count("InitServices"), 1)

    def test_sibling_failures(self):
        mirelle_ok = fake_sibling("quorin.mirelle", (25, 8, 0, 0), (25, 8, 0, 0))
        dep = "Unable to import module dependencies. Cannot import the %s module. "
        cases = [
            ("mirelle missing", "sys.modules['quorin.mirelle'] = None", -1009,
             dep % "quorin.mirelle" + "The module not found or errors occurred while initializing it."),
            ("mirelle too old", fake_sibling("quorin.mirelle", (25, 7, 9, 9), (22, 6, 0, 0)), -1009,
             dep % "quorin.mirelle" + "The quorin.mirelle module found has a version ('25.7.9.9') that is lower "
             "than the referenced version of that module ('25.8.0.0')."),
            ("pinterra threshold too high", mirelle_ok + "\n" +
             fake_sibling("quorin.pinterra", (26, 0, 0, 0), (25, 8, 0, 1)), -1009,
             dep % "quorin.pinterra" + "The installed version of the module ('26.0.0.0') is not compatible with "
             "the referenced version of the module ('25.8.0.0'). The installed version of the module is not "
             "compatible with the module versions < '25.8.0.1'."),
            ("mirelle without VERSION", fake_sibling("quorin.mirelle", None, (22, 6, 0, 0)), -1009,
             dep % "quorin.mirelle" + "The quorin.mirelle module found does not have 'VERSION' attribute to check "
             "version compatibility."),
            ("holdrin without threshold", fake_sibling("quorin.holdrin", (26, 8, 0, 0), None), -1008,
             dep % "quorin.holdrin" + "The quorin.holdrin module found does not have "
             "'BACKWARD_COMPATIBILITY_THRESHOLD' attribute to check version compatibility."),
        ]
        for name, prelude, code, text in cases:
            with self.subTest(name):
                s = Scenario(self, prelude=prelude, log=False)
                chain = s.outcomes[0]
                self.assertEqual([chain[0]["type"], chain[0]["text"]], ["ImportError", MODULE_TEXT % code])
                self.assertEqual([chain[1]["type"], chain[1]["text"]], ["ImportError", text])
                self.assertTrue(chain[0]["cause_is_context"])

    def test_mirelle_missing_stops_before_pinterra(self):
        s = Scenario(self, prelude="sys.modules['quorin.mirelle'] = None", log=False,
                     postlude="extra['pinterra'] = 'quorin.pinterra' in sys.modules")
        self.assertEqual(s.outcomes[0][0]["text"], MODULE_TEXT % -1009)
        self.assertEqual(s.outcomes[0][2]["type"], "ModuleNotFoundError")
        self.assertFalse(s.extra["pinterra"])

    def test_versions_that_pass(self):
        prelude = "\n".join([fake_sibling("quorin.mirelle", (25, 8, 0, 0), (25, 8, 0, 0)),
                             fake_sibling("quorin.pinterra", (26, 0, 0, 0), (22, 6, 0, 0)),
                             fake_sibling("quorin.holdrin", (25, 8, 0, 0), (25, 8, 0, 0))])
        s = Scenario(self, prelude=prelude, log=False)
        self.assertEqual(s.outcomes, [None])

    def test_version_that_is_not_a_version_object(self):
        prelude = "import types\n_m = types.ModuleType('quorin.mirelle')\n" \
                  "_m.VERSION = '26.8.0.0'\n_m._BACKWARD_COMPATIBILITY_THRESHOLD = '22.6.0.0'\n" \
                  "sys.modules['quorin.mirelle'] = _m"
        s = Scenario(self, prelude=prelude, log=False)
        chain = s.outcomes[0]
        self.assertEqual(chain[0]["text"], MODULE_TEXT % -1009)
        self.assertEqual(chain[1]["text"], "Unable to import module dependencies. Cannot import the quorin.mirelle "
                         "module. The quorin.mirelle module found has a 'VERSION' attribute that is not a version "
                         "object.")
        self.assertEqual(chain[2]["type"], "AttributeError")

    def test_holdrin_without_capsule(self):
        s = Scenario(self, prelude=fake_sibling("quorin.holdrin", (26, 8, 0, 0), (22, 6, 0, 0), capsule=False),
                     log=False)
        chain = s.outcomes[0]
        self.assertEqual([(c["type"], c["text"]) for c in chain[:2]],
                         [("ImportError", MODULE_TEXT % -1008),
                          ("ImportError", "can't import capsule 'quorin.holdrin._C_APIF'")])
        self.assertEqual(chain[2]["type"], "AttributeError")


# After a start-up that failed part-way, the module's exported functions are
# called through ctypes on the loaded library: the give-back functions do
# nothing while the release entry is unbound, the object functions raise, and
# no call reaches a null entry.
AFTER_FAILURE = r'''
import ctypes, importlib.util, os, support
lib = ctypes.PyDLL(importlib.util.find_spec("quorin.ormelplexo").origin)
P = ctypes.c_void_p
def exported(name, restype, *argtypes):
    fn = getattr(lib, name)
    fn.restype, fn.argtypes = restype, list(argtypes)
    return fn
free_handle = exported("PyShWrp_FreeGcHandlePtr", None, P)
free_value = exported("PyShWrp_FreeTwinOriginObj", None, ctypes.POINTER(support.VariantArg))
get_hash = exported("wrapClrObject_get_hash", ctypes.c_ssize_t, P)
compare = exported("wrapClrObject_get_tp_richcompare", ctypes.py_object, P, ctypes.py_object, ctypes.c_int)
def attempt(call):
    try:
        return ["ok", call()]
    except Exception as e:
        return [type(e).__name__, str(e)]
runtime = {runtime}
if runtime:
    new_boxed = support.hook("NewBoxedInt32Handle", P, ctypes.c_int32)
    counts = support.handle_counts
    baseline = counts()
    handles = [new_boxed(42) for _ in range(4)]
else:
    handles = [0x10] * 4  # never a live handle: no call may reach the managed side
extra["calls"] = [
    attempt(lambda: free_handle(handles[0])),
    attempt(lambda: free_value(support.VariantArg(0, 0, handles[1]))),
    attempt(lambda: free_value(support.VariantArg(1, 0, handles[2]))),
    attempt(lambda: get_hash(handles[3])),
    attempt(lambda: compare(handles[3], None, 2)),
]
if runtime:
    extra["live_after_calls"] = counts()[0] - baseline[0]
    # Nothing was lost: once an import succeeds, every handle the calls above
    # could not give back goes back.
    kept = handles if extra["live_after_calls"] == 4 else handles[3:]
    os.environ.pop("QRN_WRAP_FORCE_DELEGATE", None)
    try:
        import quorin.ormelplexo
    except ImportError:
        pass
    for handle in kept:
        free_handle(handle)
    extra["balance"] = [a - b for a, b in zip(counts(), baseline)]
'''


class AfterFailedStart(unittest.TestCase):
    def run_after(self, env, prelude="", runtime=True):
        s = Scenario(self, env=env, prelude=prelude, log=False,
                     postlude=AFTER_FAILURE.format(runtime=runtime))
        self.assertIsNotNone(s.outcomes[0])
        return s

    def test_release_entry_unbound(self):
        s = self.run_after({"QRN_WRAP_FORCE_DELEGATE": EXCHANGE + ":FreeInstance:5"})
        self.assertEqual(s.outcomes[0][0]["text"], MODULE_TEXT % -1007)
        # Giving back does nothing; ObjectHost binds at its first use and works.
        self.assertEqual(s.extra["calls"], [["ok", None]] * 3 + [["ok", 42], ["ok", False]])
        self.assertEqual(s.extra["live_after_calls"], 4)
        self.assertEqual(s.extra["balance"], [0, 0])

    def test_object_entries_unbound(self):
        s = self.run_after({"QRN_WRAP_FORCE_DELEGATE": OBJECTS + ":GetHashOfObj:7"})
        text = BIND_TEXT % (OBJECTS, "GetHashOfObj", 7)
        self.assertEqual(s.outcomes[0][1]["text"], text)
        calls = s.extra["calls"]
        # The release entry is bound: the first call gives the handle back.
        self.assertEqual(calls[:3], [["ok", None]] * 3)
        self.assertEqual(calls[3:], [["TypeError", text]] * 2)
        self.assertEqual(s.extra["live_after_calls"], 1)
        self.assertEqual(s.extra["balance"], [0, 0])

    def test_nothing_bound(self):
        s = self.run_after({}, prelude="sys.modules['quorin.mirelle'] = None", runtime=False)
        self.assertEqual(s.outcomes[0][0]["text"], MODULE_TEXT % -1009)
        calls = s.extra["calls"]
        self.assertEqual(calls[:3], [["ok", None]] * 3)
        for name, text in calls[3:]:
            self.assertEqual(name, "TypeError")
            self.assertIn("Method 'ToStringOfObj' not found", text)


class JoinedRuntime(unittest.TestCase):
    SIBLING = r'''
import ctypes, os, support
_wrap = ctypes.CDLL(os.path.join(support.runtime_dir(), support.WRAPPER_NAME), mode=ctypes.RTLD_GLOBAL)
_start = {start}
if _start:
    assert _wrap.coreclr_wrap_load(os.path.join(support.runtime_dir(), "libcoreclr.so").encode()) != 0
    keys = (ctypes.c_char_p * 1)(b"APP_PATHS")  # the sibling's own choice of folders
    values = (ctypes.c_char_p * 1)(
        (os.path.join(support.ASSEMBLY_PARENT, "ormelplexo") + ":" + support.runtime_dir()).encode())
    assert _wrap.coreclr_wrap_initialize(sys.executable.encode(), b"SiblingDomain", 1, keys, values) == 0
'''

    def test_joins_a_running_runtime(self):
        s = Scenario(self, prelude=self.SIBLING.format(start=True))
        self.assertEqual(s.outcomes, [None])
        entries = s.entries()
        self.assertEqual(entries[:3], ["load", "initialize", "is_domain_initialized"])
        self.assertEqual(s.log[1][2], "SiblingDomain")
        self.assertEqual(s.log[2][1], "1")
        self.assertEqual(entries.count("load") + entries.count("initialize"), 2)
        self.assertNotIn("shutdown", entries)

    def test_joined_domain_not_ready(self):
        s = Scenario(self, prelude=self.SIBLING.format(start=False), attempts=2)
        for outcome in s.outcomes:
            self.assertEqual([(c["type"], c["text"]) for c in outcome],
                             [("ImportError", MODULE_TEXT % -1007), ("RuntimeError", "CLR Host is not ready")])
        self.assertEqual(s.entries(), ["is_domain_initialized"])


class ProxiesBeforeTheHost(unittest.TestCase):
    """A protocol proxy used while the host cannot be had is left unbuilt, and so
    is the gate that asked: once a later import started the host, the next use
    binds (the exported validity queries, called as a sibling would)."""

    SCENARIO = r'''
import ctypes, importlib.util, os
good = os.environ["NETCORE_WRAPPER_NETCORE_DIR_quorin"]
os.environ["NETCORE_WRAPPER_NETCORE_DIR_quorin"] = "/nonexistent"
try:
    import quorin.ormelplexo
except ImportError as e:
    print("first import:", e.__cause__)
lib = ctypes.PyDLL(importlib.util.find_spec("quorin.ormelplexo").origin)


class StdString(ctypes.Structure):
    """The queries' std::string& out-parameter (libstdc++: data, length, local buffer)."""
    _fields_ = [("data", ctypes.c_void_p), ("length", ctypes.c_size_t), ("local", ctypes.c_char * 16)]

    def __init__(self):
        super().__init__()
        self.data = ctypes.addressof(self) + StdString.local.offset


def query(name):
    fn = getattr(lib, name)
    fn.restype, fn.argtypes = ctypes.c_bool, [ctypes.POINTER(StdString)]
    text = StdString()
    return [fn(ctypes.byref(text)), ctypes.string_at(text.data, text.length).decode()]


queries = ["wrpPye_bltp_ilist_is_not_valid", "wrpPye_bltp_array_is_not_valid"]
print([query(q) for q in queries])
print([query(q) for q in queries])
os.environ["NETCORE_WRAPPER_NETCORE_DIR_quorin"] = good
import quorin.ormelplexo as m
print([query(q) for q in queries])
print(m._shimlab._interop._IListWrapper._is_assignable(None))
'''

    def test_the_next_use_binds_once_the_host_is_there(self):
        out = check_scenario(self, self.SCENARIO).splitlines()
        failed = [True, "DynamicLibrary::load"]
        self.assertEqual(out, ["first import: DynamicLibrary::load",
                               str([failed, failed]), str([failed, failed]),
                               str([[False, ""], [False, ""]]), "False"])


if __name__ == "__main__":
    unittest.main()
