"""The seventeen wrapped enums: the classes the module builds at import, their
converters, the type helpers that call the managed side, and the stand-in
library's .NET enums they stand for."""
import ctypes
import enum
import os
import sys
import unittest

import quorin.ormelplexo as m
import support
from support import HandleBaseline, check_scenario, managed_function, module_symbol, read_log

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))), "tools", "bindgen"))
import check_catalogue  # noqa: E402

cat = check_catalogue.load()
ENUMS = [e for e in cat.ENUMS if e.published]
P, OBJ, I32 = ctypes.c_void_p, ctypes.py_object, ctypes.c_int32

_members = managed_function("StandIn.Testing.EnumProbes", "Members", OBJ, ctypes.c_char_p)
_describe = managed_function("StandIn.Testing.EnumProbes", "Describe", OBJ, P)
_new_boxed = managed_function("StandIn.Testing.EnumProbes", "NewBoxed", P, ctypes.c_char_p, I32)
_string_handle = support.hook("NewStringHandle", P, ctypes.c_char_p)
_object_to_py = module_symbol("wrpPye_tran_clr_to_py_FFFFFFF_Object", OBJ, P)
HELPERS = ("_type_of", "_cast_to", "_cast_from", "_reinterpret_obj", "_as_uni_enum", "_cast_as",
           "_is_assignable", "get_type", "_qrnsc2p_asserttp")
CLASS_HELPERS = {"_type_of", "_cast_to", "_reinterpret_obj", "_cast_as", "_is_assignable", "_qrnsc2p_asserttp"}


def library_name(row):
    return "StandIn.Library." + row.name


def boxed(row_or_name, value):
    """A quorin.mirelle.Object holding a boxed value of a library enum."""
    name = row_or_name if isinstance(row_or_name, str) else library_name(row_or_name)
    return _object_to_py(_new_boxed(name.encode(), value))


def describe(obj):
    """The managed side's view of the boxed enum value a quorin.mirelle object holds."""
    return _describe(obj._handle)


def converter(row, role):
    """The exported argument ("arg") or result ("result") converter of an enum."""
    name = cat.names.converter_names(row)[role]
    if role == "arg":
        return module_symbol(name, ctypes.c_int, OBJ, ctypes.POINTER(ctypes.c_int))
    return module_symbol(name, OBJ, ctypes.c_int)


def to_clr(row, value):
    out = ctypes.c_int(-99)
    assert converter(row, "arg")(value, ctypes.byref(out)) == 1
    return out.value


def row(name):
    return next(e for e in ENUMS if e.name == name)


def forget_handle(obj):
    """Clears the handle field of a quorin.mirelle object (for objects made
    around a handle that is not live, which must not be given back)."""
    ctypes.c_void_p.from_address(id(obj) + 2 * ctypes.sizeof(ctypes.c_void_p)).value = None


class EnumTableTest(unittest.TestCase):
    def test_every_enum_as_declared(self):
        self.assertEqual(len(ENUMS), 17)
        for e in ENUMS:
            with self.subTest(enum=e.name):
                cls = getattr(m, e.name)
                self.assertTrue(issubclass(cls, enum.IntEnum))
                self.assertEqual([(n, int(v)) for n, v in cls.__members__.items()], list(e.members))
                # .NET declares the same members in the same order.
                managed = [item.split("=") for item in _members(library_name(e).encode()).split("|")]
                self.assertEqual([int(v) for _, v in managed], [v for _, v in e.members])
                self.assertEqual([n.lower() for n, _ in managed], [n.replace("_", "").lower() for n, _ in e.members])
                # No wrapper markers; the nine helpers in the class's own dictionary, in order.
                self.assertNotIn("_quorin_clr_host", cls.__dict__)
                self.assertNotIn("_qrnsc2p_handle", cls.__dict__)
                self.assertEqual([k for k in cls.__dict__ if k in HELPERS], list(HELPERS))
                for name in HELPERS:
                    kind = type(cls.__dict__[name]).__name__
                    self.assertEqual(kind, "classmethod_descriptor" if name in CLASS_HELPERS else "method_descriptor")

    def test_registered_in_start_up_order(self):
        names = set(e.name for e in ENUMS)
        self.assertEqual([k for k in vars(m) if k in names], [n for n in cat.REGISTRATION if n in names])

    def test_aliases_and_declared_order(self):
        F = m.TesselLoadFormat
        self.assertIs(F.TAB_DELIMITED, F.TSV)
        self.assertIs(F(11), F.TSV)
        self.assertEqual((len(F.__members__), len(F)), (25, 24))
        self.assertNotIn("TAB_DELIMITED", [x.name for x in F])
        self.assertEqual([x.name for x in m.PdfCompliance][:5], ["PDF14", "PDF15", "PDF16", "PDF17", "PDF_A1B"])
        self.assertEqual(m.CoWorkUserPermission.ADMIN, 3)
        self.assertIs(m.CoWorkUserPermission(3), m.CoWorkUserPermission.ADMIN)


