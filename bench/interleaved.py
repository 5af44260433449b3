"""Compares two builds on the per-call paths every member call takes, and on a
thread's start and end (CPython 3.8 ends every thread through the call of
pthread_exit that the module takes), in interleaved runs: this build and
OTHER_BUILD (the build folder of another checkout, configured for the same
interpreter) each run the rows in a fresh process, one after the other,
ROUNDS times. A change to the per-call path shows against the noise of one
machine this way, where two separate runs of `make bench` can differ by more
than the change.

    tools/pyrun default bench/interleaved.py OTHER_BUILD [ROUNDS]

A build that lacks what the rows need for this interpreter (the module, or
the floors, which a plain `make demo` does not build) gets its bench targets
built first (`cmake --build BUILD --target qrn_bench_deps`, as `make bench`
does), its output on stderr.

Each row is timed as in the other benchmarks (warmed up, the fastest of the
timed loops), and printed with the best and the median over the rounds for
each build; the floor row (a no-op method of a C extension type) shows how
much the machine itself moved between the runs. Figures are never subtracted.
The thread row moves the most from run to run (the scheduler's wake-ups are
in it); under `taskset -c N` both builds run on one core, where the work
done at a thread's end adds to it whole.
The int property read is also timed inside a callback from .NET, 1,500 levels
deep and on a worker thread inside a callback (bench/places.py); the rows
marked "greenlet:" run in a process of their own that imported greenlet first
(left out where the interpreter cannot import it).
"""
import importlib.machinery
import json
import os
import statistics
import subprocess
import sys
import threading

from harness import per_op
from places import deep, import_greenlet, in_callback, in_cleanup_record, on_worker

ROWS = [  # (label, statement)
    ("floor: no-op C method", "f.noop()"),
    ("int property read", "s.max_iteration"),
    ("str property read", "s.author"),
    ("int property write", "s.max_iteration = 5"),
    ("method without arguments", "pe.get_operation()"),
    ("hash(wrapper)", "hash(s)"),
    ("construct and drop", "Settings()"),
    # .NET reading a list of 100 ints: a callback from .NET per element
    ("list of 100 read by .NET", "sum_list(values)"),
    ("thread start and join", "t = threading.Thread(target=noop); t.start(); t.join()"),
]
# The int property read made from other places: (label, how read() is run there).
PLACES = [
    ("int read in a callback", in_callback),
    ("int read 1,500 levels deep", deep),
    ("int read on a worker, callback", lambda read: on_worker(lambda: in_callback(read))),
    ("int read in a C heap cleanup record", in_cleanup_record),
]
# The rows run again with greenlet imported.
GREENLET_ROWS = ["floor: no-op C method", "int property read", "list of 100 read by .NET"]
GREENLET = "greenlet: "
LABELS = ([label for label, _ in ROWS] + [label for label, _ in PLACES] +
          [GREENLET + label for label in GREENLET_ROWS] + [GREENLET + label for label, _ in PLACES])


def noop():
    pass


def measure(with_greenlet):
    """The rows in this process: {label: nanoseconds per operation}."""
    prefix = ""
    if with_greenlet:
        if import_greenlet():
            return {}
        prefix = GREENLET
    import ctypes
    import quorin.ormelplexo as m
    from quorin._qrn_benchfloor import Floor
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "python"))
    from support import managed_function

    permission = m.CoWorkUserPermission
    settings = m.TesselWorkbookSettings()
    settings.author = "abc"
    namespace = {"f": Floor(), "s": settings, "Settings": m.TesselWorkbookSettings,
                 "pe": m.PlexoPermissionException("op", permission.EDITABLE, permission.READ_ONLY),
                 "values": list(range(100)), "threading": threading, "noop": noop,
                 "sum_list": managed_function("StandIn.Testing.PyCollectionProbes", "SumList", ctypes.c_int64,
                                              ctypes.py_object)}
    rows = {prefix + label: per_op(statement, namespace) * 1e9 for label, statement in ROWS
            if not with_greenlet or label in GREENLET_ROWS}

    def read():
        return per_op("s.max_iteration", namespace) * 1e9

    rows.update((prefix + label, place(read)) for label, place in PLACES)
    return rows


def run_in(build, with_greenlet):
    """measure() in a fresh interpreter against the module of `build`."""
    tag = "%d%d" % sys.version_info[:2]
    env = dict(os.environ,
               PYTHONPATH=os.path.join(build, "py" + tag),
               NETCORE_WRAPPER_NETCORE_DIR_quorin=os.path.join(build, "runtime"),
               NETCORE_WRAPPER_ASSEMBLY_DIR_quorin=os.path.join(build, "assemblies"))
    done = subprocess.run([sys.executable, os.path.abspath(__file__),
                           "--measure-greenlet" if with_greenlet else "--measure"], env=env,
                          stdout=subprocess.PIPE, check=True)
    return json.loads(done.stdout)


def missing_in(build):
    """The extension modules the rows import that `build` lacks for this interpreter."""
    package = os.path.join(build, "py%d%d" % sys.version_info[:2], "quorin")
    return [name for name in ("ormelplexo", "_qrn_benchfloor")
            if not any(os.path.exists(os.path.join(package, name + suffix))
                       for suffix in importlib.machinery.EXTENSION_SUFFIXES)]


def build_bench_targets(build):
    """Builds the bench targets of `build` when it lacks a module the rows
    import; an error text when it still lacks one then, else None."""
    if not missing_in(build):
        return None
    print("interleaved.py: building the bench targets of %s" % build, file=sys.stderr)
    done = subprocess.run(["cmake", "--build", build, "--target", "qrn_bench_deps", "--parallel",
                           str(os.cpu_count() or 1)], stdout=sys.stderr)
    if done.returncode != 0:
        return "building the bench targets of %s failed (is it a configured build folder?)" % build
    missing = missing_in(build)
    if missing:
        return ("%s still has no %s for CPython %d.%d after building its bench targets: is CPython %d.%d the "
                "default interpreter it was configured for?"
                % (build, " or ".join(missing), *sys.version_info[:2], *sys.version_info[:2]))
    return None


def main(argv):
    if argv[1:] in (["--measure"], ["--measure-greenlet"]):
        print(json.dumps(measure(argv[1] == "--measure-greenlet")))
        return 0
    if len(argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    builds = {"this build": os.environ["QRN_BUILD_DIR"], "other build": os.path.abspath(argv[1])}
    rounds = int(argv[2]) if len(argv) == 3 else 5
    for build in builds.values():
        error = build_bench_targets(build)
        if error:
            print("interleaved.py: " + error, file=sys.stderr)
            return 1
    runs = {name: [] for name in builds}
    for _ in range(rounds):
        for name, build in builds.items():
            run = run_in(build, False)
            run.update(run_in(build, True))
            runs[name].append(run)
    print("%-42s %s" % ("ns per operation", " | ".join("%-26s" % name for name in builds)))
    for label in LABELS:
        if any(label not in run for runs_of in runs.values() for run in runs_of):
            continue
        cells = []
        for name in builds:
            values = [run[label] for run in runs[name]]
            cells.append("best %8.1f med %8.1f" % (min(values), statistics.median(values)))
        print("%-42s %s" % (label, " | ".join(cells)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
