"""tools/bindgen/emit_classes.py: both sides of the class types.

Importing this module adds the sealed, interface and static-only shapes to
emit_cpp.SHAPES and emit_cs.SHAPES. Per type (<type>: <tag>_<Type>) it writes:

    C++ (<type>.gen.h)      the entry table and proxy, the definition
                            Class_<tag>_<Type> (proxy, gate, refusal text,
                            keyword lists, property names), the exported
                            declarations
    C++ (<type>.gen.cpp)    one Overload alias per overload, the entry
                            functions (one line each into class_calls.h), the
                            method and property tables, the type object and
                            the converters (class_shape.h)
    C# (WrpCs.gen.cs)       per entry the shim into the stand-in library
                            class (standins/managed/src/Library) through the
                            helpers of standins/managed/src/Bindings

Each argument and result kind's row in catalogue/kinds.py names its C++
template and its C# expression; the rule of a kind lives in that template or
helper, and this module only composes them.
"""
import abi
import check_catalogue
import emit_cpp
import emit_cs

_c = emit_cpp._c_string


def fail(row, text):
    raise abi.GeneratorError("%s: %s" % (row.where, text))


def _converter(cat, row, kind, role):
    """The exported converter a referring kind uses ("arg" or "result")."""
    owner = cat.kinds.converter_owner(kind)
    target = cat.by_name().get(owner)
    if target is None or role not in target.converters:
        fail(row, "the kind %s needs the %s converter of %s" % (kind, role, owner))
    return cat.names.converter_names(target)[role]


# ---------------------------------------------------------------- C++ kinds

def kind_converter(cat, row, kind, role, column):
    """The converter a kind's template takes: the referred (or owning) type's
    exported one, else the kind row's own."""
    if cat.kinds.converter_owner(kind) is not None:
        return _converter(cat, row, kind, role)
    return column


def cpp_argument(cat, row, kind):
    base, _ = cat.kinds.split(kind)
    k = cat.kinds.ARGUMENTS[base]
    return k.cpp.format(converter=kind_converter(cat, row, kind, "arg", k.converter))


def cpp_result(cat, row, kind):
    base, _ = cat.kinds.split(kind)
    k = cat.kinds.RESULTS[base]
    return k.cpp.format(converter=kind_converter(cat, row, kind, "result", k.conversion))


# The cast family's method rows per shape (class_shape.h).
CAST_ROWS = {
    "sealed": "QRN_SEALED_CAST_ROWS",
    "interface": "QRN_INTERFACE_CAST_ROWS",
    "static-only": "QRN_STATIC_ONLY_CAST_ROWS",
}

# The exported validity query per shape: the gate's state, but for the
# interface shape, whose query answers from the own proxy alone.
QUERIES = {
    "sealed": "%s::Gate::is_not_valid(message)",
    "interface": "proxy_is_not_valid<%s::Proxy>(message)",
    "static-only": "%s::Gate::is_not_valid(message)",
}

# The argument converter per shape: (native output, template).
ARGUMENT_CONVERTERS = {
    "sealed": ("void**", "class_argument"),
    "interface": ("VariantArg*", "interface_argument"),
}

def _gate(cat, t):
    """The gate: the own proxy, then the referenced states in check order."""
    queries = ["proxy_is_not_valid<Proxy>"]
    for ref in t.gate_refs:
        family, _, name = ref.partition(":")
        if family == "protocol" and name in cat.names.PROTOCOL_QUERIES:
            queries.append(cat.names.PROTOCOL_QUERIES[name])
        else:
            fail(t, "the gate reference %s has no validity query here" % ref)
    return "ValidityGate<%s>" % ", ".join(queries)


def _converter_form(t, role):
    if role == "arg" and t.shape in ARGUMENT_CONVERTERS:
        return ARGUMENT_CONVERTERS[t.shape]
    if role == "result" and t.shape == "sealed":
        return ("void*", "class_result")
    fail(t, "a %s type has no %s converter" % (t.shape, role))


# ---------------------------------------------------------------- C++ names

# The naming rules (catalogue/names.py): every name below comes from there.
names = check_catalogue.load().names


