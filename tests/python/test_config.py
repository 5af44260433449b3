"""Process-wide configuration (Config), service options (PlexoOptions), the
logger's files and texts (PlexoLogger) and the PDF export options
(PdfSaveOptions, PdfSecurityOptions) on the stand-in library: every property
round trip, one refusal per value kind, the colour and sheet-set paths, and
passwords that show nowhere. Config and the logger are process-wide, so every
test here puts them back as it found them."""
import ctypes
import datetime
import io
import os
import shutil
import tempfile
import unittest

import quorin.ormelplexo as m
import quorin.pinterra as pinterra
import support
from protocol_support import call_log
from support import HandleBaseline, check_scenario, handle_counts, managed_function, module_symbol
from test_enums import cat
from wrapper_support import module_replaced

Config, Options, Pdf, Security, Logger = m.Config, m.PlexoOptions, m.PdfSaveOptions, m.PdfSecurityOptions, m.PlexoLogger
Level, Rolling = m.PlexoLogLevel, m.PlexoLogRolling
StringArray = m._shimlab._generic._ArrayWrapper_B3A70401
ROWS = cat.by_name()
BUDGET = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                      "examples", "workbooks", "budget.csv")


def properties(type_name, static=False):
    """(Python name, kind) of a type's writable properties, in table order."""
    row = ROWS[type_name]
    return [(cat.names.property_name(p), p.kind) for p in (row.static_props if static else row.props)
            if not p.readonly]


CONFIG = properties("Config", static=True)
OPTIONS = properties("PlexoOptions")
PDF = properties("PdfSaveOptions")
SECURITY = properties("PdfSecurityOptions")

_new_cache_handle = managed_function("StandIn.Testing.ClassProbes", "NewCache", ctypes.c_void_p)
_object_to_py = module_symbol("wrpPye_tran_clr_to_py_FFFFFFF_Object", ctypes.py_object, ctypes.c_void_p)


def new_cache():
    return m.TesselCacheForStream._cast_to(_object_to_py(_new_cache_handle())).value


def distinct(kind, index, current):
    """A value of the kind that differs from `current` and, where the kind
    allows, from the value of every other property of the table."""
    base, _, ref = kind.partition(":")
    if base == "bool":
        return not current
    if base == "int32":
        return 7000 + index
    if base == "str":
        return "value-%d-\u00e9\U0001F600" % index
    if base == "enum":
        return next(member for member in reversed(list(getattr(m, ref))) if member != current)
    if base == "datetime":
        return datetime.datetime(2021, 3, 4, 5, 6, 7, 8000) + datetime.timedelta(days=index)
    if base == "color":
        return pinterra.Color.from_argb(0xFF000000 + index)
    if base == "strarr":
        return ["folder-%d" % index, "other"]
    return {"PdfSaveOptions": Pdf, "TesselCacheForStream": new_cache}[ref]()


def plain(value):
    """A read value in a form == compares by content (wrappers of library
    objects compare as the managed objects do)."""
    if isinstance(value, pinterra.Color):
        return ("Color", value.to_argb())
    if isinstance(value, StringArray):
        return list(value)
    return value


def result_type(kind, value):
    base = kind.partition(":")[0]
    return {"color": pinterra.Color, "strarr": StringArray}.get(base, type(value))


def raised(call, *args):
    try:
        call(*args)
    except Exception as e:  # noqa: BLE001
        return e
    raise AssertionError("no exception from %r" % (call,))


class ProcessStateBaseline(HandleBaseline):
    """Handle balance, and Config's 26 settings, its font folders and the
    logger's settings put back after every test."""

    def setUp(self):
        super().setUp()
        self.saved_config = [(name, getattr(Config, name)) for name, _ in CONFIG]
        self.saved_logger = (Logger.level, Logger.enable_console_output, Logger.max_file_size, Logger.log_file_path)
        self.saved_fonts = repr(Config())
        self.folder = tempfile.mkdtemp(prefix="plexo-cfg-")

    def tearDown(self):
        for name, value in self.saved_config:
            getattr(Config, "set_" + name)(value)
        if repr(Config()) != self.saved_fonts:
            Config.set_font_folders([], False)
        level, console, size, path = self.saved_logger
        Logger.close_log_file()
        if path is not None:
            Logger.set_log_file(path)
        Logger.set_level(level)
        Logger.set_enable_console_output(console)
        Logger.set_max_file_size(size)
        del self.saved_config
        shutil.rmtree(self.folder)
        self.assertEqual(repr(Config()), self.saved_fonts)
        super().tearDown()


