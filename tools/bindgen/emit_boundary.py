"""tools/bindgen/emit_boundary.py: the boundary besides the library types' code.

From the rows of catalogue/boundary.py, the generic element types and the
Python-implementable class rows it writes:

    C++  callback_tables.gen.h     the callback tables' declarations
         callback_tables.gen.cpp   the tables handed to managed code, slot by slot
         boundary_record.gen.cpp   the walk of the boundary check's native
                                   recorder (tools/boundarycheck/native_record.cpp):
                                   every proxy's entry table and every slot
                                   function, whose signatures the recorder reads
                                   from the C++ types
    C#   Callbacks.gen.cs          one typed accessor per callback slot
                                   (Callbacks.<Table>.<function>), the only place
                                   a slot's signature is written on the managed side

`expected(cat, published, entries_of)` is what the check compares both built
sides with (check_boundary.py).
"""
from collections import namedtuple

import abi
import layout

Expected = namedtuple("Expected", "owner name signature where")

_REVERSE_WHERE = "reverse call"


def _slot_row(cat, function, signature, where):
    return cat.rows.Slot(function, signature, where)


def _out_word(word):
    """What a reverse call or element reader writes for an argument word."""
    return word if word.endswith("*") else word + "*"


def _argument_word(cat, kind):
    base, _ = cat.kinds.split(kind)
    return cat.kinds.ARGUMENTS[base].word


def generic_tables(cat):
    """The element-reader tables of the generic tags, in the order they travel."""
    where = dict((g.tag, g.where) for g in reversed(cat.GENERICS) if g.published)
    out = []
    for reader in cat.names.ELEMENT_READERS:
        for tag in sorted(where):
            name, native, function = cat.names.element_reader(reader, tag)
            element = _out_word(_argument_word(cat, cat.ELEMENTS[tag]))
            params = ["obj", "i32"] + (["obj*"] if reader == "pyseq" else []) + [element]
            signature = "i32(%s)" % ", ".join(params)
            row_where = where.get(tag, cat.source)
            out.append(cat.rows.Table(name, "generic", native, [_slot_row(cat, function, signature, row_where)],
                                      row_where))
    return out


def reverse_table(cat, published):
    """The reverse calls of the Python-implementable types, in catalogue order."""
    slots = []
    for t in published:
        if t.shape != "python-implementable":
            continue
        for m in t.methods:
            params = ["obj"] + [_argument_word(cat, kind) for _, kind in m.overloads[0].params]
            if m.reverse_out is not None:
                params += [_out_word(_argument_word(cat, m.reverse_out)), "obj*"]
            else:
                params += ["obj*"]
            slots.append(_slot_row(cat, cat.names.reverse_call(t, m), "i32(%s)" % ", ".join(params), m.where))
    if not slots:
        return []
    return [cat.rows.Table("Reverse", "reverse", cat.names.REVERSE_TABLE, slots, cat.source)]


def all_tables(cat, published):
    return list(cat.TABLES) + generic_tables(cat) + reverse_table(cat, published)


def services(cat):
    """(service row, [entry rows in bind order]) of every service and host."""
    out = []
    for s in tuple(cat.SERVICES) + tuple(cat.HOSTS):
        entries = list(s.entries)
        if s.casts:
            entries += list(cat.CASTS[s.casts])
        out.append((s, entries))
    return out


def _sig(text, row):
    result, params = abi.parse(text, row)
    return abi.reduced(result, [w for _, w in params])


def expected(cat, published, entries_of):
    """{"entries": {managed class: [Expected] in bind order},
        "slots": {table: [Expected] in slot order}} from the description."""
    entries = {}
    for t in published:
        owner = cat.names.wrapper_class(t)
        entries[owner] = [Expected(owner, e.name, abi.reduced(e.result, [w for _, w in e.params]), t.where)
                          for e in entries_of[t.name]]
    for s, rows in services(cat):
        entries[s.managed_class] = [Expected(s.managed_class, e.name, _sig(e.signature, e), e.where) for e in rows]
    slots = {}
    for table in all_tables(cat, published):
        slots[table.name] = [Expected(table.name, f.function, _sig(f.signature, f), f.where) for f in table.slots]
    return {"entries": entries, "slots": slots}


