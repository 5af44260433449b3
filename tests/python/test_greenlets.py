"""Greenlets on the thread of a callback from .NET.

A greenlet that switches away inside a callback from .NET (a warning callback
that calls `other.switch()`) leaves the .NET frames of its call waiting on the
thread's stack while another greenlet runs there. That greenlet may run Python
and switch back, and the waiting call then goes on; a call into .NET from it
(or from any greenlet but the waiting one) is refused with RuntimeError until
the waiting callback has returned, a workbook it lets go of is given back to
.NET only once the thread has left .NET, and nothing of a refused call's
arguments is kept. Greenlets that switch only between whole calls are never
refused. A call made on another stack (one that C code switches to, as a
coroutine library does) is refused the same way while a callback waits; that
test needs no greenlet.

greenlet comes from the system's python3-greenlet (built for the system's
CPython); the tests skip under an interpreter that cannot import it. Every
scenario runs in a process of its own with a time limit, must exit with 0 and
write nothing to stderr, and (but for the ones that end the program while a
callback waits) ends with the managed live-handle count where it began."""
import functools
import json
import subprocess
import sys
import unittest

import support

TIMEOUT = 120
GREENLET_PATH = "/usr/lib/python3/dist-packages"
REFUSED = ["RuntimeError", "a call into .NET from another greenlet or stack while a callback from .NET is "
                           "waiting on this thread: the waiting callback must return first"]
CELLS = {"A1": "1", "B1": "2"}


@functools.lru_cache(maxsize=None)
def greenlet_missing():
    """Why greenlet cannot be imported in a scenario of this interpreter, or None."""
    probe = "import sys\nsys.path.append(%r)\nimport greenlet\n" % GREENLET_PATH
    try:
        result = support.run_scenario(probe, timeout=60)
    except subprocess.TimeoutExpired:
        return "importing greenlet took over a minute"
    if result.returncode == 0:
        return None
    lines = support._text(result.stderr).strip().splitlines() or ["exit code %d" % result.returncode]
    return "greenlet (python3-greenlet in %s) cannot be imported by CPython %d.%d: %s" % (
        GREENLET_PATH, sys.version_info[0], sys.version_info[1], lines[-1])


# What every scenario starts with; greenlet is on the path, not imported.
BASE_PROLOGUE = r'''
import collections, ctypes, gc, io, json, sys, threading, weakref
sys.path.append(%r)
import quorin.ormelplexo as m
import support
from support import error_of as error


def data(*warnings):
    """A workbook in the text format: sheet S holding 1,2, then a FORMULA warning per text."""
    return ("#sheet S\n1,2\n" + "".join("#warn FORMULA %%s\n" %% w for w in warnings)).encode()


DATA = data("hi")
CELLS = {"A1": "1", "B1": "2"}


def cells(wb):
    return {c["cell"]: c["value"] for s in json.loads(wb.export_to_json())["sheets"] for c in s["cells"]}


class Callback(m.IWarningCallback):
    """Keeps the description of every warning, then calls then(info) when given."""

    def __init__(self, then=None):
        self.seen, self.then = [], then

    def warning(self, warning_info):
        self.seen.append(warning_info.description)
        if self.then:
            self.then(warning_info)


def load(then=None, content=DATA):
    """Loads content into a new workbook whose callback calls then(info) at each warning;
    [the cells loaded, the warnings seen]. The workbook is disposed of."""
    wb = m.PlexoWorkbook()
    callback = Callback(then)
    wb.warning_callback = callback
    try:
        wb.import_excel_file(io.BytesIO(content), m.TesselLoadFormat.CSV)
        return [cells(wb), callback.seen]
    finally:
        wb.dispose()


def tally(outcomes):
    """How often each outcome (JSON text) occurs."""
    return dict(collections.Counter(json.dumps(o) for o in outcomes))


start = support.handle_counts()
out = {}
''' % GREENLET_PATH

