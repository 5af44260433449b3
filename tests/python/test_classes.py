"""The class types: construction, overloads, properties, static members, casts
and converters of the published sealed and static-only types, on the
stand-in library behind them; and the class emitter on a fixture catalogue."""
import ctypes
import datetime
import io
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import quorin.ormelplexo as m
import support
from binding_support import check_cpp_compiles, check_cs_builds, dotnet_or_skip
from support import HandleBaseline, handle_counts, managed_function, module_symbol, read_log
from test_enums import cat, forget_handle

P, OBJ, I32 = ctypes.c_void_p, ctypes.py_object, ctypes.c_int32
# The static class types (the Python-implementable ones have their own tests).
CLASSES = [c for c in cat.CLASSES if c.published and c.shape in ("sealed", "static-only")]
CAST_FAMILY = ["_type_of", "_cast_to", "_cast_from", "_reinterpret_obj", "_cast_as", "_is_assignable", "get_type",
               "_qrnsc2p_asserttp"]

_object_to_py = module_symbol("wrpPye_tran_clr_to_py_FFFFFFF_Object", OBJ, P)
_string_handle = support.hook("NewStringHandle", P, ctypes.c_char_p)
_new_cache = managed_function("StandIn.Testing.ClassProbes", "NewCache", P)
_new_cell_exception = managed_function("StandIn.Testing.ClassProbes", "NewCellException", P, I32, ctypes.c_char_p)
_translate = managed_function("StandIn.Testing.ClassProbes", "Translate", OBJ, P, ctypes.c_char_p)
_settings_to_clr = module_symbol("wrpPy_conv_py_to_clr_30392A49_TesselWorkbookSettings", ctypes.c_int, OBJ,
                                 ctypes.POINTER(P))
_settings_to_py = module_symbol("wrpPy_conv_clr_to_py_30392A49_TesselWorkbookSettings", OBJ, P)

PERM = m.CoWorkUserPermission


def handle_of(obj):
    return ctypes.c_void_p.from_address(id(obj) + 2 * ctypes.sizeof(ctypes.c_void_p)).value


def new_cache():
    """A TesselCacheForStream made by the library, through _cast_to."""
    result = m.TesselCacheForStream._cast_to(_object_to_py(_new_cache()))
    assert result.status == 1
    return result.value


def raised(call, *args, **kwargs):
    try:
        call(*args, **kwargs)
    except Exception as e:  # noqa: BLE001
        return e
    raise AssertionError("no exception from %r" % (call,))


class ShapeTest(HandleBaseline):
    def test_every_published_type(self):
        for row in CLASSES:
            with self.subTest(type=row.name):
                t = getattr(m, row.name)
                self.assertEqual(t.__name__, row.name)
                self.assertEqual(t.__module__, "quorin.ormelplexo")
                self.assertIs(t.__dict__["_quorin_clr_host"], None)
                self.assertIs(t.__dict__["_qrnsc2p_handle"], Ellipsis)
                own = [n for n in t.__dict__ if callable(getattr(t, n)) and not n.startswith("__")]
                methods = [cat.names.method_name(meth) for meth in row.methods]
                methods += [cat.names.static_setter_name(p) for p in row.static_props if not p.readonly]
                self.assertEqual(own, methods + CAST_FAMILY)
                with self.assertRaisesRegex(TypeError, "is not an acceptable base type"):
                    type("Sub", (t,), {})

    def test_registered_in_start_up_order(self):
        names = set(row.name for row in CLASSES) | set(e.name for e in cat.ENUMS if e.published)
        self.assertEqual([k for k in vars(m) if k in names], [n for n in cat.REGISTRATION if n in names])

    def test_construction_refused_before_any_managed_call(self):
        cases = [
            (m.OprMessageService, (1,), {}),
            (m.TesselWarningInfo, (), {"x": 1}),
            (m.TesselWorkbookSettings, (None,), {}),
            (m.PlexoPermissionException, ("op",), {}),
            (m.PlexoPermissionException, ("op", 0, 1), {}),
            (m.SheetSet, (), {}),
            (m.SheetSet, ([1],), {"sheet_names": ["a"]}),
        ]
        for t, args, kwargs in cases:
            with self.subTest(type=t.__name__, args=args, kwargs=kwargs):
                before = handle_counts()
                self.assertRaises(TypeError, t, *args, **kwargs)
                self.assertEqual(handle_counts(), before)
        for t in (m.ITextTranslator, m.TesselCacheForStream, m.TesselCellException):
            with self.subTest(type=t.__name__):
                with self.assertRaises(TypeError) as caught:
                    t()
                self.assertEqual(str(caught.exception), "type has no available constructor")

    def test_an_instance_without_a_handle_fails_in_managed_code(self):
        cases = [
            (m.TesselCacheForStream, lambda o: o.is_existed("u")),
            (m.TesselWarningInfo, lambda o: o.description),
            (m.TesselWorkbookSettings, lambda o: setattr(o, "max_iteration", 1)),
            (m.PlexoPermissionException, lambda o: o.get_operation()),
            (m.TesselCellException, lambda o: o.to_string()),
        ]
        for t, use in cases:
            with self.subTest(type=t.__name__):
                empty = t.__new__(t)
                with self.assertRaises(RuntimeError) as caught:
                    use(empty)
                self.assertIn("System.NullReferenceException", str(caught.exception))


