"""PlexoWorkbook and the calculation types on the stand-in workbook library:
overload selection, byte-checked round trips through paths and every kind of
stream, protected files, warnings through a Python callback, formulas, static
members, and the handle balance after each of them."""
import decimal
import io
import json
import os
import shutil
import sys
import tempfile
import unittest

import quorin.ormelplexo as m
import quorin.zentak
from protocol_support import new_list_handle, wrap
from support import HandleBaseline

W = m.PlexoWorkbook
FMT = m.TesselLoadFormat
WT = m.TesselWarningType
EXAMPLES = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                        "examples", "workbooks")
BUDGET = os.path.join(EXAMPLES, "budget.csv")
PROTECTED = os.path.join(EXAMPLES, "protected.csv")
PASSWORD = "open-sesame"

# budget.csv as the library writes it back after D2 := =SUM(B2:C2).
BUDGET_SAVED = (b"#sheet Budget\n"
                b"Item,Q1,Q2\n"
                b"Rent,1200,1200,2400\n"
                b"Power,180,165\n"
                b"Travel,300,420\n"
                b"#sheet Notes\n"
                b"\"Figures in EUR, rounded\"\n")

# stock.tsv loaded from a stream under the uid "stock", as JSON.
STOCK_JSON = (
    '{"uid":"stock","fileName":null,"protected":false,"settings":{"author":null,"date1904":false,'
    '"maxIteration":100,"iteration":false,"forceFullCalculate":false,"createCalcChain":true,'
    '"reCalculateOnOpen":true,"precisionAsDisplayed":false,"enableMacros":false,"checkCustomNumberFormat":false,'
    '"checkExcelRestriction":true},"sheets":[{"name":"Stock","cells":['
    '{"cell":"A1","row":0,"column":0,"value":"Part"},{"cell":"B1","row":0,"column":1,"value":"Count"},'
    '{"cell":"A2","row":1,"column":0,"value":"Bolts"},{"cell":"B2","row":1,"column":1,"value":"40"},'
    '{"cell":"A3","row":2,"column":0,"value":"Nuts"},{"cell":"B3","row":2,"column":1,"value":"55"}]}],'
    '"images":[],"redactions":[],"transparentView":false}')

IMPORT_OVERLOADS = ["ImportExcelFile(uid, fileName, password)", "ImportExcelFile(uid, fileName)",
                    "ImportExcelFile(fileName)", "ImportExcelFile(uid, filestream, format, password)",
                    "ImportExcelFile(uid, filestream, format)", "ImportExcelFile(filestream, format, password)",
                    "ImportExcelFile(filestream, format)"]


def data(path):
    with open(path, "rb") as f:
        return f.read()


def last_call(wb):
    """The overload the library ran last, as its ToString names it."""
    return repr(wb).rsplit("; last: ", 1)[1][:-1]


def cells(wb):
    """{sheet: {cell: value}} of the workbook's JSON."""
    book = json.loads(wb.export_to_json())
    return {s["name"]: {c["cell"]: c["value"] for c in s["cells"]} for s in book["sheets"]}


def tp_name(obj):
    t = type(obj)
    return t.__name__ if t.__module__ == "builtins" else "%s.%s" % (t.__module__, t.__name__)


def update(wb, cell, value, sheet="Budget"):
    return json.loads(wb.update_cell(json.dumps({"sheet": sheet, "cell": cell, "value": value}), None))


class Recorder(m.IWarningCallback):
    """Keeps (type, description, error object) of every warning; `answer` is
    called with the info and may raise or set the calculated value."""

    def __init__(self, answer=None):
        self.seen = []
        self.answer = answer

    def warning(self, warning_info):
        self.seen.append((warning_info.type, warning_info.description, warning_info.error_object))
        if self.answer:
            self.answer(warning_info)