# Most scenarios import greenlet first.
PROLOGUE = BASE_PROLOGUE + r'''
import greenlet

main = greenlet.getcurrent()


def sibling(body, early):
    """A greenlet that runs body(). early: it starts at once, from the main
    greenlet, and waits there: its frames then lie where those of a greenlet
    started later from the main greenlet lie (greenlet copies them aside while
    the other runs). Else it starts at its first switch, below the frames of
    the greenlet that switches to it."""
    def run():
        if early:
            main.switch()
        return body()
    g = greenlet.greenlet(run)
    if early:
        g.switch()
    return g


SHAPES = {"started in the callback": False, "started before, from the main greenlet": True}
'''

EPILOGUE = r'''
support.collect_managed()
out["handles"] = [start, support.handle_counts()]
print("RESULT" + json.dumps(out))
'''


class ScenarioCase(unittest.TestCase):
    def run_code(self, code, balanced=True, prologue=PROLOGUE):
        """Runs the prologue, then code (then the handle count when balanced)
        in a process of its own; the `out` it fills."""
        source = prologue + code + (EPILOGUE if balanced else "")
        found = support.result_json(support.check_scenario(self, source, timeout=TIMEOUT, quiet=True))
        if balanced:
            begin, end = found.pop("handles")
            self.assertEqual(begin, end, "(live handles, double frees)")
        return found


class GreenletCase(ScenarioCase):
    def setUp(self):
        # Each test skips on its own (not its class): unittest of CPython
        # 3.12.1 ends with status 5 when no test ran, which fails the run.
        reason = greenlet_missing()
        if reason:
            self.skipTest(reason)


class SwitchingTest(GreenletCase):
    def test_greenlets_that_switch_inside_callbacks_or_between_calls(self):
        found = self.run_code(r'''
# A's callback switches to B at each of two warnings; B runs Python only and
# switches back; A's load goes on and ends.
ROUNDS = 200


def rounds(early):
    loads, resumed = [], []
    for k in range(ROUNDS):
        def in_callback(info):
            answer = gb.switch()
            resumed.append([answer, info.description, greenlet.getcurrent() is ga])

        def b(k=k):
            for w in ("one", "two"):
                ga.switch("%s %d" % (w, k))

        gb = sibling(b, early)
        ga = greenlet.greenlet(lambda: load(in_callback, data("one", "two")))
        loads.append([ga.switch(), ga.dead])
    return [tally(loads),
            resumed == [["%s %d" % (w, k), w, True] for k in range(ROUNDS) for w in ("one", "two")]]


out["rounds"] = {shape: rounds(early) for shape, early in SHAPES.items()}
gc.collect()

# Four greenlets that switch only between whole calls: each loads its own
# workbooks and writes formulas into one shared workbook.
shared = m.PlexoWorkbook()
shared.import_excel_file(io.BytesIO(data()), m.TesselLoadFormat.CSV)
ROUNDS = 25


def worker(i):
    mine = []
    for r in range(ROUNDS):
        mine.append(load(content=data("w%d-%d" % (i, r))))
        main.switch()
        update = {"cell": "C%d" % (i + 1), "value": "=SUM(A1:B1,%d)" % r}
        mine.append(json.loads(shared.update_cell(json.dumps(update), None))["value"] == str(3 + r))
        main.switch()
        mine.append(cells(shared)["C%d" % (i + 1)] == str(3 + r))
    return mine


workers = {i: greenlet.greenlet(worker) for i in range(4)}
finished = {}
while workers:
    for i, g in list(workers.items()):
        answer = g.switch(i)
        if g.dead:
            finished[i] = answer
            del workers[i]
out["whole calls"] = {i: finished[i] == [x for r in range(ROUNDS) for x in
                                         ([CELLS, ["w%d-%d" % (i, r)]], True, True)] for i in range(4)}
out["shared"] = cells(shared)
shared.dispose()
del shared
''')
        self.assertEqual(found, {
            # B started either way: [A's loads and whether A ended, whether A resumed in order at each warning]
            "rounds": dict.fromkeys(["started in the callback", "started before, from the main greenlet"],
                                    [{json.dumps([[CELLS, ["one", "two"]], True]): 200}, True]),
            "whole calls": {str(i): True for i in range(4)},
            "shared": dict(CELLS, C1="27", C2="27", C3="27", C4="27"),
        })