class RoundTripTest(ProcessStateBaseline):
    def round_trip(self, table, read, write):
        """Writes each property in turn with a value of its own; after each
        write that property, and only it, reads the new value."""
        names = [name for name, _ in table]
        for index, (name, kind) in enumerate(table):
            with self.subTest(property=name):
                before = [plain(read(n)) for n in names]
                value = distinct(kind, index, read(name))
                write(name, value)
                expected = list(before)
                expected[index] = plain(value)
                self.assertEqual([plain(read(n)) for n in names], expected)
                self.assertIs(type(read(name)), result_type(kind, value))

    def test_every_property_of_the_four_types(self):
        self.assertEqual([len(CONFIG), len(OPTIONS), len(PDF), len(SECURITY)], [26, 28, 28, 10])
        # PlexoOptions carries Config's settings in Config's order, plus two of its own.
        self.assertEqual([n for n, _ in OPTIONS if n not in ("font_folders", "cache_imp")], [n for n, _ in CONFIG])
        instance = Config()

        def read_config(name):
            value = getattr(Config, name)
            self.assertEqual(plain(getattr(instance, name)), plain(value))
            return value

        self.round_trip(CONFIG, read_config, lambda name, value: getattr(Config, "set_" + name)(value))
        for make, table in ((Options, OPTIONS), (Pdf, PDF), (Security, SECURITY)):
            obj = make()
            self.round_trip(table, lambda name: getattr(obj, name), lambda name, value: setattr(obj, name, value))

    def test_one_refusal_per_kind(self):
        pdf, options = Pdf(), Options()
        # (object, property, value, exception, text or None); the value stays.
        cases = [
            (pdf, "display_doc_title", 1, TypeError, "can't build bool from 'int'"),
            (pdf, "page_count", True, TypeError, None),
            (pdf, "page_count", 2 ** 31, OverflowError, None),
            (pdf, "compliance", 4, TypeError, "can't build PdfCompliance value from 'int'"),
            (pdf, "created_time", "2021-01-01", TypeError, "can't build DateTime from 'str'"),
            (pdf, "gridline_color", None, TypeError, "can't build Color value from 'NoneType'"),
            (pdf, "producer", 5, TypeError, "can't build String from 'int'"),
            (options, "custom_pdf_save_options", Config(), TypeError,
             "can't build PdfSaveOptions value from 'quorin.ormelplexo.Config'"),
            (options, "font_folders", 5, TypeError, "can't build Array value from 'int'"),
            (options, "cache_imp", pdf, TypeError,
             "can't build TesselCacheForStream value from 'quorin.ormelplexo.PdfSaveOptions'"),
            (Config, "lazy_loading", 1, TypeError, "can't build bool from 'int'"),
            (Config, "max_pdf_save_seconds", 2 ** 31, OverflowError, None),
        ]
        for obj, name, value, exc, text in cases:
            # (subTest keeps its parameters until the test's end on 3.8 to 3.10: no wrappers there)
            with self.subTest(property=name, value=type(value).__name__):
                before = plain(getattr(obj, name))
                write = getattr(Config, "set_" + name) if obj is Config else (lambda v: setattr(obj, name, v))
                with self.assertRaises(exc) as caught:
                    write(value)
                if text:
                    self.assertEqual(str(caught.exception), text)
                self.assertEqual(plain(getattr(obj, name)), before)
        # str takes None (the null string), which reads back as None.
        for write, read in ((lambda v: setattr(pdf, "default_font", v), lambda: pdf.default_font),
                            (Config.set_picture_cache_directory, lambda: Config.picture_cache_directory)):
            write("x")
            write(None)
            self.assertIsNone(read())
        Config.set_max_pdf_save_seconds(-1)
        self.assertEqual(Config.max_pdf_save_seconds, -1)
        # Deletion is refused with the property's own text.
        for obj, name in ((options, "lazy_loading"), (pdf, "page_count"), (Security(), "print_permission")):
            with self.subTest(deleted=name):
                with self.assertRaises(AttributeError) as caught:
                    delattr(obj, name)
                self.assertEqual(str(caught.exception), "'%s.%s' object does not support deletion of '%s' property"
                                 % (type(obj).__module__, type(obj).__name__, name))
        # A managed refusal stands as the managed error.
        with self.assertRaises(RuntimeError) as caught:
            pdf.page_index = -1
        self.assertIn("System.ArgumentOutOfRangeException", str(caught.exception))


