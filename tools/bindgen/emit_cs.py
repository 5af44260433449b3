"""tools/bindgen/emit_cs.py: the managed stand-in's side of the bindings.

One file, WrpCs.gen.cs: per published type its entry class (`WrpCs_*`, or the
generic service class) with one [UnmanagedCallersOnly] method per entry, in
bind order. Each entry is a shim: it hands its arguments to a hand-written
class of the stand-in (standins/managed/src/Bindings), catches everything and
reports it through the exception callback (EntryFailure.Report), answering
the entry's failure status.

Every class is guarded by `OMIT_<class>` and every entry by
`OMIT_<class>_<entry>`, so an assembly variant lacking either is one symbol in
standins/managed/CMakeLists.txt.

"""
import abi
import layout

# Each ABI word as the C# side declares it (abi.WORDS).
CS_TYPES = dict((w, word.cs) for w, word in abi.WORDS.items())

_FAILURE = {"0": "0", "-1": "-1", "null": "IntPtr.Zero"}


def header(cat, script):
    return layout.header(script, cat.source, "change the catalogue or the stand-in classes it forwards to")


def split_class(full):
    namespace, _, name = full.rpartition(".")
    return namespace, name


# ---------------------------------------------------------------- bodies per shape

def enum_call(cat, t, entry):
    """The stand-in call an enum entry forwards to: EnumEntries<TEnum>.<Helper>."""
    args = ", ".join(n for n, _ in entry.params)
    return "EnumEntries<global::%s>.%s(%s)" % (cat.names.library_type(t), entry.name[len("btp_"):], args)


SHAPES = {
    "enum": enum_call,
}


def shim(entry, call, reporter, parameter=lambda name: name):
    """An [UnmanagedCallersOnly] entry: `call`, every exception reported
    through `reporter`.Report and answered with the entry's failure value."""
    params = ", ".join("%s %s" % (CS_TYPES[w], parameter(n)) for n, w in entry.params)
    if entry.result == "void":
        run, report = "%s;" % call, "%s.Report(__ex);" % reporter
    else:
        run, report = "return %s;" % call, "return %s.Report(__ex, %s);" % (reporter, _FAILURE[entry.failure])
    body = ["            try",
            "            {",
            "                " + run,
            "            }",
            "            catch (Exception __ex)",
            "            {",
            "                " + report,
            "            }"]
    return (["        [UnmanagedCallersOnly]",
             "        public static %s %s(%s)" % (CS_TYPES[entry.result], entry.name, params),
             "        {"] + body + ["        }"])


def entry_method(cat, t, entry, class_name):
    return (["#if !%s" % cat.names.omit_symbol(class_name, entry.name)]
            + shim(entry, SHAPES[t.shape](cat, t, entry), "EntryFailure") + ["#endif"])


def by_namespace(rows, full_name, class_lines):
    """The classes of `rows` grouped in their namespaces, in first-seen order:
    `full_name(row)` names a row's class (namespace included),
    `class_lines(row, class name)` writes it."""
    namespaces = []
    for row in rows:
        ns, _ = split_class(full_name(row))
        if ns not in namespaces:
            namespaces.append(ns)
    out = []
    for ns in namespaces:
        out += ["", "namespace %s" % ns, "{"]
        first = True
        for row in rows:
            row_ns, class_name = split_class(full_name(row))
            if row_ns != ns:
                continue
            if not first:
                out.append("")
            first = False
            out += class_lines(row, class_name)
        out.append("}")
    return out


def emit(cat, published, entries_of, script):
    """{file name: text} of the managed side."""
    out = [header(cat, script).rstrip("\n"),
           "using System;",
           "using System.Runtime.InteropServices;",
           "using Quorin.Shimlab.Interop;",
           "using StandIn.Bindings;"]
    def entry_class(t, class_name):
        lines = ["#if !%s" % cat.names.omit_symbol(class_name),
                 "    /// <summary>%s (%s).</summary>" % (t.name, t.where),
                 "    public static unsafe class %s" % class_name,
                 "    {"]
        for i, entry in enumerate(entries_of[t.name]):
            if i:
                lines.append("")
            lines += entry_method(cat, t, entry, class_name)
        return lines + ["    }", "#endif"]

    out += by_namespace(published, cat.names.wrapper_class, entry_class)
    return {"WrpCs.gen.cs": "\n".join(out) + "\n"}