class WorkbookCase(HandleBaseline):
    """A handle-balanced case with a temporary folder; every workbook made by
    `book()` drops its warning callback at the end, so no Python reference
    stays with the managed side."""

    def setUp(self):
        super().setUp()
        self.dir = tempfile.mkdtemp()
        self.books = []

    def tearDown(self):
        while self.books:
            try:
                self.books.pop().warning_callback = None
            except RuntimeError:  # disposed
                pass
        shutil.rmtree(self.dir)
        super().tearDown()

    def book(self, path=BUDGET, callback=None):
        wb = W()
        self.books.append(wb)
        if callback is not None:
            wb.warning_callback = callback
        if path is not None:
            wb.import_excel_file(path)
        return wb

    def path(self, name):
        return os.path.join(self.dir, name)


class OverloadTest(WorkbookCase):
    def test_import_excel_file(self):
        text = data(BUDGET)
        cases = [  # (args, overload)
            (("u", BUDGET, "pw"), 0),
            (("u", BUDGET), 1),
            ((BUDGET,), 2),
            (("u", io.BytesIO(text), FMT.CSV, "pw"), 3),
            (("u", io.BytesIO(text), FMT.CSV), 4),
            ((io.BytesIO(text), FMT.CSV, "pw"), 5),
            ((io.BytesIO(text), FMT.CSV), 6),
            ((quorin.zentak.BytesAsStream(text), FMT.AUTO), 6),
            # a stream where the first overloads want a file name moves on
            (("u", io.BufferedReader(io.BytesIO(text)), FMT.AUTO), 4),
        ]
        for args, overload in cases:
            with self.subTest(args=args):
                wb = self.book(None)
                wb.import_excel_file(*args)
                self.assertEqual(last_call(wb), IMPORT_OVERLOADS[overload])
                self.assertEqual(cells(wb)["Budget"]["B2"], "1200")

    def test_import_refusals(self):
        wb = self.book(None)
        with self.assertRaises(TypeError) as caught:
            wb.import_excel_file()
        self.assertEqual(len(caught.exception.args[0]), 7)
        # a file name in the stream place is refused by the stream converter
        # of every stream overload, and nothing else parses
        with self.assertRaises(TypeError) as caught:
            wb.import_excel_file("u", BUDGET, FMT.CSV)
        texts = caught.exception.args[0]
        self.assertEqual(len(texts), 7)
        self.assertIn("str", texts[4])
        # a plain int is no load format
        self.assertRaises(TypeError, wb.import_excel_file, io.BytesIO(b""), 1)
        # two Nones: the uid and file name overload, with two null strings
        with self.assertRaises(RuntimeError) as caught:
            wb.import_excel_file(None, None)
        self.assertIn("System.ArgumentNullException", str(caught.exception))
        self.assertEqual(last_call(wb), IMPORT_OVERLOADS[1])

    def test_interpreter_errors_end_the_search(self):
        """The stream converter runs Python code (isinstance reads __class__).
        An error of that code is a refusal and the next overload is tried,
        unless it says the interpreter itself is in trouble: that one ends the
        search at the first overload that met it and propagates unchanged."""
        class Stream:
            reads = 0

            def __init__(self, error):
                self.error = error

            @property
            def __class__(self):
                Stream.reads += 1
                raise self.error

        wb = self.book(None)
        stream_first = 2  # the overloads whose first parameter is the stream
        cases = [  # (error, propagates)
            (ValueError("not a stream"), False),
            (LookupError("not a stream"), False),
            (RecursionError("too deep"), True),
            (MemoryError(), True),
            (KeyboardInterrupt(), True),
            (SystemExit(3), True),
        ]
        for error, propagates in cases:
            with self.subTest(error=type(error).__name__):
                Stream.reads = 0
                with self.assertRaises(BaseException) as caught:
                    wb.import_excel_file(Stream(error), FMT.CSV)
                if propagates:
                    self.assertIs(caught.exception, error)
                    self.assertEqual(Stream.reads, 1)
                else:
                    self.assertIs(type(caught.exception), TypeError)
                    self.assertIn(str(error), caught.exception.args[0])
                    self.assertEqual(Stream.reads, stream_first)

    def test_export_and_save_pairs(self):
        wb = self.book()
        target = self.path("out")
        cases = [  # (method, args, kwargs, call the library names)
            ("export_to_json", (), {}, "ExportToJson()"),
            ("export_to_json", (target,), {}, "ExportToJson(filename)"),
            ("save_to_excel_file", (io.BytesIO(),), {}, "SaveToExcelFile(stream)"),
            ("save_to_excel_file", (target,), {}, "SaveToExcelFile(path)"),
            ("save_to_excel_file", (), {"path": target}, "SaveToExcelFile(path)"),
            ("save_to_pdf", (target,), {}, "SaveToPdf(path)"),
            ("save_to_pdf", (io.BytesIO(),), {}, "SaveToPdf(stream)"),
            ("save_to_xlsx", (target,), {}, "SaveToXlsx(path)"),
            ("save_to_xlsx", (io.BytesIO(),), {}, "SaveToXlsx(stream)"),
            ("save_to_html", (target,), {}, "SaveToHtml(path)"),
            ("save_to_html", (io.BytesIO(),), {}, "SaveToHtml(stream)"),
        ]
        for name, args, kwargs, call in cases:
            with self.subTest(method=name, args=args, kwargs=kwargs):
                getattr(wb, name)(*args, **kwargs)
                self.assertEqual(last_call(wb), call)
        # None takes the first overload: the stream of save_to_excel_file, the
        # path of the others; the managed call refuses it and no later one runs
        for name, call in (("save_to_excel_file", "SaveToExcelFile(stream)"), ("save_to_pdf", "SaveToPdf(path)"),
                           ("save_to_xlsx", "SaveToXlsx(path)"), ("save_to_html", "SaveToHtml(path)"),
                           ("export_to_json", "ExportToJson(filename)")):
            with self.subTest(method=name, args=None):
                with self.assertRaises(RuntimeError) as caught:
                    getattr(wb, name)(None)
                self.assertIn("System.ArgumentNullException", str(caught.exception))
                self.assertEqual(last_call(wb), call)
        with self.assertRaises(TypeError) as caught:
            wb.export_to_json(1)
        self.assertEqual(len(caught.exception.args[0]), 2)


