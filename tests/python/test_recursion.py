"""Recursion through managed code: a warning callback that loads another
workbook with itself as callback, and a Python file object whose readinto()
loads another workbook, each recursing until something stops it.

Each level costs native stack in the module, the runtime and the interpreter
that the interpreter's recursion limit does not count, and a stack overflow
inside managed code ends the process. Whatever stops the recursion (the
interpreter's limit, or the module's stack check on the main thread with the
limit raised and on threads with small stacks), the outermost call fails with
an error that names RecursionError, the process exits normally and writes
nothing to stderr, and no managed handle is left behind. Every run is a
process of its own with a time limit."""
import unittest

import support

TIMEOUT = 300

PROLOGUE = r'''
import io, json, sys, threading
import quorin.ormelplexo as m
import support

KIND, STACK_KIB, LIMIT = %r, %r, %r
DATA = b"#sheet S\n1,2\n#warn FORMULA hi\n"
levels = [0]


class Again(m.IWarningCallback):
    def warning(self, info):
        levels[0] += 1
        wb = m.PlexoWorkbook()
        wb.warning_callback = self
        wb.import_excel_file(io.BytesIO(DATA), m.TesselLoadFormat.CSV)


class LoadingFile(io.RawIOBase):
    def __init__(self):
        self.data = io.BytesIO(b"#sheet S\n1,2\n")

    def readable(self):
        return True

    def readinto(self, b):
        levels[0] += 1
        m.PlexoWorkbook().import_excel_file(LoadingFile(), m.TesselLoadFormat.CSV)
        return self.data.readinto(b)


def recurse():
    wb = m.PlexoWorkbook()
    if KIND == "callback":
        wb.warning_callback = Again()
        wb.import_excel_file(io.BytesIO(DATA), m.TesselLoadFormat.CSV)
    else:
        wb.import_excel_file(LoadingFile(), m.TesselLoadFormat.CSV)


def run(out):
    try:
        recurse()
        out["error"] = None
    except BaseException as e:
        text = str(e)
        out["error"] = type(e).__name__
        out["names RecursionError"] = "RecursionError" in text
        out["stack check"] = "not enough stack left" in text


start = support.handle_counts()
out = {}
if LIMIT:
    sys.setrecursionlimit(LIMIT)
if STACK_KIB:
    threading.stack_size(STACK_KIB * 1024)
    worker = threading.Thread(target=run, args=(out,))
    worker.start()
    worker.join()
else:
    run(out)
out["levels"] = levels[0]
out["handles"] = [start, support.handle_counts()]
print("RESULT" + json.dumps(out))
'''


class RecursionThroughManagedCode(unittest.TestCase):
    def test_every_recursion_ends_in_a_recursion_error(self):
        places = [  # (name, thread stack in KiB or None for the main thread, recursion limit, stack check stops it)
            ("main thread", None, None, False),
            ("main thread, limit 100000", None, 100000, None),
            ("256 KiB thread", 256, None, True),
            ("1 MiB thread", 1024, None, None),
            ("8 MiB thread", 8192, None, False),
        ]
        for kind in ("callback", "file"):
            for place, stack, limit, by_stack_check in places:
                with self.subTest(kind=kind, place=place):
                    result = support.run_scenario(PROLOGUE % (kind, stack, limit), timeout=TIMEOUT)
                    err = support._text(result.stderr)
                    self.assertEqual((result.returncode, err), (0, ""))
                    out = support.result_json(support._text(result.stdout))
                    self.assertEqual(out["error"], "RuntimeError")
                    self.assertTrue(out["names RecursionError"], out)
                    if by_stack_check is not None:
                        self.assertEqual(out["stack check"], by_stack_check, out)
                    self.assertGreater(out["levels"], 20)
                    start, end = out["handles"]
                    self.assertEqual(start, end, "(live handles, double frees)")


if __name__ == "__main__":
    unittest.main()
