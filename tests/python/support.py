"""Shared wiring for the Python tests: paths of the build, scenarios run in
their own interpreter process, and the managed test hooks reached through the
loaded wrapper library."""
import ctypes
import functools
import gc
import json
import os
import subprocess
import sys
import tempfile
import textwrap
import tracemalloc
import unittest

BUILD = os.environ.get("QRN_BUILD_DIR") or os.path.join(
    os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "build")
RUNTIME_PARENT = os.path.join(BUILD, "runtime")
ASSEMBLY_PARENT = os.path.join(BUILD, "assemblies")
ASSEMBLY = "WrpInterop.Quorin.OrmelPlexo"
WRAPPER_NAME = "libquorin.embed.coreclrwrap.so"


def runtime_dir(parent=RUNTIME_PARENT):
    """The versioned runtime folder (netcoreM.m) under `parent`."""
    names = [n for n in os.listdir(parent) if n.startswith("netcore")]
    assert len(names) == 1, names
    return os.path.join(parent, names[0])


def wrapper_variant(entry):
    """Runtime parent whose wrapper lacks coreclr_wrap_<entry>."""
    return os.path.join(BUILD, "wrapper-variants", "no_" + entry)


def assembly_variant(name):
    """Assembly parent holding a managed build that lacks some methods."""
    return os.path.join(BUILD, "assembly-variants", name)


def fixture_library(name):
    """The path of the test library libqrn_<name>.so (tests/python/ext)."""
    return os.path.join(BUILD, "fixtures", "libqrn_%s.so" % name)


def run_scenario(code, env=None, timeout=120, args=()):
    """Runs `code` in a fresh interpreter (the runtime starts once per process)
    with this process's environment plus `env` (a value of None removes a
    variable), and `args` as its sys.argv[1:]. Returns the CompletedProcess
    with text output."""
    full_env = dict(os.environ)
    for key, value in (env or {}).items():
        if value is None:
            full_env.pop(key, None)
        else:
            full_env[key] = value
    here = os.path.dirname(os.path.abspath(__file__))
    full_env["PYTHONPATH"] = os.pathsep.join(
        [here] + [p for p in full_env.get("PYTHONPATH", "").split(os.pathsep) if p])
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)] + list(args), env=full_env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout,
                          universal_newlines=False)


def _text(output):
    return (output or b"").decode("utf-8", "replace")


def check_scenario(testcase, code, env=None, timeout=120, quiet=False, args=()):
    """run_scenario that fails `testcase` with the child's output on a non-zero exit,
    or when the child has not ended after `timeout` seconds (it is killed: a
    deadlock fails the test instead of hanging it); `quiet`: also when the child
    wrote anything to stderr. Returns stdout as text."""
    try:
        result = run_scenario(code, env, timeout, args)
    except subprocess.TimeoutExpired as e:
        testcase.fail("scenario still running after %s s, killed:\n--- stdout\n%s\n--- stderr\n%s"
                      % (timeout, _text(e.stdout), _text(e.stderr)))
    out, err = _text(result.stdout), _text(result.stderr)
    testcase.assertEqual(result.returncode, 0, "scenario failed:\n--- stdout\n%s\n--- stderr\n%s" % (out, err))
    if quiet:
        testcase.assertEqual(err, "", "the scenario wrote to stderr\n--- stdout\n%s" % out)
    return out


def error_of(call):
    """[type name, text] of what call() raises, or None when it returns."""
    try:
        call()
    except BaseException as e:
        return [type(e).__name__, str(e)]
    return None


_SCENARIO_ERROR = "\nfrom support import error_of as error\n"

_SCENARIO_BALANCED = r'''
import gc, json, sys, support
start = support.handle_counts()
%s
gc.collect()
out["handles"] = [start, support.handle_counts()]
print("RESULT" + json.dumps(out))
'''

_SCENARIO_PLAIN = r'''
import json, sys
%s
sys.stdout.write("RESULT" + json.dumps(out))
'''


def result_json(text):
    """The JSON a scenario printed after its last "RESULT" marker."""
    return json.loads(text[text.rindex("RESULT") + len("RESULT"):])


def scenario_out(testcase, prologue, code, env=None, balanced=True, timeout=120):
    """Runs `prologue` (imports and fixtures; it sets `out = {}`), then `code`,
    in a process of its own; both may use `error(call)`, the [type name,
    message] of what `call` raises or None. Returns the `out` the child fills;
    `balanced`: `code` runs between two live-handle counts, which must agree
    (no handle left behind, no double free); `timeout` as check_scenario."""
    body = (_SCENARIO_BALANCED if balanced else _SCENARIO_PLAIN) % code
    out = result_json(check_scenario(testcase, prologue + _SCENARIO_ERROR + body, env, timeout))
    if balanced:
        start, end = out.pop("handles")
        testcase.assertEqual(start, end, "(live handles, double frees)")
    return out


