"""Which Python objects are read or written as wrapper records: only instances
of static types registered with both wrapper markers in their own dictionary.
Objects that merely answer the marker attribute (built-in objects with an
instance dictionary, Python classes, class objects) are never read, a factory
stores a handle into nothing else, and a value a by-reference record converted
stays alive until the managed call that reads it has returned."""
import ctypes
import functools
import gc
import sys
import types
import unittest

import quorin.pinterra as pinterra
from quorin import _qrn_testwrap as tw
from support import check_scenario, managed_function, module_symbol
from wrapper_support import (OBJ, P, HandleTestCase, I32, VariantArg, attr_handle, gen_handle, gen_not_null_handle,
                             live_handles, new_boxed_int_handle, new_item_handle, new_value_handle, object_to_py, probe,
                             refobj_handle, safe_target, seal_factory, type_to_py, new_type_handle, variant)

variant_converter = module_symbol("fn_conv_py_variant_to_clr_variant", ctypes.c_int, OBJ,
                                  ctypes.POINTER(VariantArg))
type_to_clr = module_symbol("wrpPye_tran_py_to_clr_FFFFFFF_Type", ctypes.c_int, OBJ, ctypes.POINTER(P))
object_to_clr = module_symbol("wrpPye_tran_py_to_clr_FFFFFFF_Object", ctypes.c_int, OBJ, ctypes.POINTER(P))
handle_compare = module_symbol("wrapClrObject_get_tp_richcompare", OBJ, P, OBJ, ctypes.c_int)
extern_factory = module_symbol("fn_conv_clr_twinorgntp_to_py_twinorgntp_of_externtp", OBJ,
                               ctypes.POINTER(VariantArg), OBJ)
interface_factory = module_symbol("fn_conv_clr_icnpt_to_py_icnpt", OBJ, ctypes.POINTER(VariantArg), OBJ)
from_obj = probe("FromObj", OBJ, ctypes.c_char_p, I32, P)
PY_EQ = 2
UNSET = 0x5A5A


def forge(obj):
    """obj with both wrapper markers as instance attributes."""
    obj._qrnsc2p_handle = ...
    obj._quorin_clr_host = None
    return obj


class Slotted:
    __slots__ = ("_qrnsc2p_handle", "_quorin_clr_host", "spare")


class MarkedClass:
    """A class object answers the markers through its own attributes."""
    _qrnsc2p_handle = ...
    _quorin_clr_host = None


def forged_objects():
    return [
        ("function", forge(lambda: 0)),
        ("module", forge(types.ModuleType("forged"))),
        ("exception", forge(KeyError("forged"))),
        ("functools.partial", forge(functools.partial(print))),
        ("class with __slots__", forge(Slotted())),
        ("class object", MarkedClass),
    ]


def read_by_converters(obj):
    """What the handle converters and the reflection and variant converters
    make of obj; outputs start as UNSET."""
    out = {}
    for name, convert in (("gen", gen_handle), ("gen_not_null", gen_not_null_handle)):
        v = VariantArg(-7, 0, UNSET)
        out[name] = (convert(obj, ctypes.byref(v)), v.tag, v.payload)
    for name, convert in (("refobj", refobj_handle), ("attr", attr_handle)):
        h = P(UNSET)
        out[name] = (convert(obj, ctypes.byref(h)), h.value)
    for name, convert in (("Type", type_to_clr), ("Object", object_to_clr)):
        h = P(UNSET)
        try:
            out[name] = (convert(obj, ctypes.byref(h)), h.value)
        except TypeError as e:
            out[name] = str(e)
    try:
        v = VariantArg(-7, 0, UNSET)
        out["variant"] = (variant_converter(obj, ctypes.byref(v)), v.tag, v.payload)
    except TypeError as e:
        out["variant"] = str(e)
    return out


def interpreter_intact(testcase):
    """The shared empty string is still empty and the built-in containers work."""
    testcase.assertEqual(len(str()), 0)
    testcase.assertEqual("".join(["a", "", "b"]), "ab")
    testcase.assertEqual((dict(), list(), bytearray(), len(types.ModuleType("m").__dict__) > 0),
                         ({}, [], bytearray(), True))