class OverloadTest(HandleBaseline):
    def test_the_first_overload_that_parses_is_called(self):
        # (args, kwargs, (operation, start of the text) or the refusal): three
        # arguments take the first constructor, four (or "message") the second.
        default = "The operation "
        cases = [
            (("edit", PERM.EDITABLE, PERM.READ_ONLY), {}, ("edit", default)),
            (("no", "edit", PERM.EDITABLE, PERM.READ_ONLY), {}, ("edit", "no")),
            ((), {"operation": "edit", "required_permission": PERM.ADMIN, "current_permission": PERM.DOWNLOAD},
             ("edit", default)),
            (("m", "edit"), {"required_permission": PERM.ADMIN, "current_permission": PERM.DOWNLOAD}, ("edit", "m")),
            ((None, PERM.ADMIN, PERM.DOWNLOAD), {}, (None, default)),
            ((None, None, PERM.ADMIN, PERM.DOWNLOAD), {}, (None, "")),
            (("edit",), {"message": "m", "required_permission": PERM.ADMIN, "current_permission": PERM.DOWNLOAD},
             TypeError),
        ]
        for args, kwargs, expected in cases:
            with self.subTest(args=args, kwargs=kwargs):
                if expected is TypeError:
                    self.assertRaises(TypeError, m.PlexoPermissionException, *args, **kwargs)
                    continue
                p = m.PlexoPermissionException(*args, **kwargs)
                self.assertEqual(p.get_operation(), expected[0])
                self.assertTrue(str(p).startswith("PlexoPermissionException: " + expected[1]), str(p))

    def test_sheet_selection(self):
        # (args, kwargs, text): a positional argument always tries the index
        # overload first, whose managed reader then meets the names.
        cases = [
            (([0, 2],), {}, "SheetSet(indexes: 0, 2)"),
            (((1, 2),), {}, "SheetSet(indexes: 1, 2)"),
            ((None,), {}, "SheetSet(all)"),
            ((), {"sheet_indexes": [3]}, "SheetSet(indexes: 3)"),
            ((), {"sheet_names": ["a", None]}, "SheetSet(names: a, <null>)"),
            ((), {"sheet_names": "ab"}, "SheetSet(names: a, b)"),
            ((["a", "b"],), {}, RuntimeError),
            (([2 ** 31],), {}, RuntimeError),
            ((5,), {}, ["can't build Array value from 'int'", "can't build Array value from 'int'"]),
        ]
        for args, kwargs, expected in cases:
            with self.subTest(args=args, kwargs=kwargs):
                if expected is RuntimeError:
                    with self.assertRaises(RuntimeError) as caught:
                        m.SheetSet(*args, **kwargs)
                    self.assertTrue(str(caught.exception).startswith("Proxy error("), caught.exception)
                elif isinstance(expected, list):
                    with self.assertRaises(TypeError) as caught:
                        m.SheetSet(*args, **kwargs)
                    self.assertEqual(caught.exception.args, (expected,))
                else:
                    self.assertEqual(repr(m.SheetSet(*args, **kwargs)), expected)

    def test_no_overload_parses(self):
        cases = [
            ((), ["function missing required argument 'operation' (pos 1)",
                  "function missing required argument 'message' (pos 1)"]),
            (("edit", 0, 1), ["can't build CoWorkUserPermission value from 'int'", "can't build String from 'int'"]),
        ]
        for args, texts in cases:
            with self.subTest(args=args):
                with self.assertRaises(TypeError) as caught:
                    m.PlexoPermissionException(*args)
                self.assertEqual(len(caught.exception.args), 1)
                self.assertEqual(caught.exception.args[0], texts)

    def test_a_managed_exception_does_not_fall_through(self):
        with self.assertRaises(RuntimeError) as caught:
            m.PlexoPermissionException(operation="", required_permission=PERM.ADMIN, current_permission=PERM.ADMIN)
        self.assertTrue(str(caught.exception).startswith("Proxy error(System.ArgumentException): The operation is"))

    def test_a_second_init_replaces_the_handle(self):
        p = m.PlexoPermissionException("first", PERM.EDITABLE, PERM.READ_ONLY)
        live = handle_counts()
        p.__init__("second", PERM.ADMIN, PERM.READ_ONLY)
        self.assertEqual(handle_counts(), live)
        self.assertEqual(p.get_operation(), "second")
        # A failed construction, by the parser or by managed code, keeps the object as it was.
        self.assertRaises(TypeError, p.__init__, "third")
        self.assertRaises(RuntimeError, p.__init__, "", PERM.ADMIN, PERM.ADMIN)
        self.assertEqual(handle_counts(), live)
        self.assertEqual((p.get_operation(), p.get_required_permission()), ("second", PERM.ADMIN))
        s = m.TesselWorkbookSettings()
        s.max_iteration = 5
        s.__init__()
        self.assertEqual(s.max_iteration, 100)


