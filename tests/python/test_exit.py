"""The process ends while daemon threads are still at work.

The interpreter ends each such thread as it next takes the lock. The module
stops one whose stack holds a frame that must not be unwound (the module's,
a sibling's, .NET's, greenlet's, or beyond a frame it cannot pass, such as
C code without unwind tables, a return address into one of those) where it
is, and lets every other thread be unwound as CPython unwinds it, so that C
code's cleanup handlers, destructors and joins run as without the module
(ThreadsTheInterpreterEnds, each case beside the same script without the
module where that ends cleanly). Whatever the daemon
threads were doing with the module (plain bytecode, overloaded calls, the
process's first call, callbacks that run bytecode, sleep or raise, Python
sequences whose items run __del__, Python files read by .NET, also while an
atexit handler calls the module), also after the thread left a C function
by longjmp() or siglongjmp() (the error path of libjpeg, libpng and others),
whatever cleanup records or regions C code of the thread has open or left
behind (on the stack or the heap, in a thread made by C, a region of a
coroutine stack that is gone), and whatever other code did with
pthread_exit() (preloaded one of its own, took the interpreter's slot for it
before the import), the process ends with the exit code its main thread
asked for and writes nothing to stderr. Every run is a process of its own
with a time limit; the end of a thread at work is a race, so those scenarios
run several times, and a thread that waits inside a call (in a callback, or
in a __del__ the call's end runs) until the main thread's very last act is
ended during finalization in every run."""
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import support

TIMEOUT = 60
THREADS = 6
# The race loses about one run in three: more runs on the oldest, the newest and one middle interpreter.
RUNS = 6 if sys.version_info[:2] in ((3, 8), (3, 11), (3, 13)) else 2

# A sequence of `count` fresh items (of the script's own class Item), each
# with its only reference handed over: the module parks it for the call and
# releases it, running its __del__, as the call's outermost scope closes.
ITEMS = r'''
class Items:
    def __init__(self, count):
        self.count = count

    def __len__(self):
        return self.count

    def __getitem__(self, i):
        if i >= self.count:
            raise IndexError(i)
        return Item("item")
'''

SCENARIO = r'''
import atexit, ctypes, io, sys, threading, time
import quorin.ormelplexo as m

WORK, THREADS, FIRST_ON_MAIN, AT_EXIT, EXIT, JUMP = %r, %r, %r, %r, %r, %r
jumps = ctypes.CDLL(%r)
WARN = b"#sheet S\n1,2\n#warn FORMULA hi\n"


def spin():
    """A little bytecode."""
    total = 0
    for i in range(200):
        total += i
    return total


class Busy(m.IWarningCallback):
    def warning(self, info):
        spin()


class Sleepy(m.IWarningCallback):
    def warning(self, info):
        time.sleep(0.01)


class Failing(m.IWarningCallback):
    def warning(self, info):
        raise ValueError("refused")


class Item(str):
    def __del__(self):
        spin()


''' + ITEMS + r'''

class File(io.RawIOBase):
    """A raw file that runs bytecode at every read, a few bytes at a time."""

    def __init__(self):
        self.data = io.BytesIO(b"#sheet S\n1,2\n3,4\n")

    def readable(self):
        return True

    def readinto(self, b):
        spin()
        return self.data.readinto(memoryview(b)[:4])


def overload():
    m.PlexoWorkbook().import_excel_file(io.BytesIO(b"#sheet S\n1,2\n"), m.TesselLoadFormat.CSV)


def warned(callback):
    def load():
        wb = m.PlexoWorkbook()
        wb.warning_callback = callback
        try:
            wb.import_excel_file(io.BytesIO(WARN), m.TesselLoadFormat.CSV)
        finally:
            wb.dispose()
    return load


def failing():
    try:
        warned(Failing())()
    except RuntimeError as e:
        assert "refused" in str(e), str(e)
    else:
        raise AssertionError("the callback's error was lost")


works = {
    "bytecode": spin,
    "overload": overload,
    "items": lambda: m.PlexoWorkbook.update_monitor.after_update("op", "u", Items(8)),
    "callback": warned(Busy()),
    "sleeping callback": warned(Sleepy()),
    "failing callback": failing,
    "file": lambda: m.PlexoWorkbook().import_excel_file(File(), m.TesselLoadFormat.CSV),
}
rounds = [0] * THREADS
went_round = threading.Event()


def worker(k):
    work = works[WORK[k %% len(WORK)]]
    if JUMP:
        m.PlexoWorkbook()  # the thread's first call
        getattr(jumps, JUMP)()
    while True:
        work()
        rounds[k] += 1
        if all(rounds):
            went_round.set()


if FIRST_ON_MAIN:
    overload()
if AT_EXIT:
    atexit.register(lambda: [works[w]() for w in WORK for _ in range(3)])
for k in range(THREADS):
    threading.Thread(target=worker, args=(k,), daemon=True).start()
if FIRST_ON_MAIN and not went_round.wait(30):
    sys.exit("some daemon thread never ended a round")
time.sleep(0.35)
sys.exit(EXIT)
'''

EVERY_KIND = ("bytecode", "overload", "items", "callback", "sleeping callback", "failing callback", "file")

CASES = [  # (name, the work of each thread in turn, one call on the main thread first, atexit calls too,
           #  exit code, a function of the C library each thread calls after its first call)
    ("plain bytecode, the module only imported", ("bytecode",), True, False, 0, None),
    ("overloaded call", ("overload",), True, False, 0, None),
    ("the process's first call, on daemon threads", ("overload",), False, False, 0, None),
    ("items that run __del__", ("items",), True, False, 0, None),
    ("callback running bytecode", ("callback",), True, False, 0, None),
    ("Python raw file", ("file",), True, False, 0, None),
    ("sleeping callback", ("sleeping callback",), True, False, 0, None),
    ("failing callback", ("failing callback",), True, False, 0, None),
    ("sys.exit(3) amid every kind", EVERY_KIND, True, False, 3, None),
    ("atexit handler calls too", EVERY_KIND, True, True, 0, None),
    ("items after a longjmp", ("items",), True, False, 0, "fail"),
    ("every kind after a siglongjmp", EVERY_KIND, True, False, 0, "sigfail"),
]

