"""tools/bindgen/emit_implementable.py: both sides of the Python-implementable
types (CoWorkUserProvider, IWarningCallback).

Importing this module adds the "python-implementable" shape to abi.HELPERS,
emit_cpp.SHAPES and emit_cs.SHAPES. Per type (<type>: <tag>_<Type>) it writes:

    C++ (<type>.gen.h)      the entry table and proxy, the definition
                            Impl_<tag>_<Type> (proxy, gate, names, keyword
                            lists, abstract-method texts), the exported
                            declarations
    C++ (<type>.gen.cpp)    one Overload alias per method, the abstract methods
                            (one line each into implementable.h), the method,
                            getset and slot tables, the type spec and the
                            converters the row declares
    C# (WrpCs.gen.cs)       per entry the shim: methods as the sealed classes'
                            (emit_classes.class_call), type helpers into
                            ImplementableEntries<T> (standins/managed/src/Bindings)

The type object itself is made at import from the spec (library_types.cpp);
the reverse calls are generated with the rest of the boundary
(emit_boundary.py: reverse_calls.gen.cpp).
"""
import abi
import emit_classes
import emit_cpp
import emit_cs

_c = emit_cpp._c_string

SHAPE = "python-implementable"

# The interface forms of the casts, plus the type query of a bound object.
abi.HELPERS[SHAPE] = dict(abi.HELPERS["interface"])
abi.HELPERS[SHAPE]["btp_GetType"] = ("i32", (("self", "handle"), ("type", "handle*")), "0")


names = emit_classes.names


def _abstract_text(name):
    return "'%s' abstract method should be implemented in subclasses" % name


def _method_template(t, name):
    return "AbstractMethod<%s, %s, %s::%s>" % (names.definition(t), names.overload_alias(t, name, 0), names.definition(t), names.abstract_text(name))


def declarations(cat, t, entries):
    conv = cat.names.converter_names(t)
    lines = ["// %s (%s)" % (t.name, t.where)]
    lines += emit_cpp.entries_struct(cat, t, entries)
    lines += [
        'extern "C" QRN_VISIBLE PyTypeObject* %s;' % names.type_object(t),
        'extern "C" QRN_VISIBLE PyType_Spec %s;' % names.cpp_symbol(t, "spec"),
        "struct %s {" % names.definition(t),
        "    using Proxy = %s;" % cat.names.proxy(t),
        "    using Gate = ValidityGate<proxy_is_not_valid<Proxy>>;",
        "    static constexpr const char* kFullName = %s;" % _c(cat.names.qualified_name(t)),
        "    static constexpr const char* kRefusal = %s;" % _c(t.name + " value"),
        "    static PyTypeObject* type() noexcept { return %s; }" % names.type_object(t),
    ]
    for m in t.methods:
        name = cat.names.method_name(m)
        words = ", ".join([_c(k) for k, _ in m.overloads[0].params] + ["nullptr"])
        lines.append("    static constexpr const char* %s[] = {%s};" % (names.keywords_list(name, 0), words))
        lines.append("    static constexpr char %s[] = %s;" % (names.abstract_text(name), _c(_abstract_text(name))))
    lines.append("};")
    lines.append("QRN_EXPORT_CXX bool %s(std::string& message);" % names.validity_query(t))
    if "arg" in conv:
        lines.append("QRN_EXPORT int %s(PyObject* value, VariantArg* out);" % conv["arg"])
    if "result" in conv:
        lines.append("QRN_EXPORT PyObject* %s(const VariantArg* value);" % conv["result"])
    return lines


