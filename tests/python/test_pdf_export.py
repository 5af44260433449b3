"""The PDF export on each of its roads: a service's download with its own PDF
options, a service without them under the process-wide ones, and the
workbook's save_to_pdf by path and by stream. Every option shows in the text
that stands for the PDF, the page and sheet options change what is printed,
options that cannot apply fail the export by name and write nothing, and no
password shows anywhere."""
import datetime
import io
import json
import os
import unittest

import quorin.ormelplexo as m
import quorin.pinterra as pinterra
from test_config import PDF, ProcessStateBaseline, raised

Config, Options, Pdf = m.Config, m.PlexoOptions, m.PdfSaveOptions
Compliance = m.PdfCompliance

# Four sheets: Budget (A1:C2), Notes (A1), Wide (A1 and H25: four page blocks
# of 20 rows and 6 columns, the middle two blank) and Empty.
BOOK = ("#sheet Budget\nItem,Q1,Q2\nRent,1200,1200\n#sheet Notes\nhello\n#sheet Wide\nA1\n" + "\n" * 23
        + ",,,,,,,H25\n#sheet Empty\n")
ALL_PAGES = ["Budget A1:C2", "Notes A1:A1", "Wide A1:F20", "Wide A21:F25 (blank)", "Wide G1:H20 (blank)",
             "Wide G21:H25"]

ROADS = ("service", "service+config", "path", "stream")
SOURCE = {"service": "PlexoOptions.CustomPdfSaveOptions", "service+config": "Config.CustomPdfSaveOptions",
          "path": "Config.CustomPdfSaveOptions", "stream": "Config.CustomPdfSaveOptions"}

# Each writable PdfSaveOptions property: a value other than its default, and
# the line the PDF then holds.
SETTINGS = {
    "font_encoding": (m.PdfFontEncoding.ANSI_PREFER, "FontEncoding: AnsiPrefer"),
    "display_doc_title": (True, "DisplayDocTitle: True"),
    "export_document_structure": (True, "ExportDocumentStructure: True"),
    "custom_properties_export": (m.PdfCustomPropertiesExport.STANDARD, "CustomPropertiesExport: Standard"),
    "optimization_type": (m.PdfOptimizationType.MINIMUM_SIZE, "OptimizationType: MinimumSize"),
    "producer": ("Qu\u00e9 \U0001F600\n2", "Producer: Qu\u00e9 \U0001F600\\n2"),
    "created_time": (datetime.datetime(2021, 3, 4, 5, 6, 7, 8000), "CreatedTime: 2021-03-04T05:06:07.008"),
    "pdf_compression": (m.PdfCompressionCore.RLE, "PdfCompression: Rle"),
    "calculate_formula": (True, "CalculateFormula: True"),
    "compliance": (Compliance.PDF_A2B, "Compliance: PdfA2b"),
    "embed_standard_windows_fonts": (False, "EmbedStandardWindowsFonts: False"),
    "embed_attachments": (True, "EmbedAttachments: True"),
    "default_edit_language": (m.DefaultEditLanguage.CJK, "DefaultEditLanguage: Cjk"),
    "text_cross_type": (m.TextCrossType.STRICT_IN_CELL, "TextCrossType: StrictInCell"),
    "gridline_color": (pinterra.Color.from_argb(0xFF102030), "GridlineColor: #FF102030"),
    "gridline_type": (m.GridlineType.HAIR, "GridlineType: Hair"),
    "printing_page_type": (m.PrintingPageType.IGNORE_STYLE, "PrintingPageType: IgnoreStyle"),
    "emf_render_setting": (m.EmfRenderSetting.EMF_ONLY, "EmfRenderSetting: EmfOnly"),
    "page_count": (2, "PageCount: 2"),
    "page_index": (1, "PageIndex: 1"),
    "ignore_error": (True, "IgnoreError: True"),
    "output_blank_page_when_nothing_to_print": (True, "OutputBlankPageWhenNothingToPrint: True"),
    "default_font": ("Noto Sans", "DefaultFont: Noto Sans"),
    "check_workbook_default_font": (False, "CheckWorkbookDefaultFont: False"),
    "check_font_compatibility": (False, "CheckFontCompatibility: False"),
    "is_font_substitution_char_granularity": (True, "IsFontSubstitutionCharGranularity: True"),
    "one_page_per_sheet": (True, "OnePagePerSheet: True"),
    "all_columns_in_one_page_per_sheet": (True, "AllColumnsInOnePagePerSheet: True"),
}


def pdf_with(*steps, **values):
    """New PDF options with these properties set, after calling each of `steps` with them."""
    pdf = Pdf()
    for name, value in values.items():
        setattr(pdf, name, value)
    for step in steps:
        step(pdf)
    return pdf