class ForgedMarkers(HandleTestCase):
    def test_objects_answering_the_markers_carry_no_handle(self):
        w, s = seal_factory(new_item_handle(), tw.Wrapper), seal_factory(new_value_handle(), tw.Struct)
        for name, obj in forged_objects():
            with self.subTest(name):
                read = read_by_converters(obj)
                for kind in ("Type", "Object"):  # the type's full name, dotted or not
                    self.assertRegex(read.pop(kind), r"^can't build %s value from '(\w+\.)?%s'$"
                                     % (kind, type(obj).__name__))
                self.assertEqual(read, {
                    "gen": (0, -7, UNSET), "gen_not_null": (0, -7, UNSET),
                    "refobj": (0, UNSET), "attr": (0, UNSET),
                    "variant": "unknown variant type",
                })
                self.assertIs(w.__eq__(obj), NotImplemented)
                self.assertIs(s.__eq__(obj), NotImplemented)
                self.assertIs(w.__ne__(obj), NotImplemented)
                self.assertIs(handle_compare(w._handle, obj, PY_EQ), NotImplemented)
                self.assertIsNone(sys.exc_info()[1])
        interpreter_intact(self)

    def test_a_safe_target_in_the_attribute_still_binds(self):
        for name, obj in forged_objects()[:4]:
            with self.subTest(name):
                obj._qrnsc2p_handle = safe_target(new_item_handle())
                h = obj._qrnsc2p_handle.handle
                read = read_by_converters(obj)
                self.assertEqual([read[k] for k in ("gen", "gen_not_null", "refobj", "attr", "variant")],
                                 [(1, 0, h), (1, 0, h), (1, h), (1, h), (1, 0, h)])
                del obj._qrnsc2p_handle

    def test_registered_wrappers_still_convert(self):
        cases = [
            (seal_factory(new_item_handle(), tw.Wrapper), 0),
            (seal_factory(new_value_handle(), tw.Struct), 1),
            (object_to_py(new_item_handle()), 0),
            (type_to_py(new_type_handle("System.String")), 0),
            (seal_factory(new_boxed_int_handle(3), pinterra.Color), 1),
        ]
        for obj, kind in cases:
            with self.subTest(type(obj).__name__):
                read = read_by_converters(obj)
                self.assertEqual(read["gen"], (1, kind, obj._handle))
                self.assertEqual(read["variant"], (1, kind, obj._handle))
                self.assertEqual(read["refobj"], (1, obj._handle) if kind == 0 else (0, UNSET))


def is_heap_type(cls):
    return bool(cls.__flags__ & (1 << 9))


# Static types that are not wrapper types, and an import path naming each
# (functools.partial is a heap type from 3.12 on, which the factories take for
# a Python-implementable type).
FOREIGN_TYPES = [(cls, path) for cls, path in [
    (str, b"builtins/str"),
    (dict, b"builtins/dict"),
    (list, b"builtins/list"),
    (bytearray, b"builtins/bytearray"),
    (types.ModuleType, b"types/ModuleType"),
    (types.FunctionType, b"types/FunctionType"),
    (KeyError, b"builtins/KeyError"),
    (functools.partial, b"functools/partial"),
] if not is_heap_type(cls)]


class ForeignFactoryTypes(HandleTestCase):
    def test_handles_go_only_into_wrapper_records(self):
        factories = [
            ("sealed", lambda h, cls, path: seal_factory(h, cls)),
            ("interface", lambda h, cls, path: interface_factory(ctypes.byref(variant(0, h)), cls)),
            ("extern", lambda h, cls, path: extern_factory(ctypes.byref(variant(0, h)), cls)),
            ("type path", lambda h, cls, path: from_obj(path, 0, h)),
        ]
        for cls, path in FOREIGN_TYPES:
            for name, factory in factories:
                with self.subTest(type=cls.__name__, factory=name):
                    before = live_handles()
                    with self.assertRaisesRegex(TypeError, r"^cannot store a managed handle in a '(\w+\.)?%s' "
                                                           r"object$" % cls.__name__):
                        factory(new_item_handle(), cls, path)
                    self.assertEqual(live_handles(), before)
        interpreter_intact(self)


