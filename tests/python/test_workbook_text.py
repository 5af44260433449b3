"""The workbook text format keeps what the workbook holds: sheet names and cell
values with separators, quotes, '#', tabs, line breaks, blanks at either end,
non-ASCII and astral characters come back from a save exactly (by stream and
by path), or the call that would put them in refuses them and changes nothing;
the separator of a stream is found in its content; redactions are checked when
they are given."""
import io
import json
import os
import random
import shutil
import tempfile
import unittest

import quorin.ormelplexo as m
from support import HandleBaseline

W = m.PlexoWorkbook
FMT = m.TesselLoadFormat
EXAMPLES = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                        "examples", "workbooks")

# Pieces the random texts are made of.
PIECES = ["a", "Z", "7", " ", "  ", ",", "\t", "\"", "\"\"", "#", "!", "'", "=", "\\", "\\n", ";", "\r", "\n", "\r\n",
          "\u00e9", "\u00df", "\u4e2d", "\u00a0", "\u2028", "\u0085", "\x00", "\x0b", "\ufeff",
          "\U0001F600", "\U0001D11E"]
SEED = 20240611
CASES = 300


def sheets(wb):
    """The workbook's sheets as its JSON gives them: names, cells and values, in order."""
    return json.loads(wb.export_to_json())["sheets"]


def has_line_break(text):
    return "\r" in text or "\n" in text


def book_json(sheet_list):
    """JSON of {name: {cell: value}} in the form import and merge read."""
    return json.dumps({"sheets": [{"name": name, "cells": [{"cell": c, "value": v} for c, v in cells.items()]}
                                  for name, cells in sheet_list]})


class TextCase(HandleBaseline):
    def setUp(self):
        super().setUp()
        self.dir = tempfile.mkdtemp(prefix="wbtext-")

    def tearDown(self):
        shutil.rmtree(self.dir)
        super().tearDown()

    def path(self, name):
        return os.path.join(self.dir, name)

    def reloads(self, wb):
        """The workbook saved to a stream and to a path, then loaded back by
        stream (automatic and CSV format) and by path (a .csv name and one the
        format cannot tell): each load's sheets, by road."""
        stream = io.BytesIO()
        wb.save_to_excel_file(stream)
        saved = stream.getvalue()
        wb.save_to_excel_file(self.path("book.csv"))
        with open(self.path("book.csv"), "rb") as f:
            self.assertEqual(f.read(), saved)
        shutil.copy(self.path("book.csv"), self.path("book.data"))
        loaded = {}
        for road, args in (("stream auto", (io.BytesIO(saved), FMT.AUTO)), ("stream csv", (io.BytesIO(saved), FMT.CSV)),
                           ("path .csv", (self.path("book.csv"),)), ("path .data", (self.path("book.data"),))):
            other = W()
            try:
                other.import_excel_file(*args)
            except RuntimeError as e:
                loaded[road] = "not loaded: %s\n%r" % (e, saved)
            else:
                loaded[road] = sheets(other)
        return loaded

    def check_round_trip(self, wb, note=""):
        expected = sheets(wb)
        for road, got in self.reloads(wb).items():
            self.assertEqual(got, expected, "%s after %s" % (road, note))


