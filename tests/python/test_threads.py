"""Threads and re-entrant calls on one service: a warning callback lets other
threads run (it sleeps or waits) or calls the service itself, and nothing
deadlocks, fails or loses count. Every scenario runs in a process of its own
with a time limit, so a deadlock fails the test instead of hanging it, and
ends with the managed live-handle count where it began."""
import json
import unittest

import support

TIMEOUT = 60

SERVICE_GONE = ["RuntimeError", "Proxy error(System.ObjectDisposedException): The service was destroyed."]
BOOK_GONE = ["RuntimeError", "Proxy error(System.ObjectDisposedException): The workbook was disposed."]

PROLOGUE = r'''
import io, json, os, re, sys, tempfile, threading, time
import quorin.ormelplexo as m
out = {}
folder = tempfile.mkdtemp(prefix="threads-")


def book(name, warnings=()):
    """A workbook file: one sheet S<name> holding "S<name>,<name>", then a FORMULA warning per text."""
    path = os.path.join(folder, name + ".csv")
    with open(path, "w", encoding="utf-8") as f:
        f.write("#sheet S%s\nS%s,%s\n" % (name, name, name) + "".join("#warn FORMULA %s\n" % w for w in warnings))
    return path


def cells(view):
    return {s["name"]: {c["cell"]: c["value"] for c in s["cells"]} for s in json.loads(view)["sheets"]}


def kept(s, uid):
    """The cells of the workbook the service keeps under the uid (nothing is loaded)."""
    target = io.BytesIO()
    s.detail_stream_json_with_uid(target, None, uid)
    return cells(target.getvalue())


def outcome(call):
    """["ok", what call() answers], or [exception type, first line of its text]."""
    try:
        return ["ok", call()]
    except Exception as e:
        return [type(e).__name__, str(e).split("\n")[0]]


class Recorder(m.IWarningCallback):
    """Keeps [thread name, description] of every warning, then calls then(info) when given."""

    def __init__(self, then=None):
        self.seen = []
        self.then = then

    def warning(self, warning_info):
        self.seen.append([threading.current_thread().name, warning_info.description])
        if self.then:
            self.then(warning_info)


def run(**targets):
    """Runs each target on a thread of that name and waits for all; the errors they raised."""
    errors = []

    def guard(target):
        try:
            target()
        except BaseException as e:
            errors.append([threading.current_thread().name, type(e).__name__, str(e)])

    threads = [threading.Thread(target=guard, args=(t,), name=n) for n, t in targets.items()]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return errors


A, B, QUIET = book("a", ["a1", "a2"]), book("b", ["b1", "b2"]), book("q")
'''

CELLS_A = {"Sa": {"A1": "Sa", "B1": "a"}}
CELLS_B = {"Sb": {"A1": "Sb", "B1": "b"}}