# A daemon thread waits inside a call of the module until the main thread's
# last act lets it go on: the __del__ of an object that only a module of its
# own holds, which finalization frees as it takes the modules away, after the
# interpreter began to end threads; it releases a lock the thread waits for
# (which cannot block, wherever the thread was stopped) and then gives up the
# interpreter lock for a while. The thread takes the lock again during
# finalization in every run, in one of two places: in a warning callback from
# .NET, with .NET frames below it, or in the __del__ of an item handed to .NET
# in a sequence, which runs as the call's outermost scope releases what it
# parked. JUMP: what the thread calls of the C library after its first call
# into the module. WRAP: what C code of the thread does around it
# (tests/python/ext/cthread.c):
#   "record"    just before it waits, a C function pushes a record of glibc's
#               cleanup chain, calls the module from inside it and pops it
#   "heap record"  just before it waits, 200 times a C function pushes a
#               record that lies on the heap, calls the module from inside it,
#               pops and frees it; then the thread waits inside such a record
#   "region"    everything after the first call runs inside a C cleanup region
#   "dangling region"  after the first call, the thread's innermost cleanup
#               region is left pointing into a stack that was unmapped (a
#               coroutine destroyed inside such a region); calls follow
#   "C thread"  the thread is one made by C, each of whose jobs (the first
#               call, then the rest) runs in a C cleanup region of its own
# The routine of a record or region that the thread is unwound through writes
# to stderr.
WAITING = r'''
import ctypes, io, sys, threading, time, types
import quorin.ormelplexo as m

PLACE, JUMP, WRAP = %r, %r, %r
cthread = ctypes.CDLL(%r)
CALL = ctypes.CFUNCTYPE(ctypes.c_int)
waiting, go_on = threading.Event(), threading.Lock()
go_on.acquire()


def call_module():
    m.PlexoWorkbook()
    return 0


def wait_here():
    waiting.set()
    go_on.acquire()
    sum(range(100))
    return 0


def wait():
    if WRAP == "record":
        cthread.pushed(CALL(call_module))
    if WRAP == "heap record":
        assert cthread.heap_pushed(CALL(call_module), 200) == 0
        cthread.heap_pushed(CALL(wait_here), 1)
    else:
        wait_here()


class Waits(m.IWarningCallback):
    def warning(self, info):
        wait()


class Item(str):
    def __del__(self):
        wait()


''' + ITEMS + r'''

class LastAct:
    def __del__(self, go_on=go_on, sleep=time.sleep):
        go_on.release()
        sleep(0.2)


def work():
    if PLACE == "callback":
        wb = m.PlexoWorkbook()
        wb.warning_callback = Waits()
        wb.import_excel_file(io.BytesIO(b"#sheet S\n1,2\n#warn FORMULA hi\n"), m.TesselLoadFormat.CSV)
    else:
        m.PlexoWorkbook.update_monitor.after_update("op", "u", Items(1))
    return 0


def worker():
    call_module()  # the thread's first call
    if JUMP:
        getattr(cthread, JUMP)()
    if WRAP == "dangling region":
        cthread.dangling_region()
    if WRAP == "region":
        cthread.region(CALL(work))
    else:
        work()


jobs = [call_module, work]
job = CALL(lambda: jobs.pop(0)())
if WRAP == "C thread":
    assert cthread.c_thread(job, len(jobs)) == 0
else:
    threading.Thread(target=worker, daemon=True).start()
if not waiting.wait(60):
    sys.exit("the thread never began to wait")
sys.modules["last_act"] = types.ModuleType("last_act")
sys.modules["last_act"].holds = LastAct()
'''

WAYS = [  # (JUMP, WRAP)
    (None, None), ("fail", None), ("sigfail", None), (None, "record"), (None, "heap record"), (None, "region"),
    (None, "dangling region"), (None, "C thread"),
]


def run(code, env=None):
    """(exit code, stderr, stdout) of one run; a run still going after TIMEOUT is killed."""
    try:
        result = support.run_scenario(code, env, timeout=TIMEOUT)
    except subprocess.TimeoutExpired as e:
        return ("still running after %s s, killed" % TIMEOUT, support._text(e.stderr), support._text(e.stdout))
    return (result.returncode, support._text(result.stderr), support._text(result.stdout))


def preloading(fixture):
    """LD_PRELOAD with the fixture library libqrn_<fixture>.so after what is
    preloaded already (the sanitizer's runtime)."""
    return " ".join(filter(None, [os.environ.get("LD_PRELOAD"), support.fixture_library(fixture)]))


# CPython 3.10 crashes here by itself: a daemon thread that was waiting for
# the interpreter lock as finalization began can go on to write into the
# interpreter state that finalization frees, and the process dies when that
# memory has been reused before the process ends. With the .NET runtime loaded
# the process lives on some milliseconds after finalization, running the
# runtime's own exit work; daemon threads that only run bytecode crash the same
# way, and so does a process without the module whose C exit handler is slow.
class ExitCase(unittest.TestCase):
    def check_runs(self, runs, stdout=None):
        """runs: [(name, exit code asked for, [futures of run()])]; stdout:
        {name: what each run of that case writes there, or a set of what it
        may write} where it matters."""
        for name, code, futures in runs:
            for i, future in enumerate(futures):
                with self.subTest(case=name, run=i):
                    status, err, out = future.result()
                    self.assertEqual((status, err), (code, ""), "\n--- stderr\n%s\n--- stdout\n%s" % (err, out))
                    if stdout is not None:
                        expected = stdout[name]
                        self.assertIn(out, expected) if isinstance(expected, set) else self.assertEqual(out, expected)


@unittest.skipIf(sys.version_info[:2] == (3, 10), "CPython 3.10 crashes when daemon threads outlive a slow exit")
class ExitWhileDaemonThreadsWork(ExitCase):
    def test_the_process_ends_as_the_main_thread_asks(self):
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            self.check_runs([(name, code, [pool.submit(run, SCENARIO % (work, THREADS, first, at_exit, code, jump,
                                                                         support.fixture_library("cthread")))
                                           for _ in range(RUNS)])
                             for name, work, first, at_exit, code, jump in CASES])