class RoundTripTest(WorkbookCase):
    def test_through_every_target(self):
        wb = self.book()
        before = cells(wb)
        self.assertEqual(before["Budget"]["A4"], "Travel")
        self.assertEqual(update(wb, "D2", "=SUM(B2:C2)"), {"sheet": "Budget", "cell": "D2", "value": "2400"})
        expected = dict(before, Budget=dict(before["Budget"], D2="2400"))
        self.assertEqual(cells(wb), expected)
        book = json.loads(wb.export_to_json())
        self.assertEqual(book["sheets"][0]["cells"][6], {"cell": "D2", "row": 1, "column": 3, "value": "2400",
                                                         "formula": "=SUM(B2:C2)"})

        path = self.path("saved.csv")
        wb.save_to_excel_file(path)
        buffer = io.BytesIO()
        wb.save_to_excel_file(buffer)
        file_io_path = self.path("fileio.csv")
        with io.FileIO(file_io_path, "w") as raw:
            wb.save_to_xlsx(raw)
        # a managed stream: the library's copy of an image, emptied first
        wb.insert_image(None, None, io.BytesIO(b"\x89PNG"), None)
        managed = W.get_image_stream(book["uid"], "image1", None)
        self.assertEqual(managed.read(), b"\x89PNG")
        managed.seek(0)
        managed.truncate()
        wb.save_to_excel_file(managed)
        managed.seek(0)
        saved = {"path": data(path), "BytesIO": buffer.getvalue(), "FileIO": data(file_io_path),
                 "managed": managed.read()}
        for target, content in saved.items():
            with self.subTest(target=target):
                self.assertEqual(content, BUDGET_SAVED)
                again = self.book(None)
                again.import_excel_file(io.BytesIO(content), FMT.CSV)
                self.assertEqual(cells(again), expected)
        managed.close()

    def test_json_views_and_separators(self):
        wb = self.book()
        uid = json.loads(wb.export_to_json())["uid"]
        self.assertEqual(uid, W.get_uid_for_file(BUDGET))
        self.assertEqual(W.get_uid_for_file(BUDGET), W.get_uid_for_file(BUDGET))
        target = self.path("book.json")
        self.assertEqual(wb.export_to_json(target).encode(), data(target))
        lazy = json.loads(wb.lazy_loading_json_str(uid, "Notes"))
        self.assertEqual([s["name"] for s in lazy["sheets"]], ["Notes"])
        stream = io.BytesIO()
        wb.lazy_loading_stream(stream, uid, "Notes")
        self.assertEqual(json.loads(stream.getvalue().decode()), lazy)
        stream = io.BytesIO()
        self.assertFalse(wb.json_to_stream_by_uid(stream, "other", None))
        self.assertEqual(stream.getvalue(), b"")
        self.assertTrue(wb.json_to_stream_by_uid(stream, uid, None))
        self.assertEqual(stream.getvalue().decode(), wb.export_to_json())
        stream = io.BytesIO()
        wb.json_to_stream(stream, None)
        self.assertEqual(stream.getvalue().decode(), wb.export_to_json())
        self.assertRaisesRegex(RuntimeError, "KeyNotFoundException", wb.lazy_loading_json_str, uid, "Nope")
        self.assertEqual(json.loads(wb.error_json("bad")), {"error": "bad"})
        # JSON in, cells back
        other = self.book(None)
        other.import_excel_file_from_json(wb.export_to_json())
        self.assertEqual(cells(other), cells(wb))
        other.merge_excel_file_from_json(uid, json.dumps({"sheets": [{"name": "Notes", "cells": [
            {"cell": "B1", "value": "merged"}]}]}))
        self.assertEqual(cells(other)["Notes"]["B1"], "merged")
        # the settings a user changes show in the export
        wb.settings.author = "Ada"
        wb.settings.date1904 = True
        settings = json.loads(wb.export_to_json())["settings"]
        self.assertEqual((settings["author"], settings["date1904"]), ("Ada", True))
        # tab separated, by extension and by format
        stock = os.path.join(EXAMPLES, "stock.tsv")
        tsv = self.book(stock)
        self.assertEqual(cells(tsv), {"Stock": {"A1": "Part", "B1": "Count", "A2": "Bolts", "B2": "40",
                                                "A3": "Nuts", "B3": "55"}})
        for fmt in (FMT.TSV, FMT.TAB_DELIMITED):
            tsv.import_excel_file(io.BytesIO(data(stock)), fmt)
            self.assertEqual(cells(tsv)["Stock"]["B3"], "55")
        tsv.import_excel_file("stock", io.BytesIO(data(stock)), FMT.TSV)
        self.assertEqual(tsv.export_to_json(), STOCK_JSON)
        for fmt in (FMT.XLSX, FMT.JSON):
            with self.subTest(format=fmt):
                with self.assertRaises(RuntimeError) as caught:
                    tsv.import_excel_file(io.BytesIO(b"a,b"), fmt)
                self.assertIn(fmt.name.capitalize()[:3], str(caught.exception))
        self.assertEqual([W.get_tessel_load_format(e) for e in (".csv", "tsv", ".XLSX", ".json", ".ods", None)],
                         [FMT.CSV, FMT.TSV, FMT.XLSX, FMT.JSON, FMT.UNKNOWN, FMT.UNKNOWN])

    def test_html_pdf_and_a_failed_load(self):
        wb = self.book()
        update(wb, "A6", "<b>&")
        html = io.BytesIO()
        wb.save_to_html(html)
        self.assertIn(b"<td>&lt;b&gt;&amp;</td>", html.getvalue())
        options = m.PdfSaveOptions()
        options.security_options.user_password = "hunter2"
        m.Config.set_custom_pdf_save_options(options)
        try:
            pdf = io.BytesIO()
            wb.save_to_pdf(pdf)
        finally:
            m.Config.set_custom_pdf_save_options(None)
        self.assertIn(b"Sheets: Budget, Notes\nOptions: compliance=Pdf17 encrypted=yes\n", pdf.getvalue())
        self.assertNotIn(b"hunter2", pdf.getvalue())
        # #error fails the load and leaves the workbook as it was
        before = cells(wb)
        with self.assertRaises(RuntimeError) as caught:
            wb.import_excel_file(os.path.join(EXAMPLES, "broken.csv"))
        self.assertIn("System.IO.InvalidDataException): the file ends before its last sheet", str(caught.exception))
        self.assertEqual(cells(wb), before)