class ParkedLoadTest(unittest.TestCase):
    """Thread A loads a workbook; its callback stops at the first warning
    until thread B has called the same service. A lock held by the load
    across the callback would stop B while it holds the interpreter lock,
    which A needs to go on: the process would hang."""

    def test_calls_from_another_thread_while_a_load_waits_in_its_callback(self):
        found = support.scenario_out(self, PROLOGUE, r'''
def parked(action):
    s = m.PlexoService(None)
    inside, go_on = threading.Event(), threading.Event()

    def wait_once(info):
        if threading.current_thread().name == "A" and not inside.is_set():
            inside.set()
            go_on.wait(30)

    callback, later = Recorder(wait_once), Recorder()
    refs = sys.getrefcount(callback), sys.getrefcount(later)
    s.set_warning_callback(callback)
    r = {}

    def a():
        r["a"] = outcome(lambda: cells(s.load("u", A)))

    def b():
        inside.wait(30)
        try:
            r["b"] = outcome(lambda: action(s, later))
        finally:
            go_on.set()

    r["errors"] = run(A=a, B=b)
    r["seen"], r["later"], r["repr"] = callback.seen, later.seen, repr(s)
    r["kept"] = outcome(lambda: kept(s, "u"))
    s.destroy()
    r["refs"] = [sys.getrefcount(callback) - refs[0], sys.getrefcount(later) - refs[1]]
    return r

cases = {
    "repr": lambda s, later: repr(s),
    "reads": lambda s, later: [s.settings.author, type(s.get_warning_callback()).__name__,
                               s.check_in_cache_for_collaborative("u"), m.Config.lazy_loading,
                               m.PlexoLogger.level.name],
    "load another": lambda s, later: cells(s.load("v", B)),
    "load the same uid": lambda s, later: cells(s.load("u", B)),
    "set the callback": lambda s, later: s.set_warning_callback(later),
    "destroy": lambda s, later: s.destroy(),
}
for name, action in cases.items():
    out[name] = parked(action)
''', timeout=TIMEOUT)
        a_first, a_second = ["A", "a1"], ["A", "a2"]
        b_warnings = [["B", "b1"], ["B", "b2"]]
        # case: (what B's call answers, A's load, the callback's warnings, the later callback's, repr after, kept "u")
        expected = {
            "repr": (["ok", "PlexoService(0 workbooks)"], ["ok", CELLS_A], [a_first, a_second], [],
                     "PlexoService(1 workbooks)", ["ok", CELLS_A]),
            "reads": (["ok", [None, "Recorder", False, False, "INFO"]], ["ok", CELLS_A],
                      [a_first, a_second], [], "PlexoService(1 workbooks)", ["ok", CELLS_A]),
            "load another": (["ok", CELLS_B], ["ok", CELLS_A], [a_first] + b_warnings + [a_second], [],
                             "PlexoService(2 workbooks)", ["ok", CELLS_A]),
            # The load that ends last stays.
            "load the same uid": (["ok", CELLS_B], ["ok", CELLS_A], [a_first] + b_warnings + [a_second], [],
                                  "PlexoService(1 workbooks)", ["ok", CELLS_A]),
            # The rest of A's warnings go to the callback set meanwhile.
            "set the callback": (["ok", None], ["ok", CELLS_A], [a_first], [a_second],
                                 "PlexoService(1 workbooks)", ["ok", CELLS_A]),
            # A load whose service went away meanwhile fails and keeps nothing.
            "destroy": (["ok", None], SERVICE_GONE, [a_first], [], "PlexoService(disposed)", SERVICE_GONE),
        }
        self.assertEqual(set(found), set(expected))
        for name, (b, a, seen, later, text, kept) in expected.items():
            with self.subTest(case=name):
                r = found[name]
                self.assertEqual(r["errors"], [])
                self.assertEqual((r["b"], r["a"], r["seen"], r["later"], r["repr"], r["kept"]),
                                 (b, a, seen, later, text, kept))
                self.assertEqual(r["refs"], [0, 0])  # both callbacks given back, once