def _method_form(cat, m):
    """The entry-function template of a method."""
    form = cat.names.method_form(m)
    if m.static:
        return "StaticChain" if form == "chain" else "StaticMethod"
    return {"chain": "InstanceChain", "keywords": "InstanceMethod", "noargs": "NoArgsMethod"}[form]


def _members(cat, t):
    """(python name, overload rows, entry names, method row (None for the
    constructors), static flag) per constructor group and method, in bind order."""
    out = []
    if t.ctors:
        out.append(("__init__", t.ctors, [cat.names.ctor_entry(t, i) for i in range(len(t.ctors))], None, False))
    for m in t.methods:
        out.append((cat.names.method_name(m), m.overloads,
                    [cat.names.call_entry(m, i) for i in range(len(m.overloads))], m, m.static))
    return out


# ---------------------------------------------------------------- C++ emitters

def class_declarations(cat, t, entries):
    conv = cat.names.converter_names(t)
    lines = ["// %s (%s)" % (t.name, t.where)]
    lines += emit_cpp.entries_struct(cat, t, entries)
    lines += [
        'extern "C" QRN_VISIBLE PyTypeObject %s;' % names.type_object(t),
        "struct %s {" % names.definition(t),
        "    using Proxy = %s;" % cat.names.proxy(t),
        "    using Gate = %s;" % _gate(cat, t),
        "    static constexpr const char* kRefusal = %s;" % _c(t.name + " value"),
        "    static PyTypeObject* type() noexcept { return &%s; }" % names.type_object(t),
    ]
    for name, overloads, _, _, _ in _members(cat, t):
        for i, o in enumerate(overloads):
            words = ", ".join([_c(k) for k, _ in o.params] + ["nullptr"])
            lines.append("    static constexpr const char* %s[] = {%s};" % (names.keywords_list(name, i), words))
    for p in t.props:
        if not p.readonly:
            py = cat.names.property_name(p)
            lines.append("    static constexpr char %s[] = %s;" % (cat.names.property_name_constant(py), _c(py)))
    lines.append("};")
    lines.append("QRN_EXPORT_CXX bool %s(std::string& message);" % cat.names.validity_query(t))
    if "arg" in conv:
        lines.append("QRN_EXPORT int %s(PyObject* value, %s out);" % (conv["arg"], _converter_form(t, "arg")[0]))
    if "result" in conv:
        lines.append("QRN_EXPORT PyObject* %s(%s handle);" % (conv["result"], _converter_form(t, "result")[0]))
    if t.static_props:
        lines.append("QRN_EXPORT int %s(void);" % cat.names.cpp_symbol(t, "setup"))
    return lines


def _entry_function(t, name, form, overloads):
    """The method's entry function: one line into its template."""
    aliases = ", ".join(names.overload_alias(t, name, i) for i in range(len(overloads)))
    template = "%s<%s, %s>" % (form, names.definition(t), aliases)
    if form == "NoArgsMethod":
        fn = names.method_function(t, name)
        sig = "PyObject* %s(PyObject* self, PyObject* unused)" % fn
        body = "return %s::call(self, unused);" % template
    else:
        role = "mgfn" if len(overloads) > 1 else "mtfn"
        fn = names.method_function(t, name, role)
        sig = "PyObject* %s(PyObject* self, PyObject* args, PyObject* kwds)" % fn
        body = "return %s::call(self, args, kwds);" % template
    return template, fn, ["%s { %s }" % (sig, body)]


