"""src/bindings/catalogue/kinds.py: the vocabulary of the binding catalogue.

Every shape, argument kind, result kind and property kind that a catalogue row
may name is defined here once: its name, one line on what it means, and the one
function (or template) that implements it. Rows elsewhere only name a kind.

Kinds that refer to another wrapped type carry it after a colon:
"enum:TesselLoadFormat", "class:TesselWorkbookSettings", "iface:IWarningCallback".
`split` is the only place that takes such a name apart.
"""
from collections import namedtuple

Shape = namedtuple("Shape", "helpers meaning")
ArgKind = namedtuple("ArgKind", "converter native meaning")
ResultKind = namedtuple("ResultKind", "native conversion meaning")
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

# Parameter kinds: the converter ("O&" convention) and what the entry receives.
ARGUMENTS = {
    "str": ArgKind("fn_conv_py_string_to_clr_string", "PyStringArg*",
                   "str, or None for the null string; lent as a view for the call"),
    "bool": ArgKind("fn_conv_py_bool_to_clr_bool", "int32",
                    "True or False only"),
    "int32": ArgKind("fn_conv_py_long_to_clr_int32", "int32",
                     "an int in the signed 32-bit range (bool refused)"),
    "int64": ArgKind("fn_conv_py_long_to_clr_int64", "int64",
                     "an int in the signed 64-bit range"),
    "datetime": ArgKind("fn_conv_py_datetime_to_clr_datetime", "int64",
                        "a datetime, passed as .NET ticks"),
    "object": ArgKind("fn_conv_py_variant_to_clr_variant", "VariantArg*",
                      "any value the System.Object conversion accepts"),
    "enum": ArgKind("wrpPy_conv_py_to_clr_<tag>_<Enum>", "int32",
                    "a member of that enum or of a subclass; plain ints refused"),
    "class": ArgKind("wrpPy_conv_py_to_clr_<tag>_<Type>", "handle",
                     "None, an instance of that type, or an assignable managed object"),
    "iface": ArgKind("wrpPy_conv_py_to_clr_<tag>_<Type>", "VariantArg*",
                     "None, a managed object assignable to the interface, or a Python "
                     "implementation lent as itself"),
    "stream": ArgKind("wrpPye_conv_py_to_clr_stream", "VariantArg*",
                      "a stream wrapper, a Python file object or a byte stream; None"),
    "arraylist": ArgKind("wrpPye_conv_py_to_clr_arrlist", "VariantArg*",
                         "a managed array list, a list or a sized sequence; None"),
    "strarr": ArgKind("wrpPygn_conv_py_to_clr_array_B3A70401", "VariantArg*",
                      "a String array, a list or a sized sequence of str; None"),
    "int32arr": ArgKind("wrpPygn_conv_py_to_clr_array_1C150A13", "VariantArg*",
                        "an Int32 array, a list or a sized sequence of int; None"),
    "color": ArgKind("wrpPy_convqref_py_to_clr_18668428_Color", "VariantArg*",
                     "a Color of quorin.pinterra (None refused)"),
    "outref": ArgKind("fn_conv_py_orefpar_to_clr_orefpar", "PyObject**",
                      "by-reference out: exactly a list, which receives the out value"),
}

# Result kinds: what the entry hands back and how it becomes a Python object.
# A constructor's result is always the new object's handle, stored in the
# instance; its overload rows keep the default "void".
RESULTS = {
    "void": ResultKind("none", "Py_None",
                       "no result; None"),
    "bool": ResultKind("int32", "PyBool_FromLong",
                       "a truth value; non-zero is True"),
    "int32": ResultKind("int32", "PyLong_FromLong",
                        "a signed 32-bit int"),
    "int64": ResultKind("int64", "PyLong_FromLongLong",
                        "a signed 64-bit int"),
    "enum": ResultKind("int32", "wrpPy_conv_clr_to_py_<tag>_<Enum>",
                       "the enum member of the value (ValueError when none has it)"),
    "class": ResultKind("handle", "wrpPy_conv_clr_to_py_<tag>_<Type>",
                        "a new instance of the declared type owning the handle; None for null"),
    "iface": ResultKind("out VariantArg", "wrpPy_conv_clr_to_py_<tag>_<Type>",
                        "the Python implementation handed back, or a bound instance"),
    "strarr": ResultKind("handle", "wrpPygn_conv_clr_to_py_array_B3A70401",
                         "a new String array wrapper owning the handle; None for null"),
    "color": ResultKind("handle", "wrpPy_convqref_clr_to_py_18668428_Color",
                        "a new Color of quorin.pinterra owning the handle; None for null"),
    "stream": ResultKind("out VariantArg", "wrpPye_conv_clr_to_py_stream",
                         "a stream wrapper, or the Python stream handed back"),
    "built": ResultKind("PyObject*", "as returned",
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


# Validity states a gate may consult besides the type's own proxy: protocol
# proxies of the interop layer (generic proxies are named by their catalogue row).
PROTOCOLS = ("Disposable", "Iter", "Iterable", "ICol", "IList", "Array", "ArrList",
             "ColBase", "RoColBase", "Stream")


def property_kinds(kind):
    """(getter result kind, setter argument kind) of a property kind."""
    base, ref = split(kind)
    pk = PROPERTIES[base]
    if ref is None:
        return pk.get_result, pk.set_argument
    return pk.get_result + ":" + ref, pk.set_argument + ":" + ref
