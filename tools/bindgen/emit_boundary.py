"""tools/bindgen/emit_boundary.py: the boundary besides the library types' code.

From the rows of catalogue/boundary.py, the generic element types and the
Python-implementable class rows it writes:

    C++  protocol_entries.gen.h    the protocol services' entry tables (one typed
                                   slot per entry, in bind order, named as its
                                   callers call it, names.forwarder, then the
                                   cast family's table) and proxies
         callback_tables.gen.h     the callback tables' declarations
         callback_tables.gen.cpp   the tables handed to managed code, slot by slot
         reverse_calls.gen.h/.cpp  the reverse calls: declarations, the interned
                                   identifiers they call by, and one-line bodies
                                   over the templates of bindings/classes/
                                   reverse_calls.h, chosen by the method's kinds
         boundary_record.gen.cpp   the walk of the boundary check's native
                                   recorder (tools/boundarycheck/native_record.cpp):
                                   every proxy's entry table and every slot
                                   function, whose signatures the recorder reads
                                   from the C++ types
    C#   Callbacks.gen.cs          one typed accessor per callback slot and per
                                   single callback (Callbacks.<Table>.<function>),
                                   the only place a slot's signature is written on
                                   the managed side
         Services.gen.cs           per protocol service its entry class: name,
                                   target type, one shim per entry (own entries,
                                   then the cast family) that forwards to the
                                   hand-written body, catches everything, reports
                                   it and answers the entry's failure value

`expected(cat, published, entries_of)` is what the check compares both built
sides with (check_boundary.py).
"""
from collections import namedtuple

import abi
import emit_classes
import emit_cpp as cpp_side
import emit_cs as cs_side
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


def reverse_methods(cat, published):
    """(type, method) of every reverse call, in table order."""
    return [(t, m) for t in published if t.shape == "python-implementable" for m in t.methods]


def _reverse_parameters(cat, m):
    """[(ABI word, name)] of a reverse call: the implementation, the method's
    arguments, then the converted answer and the kept Python result (a
    reverse_out), or the out pair (none)."""
    params = [("obj", "impl")] + [(_argument_word(cat, kind), keyword) for keyword, kind in m.overloads[0].params]
    if m.reverse_out is not None:
        return params + [(_out_word(_argument_word(cat, m.reverse_out)), "out"), ("obj*", "keep")]
    return params + [("obj*", "out")]


def reverse_table(cat, published):
    """The reverse calls of the Python-implementable types, in catalogue order."""
    slots = [_slot_row(cat, cat.names.reverse_call(t, m),
                       "i32(%s)" % ", ".join(w for w, _ in _reverse_parameters(cat, m)), m.where)
             for t, m in reverse_methods(cat, published)]
    if not slots:
        return []
    return [cat.rows.Table("Reverse", "reverse", cat.names.REVERSE_TABLE, slots, cat.source)]


# The reverse-call templates (src/bindings/classes/reverse_calls.h), chosen by
# the method's kinds: a method without arguments whose answer the reverse_out
# kind's argument converter turns into the managed value; a method taking one
# wrapped class instance (made from the handle by that class's result
# converter) whose answer is handed over as it is.
REVERSE_VALUE = "ReverseValue<{out}, {converter}>::call(impl, {name}, out, keep)"
REVERSE_HANDLE = "ReverseWithHandle<{wrap}>::call(impl, {name}, {param}, out)"


def _reverse_call(cat, t, m):
    """(declaration's parameters, the body's call) of one reverse call."""
    params = m.overloads[0].params
    decl = ", ".join("%s %s" % (cpp_side.CPP_TYPES[w], n) for w, n in _reverse_parameters(cat, m))
    name = cat.names.reverse_identifier(m)
    if m.reverse_out is not None and not params:
        base, _ = cat.kinds.split(m.reverse_out)
        converter = emit_classes.kind_converter(cat, m, m.reverse_out, "arg", cat.kinds.ARGUMENTS[base].converter)
        out = cpp_side.CPP_TYPES[_out_word(_argument_word(cat, m.reverse_out))][:-1]
        return decl, REVERSE_VALUE.format(out=out, converter=converter, name=name)
    if m.reverse_out is None and len(params) == 1 and cat.kinds.split(params[0][1])[0] == "class":
        keyword, kind = params[0]
        wrap = emit_classes.kind_converter(cat, m, kind, "result", None)
        return decl, REVERSE_HANDLE.format(wrap=wrap, name=name, param=keyword)
    emit_classes.fail(m, "no reverse-call template takes %s (bindings/classes/reverse_calls.h has one for a method "
                         "without arguments and a reverse_out, and one for a method of one class argument without)"
                      % m.managed)


