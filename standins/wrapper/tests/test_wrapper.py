"""Smoke tests of libquorin.embed.coreclrwrap against the real CoreCLR.

    test_wrapper.py <group> --runtime-dir R --variants-parent V --framework-dir F
                            --exit-probe P --scratch S

Groups: start, states, knobs, tpa, exit, variants, fixture. The runtime starts
once per process, so every scenario runs in a child process of its own
(`test_wrapper.py --child <scenario> <json arguments>`); the parent checks the
child's exit code, what it reports, and the call log the wrapper wrote.
"""
import ctypes
import json
import os
import shutil
import subprocess
import sys

WRAPPER = "libquorin.embed.coreclrwrap.so"
WRAPPER_DEBUG = "libquorin.embed.coreclrwrap.debug.so"
ENTRIES = ["load", "initialize", "is_domain_initialized", "create_delegate", "shutdown"]
DOMAIN = "QuorinCLRHostDomain"
COMPAT = "UseLatestBehaviorWhenTFMNotSpecified"


def hresult(u):
    return u - (1 << 32) if u >= (1 << 31) else u


E_POINTER = hresult(0x80004003)
E_INVALIDARG = hresult(0x80070057)
INVALID_OPERATION = hresult(0x80131022)
CLR_NOT_AVAILABLE = hresult(0x80131023)
MISSING_METHOD = hresult(0x80131513)

# Framework methods to bind: one in System.Private.CoreLib, one in another
# framework assembly (resolving it needs the framework folder on APP_PATHS or in
# the trusted-assembly list).
CORELIB_BITS = ("System.Private.CoreLib", "System.BitConverter", "DoubleToInt64Bits")
XSLT_ROUND = ("System.Private.Xml", "System.Xml.Xsl.Runtime.XsltFunctions", "Round")


def properties(app_paths, tpa=""):
    return [("TRUSTED_PLATFORM_ASSEMBLIES", tpa), ("APP_PATHS", app_paths),
            ("APP_NI_PATHS", app_paths), ("NATIVE_DLL_SEARCH_DIRECTORIES", app_paths),
            ("AppDomainCompatSwitch", COMPAT)]


# ---------------------------------------------------------------- child side --

class Wrapper:
    """The wrapper's entries through ctypes; an entry the library lacks is None."""

    def __init__(self, path):
        self.lib = ctypes.CDLL(path, mode=os.RTLD_NOW | os.RTLD_GLOBAL)
        sigs = {
            "load": [ctypes.c_char_p],
            "initialize": [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int,
                           ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_char_p)],
            "is_domain_initialized": [],
            "create_delegate": [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p,
                                ctypes.POINTER(ctypes.c_void_p)],
            "shutdown": [],
        }
        self.fn = {}
        for name, args in sigs.items():
            try:
                f = getattr(self.lib, "coreclr_wrap_" + name)
            except AttributeError:
                self.fn[name] = None
                continue
            f.argtypes = args
            f.restype = ctypes.c_int32
            self.fn[name] = f

    def load(self, path):
        return self.fn["load"](None if path is None else path.encode())

    def initialize(self, props, exe=sys.executable, domain=DOMAIN, count=None):
        keys = (ctypes.c_char_p * max(len(props), 1))(*[k.encode() for k, _ in props])
        values = (ctypes.c_char_p * max(len(props), 1))(*[v.encode() for _, v in props])
        return self.fn["initialize"](None if exe is None else exe.encode(), domain.encode(),
                                     len(props) if count is None else count, keys, values)

    def is_domain_initialized(self):
        return self.fn["is_domain_initialized"]()

    def create_delegate(self, assembly, type_name, method, with_out=True):
        out = ctypes.c_void_p(0x1234)
        rc = self.fn["create_delegate"](
            None if assembly is None else assembly.encode(), type_name.encode(),
            method.encode(), ctypes.byref(out) if with_out else None)
        return rc, out.value

    def shutdown(self):
        return self.fn["shutdown"]()


class Failed(Exception):
    pass


def expect(what, got, want):
    if got != want:
        raise Failed("%s: got %r, want %r" % (what, got, want))


def call_corelib_bits(w):
    rc, ptr = w.create_delegate(*CORELIB_BITS)
    expect("bind DoubleToInt64Bits", rc, 0)
    fn = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_double)(ptr)
    expect("DoubleToInt64Bits(1.0)", fn(1.0), 0x3FF0000000000000)


