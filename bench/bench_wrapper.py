"""The shared behaviour of every object that holds a managed handle: hashing,
comparison and text, each a call into managed code (here on the wrapper types
of the test extension quorin._qrn_testwrap, which are built from the module's
own slot functions), against the same operation on a plain Python object.

    tools/pyrun default bench/bench_wrapper.py
"""
import gc
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "python"))

from harness import Bench  # noqa: E402
from quorin import _qrn_testwrap as tw  # noqa: E402
from wrapper_support import (live_handles, new_boxed_int_handle, new_item_handle,  # noqa: E402
                             seal_factory)


class Plain:
    """A plain Python object: identity hash and equality, default text."""


def main():
    live = live_handles()
    ns = {
        "w": seal_factory(new_item_handle("item", 17), tw.Wrapper),
        "w2": seal_factory(new_item_handle("item", 17), tw.Wrapper),
        "s": seal_factory(new_boxed_int_handle(42), tw.Struct),
        "p": Plain(),
        "p2": Plain(),
    }
    bench = Bench("objects holding a managed handle", reference="plain")
    bench.case("hash(w)", "hash(w)", ns, reference="hash(p)")
    bench.case("hash(s), a boxed value", "hash(s)", ns, reference="hash(p)")
    bench.case("w == w (same object)", "w == w", ns, reference="p == p")
    bench.case("w == w2 (managed Equals)", "w == w2", ns, reference="p == p2")
    bench.case("w != w2", "w != w2", ns, reference="p != p2")
    bench.case("w == 1 (no handle: NotImplemented)", "w == 1", ns, reference="p == 1")
    bench.case("str(w) (managed ToString)", "str(w)", ns, reference="str(p)")
    bench.case("str(s)", "str(s)", ns, reference="str(p)")
    bench.case("w.get_type() (a managed Type back)", "w.get_type()", ns)
    ns.clear()
    gc.collect()
    if live_handles() != live:
        print("warning: %d managed handles not given back" % (live_handles() - live))


if __name__ == "__main__":
    main()
