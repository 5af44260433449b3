"""Reflection transfers: managed System.Type, System.Object and System.Enum
values as the Type, Object and Enum types of quorin.mirelle, both ways, and
write slot 0 (a managed object handed to Python)."""
import ctypes
import unittest

import quorin.mirelle as mirelle
from quorin import _qrn_testwrap as tw
from support import module_symbol
from wrapper_support import (OBJ, P, HandleTestCase, describe, enum_to_py, live_handles, module_replaced,
                             new_enum_handle, new_item_handle, new_type_handle, object_to_py, seal_factory,
                             type_to_py, write_object)

ITEM = "StandIn.Testing.ControlledItem"
type_to_clr = module_symbol("wrpPye_tran_py_to_clr_FFFFFFF_Type", ctypes.c_int, OBJ, ctypes.POINTER(P))
object_to_clr = module_symbol("wrpPye_tran_py_to_clr_FFFFFFF_Object", ctypes.c_int, OBJ, ctypes.POINTER(P))
UNSET = 0x5A5A


def to_clr(convert, obj):
    out = P(UNSET)
    rc = convert(obj, ctypes.byref(out))
    return rc, out.value


class SubType(mirelle.Type):
    pass


class SubObject(mirelle.Object):
    pass


class ManagedToPython(HandleTestCase):
    def test_transfers(self):
        cases = [
            (type_to_py, lambda: new_type_handle("System.String"), mirelle.Type, "System.RuntimeType|System.String"),
            (object_to_py, lambda: new_item_handle("obj"), mirelle.Object, ITEM + "|obj"),
            (object_to_py, lambda: new_type_handle("System.Int32"), mirelle.Object,
             "System.RuntimeType|System.Int32"),
            (enum_to_py, lambda: new_enum_handle(1), mirelle.Enum, "System.DayOfWeek|Monday"),
        ]
        for convert, make, cls, received in cases:
            with self.subTest(convert=convert.__name__, received=received):
                h = make()
                obj = convert(h)
                self.assertIs(type(obj), cls)
                self.assertEqual((obj._handle, obj._kind), (h, 0))
                self.assertEqual(describe(obj._handle), received)
                before = live_handles()
                del obj
                self.assertEqual(live_handles(), before - 1)
                self.assertIsNone(convert(None))

    def test_write_slot_0(self):
        keep = seal_factory(new_item_handle("written"), tw.Wrapper)
        obj = write_object(keep._handle)
        self.assertIs(type(obj), mirelle.Object)
        self.assertNotEqual(obj._handle, keep._handle)  # a fresh handle of the same object
        self.assertEqual(describe(obj._handle), ITEM + "|written")
        self.assertIsNone(write_object(None))


class PythonToManaged(HandleTestCase):
    def test_accepted(self):
        t = type_to_py(new_type_handle("System.Guid"))
        o = object_to_py(new_item_handle("arg"))
        cases = [
            (type_to_clr, None, None, None),
            (object_to_clr, None, None, None),
            (type_to_clr, t, t._handle, "System.RuntimeType|System.Guid"),
            (object_to_clr, o, o._handle, ITEM + "|arg"),
            (type_to_clr, mirelle.Type.__new__(mirelle.Type), None, None),
        ]
        for convert, obj, handle, received in cases:
            with self.subTest(convert=convert.__name__, obj=type(obj).__name__):
                self.assertEqual(to_clr(convert, obj), (1, handle))
                if handle:
                    self.assertEqual(describe(handle), received)

    def test_refused(self):
        t = type_to_py(new_type_handle("System.Guid"))
        o = object_to_py(new_item_handle())
        cases = [
            (type_to_clr, "Type", o, "quorin.mirelle.Object"),
            (type_to_clr, "Type", SubType(), "SubType"),
            (type_to_clr, "Type", 5, "int"),
            (object_to_clr, "Object", t, "quorin.mirelle.Type"),
            (object_to_clr, "Object", SubObject(), "SubObject"),
            (object_to_clr, "Object", seal_factory(new_item_handle(), tw.Wrapper), "quorin._qrn_testwrap.Wrapper"),
            (object_to_clr, "Object", "text", "str"),
        ]
        for convert, kind, obj, name in cases:
            with self.subTest(convert=convert.__name__, obj=name):
                with self.assertRaisesText(TypeError, "can't build %s value from '%s'" % (kind, name)):
                    to_clr(convert, obj)

    def test_round_trip(self):
        for name in ("System.String", "System.Collections.Generic.List`1"):
            with self.subTest(name):
                t = type_to_py(new_type_handle(name))
                rc, handle = to_clr(type_to_clr, t)
                self.assertEqual((rc, handle), (1, t._handle))
                again = type_to_py(new_type_handle(name))
                self.assertEqual(describe(handle), describe(again._handle))


class ReflectionModuleMissing(HandleTestCase):
    """quorin.mirelle made unimportable after start-up: every transfer fails with
    the import error, and a handle that was to be wrapped is given back."""

    TEXT = ("Unable to import the specified module quorin.mirelle. The module not found or errors "
            "occurred while initializing it.")

    def test_handles_are_given_back(self):
        w = seal_factory(new_item_handle(), tw.Wrapper)
        calls = [
            ("get_type", w.get_type),
            ("Type", lambda: type_to_py(new_type_handle("System.String"))),
            ("Object", lambda: object_to_py(new_item_handle())),
            ("Enum", lambda: enum_to_py(new_enum_handle(2))),
            ("write slot 0", lambda: write_object(w._handle)),
        ]
        with module_replaced("quorin.mirelle", None):
            for name, call in calls:
                with self.subTest(name):
                    before = live_handles()
                    with self.assertRaisesText(ImportError, self.TEXT) as cm:
                        call()
                    self.assertIsInstance(cm.exception.__cause__, ImportError)
                    self.assertEqual(live_handles(), before)

    def test_converters_fail_even_for_none(self):
        with module_replaced("quorin.mirelle", None):
            for convert in (type_to_clr, object_to_clr):
                with self.subTest(convert.__name__):
                    with self.assertRaisesText(ImportError, self.TEXT):
                        to_clr(convert, None)


if __name__ == "__main__":
    unittest.main()