def lines(text, prefix):
    return [line[len(prefix):] for line in text.splitlines() if line.startswith(prefix)]


def page_heads(text):
    return [head.split(": ", 1)[1] for head in lines(text, "Page ")]


def set_passwords(user=None, owner=None):
    def step(pdf):
        security = pdf.security_options
        security.user_password, security.owner_password = user, owner
    return step


def deny(name):
    return lambda pdf: setattr(pdf.security_options, name, False)


class ExportCase(ProcessStateBaseline):
    """A workbook file and a cache folder; `export` runs one road with given
    PDF options and answers the PDF text, `refused` checks a road refuses
    them and writes nothing."""

    def setUp(self):
        super().setUp()
        self.book = os.path.join(self.folder, "book.csv")
        with open(self.book, "w", encoding="utf-8") as f:
            f.write(BOOK)
        self.cache = os.path.join(self.folder, "cache")
        self.target = os.path.join(self.folder, "out.pdf")

    def run_road(self, road, pdf, edits=(), **settings):
        """Writes the PDF by `road` with `pdf` as the PDF options and answers its
        text; a service's options get `settings` too."""
        options = Options()
        options.file_cache_directory = self.cache
        for name, value in settings.items():
            setattr(options, name, value)
        if road == "service":
            Config.set_custom_pdf_save_options(pdf_with(compliance=Compliance.PDF15))  # what the service must not use
            options.custom_pdf_save_options = pdf
        else:
            Config.set_custom_pdf_save_options(pdf)
        if road.startswith("service"):
            with m.PlexoService(options) as service:
                service.load("u", self.book)
                for edit in edits:
                    service.update_cell(json.dumps(edit), "u")
                try:
                    return self.read(service.download("pdf", "u", "out.pdf"))
                finally:
                    self.written = os.path.exists(os.path.join(self.cache, "out.pdf"))
        book = m.PlexoWorkbook()
        try:
            book.import_excel_file(self.book)
            for edit in edits:
                book.update_cell(json.dumps(edit), None)
            if road == "path":
                try:
                    book.save_to_pdf(self.target)
                    return self.read(self.target)
                finally:
                    self.written = os.path.exists(self.target)
            stream = io.BytesIO()
            try:
                book.save_to_pdf(stream)
                return stream.getvalue().decode("utf-8")
            finally:
                self.written = stream.getvalue() != b""
        finally:
            book.dispose()

    def read(self, path):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        os.unlink(path)
        return text

    def export(self, road, pdf, edits=(), **settings):
        text = self.run_road(road, pdf, edits, **settings)
        self.assertTrue(text.startswith("%PDF-") and text.endswith("%%EOF\n"), text)
        return text

    def refused(self, road, pdf):
        """The RuntimeError text of a refused export; nothing was written."""
        error = raised(self.run_road, road, pdf)
        self.assertIs(type(error), RuntimeError)
        self.assertFalse(self.written)
        return str(error)