def log_file(testcase):
    """The path of a fresh empty file for the wrapper's call log, removed when
    `testcase` ends."""
    fd, path = tempfile.mkstemp(prefix="wrap-", suffix=".log")
    os.close(fd)
    testcase.addCleanup(os.unlink, path)
    return path


def read_log(path):
    """The wrapper's call log as lists of tab-separated fields."""
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\n").split("\t") for line in f if line.strip()]


def loaded_wrapper():
    """The wrapper library the module loaded (same path, so the same handle)."""
    return ctypes.CDLL(os.path.join(runtime_dir(os.environ["NETCORE_WRAPPER_NETCORE_DIR_quorin"]),
                                    WRAPPER_NAME), mode=ctypes.RTLD_GLOBAL)


@functools.lru_cache(maxsize=None)
def managed_function(type_name, method, restype, *argtypes):
    """Binds a static [UnmanagedCallersOnly] method of the stand-in assembly and
    returns it callable with the interpreter lock kept (PYFUNCTYPE)."""
    wrapper = loaded_wrapper()
    create = wrapper.coreclr_wrap_create_delegate
    create.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p)]
    create.restype = ctypes.c_int
    ptr = ctypes.c_void_p()
    rc = create(ASSEMBLY.encode(), type_name.encode(), method.encode(), ctypes.byref(ptr))
    if rc != 0:
        raise RuntimeError("cannot bind %s.%s (error=%d)" % (type_name, method, rc))
    return ctypes.PYFUNCTYPE(restype, *argtypes)(ptr.value)


@functools.lru_cache(maxsize=None)
def hook(method, restype, *argtypes):
    """A test hook of the stand-in assembly."""
    return managed_function("StandIn.Testing.Hooks", method, restype, *argtypes)


@functools.lru_cache(maxsize=None)
def module_symbol(name, restype, *argtypes):
    """An exported C function of the loaded module, called with the lock kept."""
    import quorin.ormelplexo as module
    lib = ctypes.PyDLL(module.__file__)
    fn = getattr(lib, name)
    fn.restype = restype
    fn.argtypes = list(argtypes)
    return fn


class VariantArg(ctypes.Structure):
    """The tagged value shared with managed code."""
    _fields_ = [("tag", ctypes.c_int32), ("reserved", ctypes.c_int32), ("payload", ctypes.c_void_p)]


def release_waiting():
    """Runs one managed call of the module, at whose end the module releases
    what waits for it: objects a handle converter called here directly (outside
    any managed call) kept alive, and references managed finalizers gave back.
    The call is the hash of a boxed integer made for it, so it binds nothing."""
    if "quorin.ormelplexo" not in sys.modules:
        return
    handle = hook("NewBoxedInt32Handle", ctypes.c_void_p, ctypes.c_int32)(0)
    module_symbol("wrapClrObject_get_hash", ctypes.c_ssize_t, ctypes.c_void_p)(handle)
    module_symbol("PyShWrp_FreeGcHandlePtr", None, ctypes.c_void_p)(handle)


def collect_managed():
    """A full collection on both sides: Python's, then the managed one with its
    finalizers, then the releases those finalizers queued."""
    gc.collect()
    hook("CollectManaged", None)()
    release_waiting()


def handle_counts():
    """(live managed handles, handles freed twice) on the managed side, once
    nothing waits to be released."""
    release_waiting()
    return hook("LiveHandles", ctypes.c_int)(), hook("DoubleFrees", ctypes.c_int)()


class HandleBaseline(unittest.TestCase):
    """Every test ends with the managed live-handle count back where it began
    and no handle freed twice."""

    def setUp(self):
        gc.collect()
        self.baseline = handle_counts()

    def tearDown(self):
        gc.collect()
        self.assertEqual(handle_counts(), self.baseline, "(live handles, double frees) after the test")


def memory_growth(run, warm_up=200, measured=2000, max_rounds=10):
    """Bytes of Python memory a round of run(measured) still holds once the
    caches are full: a leak per call shows as growth. After run(warm_up),
    rounds are measured until two in a row are flat (less than a byte per
    call), since caches inside the interpreter may fill over several rounds
    (more of them when objects come from the plain allocator); the larger of
    those two is returned. A leak of even one small object per call never
    gets flat, and the smallest round is returned after max_rounds."""
    tracemalloc.start()
    try:
        run(warm_up)
        rounds = []
        while len(rounds) < max_rounds:
            gc.collect()
            before = tracemalloc.get_traced_memory()[0]
            run(measured)
            gc.collect()
            rounds.append(tracemalloc.get_traced_memory()[0] - before)
            if len(rounds) >= 2 and max(rounds[-2:]) < measured:
                return max(rounds[-2:])
        return min(rounds)
    finally:
        tracemalloc.stop()