class ProtectedTest(WorkbookCase):
    def test_password(self):
        wb = self.book(None)
        for args in (("u", PROTECTED, PASSWORD), ("u", io.BytesIO(data(PROTECTED)), FMT.AUTO, PASSWORD),
                     (io.BytesIO(data(PROTECTED)), FMT.CSV, PASSWORD)):
            with self.subTest(args=args):
                wb.import_excel_file(*args)
                self.assertEqual(cells(wb)["Salaries"]["B2"], "5100")
                self.assertTrue(json.loads(wb.export_to_json())["protected"])
        for args in (("u", PROTECTED, "open-sesamE"), ("u", PROTECTED), (io.BytesIO(data(PROTECTED)), FMT.CSV)):
            with self.subTest(args=args):
                with self.assertRaises(RuntimeError) as caught:
                    wb.import_excel_file(*args)
                self.assertIn("System.UnauthorizedAccessException", str(caught.exception))
                self.assertNotIn("sesam", str(caught.exception).lower())
        # saved: the password's hash, never the password; it opens again
        saved = io.BytesIO()
        wb.save_to_excel_file(saved)
        self.assertTrue(saved.getvalue().startswith(b"#password sha256:"))
        for output in (saved.getvalue(), wb.export_to_json().encode(), repr(wb).encode()):
            self.assertNotIn(PASSWORD.encode(), output)
        wb.import_excel_file(io.BytesIO(saved.getvalue()), FMT.CSV, PASSWORD)
        self.assertRaises(RuntimeError, wb.import_excel_file, io.BytesIO(saved.getvalue()), FMT.CSV, "x")