# The thread waits on an event here, not for the interpreter lock, when
# finalization begins: CPython 3.10's own fault does not arise.
class ExitWhileADaemonThreadWaits(ExitCase):
    def test_a_thread_waiting_in_a_call_is_ended_during_finalization(self):
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            self.check_runs([("%s, %s" % (place, jump or wrap or "plain"), 0,
                              [pool.submit(run, WAITING % (place, jump, wrap, support.fixture_library("cthread"))) for _ in range(2)])
                             for place in ("callback", "__del__") for jump, wrap in WAYS])


# A thread that called the module ends while the interpreter lives: its
# pthread_exit() must reach the C library's (here through a preloaded one,
# which says so on stdout), as CPython 3.8 ends every thread and as a thread
# that calls PyThread_exit_thread() itself ends.
ENDS_WHILE_IT_LIVES = r'''
import ctypes, threading, time
import quorin.ormelplexo as m
ended = threading.Event()


def ends():
    m.PlexoWorkbook()
    ended.set()
    ctypes.CDLL(None).PyThread_exit_thread()


threading.Thread(target=ends, daemon=True).start()
assert ended.wait(30)
time.sleep(0.2)
'''

# Another library took the interpreter's pthread_exit slot before the import
# (it calls the word it found there, the loader's binding stub); a daemon
# thread that never called the module is ended too during finalization.
SLOT_TAKEN_BEFORE = r'''
import ctypes, threading, time
assert ctypes.CDLL(%r).take_exit_slot() == 0
threading.Thread(target=lambda: [time.sleep(0.0005) for _ in iter(int, 1)], daemon=True).start()
'''

# A daemon thread imports the module while the main thread ends: the import
# runs Python code (a finder, as the siblings' imports do) when finalization
# ends the thread.
IMPORTS = r'''
import sys, threading, time
inside = threading.Event()


class Slow:
    def find_spec(self, name, path=None, target=None):
        if name == "quorin.holdrin" and threading.current_thread().daemon:
            inside.set()
            for _ in range(2000):
                time.sleep(0.0005)
        return None


sys.meta_path.insert(0, Slow())


def imports():
    import quorin.ormelplexo


threading.Thread(target=imports, daemon=True).start()
assert inside.wait(30)
time.sleep(0.05)
'''

PRELOADED = "the preloaded pthread_exit ran\n"


class ExitWithOthersOnTheSlot(ExitCase):
    def test_what_other_code_did_with_pthread_exit(self):
        waiting = WAITING % ("callback", None, None, support.fixture_library("cthread"))
        preload = preloading("preexit")
        cases = [  # (name, code, environment, its stdout)
            ("a pthread_exit preloaded", ENDS_WHILE_IT_LIVES + waiting, {"LD_PRELOAD": preload}, PRELOADED),
            ("the slot taken before the import", SLOT_TAKEN_BEFORE % support.fixture_library("slothook") + waiting,
             {}, ""),
            ("a daemon thread in the module's import", IMPORTS, {}, ""),
        ]
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            self.check_runs([(name, 0, [pool.submit(run, code, env) for _ in range(2)])
                             for name, code, env, _ in cases],
                            stdout={name: out for name, _, _, out in cases})


