"""The runtime does not survive fork(): in a child forked after it started,
every call into it is a RuntimeError that names the cause and the way out,
nothing crashes or hangs, the child can exit, and the parent is unaffected
(signals sent to a child stay there). Each scenario runs in its own process
with a time limit."""
import json
import os
import tempfile
import unittest

from support import check_scenario

FORKED = ("the .NET runtime cannot be used in a process forked from the one that started it (the runtime does not "
          "survive fork()): start worker processes with the 'spawn' or 'forkserver' method of multiprocessing, or "
          "import quorin.ormelplexo only in the child process")

USES = r'''
import json, os, signal, sys, time, warnings
import quorin.ormelplexo as m
warnings.simplefilter("ignore", DeprecationWarning)  # fork() of a process with threads (3.12+)

from support import error_of as error

wb = m.PlexoWorkbook()


def uses():
    """One call of each kind: constructor, method, property, slots, static
    members, a cast, a converter that reaches the gate."""
    return {
        "constructor": error(m.PlexoWorkbook),
        "method": error(wb.export_to_json),
        "property": error(lambda: wb.settings),
        "repr": error(lambda: repr(wb)),
        "hash": error(lambda: hash(wb)),
        "equality": error(lambda: wb == m.PlexoWorkbook.__new__(m.PlexoWorkbook)),
        "static property": error(lambda: m.Config.lazy_loading),
        "static method": error(lambda: m.Config.set_lazy_loading(True)),
        "cast": error(lambda: m.PlexoWorkbook._is_assignable(wb)),
        "protocol": error(lambda: m._shimlab._interop._IListWrapper._is_assignable(wb)),
    }
'''


class ForkedChild(unittest.TestCase):
    def test_every_call_is_refused_and_the_parent_goes_on(self):
        out = check_scenario(self, USES + r'''
read, write = os.pipe()
pid = os.fork()
if pid == 0:
    os.close(read)
    found = uses()
    del globals()["wb"]  # giving a handle back is a quiet no-op here
    os.write(write, json.dumps(found).encode())
    sys.exit(0)  # the interpreter and the process end normally; the runtime is the parent's
os.close(write)
child = json.loads(os.fdopen(read).read())
_, status = os.waitpid(pid, 0)
print(json.dumps({"child": child, "status": status, "parent": uses()}))
''', timeout=60)
        found = json.loads(out)
        self.assertEqual(found["status"], 0)
        self.assertEqual(found["child"], {name: ["RuntimeError", FORKED] for name in found["child"]})
        self.assertEqual(len(found["child"]), 10)
        parent = found["parent"]
        self.assertIsNone(parent.pop("constructor"))
        self.assertTrue(all(v is None for v in parent.values()), parent)

    def test_signals_sent_to_a_child_stay_there(self):
        out = check_scenario(self, USES + r'''
for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGQUIT):
    ready, tell = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.write(tell, b"!")  # the child runs its own Python: signal it now
            # Short sleeps: a SIGINT that comes between the interpreter's last
            # look at its signals and a sleep's start is seen when that sleep
            # ends, not 30 s later.
            for _ in range(3000):
                time.sleep(0.01)
        except KeyboardInterrupt:  # Python's own SIGINT handler, as before the runtime started
            os._exit(5)
        os._exit(3)
    os.read(ready, 1)
    os.close(ready)
    os.close(tell)
    os.kill(pid, sig)
    _, status = os.waitpid(pid, 0)
    print(int(sig), os.WIFSIGNALED(status) or os.WEXITSTATUS(status))
print("parent", repr(wb)[:13])
''', timeout=60)
        self.assertEqual(out.split(), ["15", "True", "2", "5", "3", "True", "parent", "PlexoWorkbook"])


class WorkerPools(unittest.TestCase):
    POOL = r'''
import multiprocessing, sys, warnings
warnings.simplefilter("ignore", DeprecationWarning)
import quorin.ormelplexo as m


def work(i):
    try:
        return repr(m.PlexoWorkbook())[:13]
    except RuntimeError as e:
        return str(e)


if __name__ == "__main__":
    with multiprocessing.get_context(sys.argv[1]).Pool(2) as pool:
        print(repr(pool.map(work, range(3))))
    print(repr(m.PlexoWorkbook())[:13])
'''

    def run_pool(self, method):
        with tempfile.TemporaryDirectory() as folder:
            script = os.path.join(folder, "pool.py")
            with open(script, "w") as f:
                f.write(self.POOL)
            out = check_scenario(self, "import runpy, sys\nsys.argv = [%r, %r]\nrunpy.run_path(%r, run_name='__main__')"
                                 % (script, method, script), timeout=120)
        return out.splitlines()

    def test_fork_workers_report_the_cause(self):
        self.assertEqual(self.run_pool("fork"), [repr([FORKED] * 3), "PlexoWorkbook"])

    def test_spawn_workers_start_their_own_runtime(self):
        self.assertEqual(self.run_pool("spawn"), [repr(["PlexoWorkbook"] * 3), "PlexoWorkbook"])


if __name__ == "__main__":
    unittest.main()
