"""A thread's life as Python code lives it: a threading.Thread running a
function that does nothing, started and joined, with quorin.ormelplexo
imported (the module then takes the interpreter's call of pthread_exit, which
CPython 3.8 makes at the end of every thread), against the same in a fresh
interpreter that has not imported the module. The two are measured in turn,
ROUNDS times each, and the fastest of each counts, so that a machine that
slows down for a while slows both alike.

    tools/pyrun default bench/bench_threads.py
"""
import os
import subprocess
import sys
import threading

from harness import Bench, per_op

ROUNDS = 3
START_AND_JOIN = "t = threading.Thread(target=noop); t.start(); t.join()"


def noop():
    pass


def start_and_join():
    """Seconds per thread started and joined in this process."""
    return per_op(START_AND_JOIN, {"threading": threading, "noop": noop})


def start_and_join_bare():
    """start_and_join() in a fresh interpreter that does not import the module."""
    return float(subprocess.run([sys.executable, os.path.abspath(__file__), "bare"], check=True,
                                stdout=subprocess.PIPE).stdout)


def main(argv):
    if argv[1:] == ["bare"]:
        print(start_and_join())
        return 0
    import quorin.ormelplexo  # noqa: F401
    bench = Bench("a thread's life", reference="bare")
    pairs = [(start_and_join_bare(), start_and_join()) for _ in range(ROUNDS)]
    bench.row("thread start and join", min(p[1] for p in pairs), min(p[0] for p in pairs),
              "the same, quorin.ormelplexo not imported")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