class ConverterTest(HandleBaseline):
    def test_argument_converter_takes_members_only(self):
        P_, R, C = m.CoWorkUserPermission, m.PlexoLogRolling, m.PdfCompressionCore
        refused = [
            ("CoWorkUserPermission", 1, "int"),
            ("CoWorkUserPermission", True, "bool"),
            ("CoWorkUserPermission", None, "NoneType"),
            ("CoWorkUserPermission", "READ_ONLY", "str"),
            ("CoWorkUserPermission", m.PlexoLogLevel.ERROR, "PlexoLogLevel"),
            ("PlexoLogRolling", C.NONE, "PdfCompressionCore"),
            ("PdfCompressionCore", R.NONE, "PlexoLogRolling"),
        ]
        for name, value, type_name in refused:
            with self.subTest(enum=name, value=value):
                with self.assertRaises(TypeError) as caught:
                    to_clr(row(name), value)
                self.assertEqual(str(caught.exception), "can't build %s value from '%s'" % (name, type_name))
        self.assertEqual(C.NONE, R.NONE)
        self.assertEqual(to_clr(row("CoWorkUserPermission"), P_.ADMIN), 3)

    def test_converters_where_the_catalogue_has_them(self):
        for e in ENUMS:
            cls = getattr(m, e.name)
            exported = cat.names.converter_names(e)
            for role, name in (("arg", "wrpPy_conv_py_to_clr_"), ("result", "wrpPy_conv_clr_to_py_")):
                symbol = name + e.tag + "_" + e.name
                with self.subTest(symbol=symbol):
                    self.assertEqual(hasattr(ctypes.PyDLL(m.__file__), symbol), role in exported)
            for name, value in e.members:
                if "arg" in exported:
                    self.assertEqual(to_clr(e, cls[name]), value)
                if "result" in exported:
                    self.assertIs(converter(e, "result")(value), cls(value))

    def test_a_value_no_member_has(self):
        with self.assertRaises(ValueError):
            converter(row("TextCrossType"), "result")(0)
        with self.assertRaises(ValueError):
            m.PlexoLogRolling(2)
        with self.assertRaises(ValueError):
            m.TesselLoadFormat._reinterpret_obj(boxed("StandIn.Library.TesselLoadFormat", 2))

    def test_values_above_255_cross_both_ways(self):
        F = m.TesselLoadFormat
        for member in (F.JSON, F.DBF, F.UNKNOWN):
            with self.subTest(member=member.name):
                self.assertEqual(to_clr(row("TesselLoadFormat"), member), int(member))
                self.assertIs(converter(row("TesselLoadFormat"), "result")(int(member)), member)
                self.assertEqual(describe(member._as_uni_enum()), "StandIn.Library.TesselLoadFormat=%d" % member)
                obj = boxed("StandIn.Library.TesselLoadFormat", int(member))
                self.assertIs(F._reinterpret_obj(obj), member)
                self.assertIs(F._cast_to(obj).value, member)
                self.assertIs(F._cast_as(obj).value, member)
                self.assertIs(F._is_assignable(obj), True)