class StressTest(unittest.TestCase):
    def test_eight_threads_on_one_service(self):
        # Four threads load their own workbook again and again through a
        # callback that sleeps; four others read the service, write and read
        # process-wide settings, and log, all at the same time.
        found = support.scenario_out(self, PROLOGUE, r'''
sys.setswitchinterval(1e-5)
ROUNDS, READS = 10, 200
log = os.path.join(folder, "stress.log")
m.PlexoLogger.set_log_file(log, False)


def stress():
    s = m.PlexoService(None)
    settings = m.TesselWorkbookSettings()
    settings.author = "stress"
    s.settings = settings
    callback = Recorder(lambda info: time.sleep(0.001))
    refs = sys.getrefcount(callback)
    s.set_warning_callback(callback)
    files = {i: book("t%d" % i, ["t%d-one" % i, "t%d-two" % i]) for i in range(4)}
    wrong = []

    def loader(i):
        def load():
            for _ in range(ROUNDS):
                view = s.load("t%d" % i, files[i])
                if cells(view) != {"St%d" % i: {"A1": "St%d" % i, "B1": "t%d" % i}} or json.loads(view)["uid"] != "t%d" % i:
                    wrong.append(["load", i, view])
        return load

    def reprs():
        counts = []
        for _ in range(READS):
            counts.append(int(re.fullmatch(r"PlexoService\((\d) workbooks\)", repr(s)).group(1)))
        if counts != sorted(counts):  # workbooks only join
            wrong.append(["repr", counts])

    def reads():
        for _ in range(READS):
            answers = [s.settings.author, s.get_warning_callback() is callback, s.check_in_cache_for_collaborative("t0")]
            if answers != ["stress", True, False]:
                wrong.append(["reads", answers])

    def settings_():
        for k in range(READS):
            m.Config.set_max_shape_or_image_count(k)
            m.PlexoLogger.set_max_file_size((1 << 20) + k)
            answers = [m.Config.max_shape_or_image_count, m.PlexoLogger.max_file_size, m.PlexoLogger.level]
            if answers != [k, (1 << 20) + k, m.PlexoLogLevel.INFO]:
                wrong.append(["settings", k, str(answers)])

    def logger():
        for k in range(READS):
            m.PlexoLogger.info("line %d" % k)

    r = {"errors": run(L0=loader(0), L1=loader(1), L2=loader(2), L3=loader(3),
                       R=reprs, P=reads, S=settings_, G=logger)}
    r["wrong"] = wrong
    r["by thread"] = {n: [d for t, d in callback.seen if t == n] for n in sorted({t for t, _ in callback.seen})}
    r["repr"] = repr(s)
    r["kept"] = {"t%d" % i: kept(s, "t%d" % i) for i in range(4)}
    s.destroy()
    r["refs"] = sys.getrefcount(callback) - refs
    with open(log, encoding="utf-8") as f:
        r["log"] = f.read().splitlines()
    return r

out.update(stress())
m.PlexoLogger.close_log_file()
''', timeout=TIMEOUT)
        rounds, reads = 10, 200
        self.assertEqual(found["errors"], [])
        self.assertEqual(found["wrong"], [])
        # Each load's warnings reached the callback on the loading thread, all of them, in file order.
        self.assertEqual(found["by thread"], {"L%d" % i: ["t%d-one" % i, "t%d-two" % i] * rounds for i in range(4)})
        self.assertEqual(found["repr"], "PlexoService(4 workbooks)")
        self.assertEqual(found["kept"], {"t%d" % i: {"St%d" % i: {"A1": "St%d" % i, "B1": "t%d" % i}} for i in range(4)})
        self.assertEqual(found["refs"], 0)
        self.assertEqual(found["log"], ["[INFO] line %d" % k for k in range(reads)])


