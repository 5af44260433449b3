"""`make demo`, the first thing a newcomer runs. Before its silent build it
says in one line what it builds and where the build's output goes; the build
makes the staging folder of the one interpreter it builds for and no empty ones
for the others. The tour of examples/demo.py then runs to the end in a process
of its own, says nothing on standard error, and prints each step with the
figures the workbook gives."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from binding_support import cache_entry

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEMO = os.path.join(ROOT, "examples", "demo.py")

# The tour's key lines in the order they must appear (regular expressions, each
# matching a whole line): the stand-in notice, the loader's warning, the edits
# with their computed results (AVG answered by the Python callback), the update
# monitor, the JSON view and the saved file.
KEY_LINES = [
    r"quorin\.ormelplexo \d+(\.\d+)+ on Python %d\.%d" % sys.version_info[:2],
    re.escape("The spreadsheet library behind it is the stand-in written for the tests "
              "(standins/managed), not the real product."),
    r"Loading .*examples/workbooks/budget\.csv",
    r"  warning  FORMULA  Travel costs for Q2 are an estimate",
    r"Editing",
    r"  D1 := Total        -> Total",
    r"  D2 := =SUM\(B2:C2\)  -> 2400",
    r"  D3 := =SUM\(B3:C3\)  -> 345",
    r"  warning  FORMULA  The function AVG of Budget!D4 is not known to the calculation engine\.",
    r"           AVG is not known; answered 360\.0",
    r"  D4 := =AVG\(B4:C4\)  -> 360",
    r"  the update monitor saw: TesselUpdateMonitor\(4 calls; last: UpdateCell [0-9a-f]+ \[Budget!D4\]\)",
    r"JSON of workbook [0-9a-f]+ \(budget\.csv\)",
    r"  sheet Budget",
    r"    D2   2400   \(=SUM\(B2:C2\)\)",
    r"    D4   360   \(=AVG\(B4:C4\)\)",
    r"  sheet Notes",
    r"    A1   Figures in EUR, rounded",
    r"Saved to a temporary file:",
    r"  #sheet Budget",
    r"  Item,Q1,Q2,Total",
    r"  Travel,300,420,360",
    r'  "Figures in EUR, rounded"',
]


class DemoTest(unittest.TestCase):
    def test_tour(self):
        # Run from another folder: the demo finds its workbook by its own path.
        with tempfile.TemporaryDirectory() as cwd:
            done = subprocess.run([sys.executable, DEMO], cwd=cwd, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, universal_newlines=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, "")
        lines = done.stdout.splitlines()
        at = 0
        for pattern in KEY_LINES:
            found = next((i for i in range(at, len(lines)) if re.fullmatch(pattern, lines[i])), None)
            self.assertIsNotNone(found, "no line matching %r after line %d of:\n%s" % (pattern, at, done.stdout))
            at = found + 1


def own_make_env(**extra):
    """This environment without what an outer make (`make test`) hands its
    children, so that a make started here runs on its own."""
    env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    env.update(extra)
    return env


class MakeDemoTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="demo-")
        self.addCleanup(shutil.rmtree, self.folder)

    def test_one_line_says_what_is_built_before_the_build(self):
        # A cmake that fails at once stands for the build; the python3 on PATH
        # is this interpreter.
        if not shutil.which("make"):
            self.skipTest("no make")
        tools = os.path.join(self.folder, "tools")
        os.mkdir(tools)
        os.symlink(sys.executable, os.path.join(tools, "python3"))
        with open(os.path.join(tools, "cmake"), "w") as f:
            f.write("#!/bin/sh\necho 'what the build said'\nexit 1\n")
        os.chmod(os.path.join(tools, "cmake"), 0o755)
        env = own_make_env(PATH=tools + os.pathsep + os.environ["PATH"])
        build = os.path.join(self.folder, "build")
        done = subprocess.run(["make", "demo", "BUILD=" + build], cwd=ROOT, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, universal_newlines=True, timeout=60)
        log = os.path.join(build, "demo-build.log")
        self.assertNotEqual(done.returncode, 0)
        self.assertEqual(done.stdout, "make demo: building the module for Python %d.%d and the stand-ins (the first "
                                      "build takes half a minute to a few minutes, by the cores; its output goes to %s)\n"
                                      % (sys.version_info[:2] + (log,)))
        self.assertEqual(done.stderr.splitlines()[:2], [
            "what the build said", "make demo: the build failed (its output above is in %s)" % log])

    def test_only_the_built_interpreter_gets_a_staging_folder(self):
        cmake, generator = cache_entry("CMAKE_COMMAND"), cache_entry("CMAKE_GENERATOR")
        if not cmake:
            self.skipTest("no configured build")
        build = os.path.join(self.folder, "build")

        def run(*args):
            done = subprocess.run([cmake] + list(args), env=own_make_env(), stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, universal_newlines=True, timeout=300)
            self.assertEqual(done.returncode, 0, done.stdout)

        def staging_folders():
            return sorted(name for name in os.listdir(build) if re.fullmatch(r"py3\d+", name))

        run("-S", ROOT, "-B", build, "-G", generator, "--log-level=WARNING",
            "-DQRN_PYTHON_ROOT=" + cache_entry("QRN_PYTHON_ROOT"))
        self.assertEqual(staging_folders(), [])
        with open(os.path.join(build, "default-python")) as f:
            default = f.read().strip()
        run("--build", build, "--target", "qrn_benchfloor_" + default)
        self.assertEqual(staging_folders(), ["py" + default])
        self.assertEqual([name.split(".")[0] for name in os.listdir(os.path.join(build, "py" + default, "quorin"))],
                         ["_qrn_benchfloor"])


if __name__ == "__main__":
    unittest.main()
