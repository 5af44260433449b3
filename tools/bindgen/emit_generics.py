"""tools/bindgen/emit_generics.py: both sides of the generic instantiations
(catalogue generics.py: the services Quorin.Shimlab.Generic.SiApi*_<tag>) and
of the references to a sibling module's type (the "reference" shape: the
colour, WrpQr_Color_18668428).

Importing this module adds the "generic" and "reference" shapes to
abi.HELPERS (the reference's assignability check), emit_cpp.SHAPES and
emit_cs.SHAPES, and the generic rows' signatures to ENTRIES (bindgen.py asks
it before abi.entries). Per row it writes:

    C++ (bindings.gen.h)    the entry table (Entries_gn_<Role>_<tag>, or
                            Entries_<tag>_<Name> for a reference) and its
                            proxy, and the definition Generic_<Role>_<tag> /
                            Ref_<tag>_<Name>: proxy and gate (the own proxy,
                            then the row's gate_refs)
    C++ (registry.gen.cpp)  a row with a Python type: generic_type_row, put in
                            its place of the start-up order (_shimlab._generic)
    C# (WrpCs.gen.cs)       per entry the shim, forwarding into the class of
                            the same name in StandIn.Generic
                            (standins/managed/src/Generic), which holds the
                            bodies

The types, slots, converters and validity queries of these rows stay hand-
written over the generated proxies and gates (src/bindings/classes/
generic_arrays.cpp, color_reference.cpp): they are the few points that are
special to each.
"""
import abi
import emit_classes
import emit_cpp
import emit_cs

_c = emit_cpp._c_string

GENERIC = "generic"
REFERENCE = "reference"

# The hand-written bodies the shims forward to: the class of the same name here.
BODY_NAMESPACE = "StandIn.Generic"

# ABI word of an element, by element type (catalogue ELEMENTS). "elem*" in a
# signature below stands for it.
ELEMENT_WORDS = {"str": "string*"}

_SELF = ("self", "handle")

# The entries a generic row may list, by role: (result, parameters, answer
# after a report). The array entries are the array service's with the
# element word; the casts are the sealed shape's (array) and the interface
# shape's (enumerator).
_ARRAY = {
    "SqLength": ("i32", (_SELF,), "-1"),
    "SqContains": ("i32", (_SELF, ("value", "elem*")), "0"),
    "SqGetItem": ("i32", (_SELF, ("index", "i32"), ("result", "obj*")), "-1"),
    "SqGetItemNoCheck": ("obj", (_SELF, ("index", "i32")), "null"),
    "SqSetItem": ("i32", (_SELF, ("index", "i32"), ("value", "elem*")), "-1"),
    "SqSetItemNoChek": ("i32", (_SELF, ("index", "i32"), ("value", "elem*")), "-1"),
    "MpSetItems": ("i32", (_SELF, ("source", "variant*"), ("start", "i32"), ("count", "i32"), ("step", "i32")),
                   "-1"),
    "Reverse": ("i32", (_SELF,), "-1"),
    "Sort": ("i32", (_SELF, ("reverse", "i32")), "-1"),
    "IndexBy": ("i32", (_SELF, ("has_start", "i32"), ("start", "i32"), ("has_stop", "i32"), ("stop", "i32"),
                        ("value", "elem*")), "-1"),
    "CountOf": ("i32", (_SELF, ("value", "elem*")), "0"),
}
_ARRAY.update(abi.HELPERS["sealed"])

_ITER = {"MoveNext": ("i32", (_SELF, ("item", "obj*")), "-1")}
_ITER.update(abi.HELPERS["interface"])

ROLES = {
    "Array": _ARRAY,
    "Iterable": {"GetEnumerator": ("i32", (_SELF, ("result", "variant*")), "-1")},
    "Iter": _ITER,
}

# A reference only asks whether an object may stand for the referred type.
abi.HELPERS[REFERENCE] = {"btp_IsAssignable": abi.HELPERS["interface"]["btp_IsAssignable"]}


def generic_entries(cat, t):
    """[abi.Entry] of a generic row's proxy, in its bind order."""
    table = ROLES.get(t.role)
    if table is None:
        raise abi.GeneratorError("%s: the generator has no entries for the generic role %s" % (t.where, t.role))
    element = ELEMENT_WORDS.get(cat.ELEMENTS.get(t.tag))
    out = []
    for name in cat.names.bind_order(t):
        if name not in table:
            raise abi.GeneratorError("%s: no native signature for %s of a generic %s" % (t.where, name, t.role))
        result, params, failure = table[name]
        if element is None and any(w == "elem*" for _, w in params):
            raise abi.GeneratorError("%s: %s takes an element, and tag %s has no element word" % (
                t.where, name, t.tag))
        out.append(abi.Entry(name, result, tuple((n, element if w == "elem*" else w) for n, w in params), failure))
    return out


# Per shape, how bindgen.py gets a published row's entries when abi.entries does not serve.
ENTRIES = {GENERIC: generic_entries}


# ---------------------------------------------------------------- C++

names = emit_classes.names


def validity_query(t):
    """The exported validity query of a generic row (generic_types.h)."""
    return names.validity_query(t)


def _gate(cat, t):
    """The gate: the own proxy, then the referenced states in check order."""
    queries = ["proxy_is_not_valid<Proxy>"]
    rows = cat.by_name()
    for ref in getattr(t, "gate_refs", ()):
        family, _, name = ref.partition(":")
        if family == "protocol" and name in names.PROTOCOL_QUERIES:
            queries.append(names.PROTOCOL_QUERIES[name])
        elif family == "generic" and name in rows and rows[name].shape == GENERIC:
            queries.append(validity_query(rows[name]))
        else:
            raise abi.GeneratorError("%s: the gate reference %s has no validity query here" % (t.where, ref))
    return "ValidityGate<%s>" % ", ".join(queries)


def declarations(cat, t, entries):
    lines = ["// %s (%s)" % (t.name, t.where)]
    slot = (lambda entry: names.forwarder(t, entry)) if t.shape == GENERIC else None
    lines += emit_cpp.entries_struct(cat, t, entries, slot)
    lines += ["struct %s {" % names.definition(t),
              "    using Proxy = %s;" % cat.names.proxy(t),
              "    using Gate = %s;" % _gate(cat, t),
              "};"]
    return lines


def definitions(cat, t, entries):
    """Nothing: a generic row is its proxy and gate (the header); the code is
    hand-written in src/bindings/classes."""
    return []


def generic_registration(cat, t):
    return "generic_type_row(%s, &%s)" % (_c(cat.names.python_type(t)), names.type_object(t))


def reference_registration(cat, t):
    raise abi.GeneratorError("%s: a reference has no Python type to register" % t.where)


_HEADERS = ("bindings/classes/generic_types.h", "interop/protocols/protocols.h")
emit_cpp.SHAPES[GENERIC] = (declarations, definitions, generic_registration, _HEADERS)
emit_cpp.SHAPES[REFERENCE] = (declarations, definitions, reference_registration, _HEADERS)


# ---------------------------------------------------------------- C#

def call(cat, t, entry):
    """The C# expression an entry forwards to: the body of the same name."""
    _, class_name = emit_cs.split_class(cat.names.wrapper_class(t))
    return "global::%s.%s.%s(%s)" % (BODY_NAMESPACE, class_name, entry.name, ", ".join(n for n, _ in entry.params))


emit_cs.SHAPES[GENERIC] = call
emit_cs.SHAPES[REFERENCE] = call