class ReentrantTest(unittest.TestCase):
    """The callback calls the service (or the workbook) whose call is still
    running, at its first warning, on the same thread."""

    def test_calls_on_the_same_service_from_its_callback(self):
        found = support.scenario_out(self, PROLOGUE, r'''
def reentrant(call, action):
    s = m.PlexoService(None)
    state = {}

    def once(info):
        if "inner" not in state:
            state["inner"] = None
            state["inner"] = outcome(lambda: action(s, later))

    callback, later = Recorder(once), Recorder()
    refs = sys.getrefcount(callback), sys.getrefcount(later)
    s.set_warning_callback(callback)
    r = {"outer": outcome(lambda: call(s))}
    r["inner"], r["seen"], r["later"], r["repr"] = state.get("inner"), callback.seen, later.seen, repr(s)
    r["kept"] = outcome(lambda: kept(s, "u"))
    r["current"] = outcome(lambda: type(s.get_warning_callback()).__name__)
    s.destroy()
    r["refs"] = [sys.getrefcount(callback) - refs[0], sys.getrefcount(later) - refs[1]]
    return r

load = lambda s: cells(s.load("u", A))

def update(s):
    s.load("u", QUIET)
    return json.loads(s.update_cell(json.dumps({"cell": "C1", "value": "=NOPE(A1)"}), "u"))["value"]

cases = {
    "repr": (load, lambda s, later: repr(s)),
    "set the callback": (load, lambda s, later: s.set_warning_callback(later)),
    "set no callback": (load, lambda s, later: s.set_warning_callback(None)),
    "destroy": (load, lambda s, later: s.destroy()),
    "leave the with block": (load, lambda s, later: s.__exit__(None, None, None)),
    "load another": (load, lambda s, later: cells(s.load("v", B))),
    "load the same uid": (load, lambda s, later: cells(s.load("u", B))),
    "update, destroy": (update, lambda s, later: s.destroy()),
    "update, load the same uid": (update, lambda s, later: cells(s.load("u", B))),
}
for name, (call, action) in cases.items():
    out[name] = reentrant(call, action)


def drops_its_own_last_reference():
    import weakref
    s = m.PlexoService(None)
    seen = []

    class Dropping(m.IWarningCallback):
        def warning(self, warning_info):
            seen.append(warning_info.description)
            s.set_warning_callback(None)  # the service holds the only reference to this object

    s.set_warning_callback(Dropping())
    gone = weakref.ref(s.get_warning_callback())
    r = [outcome(lambda: cells(s.load("u", A))), seen, gone() is None]
    s.destroy()
    return r

out["own last reference"] = drops_its_own_last_reference()
''', timeout=TIMEOUT)
        # A callback that lets its own last reference go while it runs ends its call, then goes.
        self.assertEqual(found.pop("own last reference"), [["ok", CELLS_A], ["a1"], True])
        first, second = ["MainThread", "a1"], ["MainThread", "a2"]
        b_warnings = [["MainThread", "b1"], ["MainThread", "b2"]]
        nope = [["MainThread", "The function NOPE of Sq!C1 is not known to the calculation engine."]]
        ok_a = ["ok", CELLS_A]
        # case: (outer call, inner call, the callback's warnings, the later callback's, repr after, kept "u",
        #        type of the current callback)
        expected = {
            "repr": (ok_a, ["ok", "PlexoService(0 workbooks)"], [first, second], [], "PlexoService(1 workbooks)",
                     ok_a, ["ok", "Recorder"]),
            "set the callback": (ok_a, ["ok", None], [first], [second], "PlexoService(1 workbooks)", ok_a,
                                 ["ok", "Recorder"]),
            "set no callback": (ok_a, ["ok", None], [first], [], "PlexoService(1 workbooks)", ok_a,
                                ["ok", "NoneType"]),
            "destroy": (SERVICE_GONE, ["ok", None], [first], [], "PlexoService(disposed)", SERVICE_GONE,
                        SERVICE_GONE),
            "leave the with block": (SERVICE_GONE, ["ok", None], [first], [], "PlexoService(disposed)",
                                     SERVICE_GONE, SERVICE_GONE),
            # The inner load ends first, the outer one last: the outer one stays under its uid.
            "load another": (ok_a, ["ok", CELLS_B], [first] + b_warnings + [second], [],
                             "PlexoService(2 workbooks)", ok_a, ["ok", "Recorder"]),
            "load the same uid": (ok_a, ["ok", CELLS_B], [first] + b_warnings + [second], [],
                                  "PlexoService(1 workbooks)", ok_a, ["ok", "Recorder"]),
            # An update whose workbook went away meanwhile fails and changes nothing.
            "update, destroy": (BOOK_GONE, ["ok", None], nope, [], "PlexoService(disposed)", SERVICE_GONE,
                                SERVICE_GONE),
            "update, load the same uid": (BOOK_GONE, ["ok", CELLS_B], nope + b_warnings, [],
                                          "PlexoService(1 workbooks)", ["ok", CELLS_B], ["ok", "Recorder"]),
        }
        self.assertEqual(set(found), set(expected))
        for name, (outer, inner, seen, later, text, kept, current) in expected.items():
            with self.subTest(case=name):
                r = found[name]
                self.assertEqual((r["outer"], r["inner"], r["seen"], r["later"], r["repr"], r["kept"], r["current"]),
                                 (outer, inner, seen, later, text, kept, current))
                self.assertEqual(r["refs"], [0, 0])  # every callback given back, once

    def test_calls_on_the_same_workbook_from_its_callback_or_file(self):
        found = support.scenario_out(self, PROLOGUE, r'''
class Image(io.RawIOBase):
    """A readable file of a few bytes that calls then() at its first read."""

    def __init__(self, then):
        self.data, self.then = b"\x89PNG", then

    def readable(self):
        return True

    def readinto(self, b):
        self.then()
        n = len(self.data[:len(b)])
        b[:n], self.data = self.data[:n], self.data[n:]
        return n


def reentrant(call, action):
    wb = m.PlexoWorkbook()
    state = {}

    def once(info=None):
        if "inner" not in state:
            state["inner"] = None
            state["inner"] = outcome(lambda: action(wb))

    callback = Recorder(once)
    refs = sys.getrefcount(callback)
    wb.warning_callback = callback
    r = {"outer": outcome(lambda: call(wb, once))}
    r["inner"], r["disposed"] = state.get("inner"), "disposed" in repr(wb)
    r["cells"] = outcome(lambda: cells(wb.export_to_json()))
    wb.dispose()
    r["refs"] = sys.getrefcount(callback) - refs
    return r

load = lambda wb, once: wb.import_excel_file(A)

def update(wb, once):
    wb.import_excel_file(QUIET)
    return json.loads(wb.update_cell(json.dumps({"cell": "C1", "value": "=NOPE(A1)"}), None))["value"]

def insert(wb, once):
    wb.import_excel_file(QUIET)
    return wb.insert_image(None, None, Image(once), None)

cases = {
    "load, dispose": (load, lambda wb: wb.dispose()),
    "load, load another file": (load, lambda wb: wb.import_excel_file(B)),
    "update, dispose": (update, lambda wb: wb.dispose()),
    "update, load another file": (update, lambda wb: wb.import_excel_file(B)),
    "image file, dispose": (insert, lambda wb: wb.dispose()),
}
for name, (call, action) in cases.items():
    out[name] = reentrant(call, action)
''', timeout=TIMEOUT)
        # case: (outer call, inner call, disposed after, cells after)
        expected = {
            # A load into a workbook disposed meanwhile fails.
            "load, dispose": (BOOK_GONE, ["ok", None], True, BOOK_GONE),
            # The load that ends last stays.
            "load, load another file": (["ok", None], ["ok", None], False, ["ok", CELLS_A]),
            "update, dispose": (BOOK_GONE, ["ok", None], True, BOOK_GONE),
            # The update lands in the workbook as it is when it is stored, never in content it no longer has.
            "update, load another file": (["ok", "#NAME?"], ["ok", None], False,
                                          ["ok", dict(CELLS_B, Sq={"C1": "#NAME?"})]),
            # The file object of an image disposes the workbook while it is read: nothing is added.
            "image file, dispose": (BOOK_GONE, ["ok", None], True, BOOK_GONE),
        }
        self.assertEqual(set(found), set(expected))
        for name, (outer, inner, disposed, cells) in expected.items():
            with self.subTest(case=name):
                r = found[name]
                self.assertEqual((r["outer"], r["inner"], r["disposed"], r["cells"]), (outer, inner, disposed, cells))
                self.assertEqual(r["refs"], 0)