# ---------------------------------------------------------------- C++

def _head(cat, script):
    return layout.header(script, cat.source, "change the catalogue").rstrip("\n")


def emit_cpp(cat, published, entries_of, script):
    tables = all_tables(cat, published)
    statics = [t for t in tables if t.family == "static"]
    generics = [t for t in tables if t.family == "generic"]
    head = _head(cat, script)
    decl = [head,
            "// The callback tables handed to managed code at start-up. Their lengths and",
            "// slot orders are a contract with the managed side: no count and no",
            "// terminator crosses.",
            "#pragma once",
            '#include "host/abi.h"',
            ""]
    for t in tables:
        exported = 'extern "C" QRN_VISIBLE ' if t.family == "reverse" else "extern "
        decl.append("%svoid* %s[%d];" % (exported, t.native, len(t.slots)))
    decl.append("extern void** %s[%d];" % (cat.names.STATIC_TABLES, len(statics)))
    decl.append("extern void** %s[%d];" % (cat.names.GENERIC_TABLES, len(generics)))

    defs = [head,
            '#include "callback_tables.gen.h"',
            ""]
    defs += ['#include "%s"' % h for h in cat.CALLBACK_HEADERS]
    defs += ["",
             "namespace {",
             "template <class F>",
             "void* slot(F* function) {",
             "    return reinterpret_cast<void*>(function);",
             "}",
             "}  // namespace"]
    for t in tables:
        defs += ["", "// %s (%s)" % (t.name, t.where),
                 "void* %s[%d] = {" % (t.native, len(t.slots))]
        for i, f in enumerate(t.slots):
            defs.append("    slot(&%s),  // %d" % (f.function, i))
        defs.append("};")
    for name, group in ((cat.names.STATIC_TABLES, statics), (cat.names.GENERIC_TABLES, generics)):
        defs += ["", "void** %s[%d] = {" % (name, len(group))]
        defs += ["    %s," % t.native for t in group]
        defs.append("};")

    rec = [head,
           "// What the boundary check's recorder walks: every proxy's entry table (the",
           "// signatures come from the slots' C++ types) and every callback slot's",
           "// function (its declared type).",
           '#include "native_record.h"',
           '#include "bindings.gen.h"']
    rec += ['#include "%s"' % h for h in cat.SERVICE_HEADERS + cat.CALLBACK_HEADERS]
    rec += ["", "void record_boundary(BoundaryRecorder& r) {"]
    for t in published:
        rec.append("    r.proxy<%s>();" % cat.names.entries_struct(t))
    for s, _ in services(cat):
        rec.append("    r.proxy<%s>();" % s.native)
    for t in tables:
        for i, f in enumerate(t.slots):
            rec.append('    r.slot<decltype(%s)>("%s", %d, "%s");' % (f.function, t.name, i, f.function))
    rec.append("}")
    return {
        "callback_tables.gen.h": "\n".join(decl) + "\n",
        "callback_tables.gen.cpp": "\n".join(defs) + "\n",
        "boundary_record.gen.cpp": "\n".join(rec) + "\n",
    }


# ---------------------------------------------------------------- C#

# How an accessor of each family reaches its table's slot (a checked fetch:
# an empty slot throws).
_FETCH = {
    "obj_api": "Registry.ObjApiSlot({slot})",
    "static": "Marshaller.Slot(Registry.StaticTable.{table}, {slot})",
    "generic": "TypedArrays.Slot({index})",
    "reverse": "ReverseCalls.Slot({slot})",
}


