"""The service's life as Python code lives it: building a PlexoService (from
options, or from None for the defaults) and leaving its `with` block, which
disposes it through the object service; the wrapper itself is freed at the
end of each round. The reference column is the same statement over a plain
Python context manager.

    tools/pyrun default bench/bench_service.py
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Bench  # noqa: E402

import quorin.ormelplexo as m  # noqa: E402


class PlainService:
    def __init__(self, options):
        self.options = options
        self.disposed = False

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.disposed = True


def main():
    namespace = {"S": m.PlexoService, "P": PlainService, "o": m.PlexoOptions()}
    cases = [
        ("with PlexoService(options): pass", "with S(o) as s: pass", "with P(o) as s: pass"),
        ("with PlexoService(None): pass", "with S(None) as s: pass", "with P(None) as s: pass"),
    ]
    bench = Bench("the service's life", reference="python object")
    for name, stmt, reference in cases:
        bench.case(name, stmt, namespace, reference=reference)


if __name__ == "__main__":
    main()