# A daemon thread is busy somewhere when the main thread ends the program with
# sys.exit(3), and the interpreter ends it as it next takes the lock. With the
# module (MODULE true), or with plain Python in the module's place (the
# baseline, which the module must not change). What each case's thread runs,
# by the case's name:
#   Python code of a base class to the right of one of the module's types,
#   run from that type's slot (__init__, __repr__, __hash__, ==), or Python
#   code of the iterable that a managed stream's writelines() or a managed
#   list's extend() goes through: frames of the module's are on the stack
#   Python code of an object's __buffer__ (CPython 3.12 on) that a sibling
#   module's BytesAsStream() asks for its bytes: a frame of the sibling's,
#   also of one loaded from another folder of the quorin namespace package
#   inside a C library's call, holding the library's lock, which a cleanup
#   handler lets go: after one call of the module, which returned
#   on a worker thread of a C library's own, which the library joins at exit:
#   after one call of the module, which returned
#   on a thread of .NET's: a thread the runtime started calls a ctypes callback
#   inside a call through ctypes into .NET that calls Python back (no frame
#   of the module's on the way: .NET's compiled code, which lies in no loaded
#   object)
#   in a greenlet other than the thread's main one, whose starter went on
#   to other frames since (no frame of the module's; the stack beyond the
#   greenlet's start holds another greenlet's data)
#   in a greenlet started inside a warning callback
#   in a warning callback, inside a call of a C library built without unwind
#   tables that calls Python back (the walk cannot pass that frame; the
#   module's frames lie beyond it)
#   inside a C library's call, holding its lock, in a signal handler that runs
#   on an alternate signal stack lying in the library's frame (the handler's
#   frames lie further out than those it interrupted, from which the walk
#   goes on where the kernel's signal frame says they are; the walker itself
#   runs on that alternate stack), by a thread that never called the module
#   inside a C library's call, holding its lock, on a coroutine's stack entered
#   at its very top, its first frame marked as the outermost one (the last
#   frame the walk reads ends where that stack's mapping does, below a guard
#   page), by a thread that never called the module
#   in a warning callback, in such a signal handler on an alternate stack (the
#   module's frames lie beyond the frames it interrupted)
#   in a warning callback, inside a call of a C library built without unwind
#   tables whose frame holds an address in code that cannot be read (a
#   mapping longer than its file), judged after the module's return
#   addresses further out
# Variants: the C library built without unwind tables, whose frames no
# unwinder passes (glibc's end of the thread still runs its cleanup
# handlers); a preloaded wrapper of every thread's start routine, built
# without unwind tables; a second copy of the module's file imported under
# another package's name after the first, whose frames the thread is in.
# The C library (tests/python/ext/clib.c) writes "flushed" or "joined" on
# stdout once its destructor took its lock back or joined its worker, and
# then how many threads are stopped for good ("stopped: N"). A
# thread that must be stopped runs its busy loop inside a C cleanup region
# (tests/python/ext/cthread.c), whose routine writes to stderr if the thread
# is unwound instead.
ENDED = r"""
import ctypes, io, os, sys, threading, time
MODULE, CASE = %r, %r
ELSEWHERE = os.environ.get("QRN_TEST_SIBLING_FOLDER")  # a folder of the quorin namespace package's holding a sibling
if ELSEWHERE:
    sys.path.insert(0, ELSEWHERE)
sys.path.append(%r)
clib, cthread = ctypes.CDLL(%r), ctypes.CDLL(%r)
clib.count_stopped()
CALL = ctypes.CFUNCTYPE(ctypes.c_int)
cthread.map_stack.restype = ctypes.c_void_p
cthread.map_stack.argtypes = [ctypes.c_size_t]
cthread.code_past_its_file.restype = ctypes.c_void_p
STOPPED = MODULE and not CASE.startswith("a C library's")
busy = threading.Event()
keep = {}


def spin():
    busy.set()
    while True:
        sum(range(100))


def busy_loop(*_):
    if STOPPED:
        cthread.region(keep.setdefault("spin", CALL(spin)))
    spin()


if MODULE:
    import quorin.ormelplexo as m
    import quorin.zentak
    SECOND = os.environ.get("QRN_TEST_SECOND_COPY")  # a folder holding a package "second" with a copy of the module
    if SECOND:
        sys.path.insert(0, SECOND)
        import second.ormelplexo  # its import takes the interpreter's pthread_exit after the first's
        assert second.ormelplexo.IWarningCallback is not m.IWarningCallback
    from support import hook, managed_function
    from protocol_support import P, new_list_handle, wrap
    Callback, Provider, Bytes = m.IWarningCallback, m.CoWorkUserProvider, quorin.zentak.BytesAsStream
    assert not ELSEWHERE or os.path.dirname(quorin.zentak.__file__) != os.path.dirname(m.__file__)
    new_stream = lambda: wrap("stream", managed_function("StandIn.Testing.StreamFixtures", "NewMemoryStream", P,
                                                         ctypes.c_char_p, ctypes.c_int32)(b"", 0))
    new_list = lambda: wrap("ilist", new_list_handle([]))
    call_once = m.PlexoWorkbook
else:
    class Callback:
        pass

    class Provider:
        pass

    Bytes, new_stream, new_list, call_once = io.BytesIO, io.BytesIO, list, lambda: None


class Mixin:
    def __init__(self):
        if CASE.startswith("__init__"):
            busy_loop()

    def __repr__(self):
        busy_loop()

    def __hash__(self):
        busy_loop()

    def __eq__(self, other):
        busy_loop()


class Warn(Callback, Mixin):
    def warning(self, info):
        if CASE == "a greenlet started in a callback":
            greenlet.greenlet(busy_loop).switch()
        if CASE == "a callback, under a C frame without unwind tables":
            clib.call(keep.setdefault("loop", CALL(busy_loop)))
        if CASE == "a callback, under a C frame without unwind tables that points into code that cannot be read":
            clib.call_holding(keep.setdefault("loop", CALL(busy_loop)), ctypes.c_void_p(cthread.code_past_its_file()))
        if CASE == "a callback, in a signal handler on an alternate stack":
            clib.alt_call(keep.setdefault("loop", CALL(busy_loop)), 0)


class User(Provider, Mixin):
    pass


class Buffer:
    def __buffer__(self, flags):
        busy_loop()


def items():
    busy_loop()
    yield b""


def in_callback():
    wb = m.PlexoWorkbook()
    wb.warning_callback = Warn()
    wb.import_excel_file(io.BytesIO(b"#sheet S\n1,2\n#warn FORMULA hi\n"), m.TesselLoadFormat.CSV)


# A C callback that calls the module once, then spins; kept for the process.
def once_then_spin():
    def run():
        call_once()
        spin()
    return keep.setdefault("once", CALL(run))


# A C callback that spins on a coroutine's stack of 1 MiB, entered at its top.
def on_a_coroutines_stack():
    top = ctypes.c_void_p(cthread.map_stack(2 ** 20))
    spinning = keep.setdefault("spin", CALL(spin))
    return keep.setdefault("coroutine", CALL(lambda: cthread.on_stack_outermost(spinning, top)))


def moved_on():
    main = greenlet.getcurrent()

    def run():
        main.switch()  # back to the starter, which goes on elsewhere
        busy_loop()

    def deep(n, g):
        return deep(n - 1, g) if n else g.switch()

    g = greenlet.greenlet(run)
    deep(1, g)
    deep(20, g)


if "greenlet" in CASE:
    import greenlet
cases = {
    "__init__, IWarningCallback": Warn,
    "__init__, CoWorkUserProvider": User,
    "__repr__": lambda: repr(Warn()),
    "__hash__": lambda: hash(Warn()),
    "==": lambda: Warn() == 5,
    "writelines": lambda: new_stream().writelines(items()),
    "extend": lambda: new_list().extend(items()),
    "a sibling's frame": lambda: Bytes(Buffer()),
    "a C library's lock": lambda: clib.locked_call(once_then_spin()),
    "a C library's worker": lambda: clib.start_worker(once_then_spin()),
    "a C library's lock, a signal handler on an alternate stack in its frame":
        lambda: clib.locked_alt_call(keep.setdefault("spin", CALL(spin)), 0),
    "a C library's lock, on a coroutine's stack entered at its top": lambda: clib.locked_call(on_a_coroutines_stack()),
    "a thread of .NET's": lambda: hook("StartThreadCalling", ctypes.c_int, ctypes.c_void_p)(
        ctypes.cast(keep.setdefault("loop", CALL(busy_loop)), ctypes.c_void_p)),
    "ctypes into .NET": lambda: hook("CallAndCatch", ctypes.c_int, ctypes.c_void_p, ctypes.py_object,
                                     ctypes.c_void_p)(ctypes.cast(ctypes.pythonapi.PyObject_CallObject,
                                                                  ctypes.c_void_p), busy_loop, None),
    "a greenlet whose starter went on": moved_on,
    "a greenlet started in a callback": in_callback,
    "a callback, under a C frame without unwind tables": in_callback,
    "a callback, in a signal handler on an alternate stack": in_callback,
    "a callback, under a C frame without unwind tables that points into code that cannot be read": in_callback,
}
threading.Thread(target=cases[CASE], daemon=True).start()
if not busy.wait(60):
    sys.exit("the thread never got busy")
time.sleep(0.1)
sys.exit(3)
"""

