"""src/bindings/catalogue/kinds.py: the vocabulary of the binding catalogue.

Every shape, argument kind, result kind and property kind that a catalogue row
may name is defined here once: its name, one line on what it means, how it
crosses (its ABI word), its converter, the C++ template and the C# expression
that implement it. The generator reads these rows and nothing else about a
kind, so adding a kind is one row here (plus its template or helper, when it
needs a new one). Rows elsewhere only name a kind.

Kinds that refer to another wrapped type carry it after a colon:
"enum:TesselLoadFormat", "class:TesselWorkbookSettings", "iface:IWarningCallback".
`split` is the only place that takes such a name apart.
"""
from collections import namedtuple

Shape = namedtuple("Shape", "helpers meaning")
ArgKind = namedtuple("ArgKind", "word converter cpp cs meaning")
ResultKind = namedtuple("ResultKind", "word conversion cpp cs meaning")
PropertyKind = namedtuple("PropertyKind", "get_result set_argument meaning")


def split(kind):
    """("enum", "TesselLoadFormat") for "enum:TesselLoadFormat"; (kind, None) for
    a kind without a referenced type."""
    base, sep, ref = kind.partition(":")
    return (base, ref) if sep else (kind, None)


# Kinds whose name carries a referenced type, and the shapes that type may have.
REFERRING = {
    "enum": ("enum",),
    "class": ("sealed",),
    "iface": ("interface", "python-implementable"),
}

# Shapes of a wrapped type, with the type-helper entries its proxy binds last,
# in bind order.
SHAPES = {
    "enum": Shape(
        ("btp_TypeOf", "btp_CastTo", "btp_ReInterpretObj", "btp_AsUniEnum", "btp_CastAs",
         "btp_IsAssignable", "btp_GetType"),
        "an IntEnum built at import from its member rows; casts and converters by value"),
    "sealed": Shape(
        ("btp_TypeOf", "btp_CastTo", "btp_ReInterpretObj", "btp_CastAs", "btp_IsAssignable"),
        "a static, non-subclassable type whose instance owns one managed handle"),
    "interface": Shape(
        ("btp_TypeOf", "btp_CastTo", "btp_CastAs", "btp_IsAssignable", "btp_GetTpExtraBind"),
        "as sealed, but casts take a VariantArg and the type has no constructor"),
    "python-implementable": Shape(
        ("btp_TypeOf", "btp_CastTo", "btp_CastAs", "btp_IsAssignable", "btp_GetType",
         "btp_GetTpExtraBind"),
        "a heap type Python code subclasses; managed code calls the subclass back"),
    "static-only": Shape(
        ("btp_TypeOf",),
        "only static members; the casts give fixed answers without managed calls"),
    "reference": Shape(
        ("btp_IsAssignable",),
        "a sibling module's type referred to by name; only the assignability check"),
}

# Argument kinds, one row each:
#   word       how the entry receives it (an ABI word, tools/bindgen/abi.py)
#   converter  the "O&" converter; for a kind that refers to a type (or has a
#              converter owner), that type's exported converter
#   cpp        the C++ argument template (src/bindings/classes/call_kinds.h);
#              {converter} is the converter above
#   cs         the managed shim's expression over the native parameter {n}
#              ({t}: the referred library type); None where the argument wraps
#              the whole call instead (a stream is opened around it,
#              Args.WithStream; a by-reference out is written after it,
#              Args.WithOut)
ARGUMENTS = {
    "str": ArgKind("string*", "fn_conv_py_string_to_clr_string", "StrArgument", "Args.Str({n})",
                   "str, or None for the null string; lent as a view for the call"),
    "bool": ArgKind("i32", "fn_conv_py_bool_to_clr_bool", "BoolArgument", "({n} != 0)",
                    "True or False only"),
    "int32": ArgKind("i32", "fn_conv_py_long_to_clr_int32", "Int32Argument", "{n}",
                     "an int in the signed 32-bit range (bool refused)"),
    "int64": ArgKind("i64", "fn_conv_py_long_to_clr_int64", "Int64Argument", "{n}",
                     "an int in the signed 64-bit range"),
    "datetime": ArgKind("i64", "fn_conv_py_datetime_to_clr_datetime", "DateTimeArgument", "Args.DateTime({n})",
                        "a datetime, passed as .NET ticks"),
    "object": ArgKind("variant*", "fn_conv_py_variant_to_clr_variant", "ObjectArgument", "Args.Object({n})",
                      "any value the System.Object conversion accepts"),
    "enum": ArgKind("i32", "wrpPy_conv_py_to_clr_<tag>_<Enum>", "EnumArgument<{converter}>", "(global::{t}){n}",
                    "a member of that enum or of a subclass; plain ints refused"),
    "class": ArgKind("handle", "wrpPy_conv_py_to_clr_<tag>_<Type>", "ClassArgument<{converter}>",
                     "Args.Target<global::{t}>({n})",
                     "None, an instance of that type, or an assignable managed object"),
    "iface": ArgKind("variant*", "wrpPy_conv_py_to_clr_<tag>_<Type>", "ByVariantArgument<{converter}>",
                     "Args.Interface<global::{t}>({n})",
                     "None, a managed object assignable to the interface, or a Python "
                     "implementation lent as itself"),
    "stream": ArgKind("variant*", "wrpPye_conv_py_to_clr_stream", "ByVariantArgument<{converter}>", None,
                      "a stream wrapper, a Python file object or a byte stream; None"),
    "arraylist": ArgKind("variant*", "wrpPye_conv_py_to_clr_arrlist", "ByVariantArgument<{converter}>",
                         "Args.List({n})",
                         "a managed array list, a list or a sized sequence; None"),
    "strarr": ArgKind("variant*", "wrpPygn_conv_py_to_clr_array_B3A70401", "ByVariantArgument<{converter}>",
                      "global::Quorin.Shimlab.Generic.TypedArrays.ReadStrings({n})",
                      "a String array, a list or a sized sequence of str; None"),
    "int32arr": ArgKind("variant*", "wrpPygn_conv_py_to_clr_array_1C150A13", "ByVariantArgument<{converter}>",
                        "global::Quorin.Shimlab.Generic.TypedArrays.ReadInt32s({n})",
                        "an Int32 array, a list or a sized sequence of int; None"),
    "color": ArgKind("variant*", "wrpPy_convqref_py_to_clr_18668428_Color", "ByVariantArgument<{converter}>",
                     "Args.Color({n})",
                     "a Color of quorin.pinterra (None refused)"),
    "outref": ArgKind("obj*", "fn_conv_py_orefpar_to_clr_orefpar", "OutRefArgument", None,
                      "by-reference out: exactly a list, which receives the out value"),
}

