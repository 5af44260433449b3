"""Members of the wrapped class types, each a whole call from Python into the
managed library and back: an int property read and write, str property reads
(3 ASCII characters, and 3 Cyrillic ones that take the general UTF-16
decoding), a method without arguments, a method with one 100-character str
(handed over as a view of the string's own storage), constructing and
dropping an object, and overload chains (a static method, a constructor)
matched by their first and by their last overload. The reference column is
the same operation on a plain Python object; the read of a C member
(complex.real) shows what the interpreter's own attribute path costs.

    tools/pyrun default bench/bench_classes.py
"""
import ctypes
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "python"))

from harness import Bench  # noqa: E402

import quorin.ormelplexo as m  # noqa: E402
from support import managed_function, module_symbol  # noqa: E402


class PlainSettings:
    def __init__(self):
        self.max_iteration = 100
        self.author = "abc"


class PlainCache:
    def is_existed(self, uid):
        return False

    def get_operation(self):
        return "op"


def new_cache():
    """A TesselCacheForStream made by the library (the type has no constructor)."""
    handle = managed_function("StandIn.Testing.ClassProbes", "NewCache", ctypes.c_void_p)()
    as_object = module_symbol("wrpPye_tran_clr_to_py_FFFFFFF_Object", ctypes.py_object, ctypes.c_void_p)
    return m.TesselCacheForStream._cast_to(as_object(handle)).value


def main():
    P = m.CoWorkUserPermission
    settings, other_settings = m.TesselWorkbookSettings(), m.TesselWorkbookSettings()
    settings.author, other_settings.author = "abc", "\u0430\u0431\u0432"
    namespace = {
        "s": settings, "s2": other_settings, "p": PlainSettings(), "cache": new_cache(), "plain": PlainCache(),
        "pe": m.PlexoPermissionException("op", P.EDITABLE, P.READ_ONLY), "text": "x" * 100,
        "E": P.EDITABLE, "R": P.READ_ONLY, "PPE": m.PlexoPermissionException,
        "Settings": m.TesselWorkbookSettings, "PlainSettings": PlainSettings, "c": 1 + 2j,
        "L": m.PlexoLogger, "d": tempfile.gettempdir(), "DAILY": m.PlexoLogRolling.DAILY,
    }
    cases = [
        ("c.real (a C member read, for scale)", "c.real", None),
        ("s.max_iteration (int property read)", "s.max_iteration", "p.max_iteration"),
        ("s.author (3-char ASCII str property read)", "s.author", "p.author"),
        ("s2.author (3-char non-Latin-1 str read)", "s2.author", "p.author"),
        ("s.max_iteration = 7 (int property write)", "s.max_iteration = 7", "p.max_iteration = 7"),
        ("pe.get_operation() (no arguments)", "pe.get_operation()", "plain.get_operation()"),
        ("cache.is_existed(<100-char str>)", "cache.is_existed(text)", "plain.is_existed(text)"),
        ("Settings() and drop", "Settings()", "PlainSettings()"),
        ("set_log_directory: 1st of 3 overloads", "L.set_log_directory(d)", None),
        ("set_log_directory: 3rd of 3 overloads", "L.set_log_directory(d, DAILY, 'p')", None),
        ("PlexoPermissionException: 1st of 2", "PPE('op', E, R)", None),
        ("PlexoPermissionException: 2nd of 2", "PPE('msg', 'op', E, R)", None),
    ]
    bench = Bench("wrapped class types", reference="python object")
    try:
        for name, stmt, reference in cases:
            bench.case(name, stmt, namespace, reference=reference)
    finally:
        m.PlexoLogger.close_log_file()


if __name__ == "__main__":
    main()
