"""src/bindings/catalogue/names.py: every name a catalogue row implies, by rule.

Rows hold managed names only; Python names, entry names, wrapper class names,
proxy names, converter names and each proxy's bind order come from here, so
the C++ side, the managed side and the checker derive them alike.
"""
import re

from . import kinds

NAMESPACE = "WrpNs_Quorin.WrpNs_OrmelPlexo"
GENERIC_NAMESPACE = "Quorin.Shimlab.Generic"
# Namespace of the managed library types the WrpCs_* entries forward to (the
# stand-in library's own choice).
LIBRARY_NAMESPACE = "StandIn.Library"
MODULE = "quorin.ormelplexo"
GENERIC_MODULE = MODULE + "._shimlab._generic"

_SNAKE = re.compile(r"(?<=[a-z])(?=[A-Z])")


def snake(managed):
    """Python name of a managed member: an underscore before every capital that
    follows a lower-case letter, then lower case (AddImageByURL -> add_image_by_url,
    Date1904 -> date1904)."""
    return _SNAKE.sub("_", managed).lower()


def method_name(method):
    return snake(method.managed)


def property_name(prop):
    return prop.python or snake(prop.managed)


def static_setter_name(prop):
    return "set_" + property_name(prop)


def wrapper_class(t):
    """Managed class the proxy binds on (namespace included)."""
    if getattr(t, "managed_class", None):
        return t.managed_class
    if t.shape == "generic":
        role = {"Array": "Array", "Iterable": "Enumerable", "Iter": "Enumerator"}[t.role]
        return "%s.SiApi%s_%s" % (GENERIC_NAMESPACE, role, t.tag)
    return "%s.WrpCs_%s_%s" % (NAMESPACE, t.name[:8], t.tag)


def library_type(t):
    """The managed library type an enum or class row wraps."""
    if getattr(t, "library_type", None):
        return t.library_type
    return "%s.%s" % (LIBRARY_NAMESPACE, t.name)


def proxy(t):
    if t.shape == "generic":
        return "PyHost_gn_%s_%s" % (t.role, t.tag)
    return "PyHost_cs_%s_%s" % (t.tag, t.name)


def python_type(t):
    """Module attribute name of the type's Python type, None when it has none."""
    if t.shape == "generic":
        if not t.pytype:
            return None
        return "_%sWrapper_%s" % (t.role, t.tag)
    if t.shape == "reference":
        return None
    return t.name


def qualified_name(t):
    name = python_type(t)
    if name is None:
        return None
    return "%s.%s" % (GENERIC_MODULE if t.shape == "generic" else MODULE, name)


def ctor_entry(t, i):
    return "ctor_%03d_%s" % (i, t.name)


def call_entry(method, i):
    return "call_%03d_%s" % (i, method.managed)


def property_entries(prop, static):
    get, put = ("getsa_", "setsa_") if static else ("get_", "set_")
    if prop.readonly:
        return (get + prop.managed,)
    return (get + prop.managed, put + prop.managed)


def bind_order(t):
    """The proxy's managed entries in bind order: constructors, methods with their
    overloads, instance properties, static properties, then the shape's type
    helpers; a generic instantiation lists its entries itself."""
    if t.shape == "generic":
        return list(t.entries)
    if t.shape == "enum":
        return list(kinds.SHAPES["enum"].helpers)
    entries = [ctor_entry(t, i) for i in range(len(t.ctors))]
    for m in t.methods:
        entries.extend(call_entry(m, i) for i in range(len(m.overloads)))
    for p in t.props:
        entries.extend(property_entries(p, static=False))
    for p in t.static_props:
        entries.extend(property_entries(p, static=True))
    entries.extend(kinds.SHAPES[t.shape].helpers)
    return entries


def method_form(method):
    """How the Python method parses: "noargs" for a single overload without
    parameters, "keywords" for a single overload with parameters, "chain" for
    several overloads tried in order."""
    if len(method.overloads) > 1:
        return "chain"
    return "keywords" if method.overloads[0].params else "noargs"


def converter_names(t):
    """{"arg": name, "result": name} of the converters the type declares."""
    if t.shape == "generic":
        pattern = "wrpPygn_conv_%s_array_" + t.tag
    elif t.shape == "reference":
        pattern = "wrpPy_convqref_%s_" + t.tag + "_" + t.name
    else:
        pattern = "wrpPy_conv_%s_" + t.tag + "_" + t.name
    names = {"arg": pattern % "py_to_clr", "result": pattern % "clr_to_py"}
    return dict((c, names[c]) for c in t.converters)