def _cs_function_type(result, params):
    return "delegate* unmanaged<%s>" % ", ".join([abi.WORDS[w].cs for w in params] + [abi.WORDS[result].cs])


def emit_cs(cat, published, script):
    tables = all_tables(cat, published)
    statics = [t for t in tables if t.family == "static"]
    generics = [t for t in tables if t.family == "generic"]
    reverse = [t for t in tables if t.family == "reverse"]
    ns, _, cls = cat.names.CALLBACKS_CLASS.rpartition(".")
    out = [_head(cat, script),
           "using System;"]
    if generics:
        out.append("using Quorin.Shimlab.Generic;")
    out += ["",
           "namespace %s" % ns,
           "{",
           "    /// <summary>",
           "    /// The callback tables the module hands over at start-up: one typed",
           "    /// accessor per slot, named after the module function in it. Reading one",
           "    /// fetches the slot (an empty slot throws); the signature is written",
           "    /// here only.",
           "    /// </summary>",
           "    public static unsafe class %s" % cls,
           "    {",
           "        /// <summary>Slots per static table, in the order the tables travel.</summary>",
           "        public static readonly int[] StaticTableSlots = { %s };"
           % ", ".join(str(len(t.slots)) for t in statics),
           "",
           "        public const int GenericTableCount = %d;" % len(generics),
           "",
           "        public const int ReverseCallCount = %d;" % sum(len(t.slots) for t in reverse)]
    for index, t in enumerate(tables):
        group_index = generics.index(t) if t in generics else 0
        out += ["",
                "        /// <summary>%s (%s).</summary>" % (t.native, t.where),
                "        public static class %s" % t.name,
                "        {"]
        for i, f in enumerate(t.slots):
            result, params = abi.parse(f.signature, f)
            fn = _cs_function_type(result, [w for _, w in params])
            fetch = _FETCH[t.family].format(slot=i, table=t.name, index=group_index)
            if i:
                out.append("")
            out += ["            public const int %s_slot = %d;" % (f.function, i),
                    "",
                    "            public static %s %s =>" % (fn, f.function),
                    "                (%s)%s;" % (fn, fetch)]
        out.append("        }")
    out += ["    }", "}"]
    return {"Callbacks.gen.cs": "\n".join(out) + "\n",
            "Services.gen.cs": "\n".join(_cs_services(cat, script)) + "\n"}


def _cs_services(cat, script):
    """Per service with a cast family: the partial class holding its cast
    shims, its name (`Service`) and its target type (`Target`)."""
    out = [_head(cat, script),
           "using System;",
           "using System.Runtime.InteropServices;",
           "using Quorin.Shimlab.Interop;"]
    namespaces = []
    for s in cat.SERVICES:
        ns = s.managed_class.rpartition(".")[0]
        if s.casts and ns not in namespaces:
            namespaces.append(ns)
    for ns in namespaces:
        out += ["", "namespace %s" % ns, "{"]
        first = True
        for s in cat.SERVICES:
            if not s.casts or s.managed_class.rpartition(".")[0] != ns:
                continue
            if not first:
                out.append("")
            first = False
            out += ["#if !%s" % cat.names.omit_symbol(s.managed_class),
                    "    /// <summary>The %s cast family over %s (%s).</summary>" % (s.casts, s.target, s.where),
                    "    public static unsafe partial class %s" % s.name,
                    "    {",
                    '        internal const string Service = "%s";' % s.name,
                    "",
                    "        private static readonly Type Target = typeof(global::%s);" % s.target]
            for e in cat.CASTS[s.casts]:
                result, params = abi.parse(e.signature, e)
                args = ", ".join("%s %s" % (abi.WORDS[w].cs, n) for n, w in params)
                out += ["",
                        "        [UnmanagedCallersOnly]",
                        "        public static %s %s(%s) =>" % (abi.WORDS[result].cs, e.name, args),
                        "            %s;" % e.body]
            out += ["    }", "#endif"]
        out.append("}")
    return out