# Every property with a value other than its default: (type, property, value).
ROUND_TRIP = [
    (m.TesselWorkbookSettings, "max_iteration", 7),
    (m.TesselWorkbookSettings, "iteration", True),
    (m.TesselWorkbookSettings, "force_full_calculate", True),
    (m.TesselWorkbookSettings, "create_calc_chain", False),
    (m.TesselWorkbookSettings, "re_calculate_on_open", False),
    (m.TesselWorkbookSettings, "precision_as_displayed", True),
    (m.TesselWorkbookSettings, "date1904", True),
    (m.TesselWorkbookSettings, "enable_macros", True),
    (m.TesselWorkbookSettings, "check_custom_number_format", True),
    (m.TesselWorkbookSettings, "check_excel_restriction", False),
    (m.TesselWorkbookSettings, "author", "Zo\u00eb \u20ac \U0001F600"),
    (m.TesselWarningInfo, "type", m.TesselWarningType.FONT_SUBSTITUTION),
    (m.TesselWarningInfo, "description", "too wide"),
    (m.TesselWarningInfo, "corrected_object", 2.5),
    (m.TesselWarningInfo, "error_object", datetime.datetime(2024, 5, 6, 7, 8, 9)),
]

# One refusal per kind: (type, property, value, exception, text).
REFUSALS = [
    (m.TesselWorkbookSettings, "iteration", 1, TypeError, "can't build bool from 'int'"),
    (m.TesselWorkbookSettings, "max_iteration", True, TypeError, "integer argument expected, got 'bool'"),
    (m.TesselWorkbookSettings, "max_iteration", 2 ** 31, OverflowError,
     "value '2147483648' is out of the INT32 range"),
    (m.TesselWorkbookSettings, "author", 5, TypeError, "can't build String from 'int'"),
    (m.TesselWarningInfo, "type", 3, TypeError, "can't build TesselWarningType value from 'int'"),
    (m.TesselWarningInfo, "error_object", object(), TypeError, "unknown variant type"),
]


