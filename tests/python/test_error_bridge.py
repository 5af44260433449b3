"""Errors across the boundary: managed exceptions raised in Python, Python
exceptions handed to managed code as text (and that text back in Python), the
object API for managed code."""
import ctypes
import io
import sys
import traceback
import unittest

import quorin.ormelplexo as m  # starts the runtime and registers the callbacks
import support
from support import hook, module_symbol

P = ctypes.c_void_p


def report_exception(type_name, message):
    hook("ReportException", None, ctypes.c_char_p, ctypes.c_char_p)(type_name, message)


def catch_and_clear():
    text = ctypes.py_object()
    rc = hook("CatchAndClear", ctypes.c_int, ctypes.POINTER(ctypes.py_object))(ctypes.byref(text))
    return rc, (text.value if rc == 0 else None)


def call_and_catch(callable_):
    """Managed code calls `callable_`; a failure is taken as text and cleared."""
    call_object = ctypes.cast(ctypes.pythonapi.PyObject_CallObject, P).value
    text = ctypes.py_object()
    rc = hook("CallAndCatch", ctypes.c_int, P, ctypes.py_object, ctypes.POINTER(ctypes.py_object))(
        call_object, callable_, ctypes.byref(text))
    return rc, (text.value if rc == 0 else None)


class ManagedExceptions(unittest.TestCase):
    def test_reported_exception_is_runtime_error(self):
        cases = [
            ((b"System.IO.IOException", b"disk full"), "Proxy error(System.IO.IOException): disk full"),
            ((None, b"disk full"), "Proxy error(<unknown>): disk full"),
            ((b"System.Exception", None), "Proxy error(System.Exception): <unknown>"),
            (("System.Exception".encode(), "caf\u00e9 \U0001F600".encode()),
             "Proxy error(System.Exception): caf\u00e9 \U0001F600"),
        ]
        for args, text in cases:
            with self.subTest(args=args):
                with self.assertRaises(RuntimeError) as cm:
                    report_exception(*args)
                self.assertEqual(str(cm.exception), text)


class PythonExceptionsToManaged(unittest.TestCase):
    def test_nothing_pending(self):
        self.assertEqual(catch_and_clear(), (-1, None))

    def test_full_traceback_listing(self):
        def fails():
            raise ValueError("boom")
        rc, text = call_and_catch(fails)
        self.assertEqual(rc, 0)
        self.assertTrue(text.startswith("Traceback (most recent call last):\n"), text)
        self.assertIn("in fails", text)
        self.assertTrue(text.endswith("ValueError: boom\n"), text)
        self.assertIsNone(sys.exc_info()[1])

    def test_texts_by_kind(self):
        class Odd(Exception):
            def __str__(self):
                return "\U0001F600 wide"
        cases = [
            (ValueError(""), "\nValueError\n"),
            (KeyError("k"), "KeyError: 'k'\n"),
            (Odd(), "Odd: \U0001F600 wide\n"),
        ]
        for exc, last_line in cases:
            def fails(exc=exc):
                raise exc
            with self.subTest(exc=exc):
                rc, text = call_and_catch(fails)
                self.assertEqual(rc, 0)
                self.assertTrue(text.endswith(last_line), text)

    def test_success_is_not_an_error(self):
        rc, _ = call_and_catch(lambda: 42)
        self.assertEqual(rc, 1)

    def run_with_broken_formatter(self, fails, error=LookupError("formatter broken")):
        """call_and_catch while traceback.format_exception raises `error`;
        returns the result and what was written as unraisable."""
        seen = []
        old_hook, old_format = sys.unraisablehook, traceback.format_exception

        def broken_format(*args, **kwargs):
            raise error
        sys.unraisablehook, traceback.format_exception = seen.append, broken_format
        try:
            result = call_and_catch(fails)
        finally:
            sys.unraisablehook, traceback.format_exception = old_hook, old_format
        self.assertIsNone(sys.exc_info()[1])
        return result, [(u.object, u.exc_value) for u in seen]

    def test_hand_made_text_when_traceback_formatting_fails(self):
        for exc, text in ((ValueError("boom"), "ValueError: boom"), (ValueError(""), "ValueError: ")):
            def fails(exc=exc):
                raise exc
            with self.subTest(text=text):
                result, unraisable = self.run_with_broken_formatter(fails)
                self.assertEqual(result, (0, text))
                self.assertEqual([(o, type(e)) for o, e in unraisable], [("FormatCallbackException", LookupError)])

    def test_formatting_out_of_room_is_not_reported(self):
        """A listing that failed for want of room (deep in a recursion, out of
        memory) is what the hand-made text is for: nothing is reported."""
        def fails():
            raise ValueError("boom")
        for error in (RecursionError("maximum recursion depth exceeded"), MemoryError()):
            with self.subTest(error=type(error).__name__):
                result, unraisable = self.run_with_broken_formatter(fails, error)
                self.assertEqual(result, (0, "ValueError: boom"))
                self.assertEqual(unraisable, [])

    def test_both_formattings_fail(self):
        class Unprintable(Exception):
            def __str__(self):
                raise OSError("no text")

        def fails():
            raise Unprintable()
        result, unraisable = self.run_with_broken_formatter(fails)
        self.assertEqual(result, (-1, None))
        self.assertEqual([(o, type(e)) for o, e in unraisable], [("FormatCallbackException", OSError)])