class OptionTest(ExportCase):
    def test_every_option_shows_on_every_road(self):
        self.assertEqual(sorted(SETTINGS), sorted(name for name, _ in PDF))
        for road in ROADS:
            default = self.export(road, Pdf()).splitlines()
            for name, (value, line) in SETTINGS.items():
                with self.subTest(road=road, option=name):
                    text = self.export(road, pdf_with(**{name: value}))
                    self.assertIn(line, text.splitlines())
                    self.assertNotIn(line, default)
                    self.assertEqual(lines(text, "Options from: "), [SOURCE[road]])

    def test_what_the_options_print(self):
        image = lambda pdf: pdf.set_image_resample(220, 85)  # noqa: E731
        cases = [  # (options, the Sheets line, the Pages line, the page heads, more lines the PDF holds)
            (Pdf(), "Budget, Notes, Wide, Empty", "1-6 of 6", ALL_PAGES,
             ["%PDF-1.7 (workbook text)", "Options: compliance=Pdf17 encrypted=no", "SheetSet: SheetSet(all)",
              "ImageResample: off", "  H25: H25"]),
            (pdf_with(lambda pdf: pdf.set_sheet_set([2, 0])), "Wide, Budget", "1-5 of 5", ALL_PAGES[2:] + ALL_PAGES[:1],
             ["SheetSet: SheetSet(indexes: 2, 0)"]),
            (pdf_with(lambda pdf: pdf.set_sheet_set(sheet_names=["Notes"])), "Notes", "1-1 of 1", ["Notes A1:A1"],
             ["  A1: hello"]),
            (pdf_with(printing_page_type=m.PrintingPageType.IGNORE_BLANK), None, "1-4 of 4",
             ALL_PAGES[:3] + ALL_PAGES[5:], []),
            (pdf_with(one_page_per_sheet=True), None, "1-3 of 3", ALL_PAGES[:2] + ["Wide A1:H25"], []),
            (pdf_with(all_columns_in_one_page_per_sheet=True), None, "1-4 of 4",
             ALL_PAGES[:2] + ["Wide A1:H20", "Wide A21:H25"], []),
            (pdf_with(page_index=2, page_count=2), None, "3-4 of 6", ALL_PAGES[2:4], []),
            (pdf_with(page_index=5, page_count=100), None, "6-6 of 6", ALL_PAGES[5:], []),
            (pdf_with(lambda pdf: pdf.set_sheet_set(sheet_names=["Empty"]),
                      output_blank_page_when_nothing_to_print=True),
             "Empty", "1-1 of 1", ["(blank page)"], []),
            (pdf_with(lambda pdf: pdf.set_sheet_set(sheet_names=["Nope", "Notes", None]), ignore_error=True),
             "Notes", "1-1 of 1", ["Notes A1:A1"],
             ["Skipped: names the sheet 'Nope', which the workbook does not have; holds a null sheet name"]),
            (pdf_with(lambda pdf: pdf.set_sheet_set([1, 9, 1]), ignore_error=True),
             "Notes", "1-1 of 1", ["Notes A1:A1"],
             ["Skipped: names the sheet index 9, but the workbook has 4 sheets; names the sheet index 1 twice"]),
            (pdf_with(compliance=Compliance.PDF_A1B), None, None, ALL_PAGES,
             ["%PDF-1.4 (workbook text)", "Options: compliance=PdfA1b encrypted=no"]),
            (pdf_with(set_passwords(user="u")), None, None, ALL_PAGES,
             ["Options: compliance=Pdf17 encrypted=yes"]),
            (pdf_with(set_passwords(owner="o"), deny("print_permission"), deny("accessibility_extract_content")),
             None, None, ALL_PAGES,
             ["Security: UserPassword=unset OwnerPassword=set PrintPermission=False ModifyDocumentPermission=True "
              "AnnotationsPermission=True FillFormsPermission=True ExtractContentPermission=True "
              "AccessibilityExtractContent=False AssembleDocumentPermission=True FullQualityPrintPermission=True"]),
            (pdf_with(image), None, None, ALL_PAGES, ["ImageResample: 220 ppi, JPEG quality 85"]),
        ]
        for road in ROADS:
            for n, (pdf, sheets, pages, heads, more) in enumerate(cases):
                with self.subTest(road=road, case=n):
                    text = self.export(road, pdf)
                    self.assertEqual(lines(text, "Sheets: "), [sheets or "Budget, Notes, Wide, Empty"])
                    self.assertEqual(lines(text, "Pages: "), [pages or "1-6 of 6"])
                    self.assertEqual(page_heads(text), heads)
                    for line in more:
                        self.assertIn(line, text.splitlines())

    def test_formulas_are_calculated_again_when_asked(self):
        # D2 keeps the 2400 it was calculated as; only a new calculation sees B2 changed.
        edits = [{"sheet": "Budget", "cell": "D2", "value": "=SUM(B2:C2)"},
                 {"sheet": "Budget", "cell": "B2", "value": "1000"}]
        for road in ROADS:
            with self.subTest(road=road):
                self.assertIn("  D2: 2400\n", self.export(road, Pdf(), edits))
                self.assertIn("  D2: 2200\n", self.export(road, pdf_with(calculate_formula=True), edits))

    def test_sheet_names_show_escaped(self):
        # A tab and a lone surrogate show as escapes, never as U+FFFD; a backslash shows as itself.
        with open(self.book, "w", encoding="utf-8") as f:
            f.write('#sheet "Tab\\there \\\\ lone\\ud800"\nx\n')
        shown = "Tab\\there \\ lone\\ud800"
        for road in ROADS:
            with self.subTest(road=road):
                text = self.export(road, Pdf())
                self.assertEqual(lines(text, "Sheets: "), [shown])
                self.assertEqual(page_heads(text), [shown + " A1:A1"])

    def test_options_that_cannot_apply_fail_by_name(self):
        cases = [  # (options, texts the error holds)
            (pdf_with(set_passwords(user="pw-1"), compliance=Compliance.PDF_A1B),
             ["Compliance PdfA1b does not allow encryption", "SecurityOptions.UserPassword is set"]),
            (pdf_with(set_passwords(user="pw-1", owner="pw-2"), compliance=Compliance.PDF_A3U),
             ["SecurityOptions.UserPassword and SecurityOptions.OwnerPassword are set"]),
            (pdf_with(deny("print_permission"), deny("full_quality_print_permission")),
             ["SecurityOptions.PrintPermission, SecurityOptions.FullQualityPrintPermission are off",
              "neither SecurityOptions.UserPassword nor SecurityOptions.OwnerPassword is set"]),
            (pdf_with(compliance=Compliance.PDF_A2B, embed_standard_windows_fonts=False),
             ["EmbedStandardWindowsFonts"]),
            (pdf_with(compliance=Compliance.PDF_A1B, pdf_compression=m.PdfCompressionCore.LZW), ["PdfCompression Lzw"]),
            (pdf_with(compliance=Compliance.PDF_A2U, embed_attachments=True), ["EmbedAttachments"]),
            (pdf_with(compliance=Compliance.PDF_A1A),
             ["Compliance PdfA1a needs a tagged document", "ExportDocumentStructure"]),
            (pdf_with(lambda pdf: pdf.set_sheet_set([0, 7])), ["SetSheetSet", "sheet index 7", "IgnoreError"]),
            (pdf_with(lambda pdf: pdf.set_sheet_set(sheet_names=["Notes", "Nope"])), ["SetSheetSet", "'Nope'"]),
            (pdf_with(lambda pdf: pdf.set_sheet_set([0, 0])), ["SetSheetSet", "names the sheet index 0 twice"]),
            (pdf_with(lambda pdf: pdf.set_sheet_set(sheet_names=["Empty"])), ["OutputBlankPageWhenNothingToPrint"]),
            (pdf_with(lambda pdf: pdf.set_sheet_set([])), ["nothing to print"]),
            (pdf_with(page_index=6), ["PageIndex 6 is beyond the last page", "6 pages"]),
        ]
        for road in ROADS:
            for n, (pdf, texts) in enumerate(cases):
                with self.subTest(road=road, case=n):
                    error = self.refused(road, pdf)
                    self.assertTrue(error.startswith("Proxy error(System.InvalidOperationException): "), error)
                    for text in texts:
                        self.assertIn(text, error)
                    self.assertNotIn("pw-", error)
        # Each of them applies on its own terms.
        for pdf in (pdf_with(set_passwords(owner="o"), deny("print_permission")),
                    pdf_with(compliance=Compliance.PDF_A3B, embed_attachments=True),
                    pdf_with(compliance=Compliance.PDF_A1A, export_document_structure=True)):
            self.assertIn("Pages: 1-6 of 6", self.export("stream", pdf))