class PropertyTest(HandleBaseline):
    def test_round_trip(self):
        self.assertEqual(sorted((t.__name__, n) for t, n, _ in ROUND_TRIP),
                         sorted((row.name, cat.names.property_name(p)) for row in CLASSES for p in row.props
                                if row.name in ("TesselWorkbookSettings", "TesselWarningInfo")))
        objects = {t: t() for t in (m.TesselWorkbookSettings, m.TesselWarningInfo)}
        for t, name, value in ROUND_TRIP:
            with self.subTest(property=name):
                obj = objects[t]
                self.assertNotEqual(getattr(obj, name), value)
                setattr(obj, name, value)
                got = getattr(obj, name)
                self.assertEqual(got, value)
                self.assertIs(type(got), type(value))
        # Each property kept its own value.
        for t, name, value in ROUND_TRIP:
            self.assertEqual(getattr(objects[t], name), value)
        # None is the null string.
        objects[m.TesselWorkbookSettings].author = None
        self.assertIsNone(objects[m.TesselWorkbookSettings].author)
        self.assertIn("Author=<null>", repr(objects[m.TesselWorkbookSettings]))

    def test_refusals_leave_the_value(self):
        for t, name, value, exc, text in REFUSALS:
            with self.subTest(property=name, value=value):
                obj = t()
                before = getattr(obj, name)
                with self.assertRaises(exc) as caught:
                    setattr(obj, name, value)
                self.assertEqual(str(caught.exception), text)
                self.assertEqual(getattr(obj, name), before)

    def test_a_managed_setter_failure(self):
        s = m.TesselWorkbookSettings()
        with self.assertRaises(RuntimeError) as caught:
            s.max_iteration = -1
        self.assertTrue(str(caught.exception).startswith("Proxy error(System.ArgumentOutOfRangeException): "))
        self.assertEqual(s.max_iteration, 100)

    def test_deletion(self):
        for row in CLASSES:
            t = getattr(m, row.name)
            for p in row.props:
                name = cat.names.property_name(p)
                with self.subTest(type=row.name, property=name):
                    obj = t.__new__(t)
                    with self.assertRaises(AttributeError) as caught:
                        delattr(obj, name)
                    if p.readonly:
                        continue
                    self.assertEqual(str(caught.exception),
                                     "'quorin.ormelplexo.%s' object does not support deletion of '%s' property"
                                     % (row.name, name))

    def test_objects_the_library_builds(self):
        w = m.TesselWarningInfo()
        other = m.TesselWarningInfo()
        other.description = "inner"
        w.corrected_object = other
        got = w.corrected_object
        self.assertIs(type(got), m.TesselWarningInfo)
        self.assertEqual(got, other)
        self.assertNotEqual(handle_of(got), handle_of(other))
        self.assertEqual(got.description, "inner")
        # A class the module cannot construct reaches Python by its type path.
        w.error_object = _object_to_py(_new_cell_exception(m.TesselExceptionType.FORMULA, b"bad formula"))
        cell = w.error_object
        self.assertIs(type(cell), m.TesselCellException)
        self.assertIs(cell.code, m.TesselExceptionType.FORMULA)
        self.assertEqual(cell.to_string(), "TesselCellException(Formula): bad formula")
        # Other managed objects stay reflection objects.
        w.error_object = _object_to_py(_string_handle(b"text"))
        self.assertEqual(w.error_object, "text")