class WarningTest(WorkbookCase):
    def test_warning_reaches_the_python_callback(self):
        impl = Recorder()
        refs = sys.getrefcount(impl)
        wb = self.book(None, callback=impl)
        self.assertIs(wb.warning_callback, impl)
        wb.import_excel_file(BUDGET)
        self.assertEqual(impl.seen, [(WT.FORMULA, "Travel costs for Q2 are an estimate", None)])
        self.assertIs(impl.seen[0][0], WT.FORMULA)
        wb.warning_callback = None
        self.assertIsNone(wb.warning_callback)
        self.assertEqual(sys.getrefcount(impl), refs)

    def test_a_failing_callback_fails_the_load(self):
        def boom(info):
            raise ValueError("boom")

        impl = Recorder(boom)
        wb = self.book(os.path.join(EXAMPLES, "stock.tsv"), callback=impl)
        before = cells(wb)
        with self.assertRaises(RuntimeError) as caught:
            wb.import_excel_file(BUDGET)
        self.assertIn("ValueError: boom", str(caught.exception))
        self.assertIn("PythonCallbackException", str(caught.exception))
        self.assertEqual(cells(wb), before)  # nothing pending, nothing changed
        self.assertEqual(len(impl.seen), 1)

    def test_dispose_keeps_the_object(self):
        impl = Recorder()
        refs = sys.getrefcount(impl)
        wb = self.book(callback=impl)
        wb.dispose()
        self.assertEqual(sys.getrefcount(impl), refs)  # the callback was let go
        for use in (wb.export_to_json, lambda: wb.settings, lambda: wb.update_cell("{}", None)):
            with self.assertRaises(RuntimeError) as caught:
                use()
            self.assertIn("System.ObjectDisposedException", str(caught.exception))
        self.assertIn("disposed", repr(wb))
        wb.dispose()


