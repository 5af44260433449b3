"""Managed code calling a Python implementation back: 100,000 `warning` calls
that the managed side makes through the reverse-call table (one hook call that
loops in .NET, each call with a new TesselWarningInfo that Python then owns),
against a Python loop making the same 100,000 calls of the same method: with
one info object, with a new info object per call (the same object life cycle
as the managed side's), and with None on both sides (the reverse call alone).

    tools/pyrun default bench/bench_implementable.py
"""
import gc
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "python"))

import quorin.ormelplexo as m  # noqa: E402
from harness import REPEAT, Bench, fastest  # noqa: E402
from places import called_back_by_net  # noqa: E402
from support import handle_counts  # noqa: E402

CALLS = 100000


class Quiet(m.IWarningCallback):
    def warning(self, warning_info):
        pass


def main():
    live = handle_counts()[0]
    impl = Quiet()
    with called_back_by_net(impl) as warn:
        measure(impl, warn)
    gc.collect()
    if handle_counts()[0] != live:
        print("warning: %d managed handles not given back" % (handle_counts()[0] - live))


def measure(impl, warn):
    info = m.TesselWarningInfo()

    def managed_loop(null_info):
        start = time.perf_counter()
        warn(CALLS, null_info)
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


if __name__ == "__main__":
    main()
