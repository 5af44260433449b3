"""tools/bindgen/abi.py: the native signature of every managed entry.

A signature is written in ABI words, the one vocabulary both emitters
translate into their own language (emit_cpp.CPP_TYPES, emit_cs.CS_TYPES):

    i32       32-bit signed int, by value
    i64       64-bit signed int, by value
    handle    a managed handle (void* / IntPtr)
    handle*   address of a handle the entry writes
    i32*      address of an int32 the entry writes
    variant*  address of a VariantArg (16 bytes)
    string*   address of a PyStringArg view (16 bytes)
    obj       a PyObject* (a new reference when it is a result)
    obj*      address of a PyObject* the entry writes (a new reference)
    data      address of bytes the entry reads or writes; cdata: only reads
    void      no result

`signature(row, entry)` gives an Entry: result word, parameters as
(name, word) pairs, and the status the managed shim answers after it reported
an exception. Type helpers have fixed signatures per shape (HELPERS); the
constructor, method and accessor entries follow from the argument and result
kinds of the catalogue (kinds.ARGUMENTS / kinds.RESULTS, word column).
"""
import re
from collections import namedtuple

Entry = namedtuple("Entry", "name result params failure")


class GeneratorError(Exception):
    """A fault the generator cannot emit past; the text cites the catalogue row."""


# Each word as the C++ side declares it, as the C# side declares it, and
# reduced to its size and pointer class (the spelling the boundary check
# compares: tools/boundarycheck). The one table of words.
Word = namedtuple("Word", "cpp cs reduced")
WORDS = {
    "i32": Word("int32_t", "int", "int32"),
    "i64": Word("int64_t", "long", "int64"),
    "u16": Word("uint16_t", "ushort", "uint16"),
    "u32": Word("uint32_t", "uint", "uint32"),
    "u64": Word("uint64_t", "ulong", "uint64"),
    "f64": Word("double", "double", "double"),
    "usize": Word("size_t", "nuint", "uint64"),
    "handle": Word("void*", "IntPtr", "ptr"),
    "fn": Word("void*", "IntPtr", "ptr"),
    "obj": Word("PyObject*", "IntPtr", "ptr"),
    "data": Word("void*", "byte*", "ptr"),
    "cdata": Word("const void*", "byte*", "ptr"),
    "buffer": Word("Py_buffer*", "IntPtr", "ptr"),
    "handle*": Word("void**", "IntPtr*", "ptr*"),
    "obj*": Word("PyObject**", "IntPtr*", "ptr*"),
    "table": Word("void* const*", "IntPtr*", "ptr*"),
    "tables": Word("void* const* const*", "IntPtr**", "ptr**"),
    "i32*": Word("int32_t*", "int*", "int32*"),
    "i64*": Word("int64_t*", "long*", "int64*"),
    "u32*": Word("uint32_t*", "uint*", "uint32*"),
    "f64*": Word("double*", "double*", "double*"),
    "char16*": Word("const char16_t*", "char*", "char16*"),
    "char16**": Word("const char16_t**", "char**", "char16**"),
    "variant*": Word("VariantArg*", "VariantArg*", "VariantArg*"),
    "string*": Word("PyStringArg*", "PyStringArg*", "PyStringArg*"),
    "pybytes*": Word("PyBytesArg*", "PyBytesArg*", "PyBytesArg*"),
    "sysversion*": Word("const PySysVersionArg*", "PySysVersionArg*", "PySysVersionArg*"),
    "void": Word("void", "void", "void"),
}

_SIGNATURE = re.compile(r"^\s*([\w*]+)\s*\(([^()]*)\)\s*$")


def parse(text, row):
    """(result word, [(name, word)]) of a signature written as
    "i32(handle self, variant* item)" (a parameter's name may be left out: p0,
    p1, ...); a fault cites the row."""
    m = _SIGNATURE.match(text)
    if not m:
        raise GeneratorError("%s: %r is no signature (write it as \"i32(handle self, variant* item)\")"
                             % (row.where, text))
    result = m.group(1)
    params = []
    for i, part in enumerate(p.split() for p in m.group(2).split(",") if p.strip()):
        if len(part) not in (1, 2):
            raise GeneratorError("%s: %r is no parameter (a word, then maybe a name)" % (row.where, " ".join(part)))
        params.append((part[1] if len(part) == 2 else "p%d" % i, part[0]))
    for w in [result] + [w for _, w in params]:
        if w not in WORDS:
            raise GeneratorError("%s: %r is no ABI word (tools/bindgen/abi.py WORDS)" % (row.where, w))
    return result, params


def reduced(result, words):
    """The reduced spelling of a signature: "int32(ptr, VariantArg*)"."""
    return "%s(%s)" % (WORDS[result].reduced, ", ".join(WORDS[w].reduced for w in words))