def class_definitions(cat, t, entries):
    d = names.definition(t)
    e = names.entries_struct(t)
    n = cat.names
    lines = ["// %s (%s)" % (t.name, t.where),
             "bool %s() { return %s::Gate::invalidate(); }" % (n.cpp_symbol(t, "invalidate"), d),
             "bool %s(std::string& message) { return %s; }" % (n.validity_query(t), QUERIES[t.shape] % d)]
    # One alias per overload.
    for name, overloads, entry_names, method, _ in _members(cat, t):
        for i, (o, entry) in enumerate(zip(overloads, entry_names)):
            result = "ConstructorResult" if method is None else cpp_result(cat, o, o.result)
            parts = ["&%s::%s" % (e, entry), "%s::%s" % (d, names.keywords_list(name, i)), result]
            parts += [cpp_argument(cat, o, kind) for _, kind in o.params]
            lines.append("using %s = Overload<%s>;" % (names.overload_alias(t, name, i), ", ".join(parts)))
    # Entry functions and the method table.
    rows = []
    for name, overloads, _, method, _ in _members(cat, t):
        if method is None:
            continue
        template, fn, code = _entry_function(t, name, _method_form(cat, method), overloads)
        lines += code
        rows.append("    method_row<%s>(%s, %s)," % (template, _c(name), fn))
    static_fields = []
    for p in t.static_props:
        get_result, set_argument = cat.kinds.property_kinds(p.kind)
        py = cat.names.property_name(p)
        accessors = cat.names.property_entries(p, static=True)
        getter = n.static_accessor(t, py, "get")
        lines.append("PyObject* %s(PyObject* self, void* closure) "
                     "{ return StaticGetter<%s, &%s::%s, %s>::get(self, closure); }"
                     % (getter, d, e, accessors[0], cpp_result(cat, p, get_result)))
        static_fields.append("    {%s, %s, nullptr, nullptr, nullptr}," % (_c(py), getter))
        if len(accessors) > 1:
            setter = "StaticSetter<%s, &%s::%s, %s>" % (d, e, accessors[1], cpp_argument(cat, p, set_argument))
            fn = n.static_accessor(t, py, "set")
            lines.append("PyObject* %s(PyObject* self, PyObject* value) { return %s::call(self, value); }"
                         % (fn, setter))
            rows.append("    method_row<%s>(%s, %s)," % (setter, _c(cat.names.static_setter_name(p)), fn))
    lines.append("PyMethodDef %s[] = {" % n.cpp_symbol(t, "methods"))
    if t.disposable:
        lines.append("    QRN_DISPOSABLE_ROWS,")
    lines += rows
    lines += ["    %s(%s)," % (CAST_ROWS[t.shape], d), "    {nullptr, nullptr, 0, nullptr},", "};"]
    # Instance properties.
    getset = "nullptr"
    if t.props:
        getset = n.cpp_symbol(t, "getset")
        lines.append("PyGetSetDef %s[] = {" % getset)
        for p in t.props:
            get_result, set_argument = cat.kinds.property_kinds(p.kind)
            py = cat.names.property_name(p)
            accessors = cat.names.property_entries(p, static=False)
            getter = "PropertyGetter<&%s::%s, %s>::get" % (e, accessors[0], cpp_result(cat, p, get_result))
            setter = "nullptr"
            if len(accessors) > 1:
                setter = "PropertySetter<&%s::%s, %s, %s::%s>::set" % (
                    e, accessors[1], cpp_argument(cat, p, set_argument), d, n.property_name_constant(py))
            lines.append("    {%s, %s, %s, nullptr, nullptr}," % (_c(py), getter, setter))
        lines += ["    {nullptr, nullptr, nullptr, nullptr, nullptr},", "};"]
    if static_fields:
        lines.append("PyGetSetDef %s[] = {" % n.cpp_symbol(t, "static_getset"))
        lines += static_fields
        lines += ["    {nullptr, nullptr, nullptr, nullptr, nullptr},", "};"]
        lines.append("int %s(void) { return class_static_fields(&%s, %s); }"
                     % (n.cpp_symbol(t, "setup"), names.type_object(t), n.cpp_symbol(t, "static_getset")))
    # Creation.
    lines.append("PyObject* %s(PyTypeObject* type, PyObject* args, PyObject* kwds) "
                 "{ return class_tp_new<%s>(type, args, kwds); }" % (n.cpp_symbol(t, "tp_new"), d))
    init = "nullptr"
    if t.ctors:
        init = n.cpp_symbol(t, "tp_init")
        aliases = ", ".join(names.overload_alias(t, "__init__", i) for i in range(len(t.ctors)))
        lines.append("int %s(PyObject* self, PyObject* args, PyObject* kwds) "
                     "{ return Constructor<%s>::init(self, args, kwds); }" % (init, aliases))
    lines.append("PyTypeObject %s = class_type({%s, %s, %s, %s, %s});"
                 % (names.type_object(t), _c(n.qualified_name(t)), n.cpp_symbol(t, "methods"), getset, init,
                    n.cpp_symbol(t, "tp_new")))
    conv = cat.names.converter_names(t)
    if "arg" in conv:
        native, template = _converter_form(t, "arg")
        lines.append("int %s(PyObject* value, %s out) { return %s<%s>(value, out); }"
                     % (conv["arg"], native, template, d))
    if "result" in conv:
        native, template = _converter_form(t, "result")
        lines.append("PyObject* %s(%s handle) { return %s<%s>(handle); }" % (conv["result"], native, template, d))
    return lines


