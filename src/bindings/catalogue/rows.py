"""src/bindings/catalogue/rows.py: the row types the catalogue files are written in.

Each constructor keeps the catalogue file and line it was called from
(`row.where`, repo-relative), so every complaint about a row can point at it.
Rows hold data only; the names they imply come from names.py.
"""
import os
import sys

_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))


def _where(depth=2):
    frame = sys._getframe(depth)
    path = os.path.abspath(frame.f_code.co_filename)
    if path.startswith(_ROOT + os.sep):
        path = path[len(_ROOT) + 1:]
    return "%s:%d" % (path.replace(os.sep, "/"), frame.f_lineno)


class Row(object):
    def __repr__(self):
        return "<%s %s at %s>" % (type(self).__name__, getattr(self, "name", "?"), self.where)


class Enum(Row):
    """A wrapped .NET enum: `members` are (NAME, value) rows in declared order;
    `converters` holds "arg" and/or "result"."""

    def __init__(self, tag, name, members, converters, published, where):
        self.tag, self.name, self.members = tag, name, tuple(members)
        self.converters, self.published, self.where = tuple(converters), published, where
        self.shape = "enum"


class Overload(Row):
    """One overload: `params` are (keyword, kind) pairs in managed parameter
    order; `result` a result kind."""

    def __init__(self, params, result, where):
        self.params, self.result, self.where = tuple(params), result, where


class Method(Row):
    """A managed method with its overloads in managed overload order (000, 001, ...).
    `reverse_out` is, for the reverse call of a Python-implementable type, the
    argument kind that converts the Python implementation's result (None: the
    result is handed over unconverted); `interned` the tag of the interned
    identifier the reverse call looks the Python method up by
    (names.reverse_identifier)."""

    def __init__(self, managed, overloads, static, reverse_out, interned, where):
        self.managed, self.overloads, self.static = managed, tuple(overloads), static
        self.reverse_out, self.interned, self.where = reverse_out, interned, where
        self.name = managed


class Property(Row):
    """An instance or static property: managed name, property kind, read-only
    flag; `python` only where the Python name is not the snake-case rule's."""

    def __init__(self, managed, kind, readonly, python, where):
        self.managed, self.kind, self.readonly, self.python, self.where = (
            managed, kind, readonly, python, where)
        self.name = managed


class ClassType(Row):
    """A wrapped class or interface, or a sibling type referred to by name.
    `managed_class` and `library_type` only where the naming rule does not hold."""

    def __init__(self, tag, name, shape, ctors, methods, props, static_props, converters,
                 disposable, gate_refs, managed_class, library_type, module, published, where):
        self.tag, self.name, self.shape = tag, name, shape
        self.ctors, self.methods = tuple(ctors), tuple(methods)
        self.props, self.static_props = tuple(props), tuple(static_props)
        self.converters, self.disposable, self.gate_refs = (
            tuple(converters), disposable, tuple(gate_refs))
        self.managed_class, self.library_type, self.module = managed_class, library_type, module
        self.published, self.where = published, where


class Generic(Row):
    """A generic instantiation: role (Array, Iterable, Iter), tag, the proxy's
    entries in bind order, whether it has a Python type, its base type, its
    converters and the further validity states its gate consults."""

    def __init__(self, role, tag, entries, pytype, base, converters, gate_refs, published, where):
        self.role, self.tag, self.entries = role, tag, tuple(entries)
        self.pytype, self.base = pytype, base
        self.converters, self.gate_refs = tuple(converters), tuple(gate_refs)
        self.published, self.where = published, where
        self.name = role + "_" + tag
        self.shape = "generic"


def enum(tag, name, members, converters=("arg", "result"), published=False):
    return Enum(tag, name, members, converters, published, _where())


def O(*params, **kw):
    """An overload: O(("uid", "str"), ("file_name", "str"), result="void")."""
    result = kw.pop("result", "void")
    if kw:
        raise TypeError("O() got unexpected %s at %s" % (sorted(kw), _where()))
    return Overload(params, result, _where())


