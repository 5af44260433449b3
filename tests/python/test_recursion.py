"""Recursion through managed code: a warning callback that loads another
workbook with itself as callback, and a Python file object whose readinto()
loads another workbook, each recursing until something stops it; the
process's first call made deep in a recursion, and a main-thread stack limit
lowered or raised after the first call.

Each level costs native stack in the module, the runtime and the interpreter
that the interpreter's recursion limit does not count, and a stack overflow
inside managed code ends the process. Whatever stops the recursion (the
interpreter's limit, or the module's stack check on the main thread with the
limit raised and on threads with small stacks), the outermost call fails with
an error that names RecursionError (its levels' texts piling up no blank
lines), the process exits normally and writes nothing to stderr, and no
managed handle is left behind. Every run is a process of its own with a time
limit."""
import sys
import unittest

import support

TIMEOUT = 300

# A warning callback that loads another workbook with itself as callback.
AGAIN = r'''
DATA = b"#sheet S\n1,2\n#warn FORMULA hi\n"
levels = [0]


class Again(m.IWarningCallback):
    def warning(self, info):
        levels[0] += 1
        wb = m.PlexoWorkbook()
        wb.warning_callback = self
        wb.import_excel_file(io.BytesIO(DATA), m.TesselLoadFormat.CSV)
'''

PROLOGUE = r'''
import io, json, re, sys, threading
import quorin.ormelplexo as m
import support

KIND, STACK_KIB, LIMIT = %r, %r, %r
''' + AGAIN + r'''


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
        out["line breaks at the end"] = len(text) - len(text.rstrip("\n"))
        out["most line breaks in a row"] = max(map(len, re.findall("\n+", text)), default=0)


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
                    out = support.result_json(support.check_scenario(self, PROLOGUE % (kind, stack, limit),
                                                                     timeout=TIMEOUT, quiet=True))
                    self.assertEqual(out["error"], "RuntimeError")
                    self.assertTrue(out["names RecursionError"], out)
                    if by_stack_check is not None:
                        self.assertEqual(out["stack check"], by_stack_check, out)
                    self.assertGreater(out["levels"], 20)
                    # No level's text leaves blank lines behind in the next one's.
                    self.assertEqual(out["line breaks at the end"], 0, out)
                    self.assertLessEqual(out["most line breaks in a row"], 2, out)
                    start, end = out["handles"]
                    self.assertEqual(start, end, "(live handles, double frees)")


# Every level goes through a C call (map), so that it costs native stack under
# every interpreter, 3.11 and later included.
DEEP = r'''
import json, re, sys, threading
import quorin.ormelplexo as m


def at_depth(n, bottom):
    return list(map(lambda k: at_depth(k, bottom), [n - 1]))[0] if n else bottom()


def call():
    try:
        m.PlexoWorkbook()
        return None
    except BaseException as e:
        return [type(e).__name__, str(e)]


def run_at(depth):
    out = []
    worker = threading.Thread(target=lambda: out.append(at_depth(depth, call)))
    worker.start()
    worker.join()
    return out[0]


threading.stack_size(256 * 1024)
'''

# Measures what a level costs in a 256 KiB thread (the stack check's refusal
# says how much is left), once a first call has been made on the main thread;
# prints the depth at which about `left` KiB remain.
CALIBRATE = DEEP + r'''
LEFT = %d
m.PlexoWorkbook()
points = []
depth = 16
while not points or points[-1][1] > 80:
    error = run_at(depth)
    found = error and re.search(r"\((\d+) KiB of the thread", error[1])
    if found:
        points.append((depth, int(found.group(1))))
        depth += 16
    else:
        depth *= 2
(d1, left1), (d2, left2) = points[0], points[-1]
per_level = (left1 - left2) / (d2 - d1)
print("RESULT" + json.dumps(int(d2 + (left2 - LEFT) / per_level)))
'''

FIRST_CALL_AT = DEEP + r'''
print("RESULT" + json.dumps(run_at(%d)))
'''

# Wrappers whose last reference goes deep in a recursion, where little stack
# is left (a call would be refused there), as the process's first give-back:
# giving a handle back runs .NET code, compiled at its first use. They are
# given back by a later call with room (here, one of the main thread). The
# live-handle count is read without the module's help, which would give a
# handle back first.
DROPPED_DEEP = DEEP + r'''
import ctypes, support
live = support.hook("LiveHandles", ctypes.c_int)
LEFT_KIB = %d


def run():
    settings = m.TesselWorkbookSettings()

    def left():
        try:
            settings.max_iteration
            return 10 ** 6
        except RecursionError as e:
            return int(re.search(r"\((\d+) KiB of the thread", str(e)).group(1))

    depth = 100
    while at_depth(depth, left) > LEFT_KIB:
        depth += 3
    holder = [[m.PlexoWorkbook() for _ in range(3)]]
    at_depth(depth, holder.clear)


