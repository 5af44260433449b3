"""The tour of examples/demo.py, the first thing `make demo` shows a newcomer:
it runs to the end in a process of its own, says nothing on standard error, and
prints each step of the tour with the figures the workbook gives."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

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


if __name__ == "__main__":
    unittest.main()
