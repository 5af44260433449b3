"""The browser-view service: PlexoService as a context manager over the stand-in
library, its JSON, images, embedded objects and downloads, IPlexoService values
from casts, PlexoControllerBase, the warning callback, and the aggregate gate
with the IDisposable service missing."""
import io
import json
import os
import shutil
import sys
import tempfile
import unittest

import quorin.ormelplexo as m
import support
from support import HandleBaseline, handle_counts
from test_enums import cat, scenario_result

W = m.IWarningCallback
StreamWrapper = m._shimlab._interop._StreamWrapper

BOOK = """#ole 3 chart ole-bytes
#sheet Data
1,2
x,"a,b"
#warn FORMULA first
#sheet Notes
#warn DATA_TYPE second
hello
"""
PNG = bytes(range(256)) * 5 + b"end"


def disposed_error(testcase, call):
    with testcase.assertRaises(RuntimeError) as caught:
        call()
    testcase.assertTrue(str(caught.exception).startswith("Proxy error(System.ObjectDisposedException)"),
                        caught.exception)


def cells(view):
    """{sheet: {cell: value}} of a workbook's JSON."""
    return {s["name"]: {c["cell"]: c["value"] for c in s["cells"]} for s in json.loads(view)["sheets"]}


class Recorder(W):
    def __init__(self):
        self.seen = []

    def warning(self, warning_info):
        self.seen.append((warning_info.type, warning_info.description))
        if warning_info.description == "second" and getattr(self, "fail", False):
            raise ValueError("boom")