class ConfigTest(ProcessStateBaseline):
    def test_seen_through_the_class_and_every_instance(self):
        first, second = Config(), Config()
        Config.set_lazy_loading(True)
        self.assertEqual((Config.lazy_loading, first.lazy_loading, second.lazy_loading), (True, True, True))
        Config.set_lazy_loading(False)
        self.assertEqual((Config.lazy_loading, first.lazy_loading), (False, False))
        # Assignment is refused on the class (its type is immutable) and on instances.
        self.assertRaises(TypeError, setattr, Config, "lazy_loading", True)
        self.assertRaises(AttributeError, setattr, first, "lazy_loading", True)
        self.assertFalse(Config.lazy_loading)
        self.assertRaises(TypeError, Config, 1)

    def test_custom_pdf_save_options(self):
        one, two = Config.custom_pdf_save_options, Config.custom_pdf_save_options
        self.assertIsNot(one, two)  # a new wrapper per read ...
        self.assertEqual(one, two)  # ... of the same managed object
        one.compliance = m.PdfCompliance.PDF_A1B
        self.assertEqual(two.compliance, m.PdfCompliance.PDF_A1B)
        del one, two
        Config.set_custom_pdf_save_options(None)
        self.assertIsNone(Config.custom_pdf_save_options)

    def test_font_folders(self):
        Config.set_font_folder("fonts", True)
        Config.set_font_folder(font_folder="more", recursive=False)
        self.assertEqual(repr(Config()), "Config(FontFolders=[fonts (recursive), more])")
        Config.set_font_folders(["x", "y"], False)  # replaces the list
        self.assertEqual(repr(Config()), "Config(FontFolders=[x, y])")
        Config.set_font_folders("abc", False)  # a str is a sequence of one-character strs
        self.assertEqual(repr(Config()), "Config(FontFolders=[a, b, c])")
        for call, args, exc, text in (
                (Config.set_font_folder, ("x",), TypeError, None),
                (Config.set_font_folder, ("x", 1), TypeError, "can't build bool from 'int'"),
                (Config.set_font_folders, (5, True), TypeError, "can't build Array value from 'int'"),
                (Config.set_font_folder, (None, True), RuntimeError, "System.ArgumentNullException"),
                (Config.set_font_folders, (None, True), RuntimeError, "System.ArgumentNullException")):
            with self.subTest(call=call.__name__, args=args):
                error = raised(call, *args)
                self.assertIs(type(error), exc)
                if text:
                    self.assertIn(text, str(error))
        self.assertEqual(repr(Config()), "Config(FontFolders=[a, b, c])")

    def test_options_keep_their_font_folder_array(self):
        options = Options()
        self.assertEqual((list(options.font_folders), options.lazy_loading), ([], Config.lazy_loading))
        options.font_folders = ["a", "b"]
        folders = options.font_folders
        self.assertIsNot(folders, options.font_folders)
        folders[0] = "z"  # written into the array the options hold
        self.assertEqual(list(options.font_folders), ["z", "b"])
        options.font_folders = None
        self.assertIsNone(options.font_folders)