class MemberTest(HandleBaseline):
    def test_cache_for_stream(self):
        cache = new_cache()
        self.assertEqual((cache.is_existed("u1"), cache.get_file_url(uid="u1")), (False, "cache://u1"))
        cache.save_stream(io.BytesIO(b"abc"), "u1")
        self.assertTrue(cache.is_existed("u1"))
        self.assertIsNone(cache.load_stream("u2"))
        with cache.load_stream("u1") as stream:
            self.assertEqual(stream.read(), b"abc")
        with self.assertRaises(RuntimeError) as caught:
            cache.save_stream(None, "u3")
        self.assertIn("System.ArgumentNullException", str(caught.exception))
        self.assertRaisesRegex(TypeError, "can't build String from 'int'", cache.is_existed, 1)
        self.assertEqual(repr(cache), "TesselCacheForStream(1 entries)")

    def test_casts(self):
        service = m.OprMessageService()
        self.assertEqual(_translate(handle_of(service), b"file.missing"), "The file is not in the cache.")
        cast = m.ITextTranslator._cast_to(service)
        self.assertEqual(cast.status, 1)
        self.assertIs(type(cast.value), m.ITextTranslator)
        self.assertEqual(cast.value, service)
        self.assertEqual(_translate(handle_of(cast.value), b"x"), "x")
        self.assertTrue(m.ITextTranslator._is_assignable(service))
        self.assertFalse(m.TesselWarningInfo._is_assignable(service))
        self.assertEqual(m.ITextTranslator._cast_as(service).status, 1)
        self.assertEqual((m.TesselWarningInfo._cast_as(service).status, m.TesselWarningInfo._cast_as(None).status),
                         (0, 0))
        self.assertEqual(m.TesselWarningInfo._cast_to(None).status, 1)
        self.assertEqual(cast.value._cast_from(service).status, 0)
        self.assertEqual(type(m.OprMessageService._type_of()).__name__, "Type")
        self.assertTrue(m.OprMessageService._qrnsc2p_asserttp())

    def test_reinterpret(self):
        cache = _object_to_py(_new_cache())
        self.assertIs(type(m.TesselCacheForStream._reinterpret_obj(cache)), m.TesselCacheForStream)
        self.assertRaisesRegex(RuntimeError, r"^Proxy error\(System.InvalidCastException\)",
                               m.OprMessageService._reinterpret_obj, cache)
        self.assertRaisesRegex(TypeError, "expects a .Net Object argument, got a int object",
                               m.OprMessageService._reinterpret_obj, 1)

    def test_a_managed_failure_is_an_error_never_a_value(self):
        stale = _object_to_py(0x10)
        out = P()
        try:
            for call in (lambda: m.TesselWorkbookSettings._is_assignable(stale),
                         lambda: m.TesselWorkbookSettings._cast_as(stale),
                         lambda: _settings_to_clr(stale, ctypes.byref(out))):
                with self.assertRaises(RuntimeError) as caught:
                    call()
                self.assertIn("System.InvalidOperationException", str(caught.exception))
        finally:
            forget_handle(stale)

    def test_class_converters(self):
        s = m.TesselWorkbookSettings()
        foreign = _object_to_py(_handle_copy(s))  # the same managed object as a reflection object
        out = P(1)
        for value, expected in ((None, None), (s, handle_of(s)), (foreign, handle_of(foreign))):
            self.assertEqual((_settings_to_clr(value, ctypes.byref(out)), out.value), (1, expected))
        for value, name in ((5, "int"), (s.get_type(), "quorin.mirelle.Type")):
            with self.assertRaises(TypeError) as caught:
                _settings_to_clr(value, ctypes.byref(out))
            self.assertEqual(str(caught.exception), "can't build TesselWorkbookSettings value from '%s'" % name)
        self.assertIsNone(_settings_to_py(None))
        wrapped = _settings_to_py(_handle_copy(s))
        self.assertIs(type(wrapped), m.TesselWorkbookSettings)
        self.assertEqual(wrapped, s)