class RefusalTest(GreenletCase):
    def test_calls_from_other_greenlets_while_a_callback_waits(self):
        found = self.run_code(r'''
# 50 rounds: A's callback switches to B (or to the main greenlet), which tries
# five loads, then switches back.
def rounds(early):
    refusals, loads = [], []
    for k in range(50):
        def b():
            for _ in range(5):
                refusals.append(error(load))
            ga.switch()

        if early is None:
            ga = greenlet.greenlet(lambda: load(lambda info: main.switch()))
            ga.switch()
            b()
            loads.append(ga.dead and "ended")
        else:
            gb = sibling(b, early)
            ga = greenlet.greenlet(lambda: load(lambda info: gb.switch()))
            loads.append(ga.switch())
    return [tally(refusals), tally(loads)]


out["rounds"] = {shape: rounds(early) for shape, early in dict(SHAPES, **{"main greenlet": None}).items()}
gc.collect()

# Each kind of call, from each place while A waits, and from A's own callback.
before = m.PlexoWorkbook()
before.import_excel_file(io.BytesIO(DATA), m.TesselLoadFormat.CSV)
CALLS = {
    "new workbook": lambda: m.PlexoWorkbook(),
    "load": load,
    "method": lambda: before.export_to_json(),
    "property": lambda: before.warning_callback,
    "static property": lambda: m.Config.lazy_loading,
    "static setter": lambda: m.Config.set_lazy_loading(False),
    "repr": lambda: repr(before),
}


def every_call():
    return {name: error(call) for name, call in CALLS.items()}


seen = {}


def in_callback(info):
    seen["own callback, before switching"] = every_call()
    seen["greenlet started in the callback"] = greenlet.greenlet(every_call).switch()
    seen["own description"] = info.description
    gb.switch()
    seen["own callback, after switching"] = every_call()
    seen["own load, after switching"] = load()
    seen["own description, after switching"] = info.description


def b():
    seen["sibling greenlet"] = every_call()
    seen["greenlet started by the sibling"] = greenlet.greenlet(every_call).switch()
    main.switch()
    ga.switch()
    seen["sibling greenlet, after A's load"] = every_call()


def thread_while_waiting():
    worker = threading.Thread(target=lambda: seen.__setitem__("another thread", every_call()))
    worker.start()
    worker.join()


gb = greenlet.greenlet(b)
ga = greenlet.greenlet(lambda: load(in_callback))
ga.switch()  # back here from B, with A waiting in its callback
seen["main greenlet"] = every_call()
thread_while_waiting()
out["a's load"] = gb.switch()  # B resumes A, whose end comes back here
seen["main greenlet, after"] = every_call()
gb.switch()
out["places"] = seen
before.dispose()
del before
del ga, gb
gc.collect()

# A callback that waits two loads deep: A's callback loads a workbook whose
# callback switches to the main greenlet; then A's own callback does.
nested = []


def inner(info):
    main.switch()
    nested.append(["inner callback", error(load)])


def outer(info):
    nested.append(["inner load", load(inner)])
    main.switch()
    nested.append(["outer callback", error(load)])


ga = greenlet.greenlet(lambda: load(outer))
ga.switch()
nested.append(["main, the inner callback waiting", error(load)])
ga.switch()
nested.append(["main, the outer callback waiting", error(load)])
nested.append(["a's load", ga.switch()])
out["nested"] = nested
del ga

# A greenlet ended while its callback waits: the error reaches the callback, its load fails.
ended = {}


def ending(how):
    def a():
        ended[how] = error(lambda: load(lambda info: main.switch()))
    ga = greenlet.greenlet(a)
    ga.switch()
    if how == "thrown into":
        ga.throw(ValueError("stop"))
    else:
        del ga
        gc.collect()
    return [ended[how][0], ended[how][1].splitlines()[-1], error(load)]


out["ended"] = {how: ending(how) for how in ("thrown into", "last reference dropped")}
''')
        calls = ("new workbook", "load", "method", "property", "static property", "static setter", "repr")
        own, refused = dict.fromkeys(calls), dict.fromkeys(calls, REFUSED)
        # who tries the loads: [their outcomes, A's loads]
        self.assertEqual(found.pop("rounds"), {
            "started in the callback": [{json.dumps(REFUSED): 250}, {json.dumps([CELLS, ["hi"]]): 50}],
            "started before, from the main greenlet": [{json.dumps(REFUSED): 250}, {json.dumps([CELLS, ["hi"]]): 50}],
            "main greenlet": [{json.dumps(REFUSED): 250}, {json.dumps("ended"): 50}],
        })
        self.assertEqual(found.pop("a's load"), [CELLS, ["hi"]])
        places = found.pop("places")
        expected = {
            "own callback, before switching": own,
            "greenlet started in the callback": refused,
            "own description": "hi",
            "sibling greenlet": refused,
            "greenlet started by the sibling": refused,
            "main greenlet": refused,
            "another thread": own,  # a callback waits on this thread only
            "own callback, after switching": own,
            "own load, after switching": [CELLS, ["hi"]],
            "own description, after switching": "hi",
            "main greenlet, after": own,
            "sibling greenlet, after A's load": own,
        }
        self.assertEqual(set(places), set(expected))
        for place, calls in expected.items():
            with self.subTest(place=place):
                self.assertEqual(places[place], calls)
        self.assertEqual(found.pop("nested"), [
            ["main, the inner callback waiting", REFUSED],
            ["inner callback", None],
            ["inner load", [CELLS, ["hi"]]],
            ["main, the outer callback waiting", REFUSED],
            ["outer callback", None],
            ["a's load", [CELLS, ["hi"]]],
        ])
        self.assertEqual(found.pop("ended"), {
            "thrown into": ["RuntimeError", "ValueError: stop", None],
            "last reference dropped": ["RuntimeError",
                                       "greenlet.GreenletExit: Killing the greenlet because all references have vanished.",
                                       None],
        })
        self.assertEqual(found, {})


    def test_by_stack_position_where_greenlet_is_not_found(self):
        """Where the module cannot find the greenlet library (here: taken out
        of sys.modules, package and extension, before the module looked), it
        goes by the callers' frames: a caller whose frames lie where the
        waiting ones lay is refused, one that runs below them, on top of the
        waiting callback, is not."""
        found = self.run_code(r'''
del sys.modules["greenlet"], sys.modules["greenlet._greenlet"]


def attempt(early):
    seen = []

    def b():
        seen.append(error(load))
        ga.switch()

    gb = sibling(b, early)
    ga = greenlet.greenlet(lambda: load(lambda info: gb.switch()))
    seen.append(ga.switch())
    return seen


out = {shape: attempt(early) for shape, early in SHAPES.items()}
ga = greenlet.greenlet(lambda: load(lambda info: main.switch()))
ga.switch()
out["main greenlet"] = [error(load), ga.switch()]
del ga
''')
        self.assertEqual(found, {
            "started in the callback": [None, [CELLS, ["hi"]]],
            "started before, from the main greenlet": [REFUSED, [CELLS, ["hi"]]],
            "main greenlet": [REFUSED, [CELLS, ["hi"]]],
        })