class LoggerTest(ProcessStateBaseline):
    def lines(self, path):
        with open(path, encoding="utf-8") as f:
            return f.read().splitlines()

    def test_level_filtering(self):
        path = os.path.join(self.folder, "levels.log")
        writers = [(Level.DEBUG, Logger.debug), (Level.INFO, Logger.info), (Level.WARN, Logger.warn),
                   (Level.ERROR, Logger.error)]
        for level in Level:
            with self.subTest(level=level.name):
                Logger.set_log_file(path, False)
                Logger.set_level(level)
                for member, write in writers:
                    write("by name %s" % member.name)
                for member in Level:
                    Logger.log(member, "by value %s" % member.name)
                written = [w for w in Level if w >= level and level != Level.NONE and w != Level.NONE]
                expected = ["[%s] by name %s" % (w.name, w.name) for w in written]
                expected += ["[%s] by value %s" % (w.name, w.name) for w in written]
                self.assertEqual(self.lines(path), expected)
        self.assertEqual(str(raised(Logger.set_level, 3)), "can't build PlexoLogLevel value from 'int'")

    def test_overload_texts(self):
        for call, args, count, last in (
                (Logger.set_log_file, ("x", 1), 2, "can't build bool from 'int'"),
                (Logger.set_log_directory, ("d", 1), 3, "can't build PlexoLogRolling value from 'int'")):
            with self.subTest(call=call.__name__):
                texts = raised(call, *args).args[0]
                self.assertEqual(len(texts), count)
                self.assertEqual(texts[-1], last)
        self.assertIsNone(Logger.log_file_path)

    def test_file_names(self):
        cases = [
            ((self.folder,), "plexo", None),
            ((self.folder, Rolling.NONE, "app"), "app", None),
            ((self.folder, Rolling.DAILY, "app"), "app", "%Y%m%d"),
            ((self.folder, Rolling.MONTHLY), "plexo", "%Y%m"),
            ((self.folder, Rolling.DAILY, None), "plexo", "%Y%m%d"),
        ]
        seen = set()
        for args, prefix, fmt in cases:
            with self.subTest(args=args[1:]):
                before = datetime.datetime.now()
                Logger.set_log_directory(*args)
                Logger.info("into %s" % prefix)
                days = (before, datetime.datetime.now())  # the day may turn meanwhile
                names = set("%s-%s.log" % (prefix, d.strftime(fmt)) if fmt else prefix + ".log" for d in days)
                self.assertIn(os.path.basename(Logger.log_file_path), names)
                self.assertEqual(os.path.dirname(Logger.log_file_path), os.path.abspath(self.folder))
                self.assertEqual(self.lines(Logger.log_file_path)[-1], "[INFO] into %s" % prefix)
                seen.add(os.path.basename(Logger.log_file_path))
        self.assertEqual(sorted(os.listdir(self.folder)), sorted(seen))  # each line went to its own file
        Logger.close_log_file()
        self.assertEqual((Logger.log_file_path, Logger.enable_file_output), (None, False))


class PdfTest(ProcessStateBaseline):
    def test_security_options_are_one_managed_object(self):
        pdf = Pdf()
        one, two = pdf.security_options, pdf.security_options
        self.assertIs(type(one), Security)
        self.assertIsNot(one, two)
        self.assertEqual(one, two)
        one.user_password = "first"
        one.print_permission = False
        self.assertEqual((two.user_password, two.print_permission), ("first", False))
        self.assertRaises(AttributeError, setattr, pdf, "security_options", Security())
        self.assertNotEqual(pdf.security_options, Security())

    def test_gridline_color(self):
        class Shade(pinterra.Color):
            pass

        pdf = Pdf()
        exact, shade = pinterra.Color.from_argb(0xFF102030), Shade.from_argb(0xFF405060)
        self.assertIs(type(shade), Shade)
        with call_log("WrpQr_Color_18668428") as log:
            pdf.gridline_color = exact
            self.assertEqual(log(), [])  # an exact Color needs no managed check
            self.assertEqual(pdf.gridline_color.to_argb(), 0xFF102030)
            pdf.gridline_color = shade
            self.assertEqual(log(), ["btp_IsAssignable"])
        read = pdf.gridline_color
        self.assertIs(type(read), pinterra.Color)
        self.assertEqual(read.to_argb(), 0xFF405060)
        self.assertEqual(str(raised(setattr, pdf, "gridline_color", None)), "can't build Color value from 'NoneType'")
        # Without the drawing module neither direction works, and the handle
        # the read received is given back.
        before = handle_counts()
        with module_replaced("quorin.pinterra", None):
            self.assertRaises(ImportError, getattr, pdf, "gridline_color")
            self.assertRaises(ImportError, setattr, pdf, "gridline_color", exact)
        self.assertEqual(handle_counts(), before)
        self.assertEqual(pdf.gridline_color.to_argb(), 0xFF405060)

    def test_sheet_set(self):
        pdf, options = Pdf(), Options()
        self.assertIn("Sheets=all", repr(pdf))
        options.font_folders = ["n1", "n2"]
        names = options.font_folders  # a managed String array
        # (args, kwargs, the set shown afterwards or the exception)
        cases = [
            (([2, 0],), {}, "SheetSet(indexes: 2, 0)"),
            ((), {"sheet_names": ["x", "y"]}, "SheetSet(names: x, y)"),
            ((names,), {}, "SheetSet(names: n1, n2)"),
            ((None,), {}, "SheetSet(all)"),
            ((["x"],), {}, RuntimeError),  # names by position go to the Int32 overload
            ((5,), {}, TypeError),
        ]
        for index, (args, kwargs, expected) in enumerate(cases):
            with self.subTest(case=index):
                if isinstance(expected, str):
                    pdf.set_sheet_set(*args, **kwargs)
                    self.assertIn("Sheets=%s," % expected, repr(pdf))
                else:
                    shown = repr(pdf)
                    error = raised(pdf.set_sheet_set, *args, **kwargs)
                    self.assertIs(type(error), expected)
                    self.assertEqual(repr(pdf), shown)
        self.assertEqual(raised(pdf.set_sheet_set, 5).args[0], ["can't build Array value from 'int'"] * 2)

    def test_image_resample(self):
        pdf = Pdf()
        pdf.set_image_resample(220, 85)
        self.assertIn("ImageResample=220/85", repr(pdf))
        pdf.set_image_resample(desired_ppi=96, jpeg_quality=0)
        for args, exc, text in (((100, 101), RuntimeError, "The JPEG quality must be within 0 to 100."),
                                ((100, -1), RuntimeError, "System.ArgumentOutOfRangeException"),
                                ((0, 50), RuntimeError, "The resolution must be positive."),
                                ((220,), TypeError, None)):
            with self.subTest(args=args):
                error = raised(pdf.set_image_resample, *args)
                self.assertIs(type(error), exc)
                if text:
                    self.assertIn(text, str(error))
        self.assertIn("ImageResample=96/0", repr(pdf))