def reverse_call(t, method):
    """Exported name of the reverse call through which managed code calls a
    Python implementation's method."""
    return "rwpPy_mtfn_%s_%s_000_%s" % (t.tag, t.name, method_name(method))


def reverse_identifier(method):
    """The interned identifier a reverse call looks its Python method up by
    (the row's `interned` tag; its text is the method's Python name)."""
    return "PyWrpIdUcsO_" + method.interned


# ---------------------------------------------------------------- services

def protocol_name(service):
    """A protocol service's name: its entry table's name without "Entries"
    (IListEntries: IList)."""
    return service.native[:-len("Entries")]


def service_proxy(service):
    """The proxy alias of a protocol service: PyHost_ph_ and its protocol name."""
    return "PyHost_ph_" + protocol_name(service)


def cast_entries(family):
    """The C++ entry table of a cast family ("interface": InterfaceCastEntries),
    the member `cast` of every protocol service's table."""
    return family.capitalize() + "CastEntries"


# The C++ slot of a protocol or generic service entry is the forwarder its
# callers use (ph->sq_length(handle)): the entry's name in snake case
# (MoveNext: move_next, SetLength: set_length), except where a service spells
# it otherwise, below (by protocol name, or "gn_" and the role of a generic
# row); a type helper keeps its entry's name (btp_CastTo). The bound entry
# name never changes: SqSetItemNoChek binds into sq_ssitem_nocheck.
_ARRAY_FORWARDERS = {
    "SqGetItem": "sq_item",
    "SqGetItemNoCheck": "sq_item_nocheck",
    "SqSetItem": "sq_ssitem",
    "SqSetItemNoChek": "sq_ssitem_nocheck",
    "MpSetItems": "mp_subscript",
}
FORWARDERS = {
    "IList": {
        "SqGetItem": "sq_getitem",
        "SqGetItemNoCheck": "sq_getitem_nocheck",
        "SqSetItem": "sq_setitem",
        "SqSetItemNoCheck": "sq_setitem_nocheck",
        "SqInplaceConcat": "sq_inplaceconcat",
        "SqInplaceRepeat": "sq_inplacerepeat",
    },
    "Array": _ARRAY_FORWARDERS,
    "ArrList": dict(_ARRAY_FORWARDERS, MpRemoveItems="mp_remove"),
    # The typed arrays write an element with sq_ass_item.
    "gn_Array": dict(_ARRAY_FORWARDERS, SqSetItem="sq_ass_item"),
}


def forwarder(row, entry):
    """The C++ slot of `entry` in the entry table of `row` (a protocol
    service, or a generic row)."""
    if entry.startswith("btp_"):
        return entry
    owner = "gn_" + row.role if getattr(row, "shape", None) == "generic" else protocol_name(row)
    return FORWARDERS.get(owner, {}).get(entry) or snake(entry)


def cs_parameter(name):
    """A parameter of a generated managed entry: the row's name in camel case
    (has_index: hasIndex)."""
    head, *rest = name.split("_")
    return head + "".join(w.capitalize() for w in rest)


CAST_MEMBER = "cast"
# The file of the services' C++ entry tables and proxies.
PROTOCOL_ENTRIES_FILE = "protocol_entries.gen.h"


# ---------------------------------------------------------------- the rest of the boundary

# The managed class of the typed callback accessors (one nested class per
# table), and the C++ arrays of the tables that follow from other rows.
CALLBACKS_CLASS = "Quorin.Shimlab.Interop.Callbacks"
STATIC_TABLES = "m_all_statconceptp_pytocsfx"
GENERIC_TABLES = "m_all_genconcptp_pytocsfx"
REVERSE_TABLE = "m_all_regltp_pytocsfx"
# The element readers of a generic tag: over a Python list, then a sequence.
ELEMENT_READERS = ("pylist", "pyseq")


def element_reader(reader, tag):
    """(table name, C++ array, module function) of one generic element reader."""
    return ("%s_%s" % ({"pylist": "PyList", "pyseq": "PySeq"}[reader], tag),
            "m_pygn_%s_%s_pytocsfx" % (reader, tag),
            "fn_clbk_%s_%s_get_item" % (reader, tag))


def generated_file(t):
    """Stem of the generated C++ files of a published type."""
    return tag_name(t) if t.shape != "generic" else "%s_%s" % (t.role, t.tag)


