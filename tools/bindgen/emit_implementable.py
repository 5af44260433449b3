"""tools/bindgen/emit_implementable.py: both sides of the Python-implementable
types (CoWorkUserProvider, IWarningCallback).

Importing this module adds the "python-implementable" shape to abi.HELPERS,
emit_cpp.SHAPES and emit_cs.SHAPES. Per type it writes:

    C++ (bindings.gen.h)    the entry table and proxy, the definition
                            Impl_<tag>_<Type> (proxy, gate, names, keyword
                            lists, abstract-method texts), the exported
                            declarations
    C++ (bindings.gen.cpp)  one Overload alias per method, the abstract methods
                            (one line each into implementable.h), the method,
                            getset and slot tables, the type spec and the
                            converters the row declares
    C# (WrpCs.gen.cs)       per entry the shim: methods as the sealed classes'
                            (emit_classes.class_call), type helpers into
                            ImplementableEntries<T> (standins/managed/src/Bindings)

The type object itself is made at import from the spec (library_types.cpp);
the reverse calls are src/bindings/classes/reverse_calls.cpp.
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


def _tn(t):
    return emit_cpp.tag_name(t)


def _def(t):
    return "Impl_" + _tn(t)


def _abstract_text(name):
    return "'%s' abstract method should be implemented in subclasses" % name


def _alias(t, name):
    return "O_%s_%s_000" % (_tn(t), name)


def _method_template(t, name):
    return "AbstractMethod<%s, %s, %s::ka_%s>" % (_def(t), _alias(t, name), _def(t), name)


def declarations(cat, t, entries):
    tn = _tn(t)
    conv = cat.names.converter_names(t)
    lines = ["// %s (%s)" % (t.name, t.where)]
    lines += emit_cpp.entries_struct(cat, t, entries)
    lines += [
        'extern "C" QRN_VISIBLE PyTypeObject* wrpPy_tyds_%s;' % tn,
        'extern "C" QRN_VISIBLE PyType_Spec wrpPy_spec_%s;' % tn,
        "struct %s {" % _def(t),
        "    using Proxy = %s;" % cat.names.proxy(t),
        "    using Gate = ValidityGate<proxy_is_not_valid<Proxy>>;",
        "    static constexpr const char* kFullName = %s;" % _c(cat.names.qualified_name(t)),
        "    static constexpr const char* kRefusal = %s;" % _c(t.name + " value"),
        "    static PyTypeObject* type() noexcept { return wrpPy_tyds_%s; }" % tn,
    ]
    for m in t.methods:
        name = cat.names.method_name(m)
        words = ", ".join([_c(k) for k, _ in m.overloads[0].params] + ["nullptr"])
        lines.append("    static constexpr const char* kw_%s_000[] = {%s};" % (name, words))
        lines.append("    static constexpr char ka_%s[] = %s;" % (name, _c(_abstract_text(name))))
    lines.append("};")
    lines.append("QRN_EXPORT_CXX bool wrpPy_bltp_%s_is_not_valid(std::string& message);" % tn)
    if "arg" in conv:
        lines.append("QRN_EXPORT int %s(PyObject* value, VariantArg* out);" % conv["arg"])
    if "result" in conv:
        lines.append("QRN_EXPORT PyObject* %s(const VariantArg* value);" % conv["result"])
    return lines


def definitions(cat, t, entries):
    tn = _tn(t)
    d = _def(t)
    e = "Entries_" + tn
    lines = ["// %s (%s)" % (t.name, t.where),
             "PyTypeObject* wrpPy_tyds_%s = nullptr;" % tn,
             "bool wrpPy_uafn_%s_invalidate() { return %s::Gate::invalidate(); }" % (tn, d),
             "bool wrpPy_bltp_%s_is_not_valid(std::string& message) { return proxy_is_not_valid<%s::Proxy>(message); }"
             % (tn, d)]
    rows = []
    for m in t.methods:
        if len(m.overloads) != 1 or m.static:
            emit_classes._fail(m, "a Python-implementable type's methods are single instance overloads")
        o = m.overloads[0]
        name = cat.names.method_name(m)
        parts = ["&%s::%s" % (e, cat.names.call_entry(m, 0)), "%s::kw_%s_000" % (d, name),
                 emit_classes.cpp_result(cat, o, o.result)]
        parts += [emit_classes.cpp_argument(cat, o, kind) for _, kind in o.params]
        lines.append("using %s = Overload<%s>;" % (_alias(t, name), ", ".join(parts)))
        fn = "wrpPy_mtfn_%s_000_%s" % (tn, name)
        if o.params:
            lines.append("PyObject* %s(PyObject* self, PyObject* args, PyObject* kwds) "
                         "{ return %s::call(self, args, kwds); }" % (fn, _method_template(t, name)))
        else:
            lines.append("PyObject* %s(PyObject* self, PyObject* unused) "
                         "{ return %s::call_noargs(self, unused); }" % (fn, _method_template(t, name)))
        rows.append("    method_row<%s>(%s, %s)," % (_method_template(t, name), _c(name), fn))
    setdict = "wrpPy_uafn_%s_GenericSetDict" % tn
    lines.append("int %s(PyObject* self, PyObject* value, void* closure) "
                 "{ return ImplementableType<%s>::set_dict(self, value, closure); }" % (setdict, d))
    lines.append("PyMethodDef wrpPy_tymd_%s[] = {" % tn)
    lines += rows
    lines += ["    QRN_IMPLEMENTABLE_CAST_ROWS(%s)," % d, "    {nullptr, nullptr, 0, nullptr},", "};"]
    lines += ["PyGetSetDef wrpPy_typd_%s[] = {" % tn,
              '    {"__dict__", PyObject_GenericGetDict, %s, nullptr, nullptr},' % setdict,
              "    {nullptr, nullptr, nullptr, nullptr, nullptr},",
              "};",
              "PyType_Slot wrpPy_slts_%s[] = {QRN_IMPLEMENTABLE_SLOTS(%s, wrpPy_tymd_%s, wrpPy_typd_%s)};"
              % (tn, d, tn, tn),
              "PyType_Spec wrpPy_spec_%s = {%s, static_cast<int>(kDerivableBasicSize), 0, kDerivableTypeFlags, "
              "wrpPy_slts_%s};" % (tn, _c(cat.names.qualified_name(t)), tn)]
    conv = cat.names.converter_names(t)
    if "arg" in conv:
        lines.append("int %s(PyObject* value, VariantArg* out) { return ImplementableType<%s>::argument(value, out); }"
                     % (conv["arg"], d))
    if "result" in conv:
        lines.append("PyObject* %s(const VariantArg* value) { return ImplementableType<%s>::result(value); }"
                     % (conv["result"], d))
    return lines


def registration(cat, t):
    tn = _tn(t)
    return "implementable_type_row(%s, &wrpPy_spec_%s, &wrpPy_tyds_%s)" % (_c(cat.names.python_type(t)), tn, tn)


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