def call_xslt_round(w):
    rc, ptr = w.create_delegate(*XSLT_ROUND)
    expect("bind XsltFunctions.Round", rc, 0)
    fn = ctypes.CFUNCTYPE(ctypes.c_double, ctypes.c_double)(ptr)
    # XSLT rounds half up, unlike Math.Round: proves the framework method ran.
    expect("Round(2.5)", fn(2.5), 3.0)
    expect("Round(-2.5)", fn(-2.5), -2.0)


def child_start(a):
    w = Wrapper(a["wrapper"])
    report = {}
    expect("is_domain_initialized before load", w.is_domain_initialized(), 0)
    expect("load", w.load(a["coreclr"]), 1)
    expect("is_domain_initialized after load", w.is_domain_initialized(), 0)
    expect("initialize", w.initialize(properties(a["app_paths"])), 0)
    expect("is_domain_initialized", w.is_domain_initialized(), 1)
    call_corelib_bits(w)
    call_xslt_round(w)
    rc, _ = w.create_delegate("System.Private.CoreLib", "System.BitConverter", "NoSuchMethod")
    expect("missing method", rc, MISSING_METHOD)
    rc, _ = w.create_delegate("No.Such.Assembly", "No.Such.Type", "Run")
    report["missing_assembly"] = rc
    if rc == 0:
        raise Failed("a missing assembly bound")
    return report


def child_states(a):
    w = Wrapper(a["wrapper"])
    rc, ptr = w.create_delegate(*CORELIB_BITS)
    expect("create_delegate before load", (rc, ptr), (CLR_NOT_AVAILABLE, None))
    expect("initialize before load", w.initialize(properties(a["app_paths"])), CLR_NOT_AVAILABLE)
    expect("shutdown before load", w.shutdown(), CLR_NOT_AVAILABLE)
    for bad in ["", None, a["runtime_dir"] + "/no-such-lib.so", a["runtime_dir"] + "/libSystem.Native.so"]:
        expect("load %r" % bad, w.load(bad), 0)
    expect("load", w.load(a["coreclr"]), 1)
    expect("load again", w.load(a["coreclr"]), 1)
    expect("load the same file by its real path", w.load(a["framework_coreclr"]), 1)
    expect("load another library while one is held", w.load(a["runtime_dir"] + "/libclrjit.so"), 0)
    expect("initialize without exe", w.initialize(properties(a["app_paths"]), exe=None), E_INVALIDARG)
    expect("initialize with count -1", w.initialize(properties(a["app_paths"]), count=-1), E_INVALIDARG)
    expect("is_domain_initialized after refused starts", w.is_domain_initialized(), 0)
    expect("initialize", w.initialize(properties(a["app_paths"])), 0)
    expect("initialize again", w.initialize(properties(a["app_paths"])), INVALID_OPERATION)
    expect("is_domain_initialized", w.is_domain_initialized(), 1)
    expect("create_delegate without out", w.create_delegate(*CORELIB_BITS, with_out=False)[0], E_POINTER)
    expect("create_delegate without assembly",
           w.create_delegate(None, CORELIB_BITS[1], CORELIB_BITS[2]), (E_INVALIDARG, None))
    call_corelib_bits(w)
    expect("shutdown", w.shutdown(), 0)
    expect("is_domain_initialized after shutdown", w.is_domain_initialized(), 0)
    expect("create_delegate after shutdown", w.create_delegate(*CORELIB_BITS), (CLR_NOT_AVAILABLE, None))
    expect("shutdown again", w.shutdown(), CLR_NOT_AVAILABLE)
    expect("initialize after shutdown", w.initialize(properties(a["app_paths"])), INVALID_OPERATION)
    return {"exit": 5}


def runtime_mapped():
    with open("/proc/self/maps") as f:
        return "libcoreclr.so" in f.read()