# From inside a warning callback, a greenlet started there tries a load whose
# own callback would switch back to the waiting greenlet, then a new workbook,
# then switches back; the callback's own greenlet then makes a call. What
# comes first (the way greenlet came in) is put before the load; without it,
# greenlet is first imported inside the callback.
LATE = r'''
import importlib
waiting, outcomes = [], []
prepared = m.PlexoWorkbook()
prepared.warning_callback = Callback(lambda info: waiting[0].switch())


def in_callback(info):
    greenlet = globals().get("greenlet") or importlib.import_module("greenlet")
    waiting.append(greenlet.getcurrent())

    def other():
        outcomes.append(error(lambda: prepared.import_excel_file(io.BytesIO(DATA), m.TesselLoadFormat.CSV)))
        outcomes.append(error(m.PlexoWorkbook))
        waiting[0].switch()

    greenlet.greenlet(other).switch()
    outcomes.append(["own greenlet", error(m.PlexoWorkbook)])


%s
load(in_callback)
out["outcomes"] = outcomes
prepared.warning_callback = None
del prepared, waiting[:]
gc.collect()
'''

LATE_WAYS = {  # how greenlet comes in: code before the load
    "first imported inside a callback": "",
    # sys.modules as large as when the module last looked: two modules taken
    # out, greenlet's two put in
    "imported with sys.modules the same size": """
import colorsys, keyword, __future__
load()
size = len(sys.modules)
del sys.modules["colorsys"], sys.modules["keyword"]
import greenlet
assert len(sys.modules) == size, "importing greenlet added %d modules" % (len(sys.modules) - size + 2)
""",
    # found once, then taken out of sys.modules
    "taken out of sys.modules after the module found it": """
import greenlet
load()
del sys.modules["greenlet"], sys.modules["greenlet._greenlet"]
""",
}


