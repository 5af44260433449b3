"""A thread's life as Python code lives it: a threading.Thread running a
function that does nothing, started and joined, with quorin.ormelplexo
imported (the module then takes the interpreter's call of pthread_exit, which
CPython 3.8 makes at the end of every thread, and walks the ending thread's
stack there), against the same in a fresh interpreter that has not imported
the module.

A second row times the same with the module imported and every thread's start
routine wrapped by a preloaded library built without unwind tables
(libqrn_startwrap_notables, tests/python/ext/startwrap.c), as a ratio to the
same with that wrapper built with them (libqrn_startwrap): the walk cannot
step through the wrapper's frame by its tables, and this row shows what the
road it takes then costs. Each runs in a fresh interpreter with the library
appended to LD_PRELOAD; the row is left out, with a note, when the build has
no such libraries (they come from the build's fixtures folder,
QRN_BUILD_DIR/fixtures, which `make bench` and a full build make). Under
CPython 3.9 to 3.13 a thread's usual end makes no such call, and there is no
walk to pay for.

Each pair is measured in turn, ROUNDS times, and the fastest of each counts,
so that a machine that slows down for a while slows both alike.

    tools/pyrun default bench/bench_threads.py
"""
import os
import subprocess
import sys
import threading

from harness import Bench, per_op

TESTS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "python")

ROUNDS = 3
START_AND_JOIN = "t = threading.Thread(target=noop); t.start(); t.join()"
WRAPPERS = ("startwrap", "startwrap_notables")  # with and without unwind tables


def noop():
    pass


def start_and_join():
    """Seconds per thread started and joined in this process."""
    return per_op(START_AND_JOIN, {"threading": threading, "noop": noop})


def start_and_join_in(mode, env=None):
    """start_and_join() in a fresh interpreter run as `this script mode`."""
    return float(subprocess.run([sys.executable, os.path.abspath(__file__), mode], check=True, env=env,
                                stdout=subprocess.PIPE).stdout)


def start_and_join_bare():
    """start_and_join() in a fresh interpreter that does not import the module."""
    return start_and_join_in("bare")


def start_and_join_wrapped(library):
    """start_and_join() in a fresh interpreter that imports the module, with
    `library` preloaded after what is preloaded already."""
    preload = " ".join(filter(None, [os.environ.get("LD_PRELOAD"), library]))
    return start_and_join_in("module", dict(os.environ, LD_PRELOAD=preload))


def main(argv):
    if argv[1:] == ["bare"]:
        print(start_and_join())
        return 0
    import quorin.ormelplexo  # noqa: F401
    if argv[1:] == ["module"]:
        print(start_and_join())
        return 0
    bench = Bench("a thread's life", reference="reference")
    pairs = [(start_and_join_bare(), start_and_join()) for _ in range(ROUNDS)]
    bench.row("thread start and join", min(p[1] for p in pairs), min(p[0] for p in pairs),
              "the same, quorin.ormelplexo not imported")
    sys.path.insert(0, TESTS)
    from support import fixture_library
    libraries = [fixture_library(name) for name in WRAPPERS]
    missing = [path for path in libraries if not os.path.exists(path)]
    if missing:
        print("(the row with a thread-start wrapper without unwind tables is left out: no %s; "
              "`make bench` and a full build make it)" % " or ".join(missing))
        return 0
    pairs = [tuple(start_and_join_wrapped(path) for path in libraries) for _ in range(ROUNDS)]
    bench.row("start and join, wrapper without tables", min(p[1] for p in pairs), min(p[0] for p in pairs),
              "the same, the wrapper built with unwind tables")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