def child_knobs(a):
    w = Wrapper(a["wrapper"])
    env = os.environ
    props = properties(a["app_paths"])
    # Forced delegate codes hold whatever the runtime's state.
    env["QRN_WRAP_FORCE_DELEGATE"] = ";".join([
        "Odd:Type.Name:Run:9",                                   # type holds a ':'
        "System.BitConverter:DoubleToInt64Bits:-5",
        "",                                                      # empty item skipped
        "System.BitConverter:Int64BitsToDouble:0x80131513",      # hexadecimal code
        "Broken.Item:7",                                         # too few fields: ignored
    ])
    expect("forced before load", w.create_delegate("Any", "Odd:Type.Name", "Run"), (9, None))
    env["QRN_WRAP_FORCE_LOAD"] = "0"
    expect("forced load 0", w.load(a["coreclr"]), 0)
    expect("forced load loaded nothing", runtime_mapped(), False)
    env["QRN_WRAP_FORCE_LOAD"] = "7"
    expect("forced load 7", w.load(a["coreclr"]), 7)
    expect("initialize after forced loads", w.initialize(props), CLR_NOT_AVAILABLE)
    env["QRN_WRAP_FORCE_LOAD"] = ""
    expect("load with the knob empty", w.load(a["coreclr"]), 1)
    expect("runtime library mapped", runtime_mapped(), True)
    env["QRN_WRAP_FORCE_LOAD"] = "not a number"
    expect("load with a knob that is no number", w.load(a["coreclr"]), 1)
    del env["QRN_WRAP_FORCE_LOAD"]

    env["QRN_WRAP_FORCE_INIT"] = "-1"
    expect("forced initialize -1", w.initialize(props), -1)
    env["QRN_WRAP_FORCE_INIT"] = "0x80131022"
    expect("forced initialize hex", w.initialize(props), INVALID_OPERATION)
    env["QRN_WRAP_FORCE_INIT"] = "0"
    expect("forced initialize 0", w.initialize(props), 0)
    del env["QRN_WRAP_FORCE_INIT"]
    expect("domain after forced initializes", w.is_domain_initialized(), 0)
    expect("delegate after forced initializes", w.create_delegate(*CORELIB_BITS[:2], "SingleToInt32Bits"),
           (CLR_NOT_AVAILABLE, None))
    env["QRN_WRAP_FORCE_DOMAIN"] = "1"
    expect("forced domain 1 before start", w.is_domain_initialized(), 1)
    del env["QRN_WRAP_FORCE_DOMAIN"]

    # The log follows the variable at each call: these calls go to a second file,
    # and with the variable unset nothing is written.
    first_log = env["QRN_WRAP_LOG"]
    env["QRN_WRAP_LOG"] = a["second_log"]
    expect("initialize", w.initialize(props), 0)
    del env["QRN_WRAP_LOG"]
    expect("domain (unlogged)", w.is_domain_initialized(), 1)
    env["QRN_WRAP_LOG"] = first_log

    env["QRN_WRAP_FORCE_DOMAIN"] = "0"
    expect("forced domain 0 while running", w.is_domain_initialized(), 0)
    env["QRN_WRAP_FORCE_DOMAIN"] = ""
    expect("domain with the knob empty", w.is_domain_initialized(), 1)
    del env["QRN_WRAP_FORCE_DOMAIN"]

    expect("forced delegate", w.create_delegate(*CORELIB_BITS), (-5, None))
    expect("forced delegate hex", w.create_delegate(*CORELIB_BITS[:2], "Int64BitsToDouble"),
           (MISSING_METHOD, None))
    expect("forced delegate, type with ':'", w.create_delegate("Any", "Odd:Type.Name", "Run"), (9, None))
    lookalike = w.create_delegate("Any", "Type.Name", "Run")[0]
    expect("not forced: same method, other type fails to bind", lookalike != 0, True)
    rc, ptr = w.create_delegate(*CORELIB_BITS[:2], "SingleToInt32Bits")
    expect("not forced: other method binds", rc, 0)
    expect("SingleToInt32Bits(1.0)", ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_float)(ptr)(1.0), 0x3F800000)
    env["QRN_WRAP_FORCE_DELEGATE"] = ""
    call_corelib_bits(w)
    return {"lookalike": lookalike}


def child_tpa(a):
    w = Wrapper(a["wrapper"])
    expect("load", w.load(a["coreclr"]), 1)
    expect("initialize", w.initialize(properties(a["app_paths"], a["tpa"])), 0)
    call_corelib_bits(w)
    if a["expect_framework"]:
        call_xslt_round(w)
    else:
        rc, _ = w.create_delegate(*XSLT_ROUND)
        expect("bind outside the given trusted list", rc != 0, True)
    return {}


def child_exit(a):
    probe = ctypes.CDLL(a["probe"], mode=os.RTLD_NOW | os.RTLD_GLOBAL)
    probe.exit_probe_arm()  # registered before the runtime registers anything
    w = Wrapper(a["wrapper"])
    if a["start"]:
        expect("load", w.load(a["coreclr"]), 1)
        expect("initialize", w.initialize(properties(a["app_paths"])), 0)
        call_corelib_bits(w)
        call_xslt_round(w)
    if a["how"] == "raise":
        raise RuntimeError("leaving through an uncaught exception")
    return {"exit": a["how"]}