class WaitingThreadTest(unittest.TestCase):
    """What one thread's managed calls keep alive is released when that
    thread's call returns, and what managed finalizers give back when the
    first call of any thread returns, also while another thread waits inside
    a managed call (its warning callback blocked on an event)."""

    def test_releases_go_on_while_another_thread_waits_in_a_call(self):
        found = support.scenario_out(self, PROLOGUE, r'''
import tracemalloc
gate, inside = threading.Event(), threading.Event()


def wait_for_the_gate(info):
    inside.set()
    gate.wait(30)


def blocker():
    wb = m.PlexoWorkbook()
    wb.warning_callback = Recorder(wait_for_the_gate)
    wb.import_excel_file(A)
    wb.dispose()


def held_mib():
    """Python memory in use (the sanitizer's allocator keeps freed memory
    resident for a while, so the process size would not tell)."""
    return tracemalloc.get_traced_memory()[0] / 2 ** 20


class Seq:
    """Eight items that exist only as the reference __getitem__ hands over."""

    def __init__(self, item=None):
        self.item = item

    def __len__(self):
        return 8

    def __getitem__(self, i):
        if i >= 8:
            raise IndexError(i)
        return self.item if self.item is not None else "x" * 20000 + str(i)


waiting = threading.Thread(target=blocker, name="A")
waiting.start()
inside.wait(30)
monitor = m.PlexoWorkbook.update_monitor

shared = "y" * 100
before = sys.getrefcount(shared)
for _ in range(100):
    monitor.after_update("op", "u", Seq(shared))
out["parked references left"] = sys.getrefcount(shared) - before

tracemalloc.start()
held = held_mib()
for _ in range(2000):  # 320 MiB of items if they stayed
    monitor.after_update("op", "u", Seq())
out["held growth below 64 MiB"] = held_mib() - held < 64
tracemalloc.stop()

impl = Recorder()
before = sys.getrefcount(impl)
for _ in range(5):
    wb = m.PlexoWorkbook()
    wb.warning_callback = impl
    del wb
support.collect_managed()  # finalizers queue the references; this thread's next call releases them
out["finalizer references left"] = sys.getrefcount(impl) - before
out["still waiting"] = waiting.is_alive()

gate.set()
waiting.join()
del monitor
''', timeout=TIMEOUT)
        self.assertEqual(found, {"parked references left": 0, "held growth below 64 MiB": True,
                                 "finalizer references left": 0, "still waiting": True})

    def test_threads_that_end_one_after_another(self):
        """A thread that ends leaves nothing of its own behind for the next
        one, which the C library may give the same stack."""
        found = support.scenario_out(self, PROLOGUE, r'''
shared = "z" * 100
before = sys.getrefcount(shared)


class Seq:
    def __len__(self):
        return 3

    def __getitem__(self, i):
        if i >= 3:
            raise IndexError(i)
        return shared


def calls():
    monitor = m.PlexoWorkbook.update_monitor
    monitor.after_update("op", "u", Seq())
    wb = m.PlexoWorkbook()
    wb.warning_callback = Recorder(lambda info: monitor.after_update("op", "u", Seq()))
    wb.import_excel_file(A)
    wb.dispose()


for round in range(30):
    worker = threading.Thread(target=calls)
    worker.start()
    worker.join()
    calls()  # the main thread in between
out["references left"] = sys.getrefcount(shared) - before
''', timeout=TIMEOUT)
        self.assertEqual(found, {"references left": 0})

    def test_threads_that_end_keep_no_memory(self):
        """Threads that each call, leave a record of another library's in the C
        library's cleanup chain (as a library that keeps such records does) and
        call again keep nothing of the C library's heap once they ended."""
        found = support.scenario_out(self, PROLOGUE, r'''
import ctypes
cthread = ctypes.CDLL(%r)
libc = ctypes.CDLL(None)


class Mallinfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
                 "keepcost")]


libc.mallinfo2.restype = Mallinfo2
settings = m.TesselWorkbookSettings()


def calls():
    settings.max_iteration
    cthread.keep_pushed()
    settings.max_iteration


def threads(count):
    for _ in range(count):
        worker = threading.Thread(target=calls)
        worker.start()
        worker.join()


threads(300)
before = libc.mallinfo2().uordblks
threads(3000)
out["bytes kept per thread"] = (libc.mallinfo2().uordblks - before) / 3000
del settings
''' % support.fixture_library("cthread"), timeout=TIMEOUT)
        # Under the sanitizer the counts are its allocator's (0 here).
        self.assertLess(found["bytes kept per thread"], 64, found)


if __name__ == "__main__":
    unittest.main()