def class_registration(cat, t):
    setup = cat.names.cpp_symbol(t, "setup") if t.static_props else "nullptr"
    return "class_type_row(%s, &%s, %s)" % (_c(cat.names.python_type(t)), names.type_object(t), setup)


for _shape in CAST_ROWS:
    emit_cpp.SHAPES[_shape] = (class_declarations, class_definitions, class_registration,
                               ("bindings/classes/class_binding.h",))


# ---------------------------------------------------------------- C# shims

def _library(cat, kind):
    _, ref = cat.kinds.split(kind)
    return cat.names.library_type(cat.by_name()[ref]) if ref else None


def _cs_call(cat, t, params, target, result_kind, row):
    """The library call `target(args)` with its arguments unmarshalled and its
    result marshalled; stream and by-reference arguments wrap the whole call."""
    args, streams, outs = [], [], []
    for name, kind in params:
        base, _ = cat.kinds.split(kind)
        local = "__%s" % name
        if base == "stream":
            streams.append("Args.WithStream(%s, %s => %%s)" % (name, local))
            args.append(local)
            continue
        if base == "outref":
            outs.append("Args.WithOut(%s, (out string? %s) => %%s)" % (name, local))
            args.append("out " + local)
            continue
        expression = cat.kinds.ARGUMENTS[base].cs
        if expression is None:
            fail(row, "the managed side has no shim for the argument kind %s yet" % kind)
        args.append(expression.format(n=name, t=_library(cat, kind)))
    base, _ = cat.kinds.split(result_kind)
    expression = cat.kinds.RESULTS[base].cs
    if expression is None:
        fail(row, "the managed side has no shim for the result kind %s yet" % result_kind)
    call = target % ", ".join(args)
    expr = expression.format(v=call, r="result")
    # A lambda cannot reach an out parameter of an enclosing one: the one
    # by-reference out wraps the call itself, the streams wrap that.
    if len(outs) > 1:
        fail(row, "the managed side takes at most one by-reference out parameter per overload")
    for wrap in outs + list(reversed(streams)):
        expr = wrap % expr
    return expr


def class_call(cat, t, entry):
    """The C# expression an entry of a sealed class forwards to."""
    lib = "global::" + cat.names.library_type(t)
    self_ = "ClassEntries<%s>.Self(self)" % lib
    if entry.name in cat.kinds.SHAPES[t.shape].helpers:
        return "ClassEntries<%s>.%s(%s)" % (lib, entry.name[len("btp_"):], ", ".join(n for n, _ in entry.params))
    for i, o in enumerate(t.ctors):
        if entry.name == cat.names.ctor_entry(t, i):
            return "Handles.New(%s)" % _cs_call(cat, t, o.params, "new %s(%%s)" % lib, "void", o)
    for m in t.methods:
        for i, o in enumerate(m.overloads):
            if entry.name == cat.names.call_entry(m, i):
                owner = lib if m.static else self_
                return _cs_call(cat, t, o.params, "%s.%s(%%s)" % (owner, m.managed), o.result, o)
    for static, props in ((False, t.props), (True, t.static_props)):
        owner = lib if static else self_
        for p in props:
            accessors = cat.names.property_entries(p, static)
            get_result, set_argument = cat.kinds.property_kinds(p.kind)
            if entry.name == accessors[0]:
                return _cs_call(cat, t, (), "%s.%s%%s" % (owner, p.managed), get_result, p)
            if len(accessors) > 1 and entry.name == accessors[1]:
                return _cs_call(cat, t, (("value", set_argument),), "%s.%s = %%s" % (owner, p.managed), "void", p)
    fail(t, "no shim for the entry %s" % entry.name)


for _shape in CAST_ROWS:
    emit_cs.SHAPES[_shape] = class_call