def child_variant(a):
    w = Wrapper(a["wrapper"])
    present = {name: w.fn[name] is not None for name in ENTRIES}
    expect("entries present", present, {name: name != a["missing"] for name in ENTRIES})
    loaded = started = False
    if present["load"]:
        expect("load", w.load(a["coreclr"]), 1)
        loaded = True
    if present["initialize"]:
        expect("initialize", w.initialize(properties(a["app_paths"])), 0 if loaded else CLR_NOT_AVAILABLE)
        started = loaded
    if present["is_domain_initialized"]:
        expect("is_domain_initialized", w.is_domain_initialized(), 1 if started else 0)
    if present["create_delegate"] and started:
        call_corelib_bits(w)
        call_xslt_round(w)
    if present["shutdown"]:
        expect("shutdown", w.shutdown(), 0 if started else CLR_NOT_AVAILABLE)
    return {}


CHILDREN = {"start": child_start, "states": child_states, "knobs": child_knobs, "tpa": child_tpa,
            "exit": child_exit, "variant": child_variant}


def child_main(scenario, arg_text):
    a = json.loads(arg_text)
    try:
        report = CHILDREN[scenario](a)
    except Failed as e:
        print("FAILED: %s" % e, file=sys.stderr)
        sys.stdout.flush()
        os._exit(90)
    print(json.dumps(report))
    sys.stdout.flush()
    sys.exit(report.get("exit", 0))


# --------------------------------------------------------------- parent side --