def emit_reverse_calls(cat, published, head):
    methods = reverse_methods(cat, published)
    decl = [head,
            "// The reverse calls managed code calls a Python implementation's methods",
            "// through (the table %s), and the interned identifiers they" % cat.names.REVERSE_TABLE,
            "// look the methods up by (interned at start-up with the module's own set).",
            "#pragma once",
            '#include "interop/interop.h"',
            "",
            "#define QRN_REVERSE_CALL_IDENTIFIERS(X)%s" % (" \\" if methods else "")]
    for i, (t, m) in enumerate(methods):
        tail = " \\" if i < len(methods) - 1 else ""
        decl.append('    X(%s, "%s")%s' % (cat.names.reverse_identifier(m), cat.names.method_name(m), tail))
    decl.append("")
    defs = [head,
            '#include "reverse_calls.gen.h"',
            "",
            '#include "bindings.gen.h"',
            '#include "bindings/classes/reverse_calls.h"',
            '#include "interop/convert/numeric.h"',
            '#include "interop/convert/text.h"',
            '#include "module/identifiers.h"']
    for t, m in methods:
        params, call = _reverse_call(cat, t, m)
        name = cat.names.reverse_call(t, m)
        decl.append("// %s.%s (%s)" % (t.name, m.managed, m.where))
        decl.append("QRN_EXPORT int %s(%s);" % (name, params))
        defs += ["", "QRN_EXPORT int %s(%s) {" % (name, params), "    return %s;" % call, "}"]
    files = {"reverse_calls.gen.h": "\n".join(decl) + "\n"}
    if methods:
        files["reverse_calls.gen.cpp"] = "\n".join(defs) + "\n"
    return files


def protocol_services(cat):
    """The services generated on both sides (those with a cast family)."""
    return [s for s in cat.SERVICES if s.casts]


def emit_protocol_entries(cat, head):
    services = protocol_services(cat)
    names = cat.names
    out = [head,
           "// The protocol services' entry tables: one typed slot per managed entry, in",
           "// bind order, named as its callers call it (catalogue/names.py forwarder),",
           "// then the service's cast family (member `%s`); the bind chain stops at" % names.CAST_MEMBER,
           "// the first entry that cannot be bound.",
           "#pragma once",
           '#include "interop/protocols/protocol_proxy.h"']
    for family in sorted(set(s.casts for s in services), key=list(cat.CASTS).index):
        rows = cat.CASTS[family]
        out += ["", "// The %s cast family (%s)" % (family, rows[0].where)]
        out += cpp_side.bind_table(names.cast_entries(family), [abi.row_entry(e) for e in rows])
    for s in services:
        out += ["", "// %s (%s)" % (s.managed_class, s.where)]
        head = ["    static constexpr const char* kService = %s;" % cpp_side._c_string(s.managed_class)]
        out += cpp_side.bind_table(s.native, [abi.row_entry(e) for e in s.entries], head,
                                   (names.cast_entries(s.casts), names.CAST_MEMBER),
                                   lambda entry, s=s: names.forwarder(s, entry))
        out.append("using %s = ProtocolProxy<%s>;" % (names.service_proxy(s), s.native))
    return {names.PROTOCOL_ENTRIES_FILE: "\n".join(out) + "\n"}


def all_tables(cat, published):
    return list(cat.TABLES) + generic_tables(cat) + reverse_table(cat, published)


def services(cat):
    """(service row, [entry rows in bind order]) of every service and host."""
    return [(s, s.bound(cat.CASTS)) for s in tuple(cat.SERVICES) + tuple(cat.HOSTS)]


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


# A table's slot: a function's address, never written after the load.
_SLOT = "void* const"