class HelperTest(HandleBaseline):
    def test_cast_helpers(self):
        E = m.CoWorkUserPermission
        admin = boxed(row("CoWorkUserPermission"), 3)
        other = boxed(row("PlexoLogLevel"), 3)
        number = _object_to_py(support.hook("NewBoxedInt32Handle", P, I32)(2))
        failed = (0, None)
        cases = [
            ("_cast_to(5)", lambda: E._cast_to(5), failed),
            ("_cast_to(None)", lambda: E._cast_to(None), failed),
            ("_cast_to(admin)", lambda: E._cast_to(admin), (1, E.ADMIN)),
            ("_cast_to(int 2)", lambda: E._cast_to(number), (1, E.DOWNLOAD)),
            ("_cast_to(other enum)", lambda: E._cast_to(other), failed),
            ("_cast_as(None)", lambda: E._cast_as(None), failed),
            ("_cast_as(admin)", lambda: E._cast_as(admin), (1, E.ADMIN)),
            ("_cast_from(admin)", lambda: E.READ_ONLY._cast_from(admin), failed),
            ("_is_assignable(5)", lambda: E._is_assignable(5), False),
            ("_is_assignable(admin)", lambda: E._is_assignable(admin), True),
            ("_is_assignable(int 2)", lambda: E._is_assignable(number), False),
            ("_is_assignable(other enum)", lambda: E._is_assignable(other), False),
            ("_reinterpret_obj(int 2)", lambda: E._reinterpret_obj(number), E.DOWNLOAD),
            ("_reinterpret_obj(admin)", lambda: E.EDITABLE._reinterpret_obj(admin), E.ADMIN),
            ("_qrnsc2p_asserttp()", lambda: E._qrnsc2p_asserttp(), Ellipsis),
            ("member._qrnsc2p_asserttp()", lambda: E.ADMIN._qrnsc2p_asserttp(), Ellipsis),
            ("_as_uni_enum()", lambda: describe(E.ADMIN._as_uni_enum()),
             "StandIn.Library.CoWorkUserPermission=3"),
            ("_type_of()", lambda: type(E._type_of()).__name__, "Type"),
            ("get_type()", lambda: type(E.ADMIN.get_type()).__name__, "Type"),
        ]
        for label, call, expected in cases:
            with self.subTest(call=label):
                result = call()
                if isinstance(expected, tuple):
                    self.assertEqual((result.status, result.value), expected)
                else:
                    self.assertEqual(result, expected)
                    self.assertIs(type(result), type(expected))

    def test_refusals(self):
        E = m.CoWorkUserPermission
        with self.assertRaises(TypeError) as caught:
            E._reinterpret_obj(5)
        self.assertEqual(str(caught.exception), "_reinterpret_obj() expects a .Net Object argument, got a int object")
        text = _object_to_py(_string_handle(b"text"))
        with self.assertRaises(RuntimeError) as caught:
            E._reinterpret_obj(text)
        self.assertTrue(str(caught.exception).startswith("Proxy error(System.InvalidCastException): "))

    def test_a_managed_failure_is_an_error_never_a_value(self):
        # A handle that is not live: the managed side reports and answers a status.
        E = m.CoWorkUserPermission
        stale = _object_to_py(0x10)
        try:
            for helper in (E._is_assignable, E._cast_as, E._cast_to):
                with self.subTest(helper=helper.__name__):
                    with self.assertRaises(RuntimeError) as caught:
                        helper(stale)
                    self.assertIn("System.InvalidOperationException", str(caught.exception))
        finally:
            forget_handle(stale)


PROLOGUE = r'''
import quorin.ormelplexo as m
out = {}
'''


def scenario_result(testcase, code, env):
    """Runs `code` after the import in a process of its own; the `out` it
    fills, once the handle counts are back where they started."""
    return support.scenario_out(testcase, PROLOGUE, code, env)


