"""Start-up: a fresh interpreter process that imports quorin.ormelplexo (and so
starts the .NET runtime, or joins it), against the bare interpreter's start.

    tools/pyrun default bench/bench_startup.py
"""
import os
import subprocess
import sys
import time

from harness import Bench, fastest

PROCESSES = int(os.environ.get("QRN_BENCH_PROCESSES", "10"))

# Prints the seconds the import took, timed inside the process.
TIMED_IMPORT = "import time; t = time.perf_counter(); import {modules}; print(time.perf_counter() - t)"


def run_python(code, stdout=subprocess.DEVNULL):
    return subprocess.run([sys.executable, "-c", code], check=True, stdout=stdout)


def process_seconds(code):
    """Wall time of the fastest of PROCESSES runs of `python -c code`."""
    def run():
        start = time.perf_counter()
        run_python(code)
        return time.perf_counter() - start
    return fastest(run, PROCESSES)


def import_seconds(modules):
    """The fastest import of `modules` in a fresh process, timed inside it."""
    return fastest(lambda: float(run_python(TIMED_IMPORT.format(modules=modules),
                                            stdout=subprocess.PIPE).stdout.split()[-1]), PROCESSES)


def main():
    bench = Bench("start-up, one fresh process per run",
                  floor=("python -c pass (the bare interpreter starts and exits)", process_seconds("pass")))
    bench.row("python -c 'import quorin.ormelplexo'", process_seconds("import quorin.ormelplexo"))
    bench.row("import quorin.ormelplexo, timed inside", import_seconds("quorin.ormelplexo"))
    bench.row("import of the three siblings, inside", import_seconds("quorin.mirelle, quorin.pinterra, quorin.holdrin"))


if __name__ == "__main__":
    main()
