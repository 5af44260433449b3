"""A call into .NET from each place an ordinary program makes one: an int
property read (TesselWorkbookSettings.max_iteration) inside a warning callback
from .NET, on a worker thread and inside a callback there, and 1,500 levels
deep in a recursion on the main thread, and inside a C library's cleanup
record on the heap (after 200 came and went), each as a ratio to the same read at
top level of the main thread in the same run (the worker's callback row also
to the worker's own top level). A callback from .NET (warning(None), the
reverse call alone) shows what a callback's own checks cost. The rows run in a
fresh process each without and with greenlet imported (where this
interpreter can import greenlet).

    tools/pyrun default bench/bench_call_places.py
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "python"))

from harness import Bench, per_op  # noqa: E402
from places import (DEPTH, called_back_by_net, deep, import_greenlet, in_callback, in_cleanup_record,  # noqa: E402
                    on_worker)

CALLBACKS = 100000


def callback_cost():
    """Seconds per warning(None) call that .NET makes of a Python implementation."""
    import quorin.ormelplexo as m

    class Quiet(m.IWarningCallback):
        def warning(self, warning_info):
            pass

    with called_back_by_net(Quiet()) as warn:
        return per_op(lambda: warn(CALLBACKS, 1)) / CALLBACKS


def paired(reference, measured, rounds=5):
    """(seconds of reference(), seconds of measured()), each the smallest of
    `rounds` runs made in turn, so that a machine that slows down for a while
    slows both alike."""
    pairs = [(reference(), measured()) for _ in range(rounds)]
    return min(p[0] for p in pairs), min(p[1] for p in pairs)


def measure(with_greenlet):
    if with_greenlet:
        reason = import_greenlet()
        if reason:
            print("\n(the rows with greenlet imported are left out: %s)" % reason)
            return
    import quorin.ormelplexo as m

    settings = m.TesselWorkbookSettings()
    ns = {"s": settings}

    def read():
        return per_op("s.max_iteration", ns)

    title = "a property read from each place" + (", greenlet imported" if with_greenlet else "")
    bench = Bench(title, reference="top level")
    top, callback = paired(read, lambda: in_callback(read))
    bench.row("main thread, top level", top)
    bench.row("main thread, in a callback", callback, top, "main thread, top level")
    top, deeper = paired(read, lambda: deep(read))
    bench.row("main thread, %d levels deep" % DEPTH, deeper, top, "main thread, top level")
    top, recorded = paired(read, lambda: in_cleanup_record(read))
    bench.row("main thread, in a C heap cleanup record", recorded, top, "main thread, top level")
    worker_top, worker_callback = on_worker(lambda: paired(read, lambda: in_callback(read)))
    bench.row("worker thread, top level", worker_top, top, "main thread, top level")
    bench.row("worker thread, in a callback", worker_callback, worker_top, "worker thread, top level")
    bench.row("warning(None) from .NET, per callback", callback_cost())


def main(argv):
    if argv[1:] in (["plain"], ["greenlet"]):
        measure(argv[1] == "greenlet")
        return 0
    for variant in ("plain", "greenlet"):
        done = subprocess.run([sys.executable, os.path.abspath(__file__), variant])
        if done.returncode != 0:
            return done.returncode
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