# Type helpers by shape: entry -> (result, parameters, answer after a report).
_CLASS_HELPERS = {
    "btp_TypeOf": ("i32", (("type", "handle*"),), "0"),
    "btp_CastTo": ("i32", (("obj", "variant*"), ("result", "handle*")), "-1"),
    "btp_ReInterpretObj": ("i32", (("obj", "handle"), ("result", "handle*")), "0"),
    "btp_CastAs": ("i32", (("obj", "handle"), ("result", "handle*")), "-1"),
    "btp_IsAssignable": ("i32", (("obj", "handle"),), "0"),
}
_INTERFACE_HELPERS = dict(_CLASS_HELPERS)
_INTERFACE_HELPERS.update({
    "btp_CastAs": ("i32", (("obj", "variant*"), ("result", "handle*")), "-1"),
    "btp_IsAssignable": ("i32", (("obj", "variant*"),), "0"),
    "btp_GetTpExtraBind": ("handle", (), "null"),
})

HELPERS = {
    "enum": {
        "btp_TypeOf": ("i32", (("type", "handle*"),), "0"),
        "btp_CastTo": ("i32", (("obj", "variant*"), ("value", "i32*")), "-1"),
        "btp_ReInterpretObj": ("i32", (("obj", "handle"), ("value", "i32*")), "0"),
        "btp_AsUniEnum": ("i32", (("value", "i32"), ("boxed", "handle*")), "0"),
        "btp_CastAs": ("i32", (("obj", "handle"), ("value", "i32*")), "-1"),
        "btp_IsAssignable": ("i32", (("obj", "handle"),), "0"),
        "btp_GetType": ("i32", (("value", "i32"), ("type", "handle*")), "0"),
    },
    "sealed": _CLASS_HELPERS,
    "static-only": _CLASS_HELPERS,
    "interface": _INTERFACE_HELPERS,
}

_FAILURE = {"void": None, "i32": "0", "i64": "0", "handle": "null", "obj": "null"}

# What a boundary row's generated shim answers after a report, by result word,
# unless the row says otherwise (`fails`).
FAILURES = {"void": None, "i32": "-1", "i64": "-1", "handle": "null", "obj": "null"}


def row_entry(row):
    """The Entry of a boundary row (catalogue boundary.py E(...)): its parsed
    signature and its failure answer."""
    result, params = parse(row.signature, row)
    failure = row.fails if row.fails is not None else FAILURES.get(result)
    if result != "void" and failure is None:
        raise GeneratorError("%s: %s answers %s; say what it answers after a report (fails=...)"
                             % (row.where, row.name, result))
    return Entry(row.name, result, tuple(params), failure)


def _helper(t, entry):
    table = HELPERS.get(t.shape)
    if table is None or entry not in table:
        raise GeneratorError("%s: no native signature for %s of a %s type" % (t.where, entry, t.shape))
    result, params, failure = table[entry]
    return Entry(entry, result, params, failure)


def _member(kinds, row, params, result_kind, instance):
    """Signature of a constructor, method or accessor entry."""
    words = [("self", "handle")] if instance else []
    for keyword, kind in params:
        base, _ = kinds.split(kind)
        words.append((keyword, kinds.ARGUMENTS[base].word))
    base, _ = kinds.split(result_kind)
    word = kinds.RESULTS[base].word
    if word.startswith("out "):
        words.append(("result", word[len("out "):]))
        result = "void"
    else:
        result = word
    return result, tuple(words), _FAILURE[result]


def entries(cat, t):
    """[Entry] of a type's proxy, in bind order."""
    kinds, names = cat.kinds, cat.names
    if t.shape == "enum":
        return [_helper(t, e) for e in names.bind_order(t)]
    if t.shape not in HELPERS:
        raise GeneratorError("%s: the generator has no template for the %s shape yet" % (t.where, t.shape))
    out = []
    for i, o in enumerate(t.ctors):
        _, params, _ = _member(kinds, o, o.params, "void", instance=False)
        out.append(Entry(names.ctor_entry(t, i), "handle", params, "null"))
    for m in t.methods:
        for i, o in enumerate(m.overloads):
            out.append(Entry(names.call_entry(m, i), *_member(kinds, o, o.params, o.result, not m.static)))
    for static, props in ((False, t.props), (True, t.static_props)):
        for p in props:
            get_result, set_argument = kinds.property_kinds(p.kind)
            accessors = names.property_entries(p, static)
            out.append(Entry(accessors[0], *_member(kinds, p, (), get_result, not static)))
            if len(accessors) > 1:
                out.append(Entry(accessors[1], *_member(kinds, p, (("value", set_argument),), "void",
                                                         not static)))
    out.extend(_helper(t, e) for e in kinds.SHAPES[t.shape].helpers)
    order = names.bind_order(t)
    if [e.name for e in out] != order:
        raise GeneratorError("%s: entries %s differ from the bind order %s" % (
            t.where, [e.name for e in out], order))
    return out