# Result kinds, one row each:
#   word        what the entry hands back (an ABI word); "out variant*": the
#               entry is void and writes the result into a trailing VariantArg
#   conversion  how it becomes a Python object; for a kind that refers to a
#               type, that type's exported result converter
#   cpp         the C++ result template (call_kinds.h); {converter} as above
#   cs          the managed shim's expression around the library call {v}
#               ({r}: the trailing out-variant)
# A constructor's result is always the new object's handle, stored in the
# instance; its overload rows keep the default "void".
RESULTS = {
    "void": ResultKind("void", "Py_None", "VoidResult", "{v}",
                       "no result; None"),
    "bool": ResultKind("i32", "PyBool_FromLong", "BoolResult", "Results.Bool({v})",
                       "a truth value; non-zero is True"),
    "int32": ResultKind("i32", "PyLong_FromLong", "Int32Result", "{v}",
                        "a signed 32-bit int"),
    "int64": ResultKind("i64", "PyLong_FromLongLong", "Int64Result", "{v}",
                        "a signed 64-bit int"),
    "enum": ResultKind("i32", "wrpPy_conv_clr_to_py_<tag>_<Enum>", "EnumResult<{converter}>", "(int){v}",
                       "the enum member of the value (ValueError when none has it)"),
    "class": ResultKind("handle", "wrpPy_conv_clr_to_py_<tag>_<Type>", "HandleResult<{converter}>",
                        "Handles.New({v})",
                        "a new instance of the declared type owning the handle; None for null"),
    "iface": ResultKind("out variant*", "wrpPy_conv_clr_to_py_<tag>_<Type>", "OutVariantResult<{converter}>",
                        "Results.Interface({r}, {v})",
                        "the Python implementation handed back, or a bound instance"),
    "strarr": ResultKind("handle", "wrpPygn_conv_clr_to_py_array_B3A70401", "HandleResult<{converter}>",
                         "Handles.New({v})",
                         "a new String array wrapper owning the handle; None for null"),
    "color": ResultKind("handle", "wrpPy_convqref_clr_to_py_18668428_Color", "HandleResult<{converter}>",
                        "Handles.New({v})",
                        "a new Color of quorin.pinterra owning the handle; None for null"),
    "stream": ResultKind("out variant*", "wrpPye_conv_clr_to_py_stream", "OutVariantResult<{converter}>",
                         "Results.Stream({r}, {v})",
                         "a stream wrapper, or the Python stream handed back"),
    "built": ResultKind("obj", "as returned", "BuiltResult", "Results.Built({v})",
                        "a Python object the managed side built (str, bytearray, None, ...)"),
}

# Property kinds: the result kind of the getter and the argument kind of the
# setter. A referenced type carries over to both.
PROPERTIES = {
    "bool": PropertyKind("bool", "bool", "True or False"),
    "int32": PropertyKind("int32", "int32", "a signed 32-bit int"),
    "int64": PropertyKind("int64", "int64", "a signed 64-bit int"),
    "str": PropertyKind("built", "str", "a string; None writes the null string"),
    "object": PropertyKind("built", "object", "any System.Object value"),
    "datetime": PropertyKind("built", "datetime", "a date-time"),
    "enum": PropertyKind("enum", "enum", "a member of the referenced enum"),
    "class": PropertyKind("class", "class", "an instance of the referenced type, or None"),
    "iface": PropertyKind("iface", "iface", "an implementation of the referenced interface"),
    "strarr": PropertyKind("strarr", "strarr", "a String array"),
    "color": PropertyKind("color", "color", "a Color of quorin.pinterra"),
}

# Kinds whose converters belong to a catalogue row without naming it; a kind
# with a referenced type uses that type's converters.
CONVERTER_OWNERS = {
    "strarr": "Array_B3A70401",
    "int32arr": "Array_1C150A13",
    "color": "Color",
}


def converter_owner(kind):
    """Name of the catalogue row whose converter `kind` uses, None for the
    kinds the interop layer converts itself."""
    base, ref = split(kind)
    return ref if ref is not None else CONVERTER_OWNERS.get(base)


def property_kinds(kind):
    """(getter result kind, setter argument kind) of a property kind."""
    base, ref = split(kind)
    pk = PROPERTIES[base]
    if ref is None:
        return pk.get_result, pk.set_argument
    return pk.get_result + ":" + ref, pk.set_argument + ":" + ref