class LateGreenletTest(GreenletCase):
    def test_refused_however_and_whenever_greenlet_came_in(self):
        for way, before in LATE_WAYS.items():
            with self.subTest(way=way):
                found = self.run_code(LATE % before, prologue=BASE_PROLOGUE)
                self.assertEqual(found, {"outcomes": [REFUSED, REFUSED, ["own greenlet", None]]})


class LifetimeTest(GreenletCase):
    def test_what_other_greenlets_let_go_of_while_a_callback_waits(self):
        found = self.run_code(r'''
live = support.hook("LiveHandles", ctypes.c_int)  # counts without releasing what waits


class Item:
    pass


class Seq:
    def __init__(self, items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        return self.items[i]


class File(io.RawIOBase):
    def readable(self):
        return True

    def readinto(self, b):
        return 0


def loaded(callback=None):
    wb = m.PlexoWorkbook()
    wb.warning_callback = callback
    wb.import_excel_file(io.BytesIO(DATA), m.TesselLoadFormat.CSV)
    return wb


# Workbooks whose last reference goes while A waits, in B and in the main
# greenlet; B also drops the warning info A's callback was given.
dropped_callback = Callback()
drops = {"plain": m.PlexoWorkbook(), "loaded, with a callback": loaded(dropped_callback),
         "in a cycle": loaded(), "in the main greenlet": loaded()}
dropped_callback = weakref.ref(dropped_callback)
cycle = [drops.pop("in a cycle")]
cycle.append(cycle)
target = loaded()
monitor = m.PlexoWorkbook.update_monitor
counts = {"before": support.handle_counts()}
refused, alive = [], {}


def refused_calls():
    """100 of each call with Python objects of B's own, refused; which of them still live."""
    items = [Item() for _ in range(3)]
    seq, stream, callback = Seq(items), File(), Callback()
    objects = {"sequence": seq, "item": items[1], "file": stream, "callback": callback}
    refs = {name: weakref.ref(o) for name, o in objects.items()}
    for _ in range(100):
        refused.append(error(lambda: monitor.after_update("op", "u", seq)))
        refused.append(error(lambda: target.import_excel_file(stream, m.TesselLoadFormat.CSV)))
        refused.append(error(lambda: setattr(target, "warning_callback", callback)))
    del items, seq, stream, callback, objects
    gc.collect()
    return refs


def in_callback(info):
    drops["warning info of A's callback"] = info
    counts["waiting"] = live()
    gb.switch()
    counts["back"] = live()  # nothing was given back meanwhile


def b():
    global cycle
    del drops["plain"], drops["loaded, with a callback"], drops["warning info of A's callback"], cycle
    gc.collect()
    refs = refused_calls()
    alive["in B"] = sorted(name for name, r in refs.items() if r() is not None)
    main.switch()
    alive["refs"] = refs
    ga.switch()


gb = sibling(b, early=True)
ga = greenlet.greenlet(lambda: load(in_callback))
ga.switch()
del drops["in the main greenlet"]
gc.collect()
out["a's load"] = gb.switch()
support.collect_managed()
counts["after"] = support.handle_counts()
alive["after"] = sorted(name for name, r in alive.pop("refs").items() if r() is not None)
out["refused"] = tally(refused)
out["alive"] = alive
out["given back while waiting"] = counts["waiting"] - counts["back"]
# the four workbooks, once A's load had ended; no handle given back twice
out["given back after"] = [counts["before"][0] - counts["after"][0], counts["after"][1]]
out["dropped workbook's callback alive"] = dropped_callback() is not None
out["target"] = cells(target)
target.dispose()
del target
del monitor, ga, gb
''')
        self.assertEqual(found, {
            "a's load": [CELLS, ["hi"]],
            "refused": {json.dumps(REFUSED): 300},
            "alive": {"in B": [], "after": []},
            "given back while waiting": 0,
            "given back after": [4, 0],
            "dropped workbook's callback alive": False,
            "target": CELLS,
        })


    def test_dropped_while_net_entered_past_the_module_waits(self):
        """.NET entered without a call of the module (here through ctypes)
        calls a list's __len__, which switches to the main greenlet: a
        workbook dropped there is kept, given back once by another thread's
        call or after the callback returned, and the program goes on."""
        found = self.run_code(r'''
sum_list = support.managed_function("StandIn.Testing.PyCollectionProbes", "SumList", ctypes.c_int64,
                                    ctypes.py_object)
live = support.hook("LiveHandles", ctypes.c_int)  # counts without releasing what waits


class Switching(list):
    switched = False

    def __len__(self):
        if not self.switched:
            self.switched = True
            main.switch()
        return list.__len__(self)


def on_thread(call):
    worker = threading.Thread(target=call)
    worker.start()
    worker.join()


def dropped_while_waiting(meanwhile):
    """[given back: after the drop, after meanwhile(), after the sum and a call of the module; the sum]"""
    wb = m.PlexoWorkbook()
    base = live()
    summing = greenlet.greenlet(lambda: sum_list(Switching([1, 2, 3])))
    summing.switch()
    del wb
    gc.collect()
    given_back = [base - live()]
    meanwhile()
    given_back.append(base - live())
    total = summing.switch()
    m.PlexoWorkbook()
    return given_back + [base - live(), total]


out["the same thread"] = dropped_while_waiting(lambda: None)
out["another thread's call meanwhile"] = dropped_while_waiting(lambda: on_thread(m.PlexoWorkbook))
''')
        self.assertEqual(found, {"the same thread": [0, 0, 1, 6], "another thread's call meanwhile": [0, 1, 1, 6]})


