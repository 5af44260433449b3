"""Managed code reading a Python list through the module's collection
callbacks (the list adapter of the stand-in, one element after another, each
a length check, an item read and an integer read), against a Python loop over
the same list. Figures per element.

    tools/pyrun default bench/bench_python_collections.py
"""
import ctypes
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "python"))

from harness import Bench, per_op  # noqa: E402
import quorin.ormelplexo  # noqa: E402,F401  (starts the runtime and registers the callbacks)
from support import managed_function  # noqa: E402

COUNT = 1000000


def python_sum(values):
    total = 0
    for value in values:
        total += value
    return total


def main():
    sum_list = managed_function("StandIn.Testing.PyCollectionProbes", "SumList", ctypes.c_int64, ctypes.py_object)
    values = list(range(COUNT))
    expected = COUNT * (COUNT - 1) // 2
    if sum_list(values) != expected or python_sum(values) != expected:
        raise SystemExit("the two sums disagree")
    bench = Bench("a Python list of %d ints read element by element" % COUNT, reference="python loop")
    managed = per_op(lambda: sum_list(values))
    python = per_op(lambda: python_sum(values))
    bench.row("managed code, per element", managed / COUNT, python / COUNT, "for v in list: total += v")


if __name__ == "__main__":
    main()