def entries_struct(t):
    """The C++ entry table of a generated proxy."""
    if t.shape == "generic":
        return "Entries_gn_%s_%s" % (t.role, t.tag)
    return "Entries_" + tag_name(t)


# ---------------------------------------------------------------- the module's C++ names
# Every symbol the generated C++ defines or refers to, by rule from the row.

# The validity query of each protocol a gate may consult besides the type's own
# proxy (interop/protocols/protocols.h), by protocol name (protocol_name).
PROTOCOL_QUERIES = {
    "Disposable": "wrpPye_bltp_idisposable_is_not_valid",
    "Iter": "wrpPye_bltp_iter_is_not_valid",
    "Iterable": "wrpPye_bltp_iterable_is_not_valid",
    "ICol": "wrpPye_bltp_icollection_is_not_valid",
    "IList": "wrpPye_bltp_ilist_is_not_valid",
    "Array": "wrpPye_bltp_array_is_not_valid",
    "ArrList": "wrpPye_bltp_arrlist_is_not_valid",
    "ColBase": "wrpPye_bltp_colbase_is_not_valid",
    "RoColBase": "wrpPye_bltp_rocolbase_is_not_valid",
    "Stream": "wrpPye_bltp_stream_is_not_valid",
}

_DEFINITIONS = {"enum": "Enum_", "python-implementable": "Impl_", "reference": "Ref_"}


def tag_name(t):
    """The tag and name part every C++ symbol of a type carries."""
    return "%s_%s" % (t.tag, t.name)


def definition(t):
    """The binding definition the templates are instantiated with."""
    if t.shape == "generic":
        return "Generic_%s_%s" % (t.role, t.tag)
    return _DEFINITIONS.get(t.shape, "Class_") + tag_name(t)


def type_object(t):
    if t.shape == "generic":
        return "wrpPygn_tyds_%s_%s" % (t.tag, t.role.lower())
    return "wrpPy_tyds_" + tag_name(t)


def validity_query(t):
    """The exported query answering the type's binding state."""
    if t.shape == "generic":
        return "wrpPygn_bltp_%s_%s_is_not_valid" % (t.tag, t.role.lower())
    return "wrpPy_bltp_%s_is_not_valid" % tag_name(t)


def cpp_symbol(t, role):
    """The type's other symbols: "invalidate", "set_dict", "setup" (enum build,
    static members), "methods", "getset", "static_getset", "slots", "spec",
    "tp_new", "tp_init"."""
    tn = tag_name(t)
    return {
        "invalidate": "wrpPy_uafn_%s_invalidate" % tn,
        "set_dict": "wrpPy_uafn_%s_GenericSetDict" % tn,
        "setup": "wrpPy_eypi_" + tn,
        "methods": "wrpPy_tymd_" + tn,
        "getset": "wrpPy_typd_" + tn,
        "static_getset": "wrpPy_stpd_" + tn,
        "slots": "wrpPy_slts_" + tn,
        "spec": "wrpPy_spec_" + tn,
        "tp_new": "wrpPy_tpsb_%s_tp_new" % tn,
        "tp_init": "wrpPy_tpsb_%s_tp_init" % tn,
    }[role]


def member_word(python_name):
    """The member's part of a generated name: constructors are "Ctor" (a
    snake-case method name has no capital)."""
    return "Ctor" if python_name == "__init__" else python_name


def method_function(t, python_name, role="mtfn"):
    """A method's entry function: "mtfn" for one overload, "mgfn" for a chain."""
    return "wrpPy_%s_%s_000_%s" % (role, tag_name(t), python_name)


def static_accessor(t, python_name, which):
    """The getter ("get") or setter ("set") function of a static property."""
    return "wrpPy_spvg_%s_000_%s_%s" % (tag_name(t), which, python_name)


def overload_alias(t, python_name, i):
    return "O_%s_%s_%03d" % (tag_name(t), member_word(python_name), i)


def keywords_list(python_name, i):
    """The keyword list of an overload, a member of the definition."""
    return "kw_%s_%03d" % (member_word(python_name), i)


def property_name_constant(python_name):
    return "kp_" + python_name


def abstract_text(python_name):
    """The refusal text of a Python-implementable type's abstract method, a
    member of the definition."""
    return "ka_" + python_name


def omit_symbol(managed_class, entry=None):
    """The symbol that leaves a generated managed class, or one entry of it, out
    of an assembly variant (standins/managed/CMakeLists.txt)."""
    short = managed_class.rpartition(".")[2]
    return "OMIT_%s_%s" % (short, entry) if entry else "OMIT_" + short