# A stack of the program's own, switched to by C code
# (tests/python/ext/cthread.c) as a coroutine library that switches stacks
# (makecontext/swapcontext) does; greenlet is never imported, so no greenlet
# mark moves.
OTHER_STACK = r'''
cthread = ctypes.CDLL(%r)
CALL = ctypes.CFUNCTYPE(ctypes.c_int)
cthread.map_stack.restype = ctypes.c_void_p
cthread.map_stack.argtypes = [ctypes.c_size_t]
cthread.on_stack.argtypes = [CALL, ctypes.c_void_p]
cthread.unmap_stack.argtypes = [ctypes.c_void_p, ctypes.c_size_t]
SIZE = 2 ** 20


def on_other_stack(call):
    """error(call), made on a 1 MiB stack of its own."""
    seen = []

    def run():
        seen.append(error(call))
        return 0

    assert cthread.on_other_stack(CALL(run), SIZE) == 0
    return seen[0]


def on_two_stacks(second_above):
    """A load on a stack of its own whose warning callback makes a call (and a
    managed collection) on a second stack of its own, mapped above or below the
    first: [the call's error, the load]."""
    tops = sorted(cthread.map_stack(SIZE) for _ in range(2))
    first, second = tops if second_above else tops[::-1]
    inside, loaded = [], []

    def in_second():
        inside.append(error(lambda: (m.PlexoWorkbook(), support.collect_managed())))
        return 0

    def in_first():
        loaded.append(load(lambda info: cthread.on_stack(CALL(in_second), second)))
        return 0

    cthread.on_stack(CALL(in_first), first)
    for top in tops:
        cthread.unmap_stack(top, SIZE)
    return [inside, loaded]


def each_place():
    inside = []
    loaded = load(lambda info: inside.append(on_other_stack(m.PlexoWorkbook)))
    return {"no callback waiting": on_other_stack(load), "inside a callback": [inside, loaded],
            "callback on another stack, a call from a second one above it": on_two_stacks(True),
            "callback on another stack, a call from a second one below it": on_two_stacks(False)}


out["main thread"] = each_place()
worker = threading.Thread(target=lambda: out.setdefault("worker thread", each_place()))
worker.start()
worker.join()
'''