class StaticMemberTest(HandleBaseline):
    """PlexoLogger: static methods, overload chains and static properties; the
    logger's settings are process-wide, so each test puts them back."""

    def setUp(self):
        super().setUp()
        self.folder = tempfile.mkdtemp(prefix="plexo-log-")
        self.addCleanup(self.restore)

    def restore(self):
        L = m.PlexoLogger
        L.close_log_file()
        L.set_level(m.PlexoLogLevel.INFO)
        L.set_enable_console_output(False)
        L.set_max_file_size(10 * 1024 * 1024)
        for name in os.listdir(self.folder):
            os.unlink(os.path.join(self.folder, name))
        os.rmdir(self.folder)

    def test_static_properties(self):
        L = m.PlexoLogger
        instance = L.__new__(L)
        # (property, value written through set_<name>)
        cases = [("level", m.PlexoLogLevel.ERROR), ("enable_console_output", True),
                 ("enable_file_output", True), ("max_file_size", 2 ** 40)]
        for name, value in cases:
            with self.subTest(property=name):
                self.assertNotEqual(getattr(L, name), value)
                self.assertIsNone(getattr(L, "set_" + name)(value))
                self.assertEqual(getattr(L, name), value)
                self.assertEqual(getattr(instance, name), value)
                self.assertIs(type(getattr(L, name)), type(value))
                with self.assertRaises(TypeError):
                    setattr(L, name, value)
        self.assertFalse(hasattr(L, "set_log_file_path"))
        self.assertRaises(TypeError, setattr, L, "log_file_path", "x")
        self.assertIsNone(L.log_file_path)
        # One refusal per kind; the value stays.
        for setter, value, exc, text in ((L.set_level, 3, TypeError, "can't build PlexoLogLevel value from 'int'"),
                                         (L.set_enable_file_output, 1, TypeError, "can't build bool from 'int'"),
                                         (L.set_max_file_size, 2 ** 63, OverflowError, None)):
            with self.assertRaises(exc) as caught:
                setter(value)
            if text:
                self.assertEqual(str(caught.exception), text)
        self.assertEqual((L.level, L.max_file_size), (m.PlexoLogLevel.ERROR, 2 ** 40))
        with self.assertRaises(RuntimeError) as caught:
            L.set_max_file_size(0)
        self.assertIn("System.ArgumentOutOfRangeException", str(caught.exception))

    def test_static_overload_chains(self):
        L = m.PlexoLogger
        path = os.path.join(self.folder, "one.log")
        L.set_log_file(path)                          # 000
        L.info("first")
        L.set_log_file(file_path=path, append=False)  # 001: emptied
        L.warn("second")
        L.log(m.PlexoLogLevel.DEBUG, "hidden")
        L.debug(None)
        L.set_level(m.PlexoLogLevel.DEBUG)
        L.debug(None)
        with open(path) as f:
            self.assertEqual(f.read().splitlines(), ["[WARN] second", "[DEBUG] "])
        L.set_log_directory(self.folder, m.PlexoLogRolling.DAILY, "day")  # 002
        self.assertRegex(os.path.basename(L.log_file_path), r"^day-\d{8}\.log$")
        L.set_log_directory(self.folder, m.PlexoLogRolling.MONTHLY)      # 001
        self.assertRegex(os.path.basename(L.log_file_path), r"^plexo-\d{6}\.log$")
        for args, kwargs, count, last in (
                (("x", 1), {}, 2, "can't build bool from 'int'"),
                ((self.folder, 1), {}, 3, "can't build PlexoLogRolling value from 'int'"),
                ((), {"directory": self.folder, "file_prefix": "p"}, 3, None)):
            method = L.set_log_file if count == 2 else L.set_log_directory
            with self.subTest(args=args, kwargs=kwargs):
                with self.assertRaises(TypeError) as caught:
                    method(*args, **kwargs)
                texts = caught.exception.args[0]
                self.assertEqual(len(texts), count)
                self.assertTrue(all(isinstance(text, str) and text for text in texts))
                if last:
                    self.assertEqual(texts[-1], last)
                    # The first overload has fewer parameters: the parser's own count text.
                    self.assertEqual(texts[0], str(raised(L.debug, *args)))
        # The chosen overload's managed failure stands.
        with self.assertRaises(RuntimeError) as caught:
            L.set_log_file("")
        self.assertIn("System.ArgumentException", str(caught.exception))

    def test_static_only_casts(self):
        L = m.PlexoLogger
        self.assertEqual(str(raised(L)), "type has no available constructor")
        self.assertEqual(type(L._type_of()).__name__, "Type")
        for value in (None, 5, m.OprMessageService()):
            self.assertEqual((L._cast_to(value).status, L._cast_as(value).status), (0, 0))
            self.assertFalse(L._is_assignable(value))
        self.assertEqual(str(raised(L._reinterpret_obj, 5)),
                         "cannot convert from  'int' to 'quorin.ormelplexo.PlexoLogger'")