class Suite:
    def __init__(self, opts):
        self.runtime_dir = opts["runtime_dir"]
        self.variants_parent = opts["variants_parent"]
        self.framework_dir = opts["framework_dir"]
        self.probe = opts["exit_probe"]
        self.scratch = opts["scratch"]
        self.errors = []
        shutil.rmtree(self.scratch, ignore_errors=True)
        os.makedirs(os.path.join(self.scratch, "apps"))
        self.apps = os.path.join(self.scratch, "apps")

    def args(self, **extra):
        a = {"wrapper": os.path.join(self.runtime_dir, WRAPPER),
             "coreclr": os.path.join(self.runtime_dir, "libcoreclr.so"),
             "framework_coreclr": os.path.join(self.framework_dir, "libcoreclr.so"),
             "runtime_dir": self.runtime_dir,
             "app_paths": self.apps + ":" + self.runtime_dir}
        a.update(extra)
        return a

    def run(self, case, scenario, a, want_exit=0):
        """Runs one child; returns (report, log lines, stderr) or None on failure."""
        log = os.path.join(self.scratch, case + ".log")
        env = {k: v for k, v in os.environ.items() if not k.startswith("QRN_WRAP_")}
        env["QRN_WRAP_LOG"] = log
        p = subprocess.run([sys.executable, os.path.abspath(__file__), "--child", scenario, json.dumps(a)],
                           env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           universal_newlines=True, timeout=300)
        lines = []
        if os.path.exists(log):
            with open(log) as f:
                lines = f.read().split("\n")
            if lines[-1] != "":
                self.fail(case, "log does not end with a newline")
            lines = lines[:-1]
        if p.returncode != want_exit:
            self.fail(case, "exit code %d, want %d\n--- stderr:\n%s" % (p.returncode, want_exit, p.stderr))
            return None
        out = p.stdout.strip().split("\n")[-1] if p.stdout.strip() else "{}"
        return json.loads(out), lines, p.stderr

    def fail(self, case, text):
        self.errors.append("%s: %s" % (case, text))

    def check(self, case, what, got, want):
        if got != want:
            self.fail(case, "%s:\n  got  %r\n  want %r" % (what, got, want))

    # -- expected log lines --
    @staticmethod
    def l_load(path, rc):
        return "load\t%s\t%d" % (path, rc)

    @staticmethod
    def l_init(props, rc, exe=sys.executable, count=None):
        count = len(props) if count is None else count
        fields = ["initialize", exe, DOMAIN, str(count)] + ["%s=%s" % kv for kv in props[:max(count, 0)]]
        return "\t".join(fields + [str(rc)])

    @staticmethod
    def l_dom(rc):
        return "is_domain_initialized\t%d" % rc

    @staticmethod
    def l_del(triple, rc):
        return "create_delegate\t%s\t%s\t%s\t%d" % (triple + (rc,))

    @staticmethod
    def l_stop(rc):
        return "shutdown\t%d" % rc

    # -- groups --
    def group_start(self):
        for name in [WRAPPER, WRAPPER_DEBUG]:
            a = self.args(wrapper=os.path.join(self.runtime_dir, name))
            got = self.run("start-" + name, "start", a)
            if not got:
                continue
            report, lines, _ = got
            props = properties(a["app_paths"])
            self.check("start-" + name, "log", lines, [
                self.l_dom(0), self.l_load(a["coreclr"], 1), self.l_dom(0), self.l_init(props, 0),
                self.l_dom(1), self.l_del(CORELIB_BITS, 0), self.l_del(XSLT_ROUND, 0),
                self.l_del(("System.Private.CoreLib", "System.BitConverter", "NoSuchMethod"), MISSING_METHOD),
                self.l_del(("No.Such.Assembly", "No.Such.Type", "Run"), report["missing_assembly"]),
            ])

    def group_states(self):
        a = self.args()
        got = self.run("states", "states", a, want_exit=5)
        if not got:
            return
        _, lines, _ = got
        props = properties(a["app_paths"])
        rd = self.runtime_dir
        self.check("states", "log", lines, [
            self.l_del(CORELIB_BITS, CLR_NOT_AVAILABLE), self.l_init(props, CLR_NOT_AVAILABLE),
            self.l_stop(CLR_NOT_AVAILABLE),
            self.l_load("", 0), self.l_load("(null)", 0), self.l_load(rd + "/no-such-lib.so", 0),
            self.l_load(rd + "/libSystem.Native.so", 0),
            self.l_load(a["coreclr"], 1), self.l_load(a["coreclr"], 1), self.l_load(a["framework_coreclr"], 1),
            self.l_load(rd + "/libclrjit.so", 0),
            self.l_init(props, E_INVALIDARG, exe="(null)"), self.l_init(props, E_INVALIDARG, count=-1),
            self.l_dom(0), self.l_init(props, 0), self.l_init(props, INVALID_OPERATION), self.l_dom(1),
            self.l_del(CORELIB_BITS, E_POINTER), self.l_del(("(null)",) + CORELIB_BITS[1:], E_INVALIDARG),
            self.l_del(CORELIB_BITS, 0), self.l_stop(0), self.l_dom(0),
            self.l_del(CORELIB_BITS, CLR_NOT_AVAILABLE), self.l_stop(CLR_NOT_AVAILABLE),
            self.l_init(props, INVALID_OPERATION),
        ])

    def group_knobs(self):
        second = os.path.join(self.scratch, "knobs-second.log")
        a = self.args(second_log=second)
        got = self.run("knobs", "knobs", a)
        if not got:
            return
        report, lines, _ = got
        props = properties(a["app_paths"])
        c = a["coreclr"]
        bits = CORELIB_BITS
        single = bits[:2] + ("SingleToInt32Bits",)
        self.check("knobs", "log", lines, [
            self.l_del(("Any", "Odd:Type.Name", "Run"), 9),
            self.l_load(c, 0), self.l_load(c, 7), self.l_init(props, CLR_NOT_AVAILABLE),
            self.l_load(c, 1), self.l_load(c, 1),
            self.l_init(props, -1), self.l_init(props, INVALID_OPERATION), self.l_init(props, 0),
            self.l_dom(0), self.l_del(single, CLR_NOT_AVAILABLE), self.l_dom(1),
            # (initialize went to the second log; one call was not logged)
            self.l_dom(0), self.l_dom(1),
            self.l_del(bits, -5), self.l_del(bits[:2] + ("Int64BitsToDouble",), MISSING_METHOD),
            self.l_del(("Any", "Odd:Type.Name", "Run"), 9),
            self.l_del(("Any", "Type.Name", "Run"), report["lookalike"]),
            self.l_del(single, 0), self.l_del(bits, 0),
        ])
        with open(second) as f:
            self.check("knobs", "second log", f.read(), self.l_init(props, 0) + "\n")

    def group_tpa(self):
        corelib_only = os.path.join(self.runtime_dir, "System.Private.CoreLib.dll")
        cases = [
            # (case, APP_PATHS, TRUSTED_PLATFORM_ASSEMBLIES, framework assemblies resolvable)
            ("tpa-empty-runtime-on-app-paths", self.apps + ":" + self.runtime_dir, "", True),
            ("tpa-empty-filled-from-runtime-folder", self.apps, "", True),
            ("tpa-given-passes-through", self.apps, corelib_only, False),
        ]
        for case, app_paths, tpa, framework in cases:
            a = self.args(app_paths=app_paths, tpa=tpa, expect_framework=framework)
            got = self.run(case, "tpa", a)
            if got:
                # The log shows what the caller passed, not what the runtime got.
                self.check(case, "initialize line", got[1][1], self.l_init(properties(app_paths, tpa), 0))

    def group_exit(self):
        cases = [
            # (case, runtime started, how the process leaves, exit code, shutdown result)
            ("exit-0", True, 0, 0, 0),
            ("exit-7", True, 7, 7, 0),
            ("exit-exception", True, "raise", 1, 0),
            ("exit-not-started", False, 3, 3, CLR_NOT_AVAILABLE),
        ]
        for case, start, how, code, stop_rc in cases:
            a = self.args(probe=self.probe, start=start, how=how)
            got = self.run(case, "exit", a, want_exit=code)
            if not got:
                continue
            _, lines, err = got
            self.check(case, "last log line", lines[-1:], [self.l_stop(stop_rc)])
            self.check(case, "probe report", "exit-probe: shutdown=%d" % stop_rc in err, True)

    def group_variants(self):
        mm = os.path.basename(self.runtime_dir)
        nm = shutil.which("nm")
        for entry in ENTRIES:
            folder = os.path.join(self.variants_parent, "no_" + entry, mm)
            case = "variant-no_" + entry
            a = self.args(wrapper=os.path.join(folder, WRAPPER), coreclr=os.path.join(folder, "libcoreclr.so"),
                          app_paths=self.apps + ":" + folder, missing=entry)
            self.run(case, "variant", a)
            if nm:
                self.check(case, "exported symbols", self.exports(nm, a["wrapper"]),
                           sorted("coreclr_wrap_" + e for e in ENTRIES if e != entry))
        if nm:
            for name in [WRAPPER, WRAPPER_DEBUG]:
                self.check(name, "exported symbols", self.exports(nm, os.path.join(self.runtime_dir, name)),
                           sorted("coreclr_wrap_" + e for e in ENTRIES))
        else:
            self.fail("variants", "nm not found: cannot check the exported symbols")

    @staticmethod
    def exports(nm, path):
        out = subprocess.run([nm, "-D", "--defined-only", path], stdout=subprocess.PIPE,
                             universal_newlines=True, check=True).stdout
        return sorted(line.split()[-1] for line in out.splitlines()
                      if len(line.split()) == 3 and line.split()[1] in "TDBRW")

    def group_fixture(self):
        mm = os.path.basename(self.runtime_dir)
        files = sorted(f for f in os.listdir(self.framework_dir)
                       if os.path.isfile(os.path.join(self.framework_dir, f)))
        if "libcoreclr.so" not in files:
            self.fail("fixture", "no libcoreclr.so in " + self.framework_dir)
        folders = [(self.runtime_dir, [WRAPPER, WRAPPER_DEBUG])] + [
            (os.path.join(self.variants_parent, "no_" + e, mm), [WRAPPER]) for e in ENTRIES]
        for folder, wrappers in folders:
            names = sorted(os.listdir(folder))
            self.check(folder, "entries", names, sorted(files + wrappers))
            for w in wrappers:
                p = os.path.join(folder, w)
                self.check(p, "a regular file", os.path.isfile(p) and not os.path.islink(p), True)
            wrong = [f for f in files
                     if os.readlink(os.path.join(folder, f)) != os.path.join(self.framework_dir, f)]
            self.check(folder, "links not into the framework folder", wrong, [])


def main(argv):
    if argv[:1] == ["--child"]:
        child_main(argv[1], argv[2])
        return 0
    group = argv[0]
    opts = {}
    rest = argv[1:]
    for i in range(0, len(rest), 2):
        opts[rest[i].lstrip("-").replace("-", "_")] = rest[i + 1]
    opts["scratch"] = os.path.join(opts["scratch"], group)
    suite = Suite(opts)
    getattr(suite, "group_" + group)()
    for e in suite.errors:
        print("FAIL " + e)
    if suite.errors:
        return 1
    print("wrapper.%s: ok" % group)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