class OtherStackTest(ScenarioCase):
    def test_calls_from_another_stack(self):
        """While a callback waits on the thread's own stack, a call from another
        stack is refused; with none waiting, it is made. While a callback waits
        on a stack that is not the thread's own, a call from a second such stack
        is refused when it runs above the callback's frame, and made (a managed
        collection during it included) when it runs below: the module cannot
        tell that stack from the callback's own."""
        found = self.run_code(OTHER_STACK % support.fixture_library("cthread"), prologue=BASE_PROLOGUE)
        for thread in ("main thread", "worker thread"):
            with self.subTest(thread=thread):
                self.assertEqual(found.pop(thread), {
                    "no callback waiting": None,
                    "inside a callback": [[REFUSED], [CELLS, ["hi"]]],
                    "callback on another stack, a call from a second one above it": [[REFUSED], [[CELLS, ["hi"]]]],
                    "callback on another stack, a call from a second one below it": [[None], [[CELLS, ["hi"]]]]})
        self.assertEqual(found, {})


class EndWhileWaitingTest(GreenletCase):
    def test_the_program_ends_while_a_callback_waits(self):
        # The greenlet is never resumed: the process ends with its .NET frames
        # still waiting (no handle count: its load holds its workbook). A load
        # of the main greenlet is refused while the callback waits on its own
        # thread, and works when it waits on a thread that has ended.
        cases = {
            "main thread": (r"""
keep, ended = [], []
keep.append(greenlet.greenlet(lambda: ended.append(load(lambda info: main.switch()))))
keep[0].switch()
""", REFUSED),
            "ended thread": (r"""
keep, ended = [], []


def start():
    keep.append(greenlet.greenlet(lambda: ended.append(load(lambda info: keep[0].parent.switch()))))
    keep[0].switch()


worker = threading.Thread(target=start)
worker.start()
worker.join()
""", None),
        }
        for place, (code, load_from_main) in cases.items():
            with self.subTest(place=place):
                found = self.run_code(code + r"""
out["load ended"] = ended != []
out["load from main"] = error(load)
print("RESULT" + json.dumps(out))
sys.stdout.flush()
""", balanced=False)
                self.assertEqual(found, {"load ended": False, "load from main": load_from_main})


if __name__ == "__main__":
    unittest.main()