class PasswordTest(ProcessStateBaseline):
    def test_passwords_show_nowhere(self):
        user, owner = "u-Secret-7319", "o-Secret-4420"
        log = os.path.join(self.folder, "plexo.log")
        Logger.set_log_file(log, False)
        Logger.set_level(Level.DEBUG)
        texts = []
        pdf = Pdf()
        Config.set_custom_pdf_save_options(Pdf())  # the test's own; tearDown puts the old one back
        for security in (pdf.security_options, Config.custom_pdf_save_options.security_options, Security()):
            security.user_password = user
            security.owner_password = owner
            self.assertEqual((security.user_password, security.owner_password), (user, owner))
            texts.append(repr(security))
            for name, value in (("user_password", user.encode()), ("owner_password", [owner]),
                                ("print_permission", user)):
                texts.append(str(raised(setattr, security, name, value)))
            texts.append(str(raised(delattr, security, "user_password")))
        texts += [repr(pdf), repr(Config.custom_pdf_save_options), repr(Config()), repr(Options())]
        texts.append(str(raised(pdf.set_image_resample, 1, 101)))
        texts.append(str(raised(Logger.set_log_file, user, 1)))
        texts.append(str(raised(Config.set_font_folder, owner, 0)))
        # The workbook's PDF states that it is encrypted, and nothing more.
        book = m.PlexoWorkbook()
        book.import_excel_file(BUDGET)
        pdf_file = io.BytesIO()
        book.save_to_pdf(pdf_file)
        book.dispose()
        del book
        output = pdf_file.getvalue().decode("utf-8")
        self.assertIn("encrypted=yes", output)
        texts.append(output)
        with open(log, encoding="utf-8") as f:
            logged = f.read()
        self.assertIn("[DEBUG] PDF security: the user password was changed", logged)
        for text in texts + [logged]:
            self.assertNotIn(user, text)
            self.assertNotIn(owner, text)
        self.assertIn("UserPassword=set, OwnerPassword=set", repr(pdf))


class VariantTest(unittest.TestCase):
    def test_assembly_without_pdf_save_options(self):
        out = check_scenario(self, r'''
import json, support, quorin.ormelplexo as m
before = support.handle_counts()
found = {}
for name, call in (("read", lambda: m.Config.custom_pdf_save_options), ("new", m.PdfSaveOptions),
                   ("options", lambda: m.PlexoOptions().custom_pdf_save_options)):
    try:
        call()
        found[name] = None
    except TypeError as e:
        found[name] = str(e)
m.Config.set_lazy_loading(True)
found["lazy"] = m.Config.lazy_loading
found["balance"] = support.handle_counts() == before
print("RESULT" + json.dumps(found))
''', {"NETCORE_WRAPPER_ASSEMBLY_DIR_quorin": support.assembly_variant("no_library_bindings")})
        found = support.result_json(out)
        prefix = ("While initializing the host for the 'WrpNs_Quorin.WrpNs_OrmelPlexo.WrpCs_PdfSaveO_06C05D7F "
                  "(Assembly=WrpInterop.Quorin.OrmelPlexo)' type, an error occurred - Method 'ctor_000_PdfSaveOptions' "
                  "not found")
        self.assertTrue(found["read"].startswith(prefix), found)
        self.assertEqual(found["new"], found["read"])
        self.assertIsNone(found["options"])  # a service's options start without PDF options
        self.assertEqual((found["lazy"], found["balance"]), (True, True))


if __name__ == "__main__":
    unittest.main()