def emit_cpp(cat, published, entries_of, script):
    every = all_tables(cat, published)
    tables = [t for t in every if t.family != "single"]
    statics = [t for t in tables if t.family == "static"]
    generics = [t for t in tables if t.family == "generic"]
    head = _head(cat, script)
    decl = [head,
            "// The callback tables handed to managed code at start-up. Their lengths and",
            "// slot orders are a contract with the managed side: no count and no",
            "// terminator crosses. Read-only data, filled in by the loader: no code runs",
            "// to build them.",
            "#pragma once",
            '#include "host/abi.h"',
            ""]
    for t in tables:
        exported = 'extern "C" QRN_VISIBLE ' if t.family == "reverse" else "extern "
        decl.append("%s%s %s[%d];" % (exported, _SLOT, t.native, len(t.slots)))
    for name, group in ((cat.names.STATIC_TABLES, statics), (cat.names.GENERIC_TABLES, generics)):
        decl.append("extern %s* const %s[%d];" % (_SLOT, name, len(group)))

    defs = [head,
            '#include "callback_tables.gen.h"',
            ""]
    defs += ['#include "%s"' % h for h in cat.CALLBACK_HEADERS]
    # A function's address cast to void* is an address constant: the compiler
    # lays each table out as initialised data.
    for t in tables:
        defs += ["", "// %s (%s)" % (t.name, t.where),
                 "%s %s[%d] = {" % (_SLOT, t.native, len(t.slots))]
        for i, f in enumerate(t.slots):
            defs.append("    reinterpret_cast<void*>(&%s),  // %d" % (f.function, i))
        defs.append("};")
    for name, group in ((cat.names.STATIC_TABLES, statics), (cat.names.GENERIC_TABLES, generics)):
        defs += ["", "%s* const %s[%d] = {" % (_SLOT, name, len(group))]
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
    for t in every:
        for i, f in enumerate(t.slots):
            rec.append('    r.slot<decltype(%s)>("%s", %d, "%s");' % (f.function, t.name, i, f.function))
    rec.append("}")
    files = {
        "callback_tables.gen.h": "\n".join(decl) + "\n",
        "callback_tables.gen.cpp": "\n".join(defs) + "\n",
        "boundary_record.gen.cpp": "\n".join(rec) + "\n",
    }
    files.update(emit_protocol_entries(cat, head))
    files.update(emit_reverse_calls(cat, published, head))
    return files


# ---------------------------------------------------------------- C#

# How an accessor of each family reaches its table's slot (a checked fetch:
# an empty slot throws).
_FETCH = {
    "obj_api": "Registry.ObjApiSlot({slot})",
    "static": "Marshaller.Slot(Registry.StaticTable.{table}, {slot})",
    "generic": "TypedArrays.Slot({index})",
    "reverse": "ReverseCalls.Slot({slot})",
    "single": "Registry.SingleCallback({slot})",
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
    singles = [f for t in tables if t.family == "single" for f in t.slots]
    if singles:
        out += ["",
                "        /// <summary>The ExchangeHost entry that hands each single callback over, in slot order.</summary>",
                "        public static readonly string[] SingleCallbackEntries =",
                "        {"]
        out += ['            "%s",' % f.via for f in singles]
        out += ["        };"]
    for index, t in enumerate(tables):
        group_index = generics.index(t) if t in generics else 0
        if t.native:
            summary = ["        /// <summary>%s (%s).</summary>" % (t.native, t.where)]
        else:
            summary = ["        /// <summary>",
                       "        /// The single callbacks, each handed over on its own; null until",
                       "        /// registered (%s)." % t.where,
                       "        /// </summary>"]
        out += [""] + summary + [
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


def service_call(cat, s, row, entry):
    """What a service entry's shim calls: the row's own body, or the body of
    the entry's name in the service's forward class (the service's name and
    the parameters)."""
    if row.body:
        return row.body.replace("{forward}", s.forward or "")
    params = [cat.names.cs_parameter(n) for n, _ in entry.params]
    return "%s.%s(%s)" % (s.forward, entry.name, ", ".join(["Service"] + params))


def _cs_services(cat, script):
    """Per service with a cast family: the partial class holding its name
    (`Service`), its target type (`Target`) and the shims of its own entries
    and of its cast family."""
    def service_class(s, class_name):
        lines = ["#if !%s" % cat.names.omit_symbol(s.managed_class),
                 "    /// <summary>",
                 "    /// %s over %s, with the %s cast family" % (s.name, s.target, s.casts),
                 "    /// (%s)." % s.where,
                 "    /// </summary>",
                 "    public static unsafe partial class %s" % class_name,
                 "    {",
                 '        internal const string Service = "%s";' % class_name,
                 "",
                 "        private static readonly Type Target = typeof(global::%s);" % s.target]
        for row in s.bound(cat.CASTS):
            entry = abi.row_entry(row)
            lines += [""] + cs_side.shim(entry, service_call(cat, s, row, entry), "ProtocolCasts",
                                         cat.names.cs_parameter)
        return lines + ["    }", "#endif"]

    out = [_head(cat, script),
           "using System;",
           "using System.Runtime.InteropServices;",
           "using Quorin.Shimlab.Interop;"]
    return out + cs_side.by_namespace(protocol_services(cat), lambda s: s.managed_class, service_class)