OUT = {"a C library's lock": "flushed\n", "a C library's worker": "joined\n",
       "a C library's lock, a signal handler on an alternate stack in its frame": "flushed\n",
       "a C library's lock, on a coroutine's stack entered at its top": "flushed\n"}
# (case, whether the same script without the module runs as its baseline,
# where there is one that ends cleanly)
ENDED_CASES = [
    ("__init__, IWarningCallback", True), ("__init__, CoWorkUserProvider", True), ("__repr__", True),
    ("__hash__", True), ("==", True), ("writelines", True), ("extend", True),
    ("a C library's lock", True), ("a C library's worker", True),
    ("a C library's lock, a signal handler on an alternate stack in its frame", True),
    ("a C library's lock, on a coroutine's stack entered at its top", True),
    ("a thread of .NET's", False), ("ctypes into .NET", False),
    ("a greenlet whose starter went on", False), ("a greenlet started in a callback", False),
    ("a callback, under a C frame without unwind tables", False),
    ("a callback, in a signal handler on an alternate stack", False),
    ("a callback, under a C frame without unwind tables that points into code that cannot be read", False),
]
# CPython 3.8 never ends a daemon thread that waits for the interpreter lock
# as the interpreter exits (it waits for ever), with or without the module:
# the C library's destructor then waits for its lock or its worker for ever.
if sys.version_info[:2] == (3, 8):
    ENDED_CASES = [(case, baseline) for case, baseline in ENDED_CASES if not case.startswith("a C library's")]
# Python objects give C code their bytes (__buffer__) from CPython 3.12 on.
if sys.version_info >= (3, 12):
    ENDED_CASES.append(("a sibling's frame", True))
# AddressSanitizer's runtime reports a thread unwound out of a signal handler
# on an alternate stack in a C library's frame, with or without the module:
# the jump back into the library's cleanup region passes frames whose stack
# is left poisoned, and the runtime's own clean-up for that jump then asks for
# the signal stack through its check of what it writes.
ASAN = "libasan" in os.environ.get("LD_PRELOAD", "")
if ASAN:
    ENDED_CASES = [(case, baseline) for case, baseline in ENDED_CASES
                   if case != "a C library's lock, a signal handler on an alternate stack in its frame"]


def stopped_out(before, stopped):
    """What a scenario writes on stdout: `before`, then the count of its
    stopped threads. CPython 3.8 may leave a daemon thread waiting for the
    interpreter lock instead of ending it, so the one to stop may be none."""
    count = "stopped: %d\n" % stopped
    return {before + count, before + "stopped: 0\n"} if stopped and sys.version_info[:2] == (3, 8) else before + count