class FormulaTest(WorkbookCase):
    def test_sum_max_and_the_monitor(self):
        wb = self.book()
        monitor = W.update_monitor
        self.assertEqual(update(wb, "D2", "=SUM(B2:C4)")["value"], "3465")
        self.assertEqual(update(wb, "D3", "=max(B2:C4, 2000)")["value"], "2000")
        uid = json.loads(wb.export_to_json())["uid"]
        self.assertTrue(repr(monitor).endswith("last: UpdateCell %s [Budget!D3])" % uid))
        self.assertEqual(update(wb, "A9", "plain", sheet="New")["value"], "plain")
        self.assertIn("New", cells(wb))
        self.assertRaisesRegex(RuntimeError, "FormatException", update, wb, "D4", "=SUM(B2:")
        self.assertRaisesRegex(RuntimeError, "ArgumentException", wb.update_cell, "{}", "not-this-book")

    def test_an_unknown_function_reaches_the_callback(self):
        def answer(info):
            data = info.error_object
            if data is None:  # the file's own warning
                return
            area = data.get_param_value(0)
            seen.append({
                "type": type(data), "row": data.row, "column": data.column, "sheet": data.sheet_name,
                "formula": data.formula, "function": data.function_name, "count": data.param_count,
                "before": (data.string_value, data.value), "text": data.get_param_text(0),
                "area": (type(area), area.sheet_name, area.start_row, area.start_column, area.end_row,
                         area.end_column, area.is_area, area.is_external_link, area.external_file_name),
                "values": list(area.get_values()), "corner": area.get_value(1, 1),
                "number": data.get_param_value(1),
            })
            self.assertRaisesRegex(RuntimeError, "ArgumentOutOfRangeException", data.get_param_value, 2)
            self.assertRaises(OverflowError, data.get_param_value, 2 ** 31)
            self.assertRaisesRegex(RuntimeError, "ArgumentOutOfRangeException", area.get_value, 2, 0)
            with self.assertRaises(AttributeError) as caught:
                del data.calculated_value
            self.assertEqual(str(caught.exception), "'quorin.ormelplexo.TesselCalculationData' object does not "
                                                    "support deletion of 'calculated_value' property")
            value = values.pop(0)
            data.calculated_value = value
            self.assertEqual(data.calculated_value, value)

        seen, values = [], [12.5, "x", decimal.Decimal("2.50"), None]
        impl = Recorder(answer)
        wb = self.book(callback=impl)
        for shown in ("12.5", "x", "2.50", ""):  # None calculated: an empty value
            self.assertEqual(update(wb, "B2", "=AVG(B3:C4, 7)")["value"], shown)
        self.assertEqual(cells(wb)["Budget"]["B2"], "")
        self.assertEqual(update(wb, "B2", "1200")["value"], "1200")
        self.assertEqual(seen[0], {
            "type": m.TesselCalculationData, "row": 1, "column": 1, "sheet": "Budget", "formula": "=AVG(B3:C4, 7)",
            "function": "AVG", "count": 2, "before": ("1200", 1200.0), "text": "B3:C4",
            "area": (m.TesselReferredArea, "Budget", 2, 1, 3, 2, True, False, None),
            "values": [180.0, 165.0, 300.0, 420.0], "corner": 420.0, "number": 7.0})
        self.assertEqual(impl.seen[0][0], WT.FORMULA)
        # without an engine even SUM goes to the callback; nothing set is #NAME?
        engine = W.calculate_engine
        impl.answer = None
        W.set_calculate_engine(None)
        try:
            self.assertIsNone(W.calculate_engine)
            self.assertEqual(update(wb, "D2", "=SUM(B2:C2)")["value"], "#NAME?")
        finally:
            W.set_calculate_engine(engine)
        self.assertEqual(impl.seen[-1][2].function_name, "SUM")

    def test_calculation_types(self):
        for t in (m.TesselAbstractCalculationEngine, m.TesselCalculationData, m.TesselReferredArea,
                  m.TesselUpdateMonitor):
            with self.subTest(type=t.__name__):
                with self.assertRaises(TypeError) as caught:
                    t()
                self.assertEqual(str(caught.exception), "type has no available constructor")
        engine = W.calculate_engine
        self.assertRaisesRegex(RuntimeError, "ArgumentNullException", engine.calculate, None)
        with self.assertRaises(TypeError) as caught:
            engine.calculate(42)
        self.assertEqual(str(caught.exception), "can't build TesselCalculationData value from 'int'")
        monitor = W.update_monitor
        listed = new_list_handle(["Budget!A1", "Budget!B2"], "ArrayList")
        for cells_arg, shown in (([], ""), (["S!A1", "S!B1"], "S!A1, S!B1"), (("S!C3",), "S!C3"),
                                 (wrap("arrlist", listed), "Budget!A1, Budget!B2"), (None, "<null>")):
            with self.subTest(shown=shown):  # (a subtest's parameters live until the test ends before 3.11)
                monitor.after_update("op", None, cells_arg)
                self.assertTrue(repr(monitor).endswith("last: op <null> [%s])" % shown))

    def test_static_setters_take_only_assignable_objects(self):
        cases = [(W.set_update_monitor, "update_monitor", "TesselUpdateMonitor"),
                 (W.set_calculate_engine, "calculate_engine", "TesselAbstractCalculationEngine"),
                 (W.set_cache_imp, "cache_imp", "TesselCacheForStream")]
        wb = self.book(None)
        for setter, name, type_name in cases:
            with self.subTest(property=name):
                current = getattr(W, name)
                self.assertEqual(type(current).__name__, type_name)
                self.assertEqual(getattr(wb, name), current)  # on the class and on an instance
                for wrong in (42, wb, m.TesselWorkbookSettings()):
                    with self.assertRaises(TypeError) as caught:
                        setter(wrong)
                    self.assertEqual(str(caught.exception),
                                     "can't build %s value from '%s'" % (type_name, tp_name(wrong)))
                setter(None)
                try:
                    self.assertIsNone(getattr(W, name))
                finally:
                    setter(current)
                self.assertEqual(getattr(W, name), current)
                with self.assertRaises((AttributeError, TypeError)):
                    setattr(W, name, current)


