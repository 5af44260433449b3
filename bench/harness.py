"""Shared timing of the benchmarks.

Every figure is a whole operation as Python code performs it, run in a loop by
timeit; each loop is repeated and the fastest repetition counts. Before it is
timed, every operation (the floor and the references too) is run unmeasured
for a while, so that the managed side has compiled what it calls fully
(tiered compilation) and the first rows of a table pay for nothing the later
ones do not. A figure is
printed with its time per operation and its ratio to a floor measured in the
same run: the call of a no-op method of a C extension type
(quorin._qrn_benchfloor), or a floor of the benchmark's own (the bare
interpreter's start for the start-up). Where there is a fitting reference (the
same operation on a plain Python object, or the same ctypes call shape to a
function that does nothing), its ratio is printed too. Figures are never
subtracted from one another.

A benchmark script:

    from harness import Bench
    bench = Bench("wrapper objects", reference="plain")   # floor: the C no-op method
    bench.case("hash(wrapper)", "hash(w)", namespace, reference="hash(p)")

Environment: QRN_BENCH_REPEAT (repetitions, default 7), QRN_BENCH_SECONDS
(length of one timed loop, default 0.02), QRN_BENCH_WARM_SECONDS (how long
each operation runs unmeasured first, default 0.3).
"""
import os
import sys
import time
import timeit

REPEAT = int(os.environ.get("QRN_BENCH_REPEAT", "7"))
LOOP_SECONDS = float(os.environ.get("QRN_BENCH_SECONDS", "0.02"))
WARM_SECONDS = float(os.environ.get("QRN_BENCH_WARM_SECONDS", "0.3"))


def loop_count(timer):
    """How many executions make one timed loop of about LOOP_SECONDS."""
    number = 1
    while True:
        elapsed = timer.timeit(number)
        if elapsed >= LOOP_SECONDS / 10:
            return max(1, int(number * LOOP_SECONDS / elapsed))
        number *= 10


def warm_up(timer, seconds=WARM_SECONDS):
    """Runs the timer's statement unmeasured for at least `seconds`, and at
    least twice. The managed runtime compiles a method again, optimised, once
    it ran some 30 times after the runtime's recent compiling settled (about
    0.1 s), in the background; the time covers that."""
    end = time.perf_counter() + seconds
    runs = 0
    number = 1
    while runs < 2 or time.perf_counter() < end:
        timer.timeit(number)
        runs += number
        number = min(number * 2, 1 << 16)


def per_op(stmt, namespace=None):
    """Seconds per execution of `stmt` (source text run in `namespace`, or a
    callable taking no arguments), warmed up first: the fastest of REPEAT
    timed loops."""
    timer = timeit.Timer(stmt, globals=namespace)
    warm_up(timer)
    number = loop_count(timer)
    return min(timer.repeat(REPEAT, number)) / number


def fastest(run, times):
    """The smallest of `times` results of run() (each a duration in seconds),
    after one unmeasured run()."""
    run()
    return min(run() for _ in range(times))


def c_method_floor():
    """(label, seconds): the call of a no-op method of a C extension type."""
    from quorin._qrn_benchfloor import Floor
    return "Floor().noop(), a no-op method of a C extension type", per_op("f.noop()", {"f": Floor()})


def _time_text(seconds):
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6)):
        if seconds >= scale:
            return "%.3g %s" % (seconds / scale, unit)
    return "%.3g ns" % (seconds / 1e-9)


class Bench:
    """One table of figures against one floor.

    floor: (label, seconds), the C no-op method call when not given.
    reference: the heading of the second ratio column (None: no such column).
    """

    NAME_WIDTH = 40

    def __init__(self, title, floor=None, reference=None):
        self.floor_label, self.floor = floor or c_method_floor()
        self.reference = reference
        print()
        print("== %s (Python %d.%d) ==" % ((title,) + tuple(sys.version_info[:2])))
        print("floor: %s, %s/op" % (self.floor_label, _time_text(self.floor)))
        heading = "%-*s %10s %9s" % (self.NAME_WIDTH, "operation", "time/op", "x floor")
        self.reference_width = max(9, len(reference or "") + 2)
        if reference:
            heading += "  %*s  %s" % (self.reference_width, "x " + reference, reference + " operation")
        print(heading)
        sys.stdout.flush()

    def row(self, name, seconds, reference_seconds=None, reference_name=""):
        """Prints a figure measured elsewhere, with its ratios."""
        line = "%-*s %10s %9.2f" % (self.NAME_WIDTH, name, _time_text(seconds), seconds / self.floor)
        if reference_seconds is not None:
            line += "  %*.2f  %s" % (self.reference_width, seconds / reference_seconds, reference_name)
        print(line)
        sys.stdout.flush()

    def case(self, name, stmt, namespace=None, reference=None, reference_name=None):
        """Times `stmt` (and `reference`, the same kind of operation on the
        reference object, when given) and prints the row."""
        seconds = per_op(stmt, namespace)
        reference_seconds = per_op(reference, namespace) if reference is not None else None
        if reference_name is None:
            reference_name = reference if isinstance(reference, str) else ""
        self.row(name, seconds, reference_seconds, reference_name)
        return seconds
