"""tools/bindgen/emit_cpp.py: the module's side of the bindings.

Per published type, in catalogue order, two files named after the type
(names.generated_file):

    <file>.gen.h         its entry table (one typed slot per managed entry, in
                         bind order, and the bind chain), its proxy, its
                         binding definition (names, member rows, gate) and the
                         exported symbols
    <file>.gen.cpp       the exported symbols, each a forwarder into a
                         hand-written template (src/bindings/...)

and for all of them:

    bindings.gen.h       includes every type's header
    registry.gen.cpp     the published types in start-up order, one row each,
                         for the start-up road (src/bindings/library_types.h)

Per-type output is tables and one-line forwarders; behaviour lives
in the templates. A shape is supported by adding its emitter to SHAPES.
"""
import abi
import layout

# Each ABI word as the C++ side declares it (abi.WORDS).
CPP_TYPES = dict((w, word.cpp) for w, word in abi.WORDS.items())


def header(cat, script):
    return layout.header(script, cat.source, "change the catalogue or the templates it instantiates")


def _c_string(text):
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')


def entry_type(entry):
    params = ", ".join("%s %s" % (CPP_TYPES[w], n) for n, w in entry.params)
    return "ManagedEntry<%s(%s)>" % (CPP_TYPES[entry.result], params)


# ---------------------------------------------------------------- every shape

def bind_table(name, entries, head=(), member=None, slot=None):
    """An entry table: `head` lines, one typed slot per entry (named by
    `slot(entry name)`, the entry's own name without it), then `member`
    ((type, name): a table of its own, bound last), and the bind chain in
    bind order (it stops at the first entry that cannot be bound)."""
    slot = slot or (lambda entry: entry)
    lines = ["struct %s {" % name] + list(head)
    lines += ["    %s %s;" % (entry_type(e), slot(e.name)) for e in entries]
    chain = ["bind(%s, %s)" % (slot(e.name), _c_string(e.name)) for e in entries]
    if member:
        lines.append("    %s %s;" % member)
        chain.append("%s.bind_all(bind)" % member[1])
    lines += ["    template <class Bind>", "    bool bind_all(Bind& bind) {"]
    for i, link in enumerate(chain):
        lead = "return " if i == 0 else "    && "
        tail = ";" if i == len(chain) - 1 else ""
        lines.append("        %s%s%s" % (lead, link, tail))
    return lines + ["    }", "};"]


def entries_struct(cat, t, entries, slot=None):
    """The proxy's entry table (Entries_<tag>_<Name>) and the proxy alias."""
    name = cat.names.entries_struct(t)
    head = ["    static constexpr const char* kWrapperClass = %s;" % _c_string(cat.names.wrapper_class(t))]
    return bind_table(name, entries, head, slot=slot) + [
        "using %s = BindingProxy<%s>;" % (cat.names.proxy(t), name)]


# ---------------------------------------------------------------- enums

def enum_declarations(cat, t, entries):
    n = cat.names
    conv = n.converter_names(t)
    lines = ["// %s (%s)" % (t.name, t.where)]
    lines += entries_struct(cat, t, entries)
    lines += [
        'extern "C" QRN_VISIBLE PyTypeObject* %s;' % n.type_object(t),
        "struct %s {" % n.definition(t),
        "    using Proxy = %s;" % cat.names.proxy(t),
        "    using Gate = ValidityGate<proxy_is_not_valid<Proxy>>;",
        "    static constexpr const char* kName = %s;" % _c_string(t.name),
        "    static constexpr const char* kRefusal = %s;" % _c_string(t.name + " value"),
        "    static constexpr EnumMember kMembers[] = {",
    ]
    lines += ["        {%s, %d}," % (_c_string(n), v) for n, v in t.members]
    lines += [
        "    };",
        "    static PyTypeObject* type() noexcept { return %s; }" % n.type_object(t),
        "};",
        "QRN_EXPORT PyObject* %s(void);" % n.cpp_symbol(t, "setup"),
    ]
    if "arg" in conv:
        lines.append("QRN_EXPORT int %s(PyObject* value, int* out);" % conv["arg"])
    if "result" in conv:
        lines.append("QRN_EXPORT PyObject* %s(int value);" % conv["result"])
    return lines