class PrecedenceTest(ExportCase):
    def test_service_options_then_config_then_defaults(self):
        Config.set_custom_pdf_save_options(None)
        for road in ("service+config", "path", "stream"):
            with self.subTest(road=road):
                Config.set_custom_pdf_save_options(None)
                text = self.run_road(road, None)
                self.assertEqual(lines(text, "Options from: "), ["defaults"])
                self.assertEqual(lines(text, "Compliance: "), ["Pdf17"])
        # The options are read when the export runs: a change after the service was built counts.
        options = Options()
        options.file_cache_directory = self.cache
        pdf = Pdf()
        options.custom_pdf_save_options = pdf
        with m.PlexoService(options) as service:
            service.load("u", self.book)
            pdf.compliance = Compliance.PDF15
            options.max_pdf_save_seconds = 44
            text = self.read(service.download("pdf", "u", "x.pdf"))
        self.assertEqual(lines(text, "Compliance: ") + lines(text, "MaxPdfSaveSeconds: "), ["Pdf15", "44"])

    def test_time_limit_by_road(self):
        Config.set_max_pdf_save_seconds(33)
        expected = {"service": "0", "service+config": "0", "path": "33", "stream": "33"}
        for road in ROADS:
            with self.subTest(road=road):
                text = self.export(road, Pdf(), max_pdf_save_seconds=0)
                self.assertEqual(lines(text, "MaxPdfSaveSeconds: "), [expected[road]])


class PasswordTest(ExportCase):
    def test_no_password_in_any_output(self):
        user, owner = "u-Secret-1861", "o-Secret-2207"
        log = os.path.join(self.folder, "plexo.log")
        m.PlexoLogger.set_log_file(log, False)
        m.PlexoLogger.set_level(m.PlexoLogLevel.DEBUG)
        texts = []
        for road in ROADS:
            pdf = pdf_with(set_passwords(user, owner), deny("modify_document_permission"))
            texts += [self.export(road, pdf), repr(pdf), repr(pdf.security_options)]
            pdf.compliance = Compliance.PDF_A2A
            texts.append(self.refused(road, pdf))
        m.PlexoLogger.close_log_file()
        with open(log, encoding="utf-8") as f:
            texts.append(f.read())
        self.assertIn("UserPassword=set OwnerPassword=set", texts[0])
        for text in texts:
            self.assertNotIn(user, text)
            self.assertNotIn(owner, text)


if __name__ == "__main__":
    unittest.main()