_new_handle_of = managed_function("StandIn.Testing.StreamFixtures", "NewHandleOf", P, P)


def _handle_copy(obj):
    return _new_handle_of(handle_of(obj))


ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FIXTURES = os.path.join(ROOT, "tests", "python", "fixtures")


class GeneratorTest(unittest.TestCase):
    """The class emitter on a fixture with every supported shape and kind: the
    C++ side compiles against the templates, the C# side against a library."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="classes-gen-")
        self.addCleanup(shutil.rmtree, self.tmp)
        done = subprocess.run(
            [sys.executable, os.path.join(ROOT, "tools", "bindgen", "bindgen.py"), "generate", "--catalogue",
             os.path.join(FIXTURES, "classes_catalogue.py"), "--cpp-dir", os.path.join(self.tmp, "cpp"),
             "--cs-dir", os.path.join(self.tmp, "cs")],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_cpp_side_compiles(self):
        check_cpp_compiles(self, os.path.join(self.tmp, "cpp"), ("-Wall", "-Wextra"))

    def test_cs_side_compiles(self):
        dotnet, tfm = dotnet_or_skip(self)
        shutil.copy(os.path.join(FIXTURES, "classes_library.cs"), os.path.join(self.tmp, "cs"))
        check_cs_builds(self, dotnet, tfm, self.tmp, os.path.join(self.tmp, "cs"))


PROLOGUE = r'''
import quorin.ormelplexo as m
out = {}
'''


def scenario_result(testcase, code, env):
    return support.scenario_out(testcase, PROLOGUE, code, env, balanced=False)


class ProcessScenarioTest(unittest.TestCase):
    def test_entries_bound_in_order_once_on_first_use(self):
        log_path = support.log_file(self)
        found = scenario_result(self, r'''
import support
def bound():
    return [f for f in support.read_log(%r) if f[0] == "create_delegate" and ".WrpCs_" in f[2]]
out["after_import"] = len(bound())
out["first_use"] = {}
for name in %r:
    t = getattr(m, name)
    before = len(bound())
    t._type_of()
    t._type_of()
    out["first_use"][name] = len(bound()) - before
''' % (log_path, [c.name for c in CLASSES]), {"QRN_WRAP_LOG": log_path})
        self.assertEqual(found["after_import"], 0)
        binds = [(f[2], f[3], f[4]) for f in read_log(log_path) if f[0] == "create_delegate" and ".WrpCs_" in f[2]]
        expected = [(cat.names.wrapper_class(c), entry, "0") for c in CLASSES for entry in cat.names.bind_order(c)]
        self.assertEqual(binds, expected)
        self.assertEqual(found["first_use"], dict((c.name, len(cat.names.bind_order(c))) for c in CLASSES))

    def test_assembly_without_a_middle_entry(self):
        found = scenario_result(self, r'''
P = m.PlexoPermissionException
out["first"] = error(lambda: P("op", m.CoWorkUserPermission.ADMIN, m.CoWorkUserPermission.ADMIN))
out["second"] = error(P._type_of)
out["new"] = error(lambda: P.__new__(P))
out["other"] = m.TesselWorkbookSettings().max_iteration
''', {"NETCORE_WRAPPER_ASSEMBLY_DIR_quorin": support.assembly_variant("no_library_bindings")})
        prefix = ("While initializing the host for the 'WrpNs_Quorin.WrpNs_OrmelPlexo.WrpCs_PlexoPer_307B0425 "
                  "(Assembly=WrpInterop.Quorin.OrmelPlexo)' type, an error occurred - "
                  "Method 'ctor_001_PlexoPermissionException' not found")
        self.assertEqual(found["first"][0], "TypeError")
        self.assertTrue(found["first"][1].startswith(prefix), found["first"])
        self.assertEqual(found["second"], found["first"])
        self.assertEqual(found["new"], found["first"])
        self.assertEqual(found["other"], 100)


if __name__ == "__main__":
    unittest.main()