def enum_definitions(cat, t, entries):
    n = cat.names
    conv = n.converter_names(t)
    binding = "EnumBinding<%s>" % n.definition(t)
    lines = [
        "// %s (%s)" % (t.name, t.where),
        "PyTypeObject* %s = nullptr;" % n.type_object(t),
        "PyObject* %s(void) { return %s::build(); }" % (n.cpp_symbol(t, "setup"), binding),
    ]
    if "arg" in conv:
        lines.append("int %s(PyObject* value, int* out) { return %s::to_clr(value, out); }"
                     % (conv["arg"], binding))
    if "result" in conv:
        lines.append("PyObject* %s(int value) { return %s::to_py(value); }" % (conv["result"], binding))
    return lines


def enum_registration(cat, t):
    n = cat.names
    return "enum_type(%s, %s, &%s)" % (_c_string(t.name), n.cpp_symbol(t, "setup"), n.type_object(t))


# Per shape: (declarations, definitions, registration row, headers it needs).
SHAPES = {
    "enum": (enum_declarations, enum_definitions, enum_registration, ("bindings/enums/enum_binding.h",)),
}


# Shapes whose small definitions share one source (a catalogue edit of one
# recompiles them all, which is cheap); every other type has its own.
GROUPS = {"enum": "enums.gen.cpp"}


def references(cat, t):
    """Names of the other published rows whose converters or validity queries
    the type's code uses, in catalogue order."""
    kinds = cat.kinds
    used = []
    for o in tuple(getattr(t, "ctors", ())) + tuple(o for m in getattr(t, "methods", ()) for o in m.overloads):
        used += [k for _, k in o.params] + [o.result]
    for m in getattr(t, "methods", ()):
        if m.reverse_out:
            used.append(m.reverse_out)
    for p in tuple(getattr(t, "props", ())) + tuple(getattr(t, "static_props", ())):
        used += list(kinds.property_kinds(p.kind))
    names = set(kinds.converter_owner(k) for k in used)
    names.update(ref.partition(":")[2] for ref in getattr(t, "gate_refs", ()) if ref.startswith("generic:"))
    names.discard(t.name)
    return [r.name for r in cat.ALL if r.name in names and r.published]


def emit(cat, published, entries_of, script):
    """{file name: text} of the C++ side: per published type its header
    (<file>.gen.h: entry table, proxy, definition, exported declarations) and
    its source (<file>.gen.cpp: the definitions), bindings.gen.h including
    every type's header, and registry.gen.cpp. A catalogue edit of one type
    recompiles that type's source and the sources of the types that use it."""
    head = header(cat, script)
    files = {}
    by_name = dict((t.name, t) for t in published)
    grouped = {}
    for t in published:
        declare, define, _, headers = SHAPES[t.shape]
        stem = cat.names.generated_file(t)
        decl = [head, "#pragma once", '#include "bindings/binding_proxy.h"']
        decl += ['#include "%s"' % h for h in headers]
        decl += [""] + declare(cat, t, entries_of[t.name])
        files[stem + ".gen.h"] = "\n".join(decl) + "\n"
        code = define(cat, t, entries_of[t.name])
        if not code:
            continue  # a shape whose header is all of it
        group = GROUPS.get(t.shape)
        if group is None:
            defs = [head, '#include "%s.gen.h"' % stem]
            defs += ['#include "%s.gen.h"' % cat.names.generated_file(by_name[r]) for r in references(cat, t)]
            files[stem + ".gen.cpp"] = "\n".join(defs + [""] + code) + "\n"
        else:
            includes, body = grouped.setdefault(group, ([], []))
            includes.append('#include "%s.gen.h"' % stem)
            body += [""] + code
    for group, (includes, body) in sorted(grouped.items()):
        files[group] = "\n".join([head] + includes + body) + "\n"
    umbrella = [head, "// Every published type's entry table, proxy, definition and exported", "// declarations.",
                "#pragma once"]
    umbrella += ['#include "%s.gen.h"' % cat.names.generated_file(t) for t in published]
    files["bindings.gen.h"] = "\n".join(umbrella) + "\n"
    reg = [head, '#include "bindings.gen.h"', '#include "bindings/library_types.h"', "",
           "// The published library types in start-up order (position in the full order).",
           "const LibraryTypeRow qrn_library_types[] = {"]
    for position, py_name in enumerate(cat.REGISTRATION, 1):
        t = by_name.get(_row_name(cat, py_name))
        if t is None:
            continue
        reg.append("    // %d" % position)
        reg.append("    %s," % SHAPES[t.shape][2](cat, t))
    reg += ["    end_of_types(),", "};"]
    files["registry.gen.cpp"] = "\n".join(reg) + "\n"
    return files


def _row_name(cat, python_name):
    """Catalogue name of the row whose Python type is `python_name`."""
    for t in cat.ALL:
        if cat.names.python_type(t) == python_name:
            return t.name
    return None