def definitions(cat, t, entries):
    d = names.definition(t)
    e = names.entries_struct(t)
    lines = ["// %s (%s)" % (t.name, t.where),
             "PyTypeObject* %s = nullptr;" % names.type_object(t),
             "bool %s() { return %s::Gate::invalidate(); }" % (names.cpp_symbol(t, "invalidate"), d),
             "bool %s(std::string& message) { return proxy_is_not_valid<%s::Proxy>(message); }"
             % (names.validity_query(t), d)]
    rows = []
    for m in t.methods:
        if len(m.overloads) != 1 or m.static:
            emit_classes.fail(m, "a Python-implementable type's methods are single instance overloads")
        o = m.overloads[0]
        name = cat.names.method_name(m)
        parts = ["&%s::%s" % (e, cat.names.call_entry(m, 0)), "%s::%s" % (d, names.keywords_list(name, 0)),
                 emit_classes.cpp_result(cat, o, o.result)]
        parts += [emit_classes.cpp_argument(cat, o, kind) for _, kind in o.params]
        lines.append("using %s = Overload<%s>;" % (names.overload_alias(t, name, 0), ", ".join(parts)))
        fn = names.method_function(t, name)
        if o.params:
            lines.append("PyObject* %s(PyObject* self, PyObject* args, PyObject* kwds) "
                         "{ return %s::call(self, args, kwds); }" % (fn, _method_template(t, name)))
        else:
            lines.append("PyObject* %s(PyObject* self, PyObject* unused) "
                         "{ return %s::call_noargs(self, unused); }" % (fn, _method_template(t, name)))
        rows.append("    method_row<%s>(%s, %s)," % (_method_template(t, name), _c(name), fn))
    setdict = names.cpp_symbol(t, "set_dict")
    lines.append("int %s(PyObject* self, PyObject* value, void* closure) "
                 "{ return ImplementableType<%s>::set_dict(self, value, closure); }" % (setdict, d))
    methods, getset, slots = (names.cpp_symbol(t, r) for r in ("methods", "getset", "slots"))
    lines.append("PyMethodDef %s[] = {" % methods)
    lines += rows
    lines += ["    QRN_IMPLEMENTABLE_CAST_ROWS(%s)," % d, "    {nullptr, nullptr, 0, nullptr},", "};"]
    lines += ["PyGetSetDef %s[] = {" % getset,
              '    {"__dict__", PyObject_GenericGetDict, %s, nullptr, nullptr},' % setdict,
              "    {nullptr, nullptr, nullptr, nullptr, nullptr},",
              "};",
              "PyType_Slot %s[] = {QRN_IMPLEMENTABLE_SLOTS(%s, %s, %s)};" % (slots, d, methods, getset),
              "PyType_Spec %s = {%s, static_cast<int>(kDerivableBasicSize), 0, kDerivableTypeFlags, %s};"
              % (names.cpp_symbol(t, "spec"), _c(cat.names.qualified_name(t)), slots)]
    conv = cat.names.converter_names(t)
    if "arg" in conv:
        lines.append("int %s(PyObject* value, VariantArg* out) { return ImplementableType<%s>::argument(value, out); }"
                     % (conv["arg"], d))
    if "result" in conv:
        lines.append("PyObject* %s(const VariantArg* value) { return ImplementableType<%s>::result(value); }"
                     % (conv["result"], d))
    return lines


def registration(cat, t):
    return "implementable_type_row(%s, &%s, &%s)" % (
        _c(cat.names.python_type(t)), names.cpp_symbol(t, "spec"), names.type_object(t))


emit_cpp.SHAPES[SHAPE] = (declarations, definitions, registration,
                          ("bindings/classes/class_binding.h", "bindings/classes/implementable.h"))


def call(cat, t, entry):
    """The C# expression an entry forwards to."""
    if entry.name in cat.kinds.SHAPES[t.shape].helpers:
        lib = "global::" + cat.names.library_type(t)
        return "ImplementableEntries<%s>.%s(%s)" % (lib, entry.name[len("btp_"):],
                                                    ", ".join(n for n, _ in entry.params))
    return emit_classes.class_call(cat, t, entry)


emit_cs.SHAPES[SHAPE] = call
