"""The places an ordinary program calls into .NET from, for the benchmarks:
each runs a function there and answers its result.

    from places import in_callback, on_worker, deep, import_greenlet
    in_callback(lambda: per_op("s.max_iteration", ns))   # inside a warning callback from .NET
    on_worker(lambda: in_callback(...))                  # the same on a worker thread
    deep(lambda: per_op(...))                            # 1,500 levels deep, each through a C call
    in_cleanup_record(lambda: per_op(...))               # inside a C library's cleanup record on the heap
    with called_back_by_net(impl) as warn:               # .NET calling a Python implementation
        warn(100000, 1)

The benchmarks that use called_back_by_net or in_cleanup_record put
tests/python on sys.path first.
"""
import contextlib
import ctypes
import io
import sys
import threading

GREENLET_PATH = "/usr/lib/python3/dist-packages"
WARNING = b"#sheet S\n1,2\n#warn FORMULA hi\n"
DEPTH = 1500


def in_callback(fn):
    """fn() run inside a warning callback from .NET (a workbook load whose one
    warning reaches a Python IWarningCallback)."""
    import quorin.ormelplexo as m

    out = []

    class Callback(m.IWarningCallback):
        def warning(self, info):
            out.append(fn())

    wb = m.PlexoWorkbook()
    wb.warning_callback = Callback()
    try:
        wb.import_excel_file(io.BytesIO(WARNING), m.TesselLoadFormat.CSV)
    finally:
        wb.dispose()
    return out[0]


def on_worker(fn):
    """fn() run on a new thread."""
    out = []
    worker = threading.Thread(target=lambda: out.append(fn()))
    worker.start()
    worker.join()
    return out[0]


def deep(fn, levels=DEPTH):
    """fn() run `levels` levels deep in a recursion whose every level passes
    through a C call (map), so that it uses native stack under every
    interpreter."""
    limit = sys.getrecursionlimit()
    sys.setrecursionlimit(max(limit, 4 * levels + 100))
    try:
        def at(k):
            return list(map(at, [k - 1]))[0] if k else fn()
        return at(levels)
    finally:
        sys.setrecursionlimit(limit)


def in_cleanup_record(fn, before=200):
    """fn() run inside a record of the C library's cleanup chain that lies on
    the heap, as a library keeping such records of its own pushes them
    (tests/python/ext/cthread.c), after `before` such records were pushed and
    popped around a property read each."""
    import quorin.ormelplexo as m
    from support import fixture_library

    cthread = ctypes.CDLL(fixture_library("cthread"))
    call = ctypes.CFUNCTYPE(ctypes.c_int)
    settings = m.TesselWorkbookSettings()
    out = []

    def read():
        settings.max_iteration
        return 0

    def run():
        out.append(fn())
        return 0

    assert cthread.heap_pushed(call(read), before) == 0
    assert cthread.heap_pushed(call(run), 1) == 0
    return out[0]


@contextlib.contextmanager
def called_back_by_net(impl):
    """Has the stand-in's test hook hold `impl`, a Python IWarningCallback,
    as its warning callback, and yields warn(count, null_info): .NET then
    calls impl.warning `count` times in one loop, each with a new
    TesselWarningInfo, or with None when null_info is 1. The hook lets go of
    impl afterwards."""
    from support import VariantArg, managed_function, module_symbol

    hooks = "StandIn.Testing.CallbackHooks"
    set_callback = managed_function(hooks, "SetWarningCallback", ctypes.c_int, ctypes.POINTER(VariantArg))
    raise_warnings = managed_function(hooks, "RaiseWarnings", ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_char_p, ctypes.c_int)
    to_clr = module_symbol("wrpPy_conv_py_to_clr_0F7060BE_IWarningCallback", ctypes.c_int, ctypes.py_object,
                           ctypes.POINTER(VariantArg))
    value = VariantArg()
    to_clr(impl, ctypes.byref(value))
    set_callback(ctypes.byref(value))
    try:
        yield lambda count, null_info: raise_warnings(count, 5, b"a warning", null_info)
    finally:
        set_callback(ctypes.byref(VariantArg(0, 0, None)))


def import_greenlet():
    """Imports greenlet (the system's python3-greenlet); the reason when this
    interpreter cannot, else None."""
    if GREENLET_PATH not in sys.path:
        sys.path.append(GREENLET_PATH)
    try:
        import greenlet  # noqa: F401
    except ImportError as e:
        return "greenlet cannot be imported by CPython %d.%d: %s" % (sys.version_info[0], sys.version_info[1], e)
    return None
