"""src/bindings/catalogue/generics.py: the generic instantiations.

One row per generic proxy: role, element tag, the entries in bind order (they
follow the protocol services, not the class rule), whether it has a Python type
of its own, that type's base, its converters and the further validity states
its gate consults.

The generator (tools/bindgen/emit_generics.py) emits from each row the proxy's
entry table and gate, the registry row of a type, and the managed entry shims;
the types, slots and converters are written by hand over them
(src/bindings/classes/generic_arrays.cpp; the bodies the shims forward to in
standins/managed/src/Generic). tests/python/test_generics.py holds what the
module binds to these rows.
"""
from .rows import G

# Element type of each generic tag.
ELEMENTS = {
    "B3A70401": "str",
    "1C150A13": "int32",
}

_SEALED_CASTS = ("btp_TypeOf", "btp_CastTo", "btp_ReInterpretObj", "btp_CastAs", "btp_IsAssignable")

GENERICS = (
    G("Array", "1C150A13", ["btp_IsAssignable"], converters=["arg"], published=True),
    G("Array", "B3A70401",
      ["SqLength", "SqContains", "SqGetItem", "SqGetItemNoCheck", "SqSetItem", "SqSetItemNoChek",
       "MpSetItems", "Reverse", "Sort", "IndexBy", "CountOf"] + list(_SEALED_CASTS),
      pytype=True, base="_shimlab._interop._ArrayWrapper", converters=["arg", "result"],
      gate_refs=["protocol:Array", "generic:Iterable_B3A70401"], published=True),
    G("Iterable", "B3A70401", ["GetEnumerator"], published=True),
    G("Iter", "B3A70401",
      ["MoveNext", "btp_TypeOf", "btp_CastTo", "btp_CastAs", "btp_IsAssignable"],
      pytype=True, gate_refs=["protocol:Disposable"], published=True),
)