class ServiceCase(HandleBaseline):
    """A temporary folder with the toy workbook, and options whose file cache is there too."""

    def setUp(self):
        super().setUp()
        self.folder = tempfile.mkdtemp(prefix="svc-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.book = os.path.join(self.folder, "book.csv")
        with open(self.book, "w", encoding="utf-8") as f:
            f.write(BOOK)
        self.cache = os.path.join(self.folder, "cache")

    def tearDown(self):
        self.doCleanups()  # the services go before the handle count
        super().tearDown()

    def options(self, collaborative=False):
        options = m.PlexoOptions()
        options.file_cache_directory = self.cache
        options.is_collaborative = collaborative
        return options

    def service(self, collaborative=False):
        """A service destroyed at the end of the test (its callback released)."""
        s = m.PlexoService(self.options(collaborative))
        self.addCleanup(s.destroy)
        return s


class LifecycleTest(ServiceCase):
    def test_with_binds_the_service_and_leaving_disposes_it(self):
        with m.PlexoService(self.options()) as s:
            self.assertIs(type(s), m.PlexoService)
            s.load("u", self.book)
            self.assertEqual(repr(s), "PlexoService(1 workbooks)")
        self.assertEqual(repr(s), "PlexoService(disposed)")
        for call in (lambda: s.load("u", self.book), s.get_warning_callback, lambda: s.settings,
                     lambda: s.check_in_cache_for_collaborative("u")):
            disposed_error(self, call)
        # Disposing again, by destroy or another block, changes nothing.
        s.destroy()
        with s:
            pass

    def test_an_error_in_the_block_propagates_after_disposal(self):
        with self.assertRaises(ZeroDivisionError):
            with m.PlexoService(None) as s:
                1 / 0
        disposed_error(self, s.get_warning_callback)
        self.assertIsNone(s.__exit__(None, None, None))

    def test_destroy(self):
        s = m.PlexoService(None)
        s.destroy()
        disposed_error(self, lambda: s.load("u", self.book))

    def test_construction(self):
        # None gives the default options: not collaborative.
        s = m.PlexoService(None)
        s.load("u", self.book)
        self.assertFalse(s.check_in_cache_for_collaborative("u"))
        s.destroy()
        self.assertEqual(type(self.service().settings), m.TesselWorkbookSettings)
        options = self.options()
        cases = [((), {}), ((options,), {"options": options}), ((1,), {}), ((m.TesselWorkbookSettings(),), {})]
        for n, (args, kwargs) in enumerate(cases):
            with self.subTest(case=n):  # no managed object in the parameters: 3.8 keeps them to the end
                before = handle_counts()
                self.assertRaises(TypeError, m.PlexoService, *args, **kwargs)
                self.assertEqual(handle_counts(), before)


class SettingsTest(ServiceCase):
    def test_the_settings_reach_the_workbooks_loaded_after(self):
        s = self.service()
        settings = m.TesselWorkbookSettings()
        settings.author = "someone"
        s.settings = settings
        self.assertEqual(s.settings.author, "someone")
        self.assertEqual(json.loads(s.load("u", self.book))["settings"]["author"], "someone")
        with self.assertRaises(RuntimeError) as caught:
            s.settings = None
        self.assertIn("System.ArgumentNullException", str(caught.exception))
        self.assertRaises(TypeError, setattr, s, "settings", m.PlexoOptions())
        with self.assertRaises(AttributeError) as caught:
            del s.settings
        self.assertEqual(str(caught.exception),
                         "'quorin.ormelplexo.PlexoService' object does not support deletion of 'settings' property")


class ContentTest(ServiceCase):
    def test_load_and_json_to_python_streams(self):
        s = self.service(collaborative=True)
        view = s.load("u", self.book)
        self.assertEqual(cells(view), {"Data": {"A1": "1", "B1": "2", "A2": "x", "B2": "a,b"},
                                       "Notes": {"A1": "hello"}})
        self.assertEqual(json.loads(view)["uid"], "u")
        target = io.BytesIO()
        self.assertIsNone(s.detail_stream_json_with_uid(target, self.book, "u"))
        self.assertEqual(json.loads(target.getvalue()), json.loads(view))
        target = io.BytesIO()
        s.lazy_loading_stream_json(target, "Notes", "u")
        self.assertEqual(cells(target.getvalue()), {"Notes": {"A1": "hello"}})
        # By the file alone: loaded under a uid of its own.
        target = io.BytesIO()
        s.detail_stream_json(stream=target, file_path=self.book)
        uid = json.loads(target.getvalue())["uid"]
        self.assertNotEqual(uid, "u")
        self.assertEqual([s.check_in_cache_for_collaborative(u) for u in ("u", uid, "other", None)],
                         [True, True, False, False])
        with self.assertRaises(RuntimeError) as caught:
            s.lazy_loading_stream_json(io.BytesIO(), "Missing", "u")
        self.assertIn("KeyNotFoundException", str(caught.exception))

    def test_update_cell(self):
        s = self.service()
        s.load("u", self.book)
        answer = s.update_cell(json.dumps({"sheet": "Notes", "cell": "B3", "value": "new"}), "u")
        self.assertEqual(json.loads(answer), {"sheet": "Notes", "cell": "B3", "value": "new"})
        target = io.BytesIO()
        s.detail_stream_json_with_uid(target, self.book, "u")
        self.assertEqual(cells(target.getvalue())["Notes"], {"A1": "hello", "B3": "new"})
        # Formulas go to the workbook's engine; what it cannot calculate warns the service's callback.
        answer = s.update_cell(json.dumps({"sheet": "Data", "cell": "C1", "value": "=SUM(A1:B1)"}), "u")
        self.assertEqual(json.loads(answer)["value"], "3")
        impl = Recorder()
        s.set_warning_callback(impl)
        s.update_cell(json.dumps({"sheet": "Data", "cell": "C2", "value": "=NOPE(A1)"}), "u")
        self.assertEqual([t for t, _ in impl.seen], [m.TesselWarningType.FORMULA])
        for p, uid in [("not json", "u"), ("{}", "nobody"), (None, "u")]:
            with self.subTest(p=p, uid=uid):
                self.assertRaises(RuntimeError, s.update_cell, p, uid)

    def test_images(self):
        s = self.service()
        s.load("u", self.book)
        with open(os.path.join(self.folder, "pic.png"), "wb") as f:
            f.write(PNG)
        with open(os.path.join(self.folder, "pic.png"), "rb") as f:
            added = json.loads(s.add_image(json.dumps({"sheet": "Data", "cell": "C1"}), "u", "0", f))
            self.assertEqual(f.tell(), len(PNG))
        self.assertEqual((added["length"], added["sheet"], added["cell"]), (len(PNG), "Data", "C1"))
        copied = json.loads(s.copy_image(json.dumps({"picid": added["picid"]}), "u"))
        self.assertNotEqual(copied["picid"], added["picid"])
        for picid in (added["picid"], copied["picid"]):
            stream = s.image("u", picid)
            self.assertIs(type(stream), StreamWrapper)
            self.assertEqual(stream.read(), PNG)
        self.assertIsNone(s.image("u", "nothing"))
        by_url = json.loads(s.add_image_by_url(None, "u", "http://host/x.png"))
        self.assertEqual((by_url["url"], by_url["length"]), ("http://host/x.png", 0))
        self.assertEqual(s.image_url("/img", "p 1", "u&v"), "/img?uid=u%26v&picid=p%201")
        # A Python object that is no stream, and a plain file name, are refused by the stream converter.
        self.assertRaises(TypeError, s.add_image, None, "u", "0", "pic.png")
        self.assertRaises(RuntimeError, s.add_image, None, "u", "0", None)
        self.assertEqual([i["picid"] for i in json.loads(s.load("u", self.book))["images"]], [])

    def test_ole_out_list(self):
        s = self.service()
        s.load("u", self.book)
        for label in ([], ["old"], ["old", "kept"]):
            with self.subTest(label=label):
                data = s.ole("u", "Data", 3, label)
                self.assertEqual(bytes(data), b"ole-bytes")
                self.assertEqual(label[0], "chart")
        label = []
        self.assertIsNone(s.ole("u", "Data", 4, label))
        self.assertEqual(label, [None])
        with self.assertRaises(TypeError) as caught:
            s.ole("u", "Data", 3, ())
        self.assertEqual(str(caught.exception), "argument should be empty list, not 'tuple'")

    def test_download_into_the_cache_folder(self):
        s = self.service()
        s.load("u", self.book)
        path = s.download("csv", "u", "copy.csv")
        self.assertEqual(path, os.path.join(self.cache, "copy.csv"))
        with open(path, encoding="utf-8") as f:
            saved = f.read()
        self.assertIn("#sheet Notes\nhello\n", saved)
        stream = s.get_file("copy.csv")
        self.assertIs(type(stream), StreamWrapper)
        self.assertEqual(stream.read(), saved.encode())
        stream.close()
        s.load("v", path)
        self.assertEqual(cells(s.load("v", path)), cells(s.load("u", self.book)))
        with open(s.download("html", "u", "view.html"), encoding="utf-8") as f:
            self.assertIn("Data", f.read())
        # Only a plain file name, only the known formats; nothing escapes the folder.
        for p, name in [("csv", "../up.csv"), ("csv", os.path.join(self.folder, "abs.csv")), ("csv", ".."),
                        ("csv", ""), ("doc", "x.doc")]:
            with self.subTest(p=p, name=name):
                self.assertRaises(RuntimeError, s.download, p, "u", name)
        self.assertRaises(RuntimeError, s.get_file, "../book.csv")
        self.assertEqual(sorted(os.listdir(self.cache)), ["copy.csv", "view.html"])
        self.assertFalse(os.path.exists(os.path.join(self.folder, "up.csv")))


class WarningCallbackTest(ServiceCase):
    def test_the_default_callback_logs_the_loads_warnings(self):
        s = self.service()
        callback = s.get_warning_callback()
        self.assertIs(type(callback), W)
        self.assertEqual(repr(callback), "LoggingWarningCallback(0 warnings)")
        s.load("u", self.book)
        self.assertEqual(repr(s.get_warning_callback()), "LoggingWarningCallback(2 warnings)")
        self.assertEqual(callback, s.get_warning_callback())

    def test_a_python_implementation_receives_the_warnings(self):
        impl = Recorder()
        refs = sys.getrefcount(impl)
        s = m.PlexoService(self.options())
        s.set_warning_callback(impl)
        self.assertIs(s.get_warning_callback(), impl)
        s.load("u", self.book)
        self.assertEqual(impl.seen, [(m.TesselWarningType.FORMULA, "first"), (m.TesselWarningType.DATA_TYPE, "second")])
        impl.fail = True
        with self.assertRaises(RuntimeError) as caught:
            s.load("u", self.book)
        self.assertIn("ValueError: boom", str(caught.exception))
        # Replacing the implementation gives its reference back; so does destroy.
        s.set_warning_callback(None)
        self.assertIsNone(s.get_warning_callback())
        self.assertEqual(sys.getrefcount(impl), refs)
        s.set_warning_callback(impl)
        self.assertGreater(sys.getrefcount(impl), refs)
        s.destroy()
        self.assertEqual(sys.getrefcount(impl), refs)
        # A disposed service refuses a new one and keeps no reference to it.
        self.assertRaises(RuntimeError, s.set_warning_callback, impl)
        self.assertEqual(sys.getrefcount(impl), refs)

    def test_refusals(self):
        s = self.service()
        with self.assertRaises(TypeError) as caught:
            s.set_warning_callback(42)
        self.assertEqual(str(caught.exception), "can't build IWarningCallback value from 'int'")
        self.assertRaises(TypeError, s.set_warning_callback, m.TesselWorkbookSettings())


class InterfaceTest(ServiceCase):
    def test_values_from_casts(self):
        s = m.PlexoService(self.options(collaborative=True))
        cast = m.IPlexoService._cast_to(s)
        self.assertEqual(cast.status, 1)
        i = cast.value
        self.assertIs(type(i), m.IPlexoService)
        self.assertEqual(i, s)
        self.assertEqual(repr(i), "PlexoService(0 workbooks)")
        self.assertIs(type(m.IPlexoService._cast_as(i).value), m.IPlexoService)
        self.assertEqual([m.IPlexoService._is_assignable(o) for o in (s, i, m.PlexoOptions(), object(), None)],
                         [True, True, False, False, False])
        self.assertEqual(m.IPlexoService._cast_to(m.PlexoOptions()).status, 0)
        self.assertEqual(i._cast_from(s).status, 0)
        # The interface's methods reach the same service.
        self.assertEqual(cells(i.load("u", self.book))["Notes"], {"A1": "hello"})
        self.assertTrue(s.check_in_cache_for_collaborative("u") and i.check_in_cache_for_collaborative("u"))
        target = io.BytesIO()
        i.lazy_loading_stream_json(target, "Data", "u")
        self.assertEqual(list(cells(target.getvalue())), ["Data"])
        label = []
        self.assertEqual(bytes(i.ole("u", "Data", 3, label)), b"ole-bytes")
        self.assertEqual(label, ["chart"])
        impl = Recorder()
        i.set_warning_callback(impl)
        self.assertIs(s.get_warning_callback(), impl)
        self.assertIs(i.get_warning_callback(), impl)
        # Leaving a block over the interface value disposes the service.
        with i as same:
            self.assertIs(same, i)
        disposed_error(self, lambda: s.load("u", self.book))
        self.assertFalse(hasattr(i, "destroy") or hasattr(i, "settings"))

    def test_no_construction_and_no_reinterpretation(self):
        with self.assertRaises(TypeError) as caught:
            m.IPlexoService()
        self.assertEqual(str(caught.exception), "type has no available constructor")
        with self.assertRaises(TypeError) as caught:
            m.IPlexoService._reinterpret_obj(1)
        self.assertEqual(str(caught.exception), "cannot convert from  'int' to 'quorin.ormelplexo.IPlexoService'")
        self.assertIsNotNone(m.IPlexoService._qrnsc2p_gettpextrabind())
        self.assertEqual(type(m.IPlexoService._type_of()).__name__, "Type")


class ControllerTest(ServiceCase):
    def test_keeps_its_service(self):
        s = self.service()
        c = m.PlexoControllerBase(s)
        self.assertEqual(repr(c), "PlexoControllerBase(PlexoService(0 workbooks))")
        i = m.IPlexoService._cast_to(s).value
        self.assertEqual(repr(m.PlexoControllerBase(plexo_service=i)), repr(c))
        with self.assertRaises(RuntimeError) as caught:
            m.PlexoControllerBase(None)
        self.assertIn("System.ArgumentNullException", str(caught.exception))

    def test_refused_before_any_managed_call(self):
        for value, name in [(object(), "object"), ("service", "str"), (m.PlexoOptions(), "quorin.ormelplexo.PlexoOptions")]:
            with self.subTest(type=name):
                before = handle_counts()
                with self.assertRaises(TypeError) as caught:
                    m.PlexoControllerBase(value)
                self.assertEqual(str(caught.exception), "can't build IPlexoService value from '%s'" % name)
                self.assertEqual(handle_counts(), before)


class GateTest(unittest.TestCase):
    def test_own_proxy_then_the_disposable_service_on_first_use(self):
        log_path = support.log_file(self)
        found = scenario_result(self, r'''
out["after_import"] = len(support.read_log(%r))
m.IPlexoService._type_of()
m.IPlexoService._type_of()
''' % log_path, {"QRN_WRAP_LOG": log_path})
        binds = [(f[2], f[3]) for f in support.read_log(log_path)[found["after_import"]:]
                 if f[0] == "create_delegate" and (".WrpCs_" in f[2] or ".SiApi" in f[2])]
        row = cat.by_name()["IPlexoService"]
        own = [(cat.names.wrapper_class(row), entry) for entry in cat.names.bind_order(row)]
        self.assertEqual(len(own), 21)
        self.assertEqual(binds[:len(own)], own)
        self.assertEqual(set(c for c, _ in binds[len(own):]), {"Quorin.Shimlab.Interop.SiApiDisposable"})

    def test_without_the_disposable_service(self):
        found = scenario_result(self, r'''
def chain(call):
    try:
        call()
    except TypeError as e:
        cause = e.__cause__
        return [str(e), None if cause is None else [type(cause).__name__, str(cause)], e.__context__ is cause]
out["service"] = chain(lambda: m.PlexoService(m.PlexoOptions()))
out["again"] = chain(lambda: m.PlexoService(None))
out["interface"] = chain(lambda: m.IPlexoService._cast_to(None))
out["new"] = chain(lambda: m.IPlexoService.__new__(m.IPlexoService))
out["options"] = error(m.PlexoOptions)
out["reinterpret"] = error(lambda: m.IPlexoService._reinterpret_obj(1))
''', {"NETCORE_WRAPPER_ASSEMBLY_DIR_quorin": support.assembly_variant("no_disposable_service")})
        prefix = ("While initializing the host for the 'Quorin.Shimlab.Interop.SiApiDisposable "
                  "(Assembly=WrpInterop.Quorin.OrmelPlexo)' type, an error occurred - Method '")
        service = found["service"]
        self.assertEqual(service[0], "one or more refereced type is not initialized")
        self.assertEqual(service[1][0], "TypeError")
        self.assertTrue(service[1][1].startswith(prefix), service)
        self.assertTrue(service[2])
        for key in ("again", "interface", "new"):
            self.assertEqual(found[key], service, key)
        self.assertIsNone(found["options"])
        self.assertEqual(found["reinterpret"],
                         ["TypeError", "cannot convert from  'int' to 'quorin.ormelplexo.IPlexoService'"])


if __name__ == "__main__":
    unittest.main()