class FailingCallbackBackInPython(unittest.TestCase):
    """A failing Python callback's text, thrown in managed code and reported back
    to the Python caller, loses only the line break the listing adds."""

    def test_message_keeps_its_own_end(self):
        def warned(message):
            class Fails(m.IWarningCallback):
                def warning(self, info):
                    raise ValueError(message)
            wb = m.PlexoWorkbook()
            wb.warning_callback = Fails()
            wb.import_excel_file(io.BytesIO(b"#sheet S\n1,2\n#warn FORMULA hi\n"), m.TesselLoadFormat.CSV)

        def read(message):
            class Fails(io.RawIOBase):
                def readable(self):
                    return True

                def readinto(self, b):
                    raise ValueError(message)
            m.PlexoWorkbook().import_excel_file(Fails(), m.TesselLoadFormat.CSV)

        roads = [(warned, "Quorin.Shimlab.Interop.PythonCallbackException"), (read, "System.IO.IOException")]
        messages = ["no line break at the end", "one\n", "two line breaks\n\n", "carriage return\r\n",
                    "lines\nwithin"]
        for road, exception in roads:
            for message in messages:
                with self.subTest(road=road.__name__, message=message):
                    with self.assertRaises(RuntimeError) as caught:
                        road(message)
                    text = str(caught.exception)
                    self.assertTrue(text.startswith("Proxy error(%s): Traceback" % exception), text)
                    self.assertTrue(text.endswith("\nValueError: " + message), text)


# The process's first call into managed code imports the traceback module (a
# failing callback's text needs it later); an interrupt during that import
# belongs to the program, and the next call imports it.
INTERRUPTED_IMPORT = r'''
import json, sys
import quorin.ormelplexo as m


class Interrupting:
    def find_spec(self, name, path=None, target=None):
        if name == "traceback":
            raise KeyboardInterrupt("during the import")


sys.modules.pop("traceback", None)
sys.meta_path.insert(0, Interrupting())
out = {}
try:
    m.PlexoWorkbook()
except BaseException as e:
    out["first"] = [type(e).__name__, str(e)]
del sys.meta_path[0]
m.PlexoWorkbook()
out["imported"] = "traceback" in sys.modules
print("RESULT" + json.dumps(out))
'''


class FirstCall(unittest.TestCase):
    def test_interrupt_while_importing_traceback(self):
        out = support.result_json(support.check_scenario(self, INTERRUPTED_IMPORT, quiet=True))
        self.assertEqual(out, {"first": ["KeyboardInterrupt", "during the import"], "imported": True})



class ObjectApi(unittest.TestCase):
    def test_none_refs_and_intern(self):
        get_none = module_symbol("fn_get_py_none", ctypes.c_void_p)
        self.assertEqual(get_none(), id(None))
        obj = object()
        inc = module_symbol("fn_xinc_ref", None, ctypes.py_object)
        dec = module_symbol("fn_xdec_ref", None, ctypes.py_object)
        before = sys.getrefcount(obj)
        inc(obj)
        self.assertEqual(sys.getrefcount(obj), before + 1)
        dec(obj)
        self.assertEqual(sys.getrefcount(obj), before)
        module_symbol("fn_xinc_ref", None, ctypes.c_void_p)(None)  # NULL is ignored
        module_symbol("fn_xdec_ref", None, ctypes.c_void_p)(None)
        intern = module_symbol("fn_intern_from_string", ctypes.py_object, ctypes.c_char_p)
        text = intern("na\u00efve".encode())
        self.assertEqual(text, "na\u00efve")
        self.assertIs(text, sys.intern("na\u00efve"))


class CxxExceptions(unittest.TestCase):
    """The guard every boundary keeps its C++ code behind (here in the test
    extension): a throw becomes the matching Python error, never a crash."""

    def test_guard(self):
        from quorin import _qrn_testwrap as tw
        cases = [("bad_alloc", MemoryError, ""), ("runtime_error", RuntimeError, "thrown on purpose"),
                 ("int", SystemError, "unexpected C++ exception")]
        for kind, exc_type, text in cases:
            with self.subTest(kind):
                with self.assertRaises(exc_type) as caught:
                    tw.guarded(kind)
                self.assertEqual(str(caught.exception), text)
        self.assertEqual(tw.guarded("nothing"), "done")


if __name__ == "__main__":
    unittest.main()
