"""Compares two builds on the per-call paths every member call takes, in
interleaved runs: this build and OTHER_BUILD (the build folder of another
checkout, configured for the same interpreter) each run the rows in a fresh
process, one after the other, ROUNDS times. A change to the per-call path
shows against the noise of one machine this way, where two separate runs of
`make bench` can differ by more than the change.

    tools/pyrun default bench/interleaved.py OTHER_BUILD [ROUNDS]

Each row is timed as in the other benchmarks (warmed up, the fastest of the
timed loops), and printed with the best and the median over the rounds for
each build; the floor row (a no-op method of a C extension type) shows how
much the machine itself moved between the runs. Figures are never subtracted.
"""
import json
import os
import statistics
import subprocess
import sys

from harness import per_op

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
]


def measure():
    """The rows in this process: {label: nanoseconds per operation}."""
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
                 "values": list(range(100)),
                 "sum_list": managed_function("StandIn.Testing.PyCollectionProbes", "SumList", ctypes.c_int64,
                                              ctypes.py_object)}
    return {label: per_op(statement, namespace) * 1e9 for label, statement in ROWS}


def run_in(build):
    """measure() in a fresh interpreter against the module of `build`."""
    tag = "%d%d" % sys.version_info[:2]
    env = dict(os.environ,
               PYTHONPATH=os.path.join(build, "py" + tag),
               NETCORE_WRAPPER_NETCORE_DIR_quorin=os.path.join(build, "runtime"),
               NETCORE_WRAPPER_ASSEMBLY_DIR_quorin=os.path.join(build, "assemblies"))
    done = subprocess.run([sys.executable, os.path.abspath(__file__), "--measure"], env=env,
                          stdout=subprocess.PIPE, check=True)
    return json.loads(done.stdout)


def main(argv):
    if argv[1:] == ["--measure"]:
        print(json.dumps(measure()))
        return 0
    if len(argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    builds = {"this build": os.environ["QRN_BUILD_DIR"], "other build": os.path.abspath(argv[1])}
    rounds = int(argv[2]) if len(argv) == 3 else 5
    runs = {name: [] for name in builds}
    for _ in range(rounds):
        for name, build in builds.items():
            runs[name].append(run_in(build))
    print("%-26s %s" % ("ns per operation", " | ".join("%-22s" % name for name in builds)))
    for label, _ in ROWS:
        cells = []
        for name in builds:
            values = [run[label] for run in runs[name]]
            cells.append("best %6.1f med %6.1f" % (min(values), statistics.median(values)))
        print("%-26s %s" % (label, " | ".join(cells)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