class MembersTest(WorkbookCase):
    def test_static_properties_and_deletion(self):
        wb = self.book(None)
        self.assertEqual(W.PICTURE_TYPE, "png")
        self.assertEqual(wb.PICTURE_TYPE, "png")
        self.assertFalse(hasattr(W, "set_picture_type") or hasattr(W, "set_PICTURE_TYPE"))
        with self.assertRaises((AttributeError, TypeError)):
            W.PICTURE_TYPE = "gif"
        self.assertEqual(list(k for k in W.__dict__ if k in ("cache_imp", "calculate_engine", "update_monitor",
                                                             "PICTURE_TYPE")),
                         ["cache_imp", "calculate_engine", "update_monitor", "PICTURE_TYPE"])
        for prop in ("settings", "warning_callback", "cache_directory"):
            with self.subTest(property=prop):
                with self.assertRaises(AttributeError) as caught:
                    delattr(wb, prop)
                self.assertEqual(str(caught.exception), "'quorin.ormelplexo.PlexoWorkbook' object does not support "
                                                        "deletion of '%s' property" % prop)
        wb.cache_directory = self.dir
        self.assertEqual(wb.cache_directory, self.dir)
        settings = m.TesselWorkbookSettings()
        settings.author = "Grace"
        wb.settings = settings
        self.assertEqual(wb.settings.author, "Grace")
        self.assertRaisesRegex(RuntimeError, "ArgumentNullException", setattr, wb, "settings", None)
        self.assertRaises(TypeError, setattr, wb, "warning_callback", 42)
        self.assertEqual(W.get_image_url("u", "p", "|"), "/image/u|p")
        W.set_image_url_base("https://x/")
        try:
            self.assertEqual(W.get_image_url("u", "p", None), "https://x/u/p")
        finally:
            W.set_image_url_base("/image/")

    def test_get_ole(self):
        wb = self.book(os.path.join(EXAMPLES, "embedded.csv"))
        label = []
        self.assertEqual(wb.get_ole(None, "Plan", 1, label), bytearray(b"Remember the quarterly review"))
        self.assertEqual(label, ["memo"])
        label = ["old", "kept"]
        wb.get_ole(None, "Plan", 1, label)
        self.assertEqual(label, ["memo", "kept"])
        label = ["old"]
        self.assertIsNone(wb.get_ole(None, "Plan", 2, label))
        self.assertEqual(label, [None])
        with self.assertRaises(TypeError) as caught:
            wb.get_ole(None, "Plan", 1, ())
        self.assertIn("argument should be empty list, not 'tuple'", str(caught.exception.args[0]))

    def test_images_cache_and_redaction(self):
        wb = self.book()
        uid = json.loads(wb.export_to_json())["uid"]
        image = json.loads(wb.insert_image(uid, json.dumps({"sheet": "Budget", "cell": "E2"}),
                                           io.BytesIO(b"12345"), "http://img"))
        self.assertEqual(image, {"picid": "image1", "sheet": "Budget", "cell": "E2", "length": 5,
                                 "url": "http://img"})
        copy = json.loads(wb.copy_image_or_shape(uid, json.dumps({"picid": "image1", "cell": "F2"})))
        self.assertEqual((copy["picid"], copy["cell"], copy["length"]), ("image2", "F2", 5))
        stream = W.get_image_stream(uid, "image2", None)
        self.assertEqual(stream.read(), b"12345")
        stream.close()
        self.assertIsNone(W.get_image_stream(uid, "image9", None))
        # not cached: read from <cachedir>/<uid>/<picid>, and from there only
        os.makedirs(self.path("cache/u1"))
        with open(self.path("cache/u1/p1"), "wb") as f:
            f.write(b"abc")
        stream = W.get_image_stream("u1", "p1", self.path("cache"))
        self.assertEqual(stream.read(), b"abc")
        stream.close()
        for uid_part, pic in (("..", "p1"), ("u1", "../u1/p1"), ("u1", "")):
            self.assertRaisesRegex(RuntimeError, "ArgumentException", W.get_image_stream, uid_part, pic,
                                   self.path("cache"))
        self.assertEqual([i["picid"] for i in json.loads(wb.export_to_json())["images"]], ["image1", "image2"])
        # the cache
        self.assertFalse(wb.check_in_cache_for_collaborative("cached-" + uid))
        wb.save_to_cache_with_file_name("cached-" + uid, "budget.csv", None)
        self.assertTrue(wb.check_in_cache_for_collaborative("cached-" + uid))
        other = self.book(None)
        self.assertEqual(json.loads(other.get_json_str_by_uid("cached-" + uid, None))["uid"], "cached-" + uid)
        self.assertEqual(cells(other), cells(wb))
        self.assertIn("error", json.loads(other.get_json_str_by_uid("unknown", None)))
        # kept with a password: the cache holds its hash, and it does not open without it
        wb.save_to_cache_with_file_name("locked", "budget.csv", "s3cret-pw")
        locked = W.cache_imp.load_stream("locked")
        content = locked.read()
        locked.close()
        self.assertTrue(content.startswith(b"#password sha256:"))
        self.assertNotIn(b"s3cret", content)
        with self.assertRaises(RuntimeError) as caught:
            other.get_json_str_by_uid("locked", None)
        self.assertIn("UnauthorizedAccessException", str(caught.exception))
        self.assertNotIn("s3cret", str(caught.exception))
        # redaction
        wb.redact_file(None, uid, ["Budget!B2", "Notes!A1"])
        wb.set_trans_parent_view(None, uid, True)
        book = json.loads(wb.export_to_json())
        self.assertEqual((book["redactions"], book["transparentView"]), (["Budget!B2", "Notes!A1"], True))
        burnt = self.path("burnt.csv")
        wb.burn_redaction_file(burnt, uid)
        self.assertEqual((cells(wb)["Budget"]["B2"], cells(wb)["Notes"]["A1"]), ("REDACTED", "REDACTED"))
        self.assertIn(b"Rent,REDACTED,1200", data(burnt))
        self.assertEqual(json.loads(wb.export_to_json())["redactions"], [])


if __name__ == "__main__":
    unittest.main()