def M(managed, *overloads, **kw):
    """A method: M("ExportToJson", O(...), O(...), static=False)."""
    static = kw.pop("static", False)
    reverse_out = kw.pop("reverse_out", None)
    interned = kw.pop("interned", None)
    if kw:
        raise TypeError("M() got unexpected %s at %s" % (sorted(kw), _where()))
    return Method(managed, overloads, static, reverse_out, interned, _where())


def P(managed, kind, readonly=False, python=None):
    return Property(managed, kind, readonly, python, _where())


def C(tag, name, shape, ctors=(), methods=(), props=(), static_props=(), converters=(),
      disposable=False, gate_refs=(), managed_class=None, library_type=None, module=None,
      published=False):
    return ClassType(tag, name, shape, ctors, methods, props, static_props, converters,
                     disposable, gate_refs, managed_class, library_type, module, published,
                     _where())


def G(role, tag, entries, pytype=False, base=None, converters=(), gate_refs=(), published=False):
    return Generic(role, tag, entries, pytype, base, converters, gate_refs, published, _where())


# ---------------------------------------------------------------- the rest of the boundary
# Rows of boundary.py: the managed services the module binds besides the
# library types, and the callback tables it hands to managed code. A
# signature is written in ABI words (tools/bindgen/abi.py): "i32(handle, variant*)".


class Entry(Row):
    """One managed entry point of a service: its name, its native signature
    (parameter names may follow the words), what its generated managed shim
    answers after it reported an exception (`fails`: None for the result
    word's rule, abi.FAILURES) and, where the entry does not forward to the
    body of its own name, the hand-written managed call it forwards to (a C#
    expression over the parameter names, `Service`, `Target` and {forward},
    the service's body class)."""

    def __init__(self, name, signature, body, fails, where):
        self.name, self.signature, self.body, self.fails, self.where = name, signature, body, fails, where


class Service(Row):
    """A managed service class bound by the module: `managed_class` (namespace
    included), the C++ entry table that binds it (`native`), its own entries in
    bind order, then the cast family `casts` ("interface", "class" or None) over
    the managed type `target`, bound last. A protocol service (one with a cast
    family) is generated on both sides: the C++ entry table and proxy, and the
    managed shims, each forwarding to the hand-written body of its name in the
    class `forward` (`ListEntries<System.Array>`). A host service (no cast
    family) is written by hand on both sides; the build checks either."""

    def __init__(self, managed_class, native, entries, casts, target, forward, where):
        self.managed_class, self.native, self.entries = managed_class, native, tuple(entries)
        self.casts, self.target, self.forward, self.where = casts, target, forward, where
        self.name = managed_class.rpartition(".")[2]

    def bound(self, casts):
        """Every entry in bind order: the own entries, then the cast family's
        rows (`casts`: the catalogue's CASTS)."""
        return tuple(self.entries) + tuple(casts.get(self.casts, ()))


class Slot(Row):
    """One slot of a callback table: the module function in it and its native
    signature; for a single callback, the ExchangeHost entry that hands it over
    (`via`)."""

    def __init__(self, function, signature, where, via=None):
        self.function, self.signature, self.where, self.via = function, signature, where, via
        self.name = function


class Table(Row):
    """A callback table handed to managed code: its name (the managed accessor
    class), the family that says how managed code reaches it ("obj_api",
    "static", "generic", "reverse", or "single": no array, each slot a
    function handed over on its own), the C++ array and its slots in order."""

    def __init__(self, name, family, native, slots, where):
        self.name, self.family, self.native, self.slots, self.where = (
            name, family, native, tuple(slots), where)


def E(name, signature, body=None, fails=None):
    """A service entry: E("SqLength", "i32(handle self)"), E("Remove", "i32(handle self, variant* item)", fails="0")."""
    return Entry(name, signature, body, fails, _where())


def S(managed_class, native, entries=(), casts=None, target=None, forward=None):
    return Service(managed_class, native, entries, casts, target, forward, _where())


def F(function, signature, via=None):
    """A callback slot: F("fn_xdec_ref_later", "void(obj)"); a single callback
    names the ExchangeHost entry that hands it over: via="SetExceptionCallback"."""
    return Slot(function, signature, _where(), via)


def T(name, family, native, slots):
    return Table(name, family, native, slots, _where())