class ThreadsTheInterpreterEnds(ExitCase):
    """Stopped where unwinding would cross a frame of the module's or .NET's,
    or where such a frame may lie beyond what the walk can follow; unwound as
    CPython unwinds it everywhere else, also through C code without unwind
    tables, so that C code's cleanup handlers, exit-time destructors and
    joins run as without the module."""

    def test_exactly_the_threads_with_frames_that_must_not_be_unwound_are_stopped(self):
        from test_greenlets import GREENLET_PATH, greenlet_missing
        clib, untabled, cthread = (support.fixture_library(name) for name in ("clib", "clib_notables", "cthread"))
        # (name, the case, with the module, environment, the C library)
        variants = []
        for case, baseline in ENDED_CASES:
            if "greenlet" in case and greenlet_missing():
                continue
            library = untabled if "without unwind tables" in case else clib
            for module in (True, False) if baseline else (True,):
                name = case + ("" if module else ", without the module")
                variants.append((name, case, module, None, library))
                if case == "a C library's lock":
                    # The thread's start lies 128 KiB further below the top of its stack.
                    variants.append((name + ", 128 KiB of static thread-local storage", case, module,
                                     {"LD_PRELOAD": preloading("bigtls")}, library))
                    # Every thread starts in a frame without unwind tables.
                    variants.append((name + ", a thread-start wrapper without unwind tables", case, module,
                                     {"LD_PRELOAD": preloading("startwrap_notables")}, library))
                if case.startswith("a C library's"):
                    variants.append((name + ", the library built without unwind tables", case, module, None,
                                     untabled))
                if case == "a sibling's frame" and module:
                    variants.append((case + ", the sibling in another folder", case, module,
                                     {"QRN_TEST_SIBLING_FOLDER": self.sibling_elsewhere()}, library))
                if case == "__repr__" and module:
                    variants.append((case + ", a second copy of the module imported after it", case, module,
                                     {"QRN_TEST_SECOND_COPY": self.second_copy()}, library))
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            runs = [(name, 3, [pool.submit(run, ENDED % (module, case, GREENLET_PATH, library, cthread), env)
                               for _ in range(2)])
                    for name, case, module, env, library in variants]
            self.check_runs(runs, stdout={name: stopped_out(OUT.get(case, ""), module and not case.startswith("a C library's"))
                                          for name, case, module, _, _ in variants})

    def sibling_elsewhere(self):
        """A folder of its own for the quorin namespace package, holding a copy
        of quorin.zentak; removed when the test ends."""
        staging = os.path.join(support.BUILD, "py%d%d" % sys.version_info[:2], "quorin")
        [name] = [n for n in os.listdir(staging) if n.startswith("zentak.")]
        folder = tempfile.mkdtemp(prefix="quorin-elsewhere-")
        self.addCleanup(shutil.rmtree, folder)
        os.mkdir(os.path.join(folder, "quorin"))
        shutil.copy(os.path.join(staging, name), os.path.join(folder, "quorin", name))
        return folder

    def second_copy(self):
        """A folder of its own holding a package "second" with a copy of the
        module's file (a file of its own, which the loader loads again);
        removed when the test ends."""
        staging = os.path.join(support.BUILD, "py%d%d" % sys.version_info[:2], "quorin")
        [name] = [n for n in os.listdir(staging) if n.startswith("ormelplexo.")]
        folder = tempfile.mkdtemp(prefix="quorin-second-")
        self.addCleanup(shutil.rmtree, folder)
        os.mkdir(os.path.join(folder, "second"))
        open(os.path.join(folder, "second", "__init__.py"), "w").close()
        shutil.copy(os.path.join(staging, name), os.path.join(folder, "second", name))
        return folder

    def test_threads_that_end_while_the_interpreter_lives_are_gone(self):
        """Threads that end as their work is done (through the interpreter's
        pthread_exit under CPython 3.8) end: none is left in the process, also
        where the thread's start lies 128 KiB below the top of its stack, and
        where every thread starts in a frame without unwind tables."""
        runs = [("plain", None), ("128 KiB of static thread-local storage", {"LD_PRELOAD": preloading("bigtls")}),
                ("a thread-start wrapper without unwind tables", {"LD_PRELOAD": preloading("startwrap_notables")})]
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            self.check_runs([(name, 0, [pool.submit(run, GONE, env)]) for name, env in runs],
                            stdout={name: "gone\n" for name, _ in runs})

    def test_a_thread_ended_inside_a_callback_while_the_interpreter_lives_stops_there(self):
        """PyThread_exit_thread() called (through ctypes, which lets go of the
        lock) inside a warning callback, there or in the innermost of signal
        handlers that a C library raises one inside the other, each on an
        alternate stack of its own further out than the last (in a local
        array of the library's frame, or of one further out than the call of
        the module; the walk goes on from the frames each signal interrupted
        through four such stacks in a row, and stops the thread where there
        are more): the thread stops, the program goes on calling the module
        and ends as it asks."""
        clib = support.fixture_library("clib")
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            runs = [("inside a callback", 0, [pool.submit(run, LIVES_ON % (clib, 0, False)) for _ in range(2)])]
            runs += [("%d signals on alternate stacks %s" % (signals, where), 0,
                      [pool.submit(run, LIVES_ON % (clib, signals, outer)) for _ in range(2)])
                     for signals in (3, 6)
                     for outer, where in ((False, "inside a callback"), (True, "further out than the call"))]
            self.check_runs(runs, stdout={name: "went on\nstopped: 1\n" for name, _, _ in runs})

    def test_a_thread_that_returns_into_code_unmapped_since_stops(self):
        """A thread calls back into Python from code in no loaded object
        (copied into a page of its own, as an interpreter's trampolines are),
        and the callback unmaps that page and ends the thread
        (PyThread_exit_thread() through ctypes): the thread is stopped before
        any unwinder reads the code it returns into, and the program ends as
        it asks. Without the module the process dies there: glibc's unwind of
        the thread reads that code to see whether it is the return from a
        signal, and faults (SIGSEGV, in every run)."""
        libraries = (support.fixture_library("clib"), support.fixture_library("cthread"))
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            self.check_runs([("code unmapped", 3, [pool.submit(run, UNMAPPED % libraries) for _ in range(2)])],
                            stdout={"code unmapped": "stopped: 1\n"})

    @unittest.skipIf(sys.version_info < (3, 12), "perf trampolines come with CPython 3.12")
    def test_perf_trampolines_that_the_interpreter_frees_as_it_ends(self):
        """Under -X perf (CPython 3.12 on) every Python function is entered
        through a trampoline, code the interpreter made at run time, and the
        interpreter unmaps those as it ends while daemon threads still return
        into them. Daemon threads at work at exit (running bytecode, or
        calling the module) are stopped before any unwinder reads that code:
        the process ends with its exit code in every run, also where the
        trampolines were turned on after the import
        (sys.activate_stack_trampoline()), and where they were turned off
        again before the exit (the threads' frames still return into them).
        Without the module, CPython 3.12.1 and 3.13.0 die of it in more than
        half of such runs (SIGSEGV in glibc's unwind of such a thread)."""
        perf = {"PYTHONPERFSUPPORT": "1"}
        cases = [("bytecode", "", perf), ("module calls", "", perf),
                 ("bytecode, trampolines turned on after the import", "on", None),
                 ("bytecode, turned on after the import and off before the exit", "on, off", None)]
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            self.check_runs([(name, 3, [pool.submit(run, PERF % (name.split(",")[0], turned), env)
                                        for _ in range(6)])
                             for name, turned, env in cases])


    @unittest.skipIf(ASAN, "AddressSanitizer warns of every call that does not return made on a stack in the heap")
    def test_a_thread_ended_on_a_stack_in_the_heap_while_the_heap_shrinks(self):
        """Threads end themselves (PyThread_exit_thread() through ctypes)
        on a stack of a C library's own in the heap, whose first frame is
        marked as the outermost one (so that no unwinder reads beyond it):
        the module reads beyond that thread's last frame while the main
        thread frees the heap above it and gives it back (malloc_trim()).
        Every thread ends, as without the module, and nothing faults. Each
        thread takes that stack only once the one before is gone."""
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            self.check_runs([("heap", 3, [pool.submit(run, SHRINKING_HEAP % support.fixture_library("cthread"))
                                          for _ in range(2)])])

    def test_a_thread_that_ends_itself_where_the_walk_cannot_follow_its_stack(self):
        """A thread holds a C library's lock and ends itself
        (PyThread_exit_thread() through ctypes, as every thread ends under
        CPython 3.8) where the walk's stack is not the thread's own, or where
        it cannot follow the stack: in a signal handler on an alternate stack
        that lies in the library's frame (the walker runs there too, and what
        it leaves there decides nothing), also one registered to disarm
        itself while its handler runs, and by a thread that made a call of
        the module that returned first (the library's frames may hold its
        stale return addresses: the walk goes on through them from the frames
        the signal interrupted, and reads none of their words); on a
        coroutine's stack entered at its very top (the mapping above it, a
        guard page, is not the stack's); beyond a frame of the library built
        without unwind tables whose locals point into the module's code, but
        after no call instruction. It is unwound, and the library takes its
        lock back at exit, as without the module; also under a filter of
        system calls that ends the process at any use of process_vm_readv().
        Under AddressSanitizer the alternate stacks' cases are left out (see
        ASAN)."""
        libraries = tuple(support.fixture_library(name) for name in ("clib", "clib_notables", "cthread"))
        cases = [(case, False) for case in ENDS_ITSELF_CASES
                 if not (ASAN and "alternate stack" in case)]
        # Where this machine lets no process set a filter of system calls (a
        # sandbox of its own may forbid it), the filtered cases are left out.
        filters = run("import ctypes, sys\nsys.exit(ctypes.CDLL(%r).kill_on_process_vm_readv() + 3)" % libraries[2])
        if filters[0] == 3:
            cases += [(case, True) for case in ("a coroutine's stack entered at its top",
                                                "a word into the module's code beyond a frame without unwind tables")]
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            runs = [(case + (", process_vm_readv() filtered" if filtered else "") +
                     ("" if module else ", without the module"), 3,
                     [pool.submit(run, ENDS_ITSELF % ((module, case, filtered) + libraries)) for _ in range(2)])
                    for case, filtered in cases for module in (True, False)]
            self.check_runs(runs, stdout={name: "flushed\n" for name, _, _ in runs})

    def test_code_taken_away_while_threads_end_beyond_a_frame_without_unwind_tables(self):
        """Threads end themselves (PyThread_exit_thread() through ctypes)
        under a frame of a C library built without unwind tables whose locals
        point into a page of anonymous code that another thread maps and
        takes away again, over and over: the module reads the bytes before
        those words while the page may vanish. Nothing faults, and every
        thread ends, as without the module."""
        untabled, cthread = support.fixture_library("clib_notables"), support.fixture_library("cthread")
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            runs = [("with the module" if module else "without the module", 3,
                     [pool.submit(run, FLAPPING_CODE % (module, untabled, cthread))])
                    for module in (True, False)]
            self.check_runs(runs, stdout={name: "gone\n" for name, _, _ in runs})


