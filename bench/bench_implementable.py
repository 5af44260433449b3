"""Managed code calling a Python implementation back: 100,000 `warning` calls
that the managed side makes through the reverse-call table (one hook call that
loops in .NET, each call with a new TesselWarningInfo that Python then owns),
against a Python loop making the same 100,000 calls of the same method: with
one info object, with a new info object per call (the same object life cycle
as the managed side's), and with None on both sides (the reverse call alone).

    tools/pyrun default bench/bench_implementable.py
"""
import ctypes
import gc
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "python"))

import quorin.ormelplexo as m  # noqa: E402
from harness import REPEAT, Bench, fastest  # noqa: E402
from support import VariantArg, handle_counts, managed_function, module_symbol  # noqa: E402

CALLS = 100000
HOOKS = "StandIn.Testing.CallbackHooks"


class Quiet(m.IWarningCallback):
    def warning(self, warning_info):
        pass


def main():
    live = handle_counts()[0]
    set_callback = managed_function(HOOKS, "SetWarningCallback", ctypes.c_int, ctypes.POINTER(VariantArg))
    raise_warnings = managed_function(HOOKS, "RaiseWarnings", ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_char_p, ctypes.c_int)
    to_clr = module_symbol("wrpPy_conv_py_to_clr_0F7060BE_IWarningCallback", ctypes.c_int, ctypes.py_object,
                           ctypes.POINTER(VariantArg))
    impl = Quiet()
    value = VariantArg()
    to_clr(impl, ctypes.byref(value))
    set_callback(ctypes.byref(value))
    info = m.TesselWarningInfo()

    def managed_loop(null_info):
        start = time.perf_counter()
        raise_warnings(CALLS, 5, b"a warning", null_info)
        return time.perf_counter() - start

    def python_loop(argument):
        call = impl.warning
        start = time.perf_counter()
        for _ in range(CALLS):
            call(argument)
        return time.perf_counter() - start

    def python_loop_new_info(_):
        call, make = impl.warning, m.TesselWarningInfo
        start = time.perf_counter()
        for _ in range(CALLS):
            call(make())
        return time.perf_counter() - start

    def per_call(run, argument):
        return fastest(lambda: run(argument), REPEAT) / CALLS

    bench = Bench("reverse calls into a Python implementation", reference="Python loop")
    with_info = per_call(managed_loop, 0)
    bench.row("warning(info) from .NET", with_info, per_call(python_loop, info), "impl.warning(info), one info")
    bench.row("warning(info) from .NET", with_info, per_call(python_loop_new_info, None),
              "impl.warning(TesselWarningInfo())")
    bench.row("warning(None) from .NET", per_call(managed_loop, 1), per_call(python_loop, None), "impl.warning(None)")
    set_callback(ctypes.byref(VariantArg(0, 0, None)))
    del info
    gc.collect()
    if handle_counts()[0] != live:
        print("warning: %d managed handles not given back" % (handle_counts()[0] - live))


if __name__ == "__main__":
    main()
