"""A first tour of quorin.ormelplexo: load a workbook, hear its warnings,
edit a cell through a formula, look at the JSON the browser view gets, and
save the result.

Run it with `make demo`, or from your own interpreter as the README shows.
The workbook is examples/workbooks/budget.csv, a small file in the library's
text format: CSV rows under `#sheet` lines, and one `#warn` line that makes
the loader raise a warning."""
import json
import os
import sys
import tempfile

# Importing the module starts the .NET runtime inside this process.
import quorin.ormelplexo as plexo

HERE = os.path.dirname(os.path.abspath(__file__))
BUDGET = os.path.join(HERE, "workbooks", "budget.csv")

print("quorin.ormelplexo %s on Python %d.%d" % ((plexo.VERSION,) + sys.version_info[:2]))
print("The spreadsheet library behind it is the stand-in written for the tests "
      "(standins/managed), not the real product.")


# 1. Warnings arrive through a callback. Subclass IWarningCallback and
#    implement `warning`; the library calls it while it works, with a
#    TesselWarningInfo describing what it found.
class PrintWarnings(plexo.IWarningCallback):
    def warning(self, warning_info):
        print("  warning  %-8s %s" % (warning_info.type.name, warning_info.description))
        data = warning_info.error_object
        if isinstance(data, plexo.TesselCalculationData):
            # The engine did not know the function: compute it ourselves.
            values = list(data.get_param_value(0).get_values())
            data.calculated_value = sum(values) / len(values)
            print("           %s is not known; answered %s" % (data.function_name, data.calculated_value))


# 2. Make a workbook, give it the callback and load the file.
workbook = plexo.PlexoWorkbook()
workbook.warning_callback = PrintWarnings()
print("\nLoading %s" % os.path.relpath(BUDGET))
workbook.import_excel_file(BUDGET)

# 3. Edit cells. An update is JSON naming the sheet, the cell and the value;
#    a value starting with "=" is a formula for the calculation engine.
print("\nEditing")
for cell, value in (("D1", "Total"), ("D2", "=SUM(B2:C2)"), ("D3", "=SUM(B3:C3)"), ("D4", "=AVG(B4:C4)")):
    answer = json.loads(workbook.update_cell(json.dumps({"sheet": "Budget", "cell": cell, "value": value}), None))
    print("  %s := %-12s -> %s" % (cell, value, answer["value"]))
print("  the update monitor saw: %s" % plexo.PlexoWorkbook.update_monitor)

# 4. The JSON view of the workbook: what a browser front end would render.
book = json.loads(workbook.export_to_json())
print("\nJSON of workbook %s (%s)" % (book["uid"], book["fileName"]))
for sheet in book["sheets"]:
    print("  sheet %s" % sheet["name"])
    for c in sheet["cells"]:
        print("    %-4s %s%s" % (c["cell"], c["value"], "   (%s)" % c["formula"] if "formula" in c else ""))

# 5. Save it. Paths and Python file objects both work.
with tempfile.TemporaryDirectory() as folder:
    target = os.path.join(folder, "budget-edited.csv")
    workbook.save_to_excel_file(target)
    print("\nSaved to a temporary file:")
    with open(target, encoding="utf-8") as saved:
        for line in saved:
            print("  " + line.rstrip("\n"))

# Let go of the callback, then of the workbook.
workbook.warning_callback = None
workbook.dispose()