ENDS_ITSELF_CASES = [
    "a signal handler on an alternate stack", "a signal handler on an alternate stack that disarms itself",
    "a signal handler on an alternate stack, after a call of the module that returned",
    "a coroutine's stack entered at its top", "a word into the module's code beyond a frame without unwind tables",
]
# What a script whose threads end themselves starts with (a template's part,
# formatted with it): end(), a ctypes
# callback's Python code, ends the thread it runs on (PyThread_exit_thread()
# through ctypes, which lets go of the interpreter lock), having set `ending`
# and noted the thread's task; gone() waits, at most `within` seconds, until
# the last such thread is gone from the process, stopped() until it blocks
# every signal it can, as a stopped thread does; end_on_a_thread(target,
# ended, what) runs `target` on a daemon thread that ends itself, waits for
# `ended` (gone or stopped), and exits with 3 (else with `what`).
THREAD_ENDS_ITSELF = r"""
import ctypes, os, sys, threading, time
ending = threading.Event()
task = []


def end():
    task.append("/proc/self/task/%%d" %% threading.get_native_id())
    ending.set()
    ctypes.CDLL(None).PyThread_exit_thread()


def gone(within):
    deadline = time.monotonic() + within
    while os.path.exists(task[-1]) and time.monotonic() < deadline:
        time.sleep(0.0005)
    return not os.path.exists(task[-1])


def stopped(within):
    deadline = time.monotonic() + within
    while time.monotonic() < deadline:
        with open(task[-1] + "/status") as status:
            blocked = next(line for line in status if line.startswith("SigBlk:"))
        if bin(int(blocked.split()[1], 16)).count("1") >= 60:
            return True
        time.sleep(0.001)
    return False


def end_on_a_thread(target, ended, what):
    threading.Thread(target=target, daemon=True).start()
    if not ending.wait(60):
        sys.exit("the thread never ended itself")
    if not ended(30):
        sys.exit(what)
    sys.exit(3)
"""

ENDS_ITSELF = THREAD_ENDS_ITSELF + r"""
MODULE, CASE, FILTERED = %r, %r, %r
clib, untabled, cthread = ctypes.CDLL(%r), ctypes.CDLL(%r), ctypes.CDLL(%r)
if FILTERED:
    assert cthread.kill_on_process_vm_readv() == 0
if MODULE:
    import quorin.ormelplexo as m
CALL = ctypes.CFUNCTYPE(ctypes.c_int)
cthread.map_stack.restype = ctypes.c_void_p
cthread.map_stack.argtypes = [ctypes.c_size_t]
untabled.call_holding.argtypes = [CALL, ctypes.c_void_p]


# An address in the module's code that follows no call instruction: none of
# the 7 bytes before it is E8 or FF.
def word_into_the_module():
    start = ctypes.cast(ctypes.CDLL(m.__file__).PyInit_ormelplexo, ctypes.c_void_p).value
    code = ctypes.string_at(start, 4096)
    return start + next(i for i in range(7, len(code)) if not {0xE8, 0xFF} & set(code[i - 7:i]))


keep = [CALL(end)]
if CASE.startswith("a signal handler on an alternate stack"):
    def target():
        if MODULE and "after a call" in CASE:
            m.PlexoWorkbook()  # whose frames leave return addresses into the module where the library's now lie
        clib.locked_alt_call(keep[0], -2 ** 31 if "disarms" in CASE else 0)  # SS_AUTODISARM
elif CASE == "a coroutine's stack entered at its top":
    top = ctypes.c_void_p(cthread.map_stack(2 ** 20))
    keep.append(CALL(lambda: cthread.on_stack_outermost(keep[0], top)))
    target = lambda: clib.locked_call(keep[1])
else:
    word = word_into_the_module() if MODULE else 0
    keep.append(CALL(lambda: untabled.call_holding(keep[0], word)))
    target = lambda: untabled.locked_call(keep[1])
# The process ends once the thread is gone: an exit while the C library's
# first end of a thread loads its unwinder could wait for ever on the
# loader's lock, with or without the module.
end_on_a_thread(target, gone, "the thread was never unwound")
"""