# A sibling type replaced by a built-in one after start-up; the types are looked
# up by name, so every transfer meets the replacement. Each runs alone.
REPLACED_SCENARIO = """
import ctypes, gc, sys, types
import quorin.mirelle as mirelle, quorin.pinterra as pinterra
from quorin import _qrn_testwrap as tw
from support import handle_counts
from wrapper_support import (OBJ, P, I32, enum_to_py, new_boxed_int_handle, new_enum_handle, new_item_handle,
                             new_type_handle, object_to_py, probe, seal_factory, type_to_py, write_object)
from test_handle_gate import object_to_clr, type_to_clr, from_obj

owner, name, replacement = {owner}, {name!r}, {replacement}
make = {{str: str, dict: dict, list: list, bytearray: bytearray, types.ModuleType: lambda: types.ModuleType("m")}}
shown = replacement.__name__
stored = "cannot store a managed handle in a '%s' object" % shown
extra_bind_of = probe("ExtraBindOf", ctypes.c_int, I32, I32, ctypes.POINTER(OBJ))
gc.collect()
baseline = handle_counts()
keep = seal_factory(new_item_handle(), tw.Wrapper)


def to_clr(convert):
    return lambda: convert(make[replacement](), ctypes.byref(P()))


calls = {{
    "Object": [(lambda: object_to_py(new_item_handle()), TypeError, stored),
               (lambda: write_object(keep._handle), TypeError, stored),
               (lambda: from_obj(b"quorin.mirelle/Object", 0, new_item_handle()), TypeError, stored),
               (to_clr(object_to_clr), TypeError, "can't build Object value from '%s'" % shown)],
    "Type": [(lambda: type_to_py(new_type_handle("System.String")), TypeError, stored),
             (keep.get_type, TypeError, stored),
             (to_clr(type_to_clr), TypeError, "can't build Type value from '%s'" % shown)],
    "Enum": [(lambda: enum_to_py(new_enum_handle(1)), TypeError, stored)],
    "Color": [(lambda: from_obj(b"quorin.pinterra/Color", 1, new_boxed_int_handle(3)), TypeError, stored),
              (lambda: extra_bind_of(0, 0, ctypes.byref(OBJ())), AttributeError, None)],
}}[name]

saved = getattr(owner, name)
setattr(owner, name, replacement)
try:
    for call, error, text in calls:
        try:
            call()
        except error as e:
            assert text is None or str(e) == text, (str(e), text)
        else:
            raise AssertionError("no %s from %r" % (error.__name__, call))
finally:
    setattr(owner, name, saved)
assert type(object_to_py(new_item_handle())) is mirelle.Object
del keep, calls
gc.collect()
assert handle_counts() == baseline, (handle_counts(), baseline)
assert len(str()) == 0 and str() == "" and "".join(["a", "", "b"]) == "ab"
assert (dict(), list(), bytearray()) == ({{}}, [], bytearray())
print("intact")
"""


class ReplacedSiblingTypes(unittest.TestCase):
    def test_replaced_types_are_refused(self):
        names = [("mirelle", "Object"), ("mirelle", "Type"), ("mirelle", "Enum"), ("pinterra", "Color")]
        replacements = ["str", "dict", "list", "bytearray", "types.ModuleType"]
        for owner, name in names:
            for replacement in replacements:
                with self.subTest(type="%s.%s" % (owner, name), replacement=replacement):
                    out = check_scenario(self, REPLACED_SCENARIO.format(owner=owner, name=name,
                                                                        replacement=replacement))
                    self.assertEqual(out.strip(), "intact")