class ProcessScenarioTest(unittest.TestCase):
    def test_entries_bound_in_order_once_on_first_use(self):
        log_path = support.log_file(self)
        names = [e.name for e in ENUMS]
        found = scenario_result(self, r'''
out["after_import"] = [f for f in support.read_log(%r) if ".WrpCs_" in "".join(f)]
for name in %r:
    cls = getattr(m, name)
    cls._type_of()
    cls._type_of()
    list(cls)[0].get_type()
''' % (log_path, names), {"QRN_WRAP_LOG": log_path})
        self.assertEqual(found["after_import"], [])
        binds = [(f[2], f[3], f[4]) for f in read_log(log_path)
                 if f[0] == "create_delegate" and ".WrpCs_" in f[2]]
        expected = [(cat.names.wrapper_class(e), entry, "0") for e in ENUMS for entry in cat.names.bind_order(e)]
        self.assertEqual(binds, expected)

    def test_assembly_without_an_enum_class(self):
        found = scenario_result(self, r'''
E = m.CoWorkUserPermission
out["first"] = error(E._type_of)
out["second"] = error(E._type_of)
out["get_type"] = error(E.ADMIN.get_type)
out["cast_from"] = E.ADMIN._cast_from(5).status
out["asserttp"] = repr(E._qrnsc2p_asserttp())
import ctypes
lib = ctypes.PyDLL(m.__file__)
to_clr = lib.wrpPy_conv_py_to_clr_123B2CE6_CoWorkUserPermission
to_clr.argtypes = [ctypes.py_object, ctypes.POINTER(ctypes.c_int)]
value = ctypes.c_int(-1)
out["to_clr"] = [to_clr(E.DOWNLOAD, ctypes.byref(value)), value.value]
to_py = lib.wrpPy_conv_clr_to_py_123B2CE6_CoWorkUserPermission
to_py.restype, to_py.argtypes = ctypes.py_object, [ctypes.c_int]
out["to_py"] = to_py(3) is E.ADMIN
out["other_enum"] = error(m.PlexoLogLevel._type_of)
''', {"NETCORE_WRAPPER_ASSEMBLY_DIR_quorin": support.assembly_variant("no_library_bindings")})
        prefix = ("While initializing the host for the 'WrpNs_Quorin.WrpNs_OrmelPlexo.WrpCs_CoWorkUs_123B2CE6 "
                  "(Assembly=WrpInterop.Quorin.OrmelPlexo)' type, an error occurred - Method 'btp_TypeOf' not found")
        self.assertEqual(found["first"][0], "TypeError")
        self.assertTrue(found["first"][1].startswith(prefix), found["first"])
        self.assertEqual(found["second"], found["first"])
        self.assertEqual(found["get_type"], found["first"])
        self.assertEqual(found["cast_from"], 0)
        self.assertEqual(found["asserttp"], "Ellipsis")
        self.assertEqual(found["to_clr"], [1, 2])
        self.assertTrue(found["to_py"])
        self.assertIsNone(found["other_enum"])


    def test_a_failed_enum_build_fails_the_import_and_a_retry_builds_anew(self):
        out = check_scenario(self, r'''
import enum, json
saved = enum.IntEnum
del enum.IntEnum
try:
    import quorin.ormelplexo
except ImportError as e:
    first = [str(e), type(e.__cause__).__name__, e.__context__ is e.__cause__]
enum.IntEnum = saved
import quorin.ormelplexo as m
import gc, support
start = support.handle_counts()
E = m.CoWorkUserPermission
found = [first, issubclass(E, enum.IntEnum), int(E.ADMIN), type(E._type_of()).__name__]
gc.collect()
print("RESULT" + json.dumps(found + [start == support.handle_counts()]))
''')
        first, is_enum, admin, type_of, balanced = support.result_json(out)
        self.assertTrue(balanced, "(live handles, double frees) changed")
        self.assertEqual(first, ["Type initialization internal error (-1013) <quorin.ormelplexo.CoWorkOperationType>",
                                 "ImportError", True])
        self.assertEqual([is_enum, admin, type_of], [True, 3, "Type"])


if __name__ == "__main__":
    unittest.main()