sys.setrecursionlimit(100000)
before = live()
worker = threading.Thread(target=run)
worker.start()
worker.join()
m.PlexoWorkbook()
print("RESULT" + json.dumps([before, support.handle_counts()]))
'''

LOWERED_LIMIT = r'''
import io, json, resource, sys
import quorin.ormelplexo as m
''' + AGAIN + r'''


m.PlexoWorkbook()  # the main thread's stack bounds are read here, under the default limit
soft, hard = resource.getrlimit(resource.RLIMIT_STACK)
resource.setrlimit(resource.RLIMIT_STACK, (2 * 2 ** 20, hard))
sys.setrecursionlimit(10 ** 6)
wb = m.PlexoWorkbook()
wb.warning_callback = Again()
try:
    wb.import_excel_file(io.BytesIO(DATA), m.TesselLoadFormat.CSV)
    out = None
except Exception as e:
    out = [type(e).__name__, "RecursionError" in str(e), "not enough stack left" in str(e)]
print("RESULT" + json.dumps([out, levels[0]]))
'''


# The main thread's limit lowered to 512 KiB before the first call, which reads
# the stack's bounds under it; RAISE: put back before the recursion. Prints
# the levels the recursion reached.
RAISED_LIMIT = r'''
import io, json, resource, sys
import quorin.ormelplexo as m
''' + AGAIN + r'''


RAISE = %r
soft, hard = resource.getrlimit(resource.RLIMIT_STACK)
resource.setrlimit(resource.RLIMIT_STACK, (2 ** 19, hard))
m.PlexoWorkbook()
if RAISE:
    resource.setrlimit(resource.RLIMIT_STACK, (soft, hard))
sys.setrecursionlimit(10 ** 6)
wb = m.PlexoWorkbook()
wb.warning_callback = Again()
try:
    wb.import_excel_file(io.BytesIO(DATA), m.TesselLoadFormat.CSV)
except RuntimeError as e:
    assert "RecursionError" in str(e), str(e)
print("RESULT" + json.dumps(levels[0]))
'''


class StackCheckEdges(unittest.TestCase):
    def run_clean(self, code, env=None, args=()):
        return support.result_json(support.check_scenario(self, code, env, TIMEOUT, quiet=True, args=args))

    def test_first_call_of_the_process_deep_in_a_recursion(self):
        """The first call imports what a failing callback needs later; with
        little stack left it is refused before anything runs."""
        for left in (64, 16):
            with self.subTest(left_kib=left):
                depth = self.run_clean(CALIBRATE % left)
                error = self.run_clean(FIRST_CALL_AT % depth)
                self.assertEqual(error[0], "RecursionError", error)
                self.assertRegex(error[1], r"^not enough stack left for a call into \.NET \(\d+ KiB of the "
                                           r"thread's 256 KiB left, 160 KiB needed\)$")

    def test_wrappers_dropped_near_the_end_of_the_stack(self):
        """Dropped where a call would be refused, they wait for a call with
        room: nothing lost, nothing given back twice."""
        for left in (24, 8):
            with self.subTest(left_kib=left):
                before, (after, double_frees) = self.run_clean(DROPPED_DEEP % left)
                self.assertEqual((after, double_frees), (before, 0))

    def test_stack_limit_lowered_after_the_first_call(self):
        """The kernel holds the main thread's stack to its current limit,
        counted from the top of the stack, above the program's environment
        and arguments."""
        cases = [  # (name, environment, arguments, CPython 3.12 stops the recursion itself first)
            ("plain", None, (), True),
            ("large environment", {"QRN_LARGE_%d" % i: "e" * 100 * 1024 for i in range(11)}, (), False),
            ("long command line", None, ["a" * 1000] * 350, True),
        ]
        for name, env, args, stopped_by_312 in cases:
            with self.subTest(name):
                error, levels = self.run_clean(LOWERED_LIMIT, env, args)
                # CPython 3.12's limit on native recursion does not follow
                # sys.setrecursionlimit(): with the stack left it stops first.
                by_stack_check = not (stopped_by_312 and sys.version_info[:2] == (3, 12))
                self.assertEqual(error, ["RuntimeError", True, by_stack_check])
                self.assertGreater(levels, 20)

    def test_stack_limit_raised_after_the_first_call(self):
        """A raised limit is seen too: the recursion goes on far below where
        the limit of the first call would have stopped it."""
        kept, raised = (self.run_clean(RAISED_LIMIT % raise_) for raise_ in (False, True))
        self.assertGreater(kept, 20)
        self.assertGreater(raised, 2 * kept)


if __name__ == "__main__":
    unittest.main()
