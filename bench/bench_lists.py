"""Managed lists used from Python through the list wrapper: len(), w[i] and
iterating a List<object> of 1,000,000 ints, against the same operations on a
Python list. Figures per operation (per element for the iteration).

    tools/pyrun default bench/bench_lists.py
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "python"))

from harness import Bench, per_op  # noqa: E402
from protocol_support import new_list_handle, wrap  # noqa: E402

COUNT = 1000000


def drain(values):
    for _ in values:
        pass


def main():
    small = wrap("ilist", new_list_handle(range(100)))
    plain_small = list(range(100))
    namespace = {"w": small, "p": plain_small}
    bench = Bench("managed List<object> through the list wrapper", reference="python list")
    bench.case("len(w)", "len(w)", namespace, reference="len(p)")
    bench.case("w[50]", "w[50]", namespace, reference="p[50]")
    bench.case("w[-1]", "w[-1]", namespace, reference="p[-1]")
    bench.case("w[10:20]", "w[10:20]", namespace, reference="p[10:20]")

    large = wrap("ilist", new_list_handle(range(COUNT)))
    plain_large = list(range(COUNT))
    if sum(large) != sum(plain_large):
        raise SystemExit("the two lists disagree")
    managed = per_op(lambda: drain(large))
    python = per_op(lambda: drain(plain_large))
    bench.row("for v in w (%d ints), per element" % COUNT, managed / COUNT, python / COUNT, "for v in p")


if __name__ == "__main__":
    main()