class RandomRoundTripTest(TextCase):
    def text(self, rng, least):
        return "".join(rng.choice(PIECES) for _ in range(rng.randint(least, 6)))

    def value(self, rng):
        value = self.text(rng, 0)
        return "x" + value if value.startswith("=") else value  # a value, not a formula

    def cell(self, rng):
        return "%s%d" % (rng.choice("ABCDEFGHJ"), rng.randint(1, 12))

    def test_seeded_round_trip(self):
        rng = random.Random(SEED)
        refused = accepted = 0
        for case in range(CASES):
            wb = W()
            names = [self.text(rng, 1) for _ in range(rng.randint(1, 3))]
            steps = [("import", book_json([(n, {self.cell(rng): self.value(rng)}) for n in names]))]
            for _ in range(rng.randint(1, 4)):
                name = rng.choice(names + [self.text(rng, 1)])
                steps.append(("update", json.dumps({"sheet": name, "cell": self.cell(rng), "value": self.value(rng)})))
            if rng.random() < 0.5:
                name = rng.choice(names + [self.text(rng, 1)])
                steps.append(("merge", book_json([(name, {self.cell(rng): self.value(rng)})])))
            for kind, argument in steps:
                before = sheets(wb)
                call = {"import": lambda: wb.import_excel_file_from_json(argument),
                        "update": lambda: wb.update_cell(argument, None),
                        "merge": lambda: wb.merge_excel_file_from_json(None, argument)}[kind]
                given = json.loads(argument)
                values = ([given["value"]] if kind == "update"
                          else [c["value"] for sheet in given["sheets"] for c in sheet["cells"]])
                note = "case %d (seed %d): %s %r" % (case, SEED, kind, argument)
                try:
                    call()
                except RuntimeError as e:
                    refused += 1
                    # Refused at once: only a value with a line break, and nothing changed.
                    self.assertIn("A cell value cannot hold a line break", str(e), note)
                    self.assertTrue(any(has_line_break(v) for v in values), note)
                    self.assertEqual(sheets(wb), before, note)
                    continue
                accepted += 1
                self.assertFalse(any(has_line_break(v) for v in values), note)
            self.check_round_trip(wb, "case %d (seed %d): %r" % (case, SEED, steps))
        self.assertGreater(min(refused, accepted), CASES // 10)  # both kinds were tried


class NamedCaseTest(TextCase):
    def test_names_and_values_that_need_quoting(self):
        cases = [  # (sheet name, value, saved #sheet line)
            ("a\nb,c", "v", b'#sheet "a\\nb,c"'),
            (" lead", "v", b'#sheet " lead"'),
            ("trail\t", "v", b'#sheet "trail\\t"'),
            ("\nfirst line break", "v", b'#sheet "\\nfirst line break"'),
            ("\r\n", "v", b'#sheet "\\r\\n"'),
            ("\"quoted\" \\ back", "v", b'#sheet "\\"quoted\\" \\\\ back"'),
            ("#sheet x", "v", b"#sheet #sheet x"),
            ("in\"side", "v", b'#sheet in"side'),
            ("nel\u0085", "v", b'#sheet "nel\\u0085"'),
            ("\U0001F600 \u4e2d", "v", "#sheet \U0001F600 \u4e2d".encode()),
            ("Plain", " lead, \"q\"\ttab #", b"#sheet Plain"),
            ("Plain", "#directive", b"#sheet Plain"),
        ]
        for name, value, line in cases:
            with self.subTest(name=name, value=value):
                wb = W()
                wb.import_excel_file_from_json(book_json([(name, {"B2": value})]))
                saved = io.BytesIO()
                wb.save_to_excel_file(saved)
                self.assertEqual(saved.getvalue().split(b"\n")[0], line)
                self.assertEqual(sheets(wb), [{"name": name, "cells": [
                    {"cell": "B2", "row": 1, "column": 1, "value": value}]}])
                self.check_round_trip(wb)

    def test_a_line_break_in_a_value_is_refused_and_changes_nothing(self):
        wb = W()
        wb.import_excel_file_from_json(book_json([("S", {"A1": "keep"})]))
        before = sheets(wb)
        for call in (lambda v: wb.update_cell(json.dumps({"sheet": "New", "cell": "A1", "value": v}), None),
                     lambda v: wb.update_cell(json.dumps({"sheet": "S", "cell": "A1", "value": v}), None),
                     lambda v: wb.merge_excel_file_from_json(None, book_json([("New", {"A1": "ok"}),
                                                                              ("S", {"B1": v})])),
                     lambda v: wb.import_excel_file_from_json(book_json([("S", {"A1": v})]))):
            for value in ("a\nb", "\r", "x\r\n"):
                with self.subTest(value=value):
                    with self.assertRaises(RuntimeError) as caught:
                        call(value)
                    self.assertEqual(str(caught.exception), "Proxy error(System.ArgumentException): "
                                     "A cell value cannot hold a line break. (Parameter 'value')")
                    self.assertEqual(sheets(wb), before)
        self.check_round_trip(wb)

    def test_reading(self):
        cases = [  # (file text, sheets as {name: {cell: value}} or the error text)
            (b"#sheet  Budget \nx\n", {"Budget": {"A1": "x"}}),  # the plain form: blanks around the name dropped
            (b'#sheet "\\u0041\\\\"\nx\n', {"A\\": {"A1": "x"}}),
            (b'#sheet "a\\"b"  \nx\n', {'a"b': {"A1": "x"}}),
            (b'#sheet "open\n', "Line 1 of the workbook: a quoted sheet name is not closed."),
            (b'#sheet "a"b\n', "Line 1 of the workbook: text follows a quoted sheet name."),
            (b'#sheet "a\\qb"\n', "Line 1 of the workbook: a quoted sheet name holds the unknown escape '\\q'."),
            (b'#sheet "a\\u00"\n', "Line 1 of the workbook: a quoted sheet name holds the unknown escape '\\u'."),
            (b'#sheet "a\\\n', "Line 1 of the workbook: a quoted sheet name ends in an escape."),
            (b'#sheet ""\n', "Line 1 of the workbook: a sheet needs a name."),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                wb = W()
                if isinstance(expected, dict):
                    wb.import_excel_file(io.BytesIO(text), FMT.CSV)
                    self.assertEqual({s["name"]: {c["cell"]: c["value"] for c in s["cells"]} for s in sheets(wb)},
                                     expected)
                else:
                    with self.assertRaises(RuntimeError) as caught:
                        wb.import_excel_file(io.BytesIO(text), FMT.CSV)
                    self.assertEqual(str(caught.exception), "Proxy error(System.IO.InvalidDataException): " + expected)

    def test_the_example_files_load_and_save_the_same(self):
        for name in sorted(os.listdir(EXAMPLES)):
            if name == "broken.csv":  # fails on purpose
                continue
            with self.subTest(file=name):
                wb = W()
                if name == "protected.csv":
                    wb.import_excel_file("u", os.path.join(EXAMPLES, name), "open-sesame")
                    stream = io.BytesIO()
                    wb.save_to_excel_file(stream)
                    again = W()
                    again.import_excel_file(io.BytesIO(stream.getvalue()), FMT.AUTO, "open-sesame")
                    self.assertEqual(sheets(again), sheets(wb))
                    continue
                wb.import_excel_file(os.path.join(EXAMPLES, name))
                self.check_round_trip(wb, name)


class SeparatorTest(TextCase):
    def test_found_in_the_content(self):
        with open(os.path.join(EXAMPLES, "stock.tsv"), "rb") as f:
            stock = f.read()
        cases = [  # (text, the first row's cells)
            (stock, ["Part", "Count"]),
            (b"#sheet S\nFigures in EUR, rounded\t5\n", ["Figures in EUR, rounded", "5"]),
            (b"#sheet S\n\"a\tb\",c\n", ["a\tb", "c"]),
            (b"#sheet S\n\"x,y\"\tz\n", ["x,y", "z"]),
            (b"#sheet S\na,b,c\td\n", ["a", "b", "c\td"]),
            (b"#sheet S\nalone\nthen\tthis\n", ["alone"]),
            (b"#sheet S\nno separator at all\n", ["no separator at all"]),
        ]
        for text, first_row in cases:
            for road in ("stream", "path"):
                with self.subTest(text=text, road=road):
                    wb = W()
                    if road == "stream":
                        wb.import_excel_file(io.BytesIO(text), FMT.AUTO)
                    else:
                        with open(self.path("data.txt"), "wb") as f:
                            f.write(text)
                        wb.import_excel_file(self.path("data.txt"))
                    cells = sheets(wb)[0]["cells"]
                    self.assertEqual([c["value"] for c in cells if c["row"] == 0], first_row)
        # The format named, or the extension, still decides over the content.
        wb = W()
        wb.import_excel_file(io.BytesIO(stock), FMT.CSV)
        self.assertEqual(sheets(wb)[0]["cells"][0]["value"], "Part\tCount")
        shutil.copy(os.path.join(EXAMPLES, "budget.csv"), self.path("budget.tsv"))
        wb.import_excel_file(self.path("budget.tsv"))
        self.assertEqual(sheets(wb)[0]["cells"][0]["value"], "Item,Q1,Q2")


class RedactionTest(TextCase):
    def test_a_malformed_entry_is_refused_at_the_call(self):
        wb = W()
        wb.import_excel_file_from_json(book_json([("Budget", {"A1": "x", "B2": "1200"}), ("a!b", {"C3": "y"})]))
        refused = [  # (entries, the text of the refusal)
            (["Budget!B2", "Nope!A1"], "The redaction 'Nope!A1' names no sheet of the workbook."),
            (["Budget!ZZ"], "The redaction 'Budget!ZZ' names no cell (Sheet!A1 or A1)."),
            (["Budget!A1:B2"], "The redaction 'Budget!A1:B2' names no cell (Sheet!A1 or A1)."),
            ([""], "The redaction '' names no cell (Sheet!A1 or A1)."),
            (["!A1"], "The redaction '!A1' names no sheet of the workbook."),
            (["Budget!A1", None], "A redaction is null. (Parameter 'arrayOfRedactionOpr')"),
        ]
        for entries, text in refused:
            with self.subTest(entries=entries):
                with self.assertRaises(RuntimeError) as caught:
                    wb.redact_file(None, None, entries)
                self.assertEqual(str(caught.exception), "Proxy error(System.ArgumentException): " + text)
                self.assertEqual(json.loads(wb.export_to_json())["redactions"], [])
        wb.redact_file(None, None, ["Budget!B2", "a!b!C3", "A1"])
        self.assertEqual(json.loads(wb.export_to_json())["redactions"], ["Budget!B2", "a!b!C3", "A1"])
        target = self.path("burnt.csv")
        wb.burn_redaction_file(target, None)
        self.assertEqual({s["name"]: [c["value"] for c in s["cells"]] for s in sheets(wb)},
                         {"Budget": ["REDACTED", "REDACTED"], "a!b": ["REDACTED"]})
        self.assertEqual(json.loads(wb.export_to_json())["redactions"], [])
        # Redactions of a workbook replaced by JSON go with it.
        wb.redact_file(None, None, ["a!b!C3"])
        wb.import_excel_file_from_json(book_json([("Other", {"A1": "z"})]))
        self.assertEqual(json.loads(wb.export_to_json())["redactions"], [])
        wb.burn_redaction_file(None, None)
        self.assertEqual(sheets(wb)[0]["cells"][0]["value"], "z")


if __name__ == "__main__":
    unittest.main()
