"""The workbook's main operations on a 10,000-cell workbook (100 rows of 100
cells, in the library's text format): importing it from a Python BytesIO (read
through the file-object bridge) against importing it from a path (read by
managed code itself); export_to_json from Python against the same export
repeated inside managed code; and update_cell from Python against the same
call repeated inside managed code, which shows the cost of the bridge per
call. The first column is the ratio to the floor of every benchmark, the
second the ratio to the reference operation named beside it.

    tools/pyrun default bench/bench_workbook.py
"""
import ctypes
import io
import json
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "python"))

from harness import Bench, fastest, per_op  # noqa: E402

import quorin.ormelplexo as m  # noqa: E402
from support import managed_function  # noqa: E402

ROWS = COLUMNS = 100
UPDATES = 10000
PROBES = "StandIn.Testing.WorkbookProbes"


def handle_of(obj):
    return ctypes.c_void_p.from_address(id(obj) + 2 * ctypes.sizeof(ctypes.c_void_p)).value


def workbook_text():
    lines = ["#sheet Data"]
    for r in range(ROWS):
        lines.append(",".join(str(r * COLUMNS + c) for c in range(COLUMNS)))
    return ("\n".join(lines) + "\n").encode()


def managed_loop(call, count):
    """Seconds per call of a loop that runs `count` calls inside managed code
    (after one unmeasured loop, so the managed code is compiled fully)."""
    call(count)

    def run():
        start = time.perf_counter()
        done = call(count)
        elapsed = time.perf_counter() - start
        assert done == count, done
        return elapsed
    return fastest(run, 5) / count


def main():
    folder = tempfile.mkdtemp()
    try:
        text = workbook_text()
        path = os.path.join(folder, "data.csv")
        with open(path, "wb") as f:
            f.write(text)
        wb = m.PlexoWorkbook()
        ns = {"wb": wb, "io": io, "text": text, "path": path, "CSV": m.TesselLoadFormat.CSV}
        wb.import_excel_file(path)
        assert len(json.loads(wb.export_to_json())["sheets"][0]["cells"]) == ROWS * COLUMNS

        bench = Bench("workbook, %d cells" % (ROWS * COLUMNS), reference="reference")
        from_path = per_op("wb.import_excel_file(path)", ns)
        bench.row("import_excel_file(BytesIO)", per_op("wb.import_excel_file(io.BytesIO(text), CSV)", ns),
                  from_path, "import_excel_file(path)")
        bench.row("import_excel_file(path)", from_path)

        export = managed_function(PROBES, "ExportRepeatedly", ctypes.c_int, ctypes.c_void_p, ctypes.c_int)
        handle = handle_of(wb)
        managed_export = managed_loop(lambda n: export(handle, n), 20)
        bench.row("export_to_json()", per_op("wb.export_to_json()", ns), managed_export,
                  "ExportToJson() inside managed code")

        update = managed_function(PROBES, "UpdateRepeatedly", ctypes.c_int, ctypes.c_void_p, ctypes.c_char_p,
                                  ctypes.c_int)
        p = json.dumps({"sheet": "Data", "cell": "B2", "value": "=SUM(A1:B2)"})
        ns["p"] = p
        managed_update = managed_loop(lambda n: update(handle, p.encode(), n), UPDATES)
        bench.row("update_cell(p, None), a formula", per_op("wb.update_cell(p, None)", ns), managed_update,
                  "UpdateCell(p, null) inside managed code")
        ns["q"] = json.dumps({"sheet": "Data", "cell": "C3", "value": "7"})
        managed_plain = managed_loop(lambda n: update(handle, ns["q"].encode(), n), UPDATES)
        bench.row("update_cell(p, None), a value", per_op("wb.update_cell(q, None)", ns), managed_plain,
                  "UpdateCell(p, null) inside managed code")
        wb.dispose()
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