FLAPPING_CODE = r"""
import ctypes, os, sys, threading, time
MODULE = %r
untabled, cthread, libc = ctypes.CDLL(%r), ctypes.CDLL(%r), ctypes.CDLL(None)
if MODULE:
    import quorin.ormelplexo as m
    m.PlexoWorkbook()
CALL = ctypes.CFUNCTYPE(ctypes.c_int)
cthread.start_flapping.restype = ctypes.c_void_p


def tasks():
    return len(os.listdir("/proc/self/task"))


before = tasks()
page = cthread.start_flapping()
assert page
word = ctypes.c_void_p(page + 64)
ended = threading.Semaphore(0)


def end():
    ended.release()
    libc.PyThread_exit_thread()


keep = CALL(end)
count, deadline = 0, time.monotonic() + 2
while count < 200 or time.monotonic() < deadline:
    threads = [threading.Thread(target=untabled.call_holding, args=(keep, word), daemon=True) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        if not ended.acquire(timeout=30):
            sys.exit("a thread never ended itself")
    count += len(threads)
deadline = time.monotonic() + 20
while tasks() > before + 1 and time.monotonic() < deadline:  # all but the one that maps the page
    time.sleep(0.01)
print("gone" if tasks() <= before + 1 else "%%d threads left" %% (tasks() - before - 1))
sys.exit(3)
"""

SHRINKING_HEAP = THREAD_ENDS_ITSELF + r"""
import quorin.ormelplexo as m
cthread, libc = ctypes.CDLL(%r), ctypes.CDLL(None)
libc.malloc.restype = ctypes.c_void_p
CALL = ctypes.CFUNCTYPE(ctypes.c_int)
SIZE = 256 * 1024
stack = libc.malloc(SIZE)  # in the heap, below what the rounds allocate


keep = CALL(end)
m.PlexoWorkbook()
deadline = time.monotonic() + 2
while time.monotonic() < deadline:
    above = [bytes([i %% 251]) * 1000 for i in range(4000)]
    ending.clear()
    threading.Thread(target=cthread.on_stack_outermost, args=(keep, ctypes.c_void_p(stack + SIZE)),
                     daemon=True).start()
    if not ending.wait(10):
        sys.exit("a thread never ended itself")
    del above
    libc.malloc_trim(0)
    # The next thread takes the same stack only once this one is gone.
    if not gone(10):
        sys.exit("a thread on the stack in the heap never ended")
sys.exit(3)
"""

GONE = r"""
import os, threading, time
import quorin.ormelplexo as m


def tasks():
    return len(os.listdir("/proc/self/task"))


m.PlexoWorkbook()
before = tasks()
for _ in range(50):
    thread = threading.Thread(target=m.PlexoWorkbook)
    thread.start()
    thread.join()
deadline = time.monotonic() + 20
while tasks() > before and time.monotonic() < deadline:
    time.sleep(0.01)
print("gone" if tasks() <= before else "%d threads left" % (tasks() - before))
"""

LIVES_ON = r"""
import ctypes, io, threading
import quorin.ormelplexo as m
clib = ctypes.CDLL(%r)
SIGNALS, OUTER = %r, %r
clib.count_stopped()
inside = threading.Event()
CALL = ctypes.CFUNCTYPE(ctypes.c_int)


def end():
    inside.set()
    ctypes.CDLL(None).PyThread_exit_thread()


keep = CALL(end)


class Ends(m.IWarningCallback):
    def warning(self, info):
        if SIGNALS:
            assert clib.alt_chain(keep, SIGNALS) == 0
        end()


def load(callback):
    wb = m.PlexoWorkbook()
    wb.warning_callback = callback
    wb.import_excel_file(io.BytesIO(b"#sheet S\n1,2\n#warn FORMULA hi\n"), m.TesselLoadFormat.CSV)
    return wb


if OUTER:
    keep_load = CALL(lambda: load(Ends()) and 0)
    threading.Thread(target=clib.with_alt_stacks, args=(keep_load,), daemon=True).start()
else:
    threading.Thread(target=load, args=(Ends(),), daemon=True).start()
assert inside.wait(30)
assert '"S"' in load(None).export_to_json()
print("went on")
"""

UNMAPPED = THREAD_ENDS_ITSELF + r"""
import quorin.ormelplexo as m
clib, cthread = ctypes.CDLL(%r), ctypes.CDLL(%r)
clib.count_stopped()
m.PlexoWorkbook()


def unmap_and_end():
    cthread.unmap_copied_code()
    end()


keep = ctypes.CFUNCTYPE(ctypes.c_int)(unmap_and_end)
end_on_a_thread(lambda: cthread.from_copied_code(keep), stopped, "the thread was never stopped")
"""

# Daemon threads at work under perf trampolines when the main thread ends.
# The interpreter's map of its trampolines for perf, named by the process
# id, goes with the process.
PERF = r"""
import atexit, os, sys, threading, time


@atexit.register
def forget_the_map():
    try:
        os.remove("/tmp/perf-%%d.map" %% os.getpid())
    except OSError:
        pass


import quorin.ormelplexo as m
WORK, TURNED = %r, %r
if TURNED:
    sys.activate_stack_trampoline("perf")
m.PlexoWorkbook()


def spin():
    total = 0
    for i in range(200):
        total += i
    return total


work = spin if WORK == "bytecode" else m.PlexoWorkbook
busy = threading.Barrier(7)


def worker():
    work()
    busy.wait()
    while True:
        work()


for _ in range(6):
    threading.Thread(target=worker, daemon=True).start()
busy.wait(60)
if TURNED.endswith("off"):
    sys.deactivate_stack_trampoline()
time.sleep(0.2)
sys.exit(3)
"""


if __name__ == "__main__":
    unittest.main()