class ByReferenceItemLifetime(HandleTestCase):
    """Item 0 of a by-reference list whose classification empties the list: the
    record keeps the item alive until the managed call has read it."""

    class PyParamByRef(ctypes.Structure):
        _fields_ = [("list", P), ("convert", P), ("target", P), ("owned", P)]

    def test_self_emptying_list(self):
        convert = module_symbol("fn_conv_py_parbyref_to_clr_parbyref", ctypes.c_int, OBJ,
                                ctypes.POINTER(self.PyParamByRef))
        release = module_symbol("fn_release_parbyref", None, ctypes.POINTER(self.PyParamByRef))
        describe = managed_function("StandIn.Testing.ValueProbes", "DescribeVariant", OBJ,
                                    ctypes.POINTER(VariantArg))
        freed = []

        def vanishing(base):
            class Vanishing(base):
                @property
                def __class__(self):
                    del holder[:]
                    return base

                def __del__(self):
                    freed.append(base)
            return Vanishing

        cases = [
            (str, "text \u20ac that outlives its list " * 4,
             "System.String|" + " ".join("%04X" % ord(c) for c in "text \u20ac that outlives its list " * 4)),
            (bytes, b"\x00\x01bytes that outlive their list", "System.Byte[]|" + b"\x00\x01bytes that outlive "
                                                                                  b"their list".hex()),
        ]
        for base, payload, received in cases:
            with self.subTest(base.__name__):
                freed.clear()
                holder = [vanishing(base)(payload)]
                record = VariantArg(-1, 0, None)
                ref = self.PyParamByRef(None, ctypes.cast(variant_converter, P),
                                        ctypes.cast(ctypes.byref(record), P), None)
                try:
                    self.assertEqual(convert(holder, ctypes.byref(ref)), 1)
                    self.assertEqual((holder, freed, ref.list), ([], [], id(holder)))
                    self.assertEqual((record.tag, record.payload), (2 if base is str else 3, ref.owned))
                    self.assertEqual(describe(ctypes.byref(record)), received)
                finally:
                    release(ctypes.byref(ref))
                gc.collect()
                self.assertEqual((freed, ref.owned), ([base], None))


def computed_handle():
    """The handle attribute of a fresh managed warning callback, whose wrapper
    and service are gone once this returns: the safe-target object answered is
    the only owner of its handle."""
    import quorin.ormelplexo as m
    return m.PlexoService(None).get_warning_callback()._qrnsc2p_handle


class ComputedHandleOwners(HandleTestCase):
    """An object whose handle attribute is computed on every read: the object
    answered owns the handle, and it stays alive until the managed call that
    uses the handle has returned."""

    def test_every_call_site_uses_a_live_handle(self):
        import quorin.ormelplexo as m

        class F:
            _qrnsc2p_handle = property(lambda self: computed_handle())

        class W(m.IWarningCallback):
            _qrnsc2p_handle = property(lambda self: computed_handle())

        def callback_round_trip():
            wb = m.PlexoWorkbook()
            wb.warning_callback = W()
            return repr(wb.warning_callback)

        def error_object_set():
            info = m.TesselWarningInfo()
            info.error_object = F()

        def refusal(call):
            try:
                call()
            except TypeError as e:
                return str(e)
            raise AssertionError("accepted")

        cases = [
            ("equality", lambda: m.TesselWorkbookSettings() == F(), False),
            ("inequality", lambda: m.TesselWorkbookSettings() != F(), True),
            ("interface argument of another type",
             lambda: refusal(lambda: m.PlexoControllerBase(F())), "can't build IPlexoService value from 'F'"),
            ("System.Object property", error_object_set, None),
            ("_is_assignable", lambda: m.IWarningCallback._is_assignable(F()), True),
            ("_cast_as", lambda: repr(m.IWarningCallback._cast_as(F()).value), "LoggingWarningCallback(0 warnings)"),
            ("_cast_to", lambda: m.IWarningCallback._cast_to(F()).status, 1),
            ("_is_assignable, other type", lambda: m.TesselWorkbookSettings._is_assignable(F()), False),
            ("callback argument", callback_round_trip, "LoggingWarningCallback(0 warnings)"),
            ("method of a computed binding", lambda: W().warning(None), None),
            ("derivable equality", lambda: W() == F(), False),
        ]
        for name, call, expected in cases:
            with self.subTest(name):
                self.assertEqual(call(), expected)
                gc.collect()


if __name__ == "__main__":
    unittest.main()
