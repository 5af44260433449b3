#!/usr/bin/env python3
"""tools/bindgen/check_catalogue.py: loads the binding catalogue
(src/bindings/catalogue), checks that it is consistent, and prints the managed
entry points per proxy with their total.

    python3 tools/bindgen/check_catalogue.py [--quiet] [--entries]

Exit status 0 when the catalogue is sound, 1 with one line per fault (each
citing the catalogue file:line of its row) otherwise. Runs under CPython 3.8+.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CATALOGUE_PARENT = os.path.join(ROOT, "src", "bindings")

_TAG = re.compile(r"^[0-9A-F]{8}$")
_MEMBER = re.compile(r"^[A-Z][A-Z0-9_]*$")
_IDENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
_NUMBERED = re.compile(r"^(ctor|call)_(\d{3})_(\w+)$")

# The cast family every class-shaped Python type carries in its method table.
CAST_FAMILY = ("_type_of", "_cast_to", "_cast_from", "_reinterpret_obj", "_cast_as",
               "_is_assignable", "get_type", "_qrnsc2p_asserttp")


def load():
    """The catalogue package (with its kinds and names modules)."""
    if CATALOGUE_PARENT not in sys.path:
        sys.path.insert(0, CATALOGUE_PARENT)
    import catalogue
    from catalogue import kinds, names, rows  # noqa: F401  (submodules reached as attributes)
    return catalogue


class _Checker(object):
    def __init__(self, cat):
        self.cat, self.kinds, self.names = cat, cat.kinds, cat.names
        self.types = cat.by_name()
        self.errors = []
        # (type name, "arg" | "result") -> where it is used
        self.used = {}

    def fail(self, row, text):
        line = "%s: %s" % (row.where, text)
        if line not in self.errors:
            self.errors.append(line)

    # ---- kinds and the converters they use ---------------------------------

    def kind(self, row, kind, table, role, user):
        """Checks `kind` against `table` (ARGUMENTS or RESULTS) and records the
        converter it uses as `role` ("arg" or "result")."""
        base, ref = self.kinds.split(kind)
        if base not in table:
            self.fail(row, "unknown kind %r" % kind)
            return
        wants_ref = base in self.kinds.REFERRING
        if wants_ref != (ref is not None):
            self.fail(row, "kind %r %s a referenced type" % (kind, "needs" if wants_ref else "takes no"))
            return
        if ref is not None:
            target = self.types.get(ref)
            if target is None:
                self.fail(row, "kind %r names a type the catalogue lacks" % kind)
                return
            if target.shape not in self.kinds.REFERRING[base]:
                self.fail(row, "kind %r: %s has shape %s" % (kind, ref, target.shape))
                return
        owner = self.kinds.converter_owner(kind)
        if owner is not None:
            self.used.setdefault((owner, role), user)

    def arg(self, row, kind, user):
        self.kind(row, kind, self.kinds.ARGUMENTS, "arg", user)

    def result(self, row, kind, user):
        self.kind(row, kind, self.kinds.RESULTS, "result", user)

    def prop(self, row, prop, user):
        base, _ = self.kinds.split(prop.kind)
        if base not in self.kinds.PROPERTIES:
            self.fail(row, "unknown property kind %r" % prop.kind)
            return
        get_result, set_argument = self.kinds.property_kinds(prop.kind)
        self.result(row, get_result, user)
        if not prop.readonly:
            self.arg(row, set_argument, user)

    # ---- rows ----------------------------------------------------------------

    def enum(self, e):
        seen = set()
        for name, value in e.members:
            if not _MEMBER.match(name):
                self.fail(e, "member name %r is not an upper-case identifier" % name)
            if name in seen:
                self.fail(e, "member %s twice" % name)
            seen.add(name)
            if not isinstance(value, int) or isinstance(value, bool) or not -2**31 <= value < 2**31:
                self.fail(e, "member %s: value %r is no int32" % (name, value))
        if not e.members:
            self.fail(e, "no members")

    def overload(self, o, user):
        keywords = [k for k, _ in o.params]
        for keyword, kind in o.params:
            if not _IDENT.match(keyword) or keyword != keyword.lower():
                self.fail(o, "keyword %r is no snake-case identifier" % keyword)
            self.arg(o, kind, user)
        if len(set(keywords)) != len(keywords):
            self.fail(o, "a keyword twice in %s" % keywords)
        self.result(o, o.result, user)

    def klass(self, t):
        k = self.kinds
        if t.shape not in k.SHAPES or t.shape == "enum":
            self.fail(t, "unknown class shape %r" % t.shape)
            return
        where = t.name + "."
        for i, o in enumerate(t.ctors):
            if o.result != "void":
                self.fail(o, "a constructor has no result kind of its own")
            self.overload(o, where + self.names.ctor_entry(t, i))
        if t.ctors and t.shape in ("interface", "python-implementable", "static-only", "reference"):
            self.fail(t, "a %s type has no constructor" % t.shape)
        if t.shape == "reference" and (t.methods or t.props or t.static_props):
            self.fail(t, "a reference has no members")
        if t.shape == "static-only" and t.props:
            self.fail(t, "a static-only type has no instance properties")
        if t.shape == "python-implementable" and (t.props or t.static_props):
            self.fail(t, "a Python-implementable type has no properties")
        for m in t.methods:
            if not _IDENT.match(m.managed):
                self.fail(m, "managed name %r is no identifier" % m.managed)
            if not m.overloads:
                self.fail(m, "method without overloads")
            if t.shape == "static-only" and not m.static:
                self.fail(m, "%s of a static-only type must be static" % m.managed)
            if t.shape == "python-implementable":
                if m.static or len(m.overloads) != 1:
                    self.fail(m, "a reverse call is one instance overload")
                if not (m.interned and _TAG.match(m.interned)):
                    self.fail(m, "a reverse call names the tag of its interned identifier (interned=\"AB9379AD\")")
                if m.reverse_out is not None:
                    self.arg(m, m.reverse_out, where + self.names.reverse_call(t, m))
                for keyword, kind in (m.overloads[0].params if m.overloads else ()):
                    base, ref = k.split(kind)
                    if base != "class":
                        self.fail(m, "reverse-call parameter %s must be a wrapped class" % keyword)
                    else:
                        self.used.setdefault((ref, "result"), where + self.names.reverse_call(t, m))
            elif m.reverse_out is not None or m.interned is not None:
                self.fail(m, "reverse_out and interned only belong to a Python-implementable type")
            for i, o in enumerate(m.overloads):
                self.overload(o, where + self.names.call_entry(m, i))
        for p in t.props:
            self.prop(p, p, where + p.managed)
        for p in t.static_props:
            self.prop(p, p, where + p.managed)
        for ref in t.gate_refs:
            self.gate_ref(t, ref)
        if t.disposable and "protocol:Disposable" not in t.gate_refs:
            self.fail(t, "a disposable type's gate consults the Disposable protocol")
        self.python_names(t)

    def python_names(self, t):
        """Method-table and attribute names must not collide."""
        if self.names.python_type(t) is None:
            return
        n = self.names
        attrs = [n.method_name(m) for m in t.methods]
        attrs += [n.static_setter_name(p) for p in t.static_props if not p.readonly]
        attrs += [n.property_name(p) for p in t.props + t.static_props]
        attrs += list(CAST_FAMILY)
        dup = sorted(set(a for a in attrs if attrs.count(a) > 1))
        if dup:
            self.fail(t, "Python names used twice: %s" % ", ".join(dup))
        for p in t.props + t.static_props:
            if p.python is not None and p.python == n.snake(p.managed):
                self.fail(p, "python=%r restates the rule; leave it out" % p.python)

    def gate_ref(self, t, ref):
        base, name = self.kinds.split(ref)
        if base == "protocol" and name in self.names.PROTOCOL_QUERIES:
            return
        if base == "generic" and name in self.types and self.types[name].shape == "generic":
            return
        self.fail(t, "gate reference %r is neither a protocol nor a generic of the catalogue" % ref)

    def generic(self, g):
        if g.role not in ("Array", "Iterable", "Iter"):
            self.fail(g, "unknown generic role %r" % g.role)
        if g.tag not in self.cat.ELEMENTS:
            self.fail(g, "generic tag %s has no element type" % g.tag)
        for ref in g.gate_refs:
            self.gate_ref(g, ref)
        for e in g.entries:
            if not _IDENT.match(e):
                self.fail(g, "entry %r is no identifier" % e)

    # ---- the catalogue as a whole ----------------------------------------------

    def bind_orders(self):
        for t in self.cat.ALL:
            entries = self.names.bind_order(t)
            dup = sorted(set(e for e in entries if entries.count(e) > 1))
            if dup:
                self.fail(t, "%s binds twice: %s" % (self.names.proxy(t), ", ".join(dup)))
            # Overloads of one member are adjacent and numbered 000, 001, ...
            groups = []
            for e in entries:
                m = _NUMBERED.match(e)
                if not m:
                    continue
                key = (m.group(1), m.group(3))
                if not groups or groups[-1][0] != key:
                    groups.append((key, []))
                groups[-1][1].append(int(m.group(2)))
            keys = [g[0] for g in groups]
            for key, numbers in groups:
                if keys.count(key) > 1:
                    self.fail(t, "overloads of %s_%s are not together" % key)
                if numbers != list(range(len(numbers))):
                    self.fail(t, "overloads of %s_%s numbered %s" % (key + (numbers,)))

    def identities(self):
        seen_tags, seen_names, seen_py = {}, {}, {}
        for t in self.cat.ENUMS + self.cat.CLASSES:
            if not _TAG.match(t.tag):
                self.fail(t, "tag %r is not 8 upper-case hex digits" % t.tag)
            if t.tag in seen_tags:
                self.fail(t, "tag %s also at %s" % (t.tag, seen_tags[t.tag].where))
            seen_tags[t.tag] = t
        for g in self.cat.GENERICS:
            if not _TAG.match(g.tag):
                self.fail(g, "tag %r is not 8 upper-case hex digits" % g.tag)
            if g.tag in seen_tags:
                self.fail(g, "generic tag %s is also the tag of %s" % (g.tag, seen_tags[g.tag].name))
        for t in self.cat.ALL:
            if not _IDENT.match(t.name):
                self.fail(t, "name %r is no identifier" % t.name)
            if t.name in seen_names:
                self.fail(t, "name %s also at %s" % (t.name, seen_names[t.name].where))
            seen_names[t.name] = t
            py = self.names.python_type(t)
            if py is not None:
                if py in seen_py:
                    self.fail(t, "Python type %s twice" % py)
                seen_py[py] = t
            if not isinstance(t.published, bool):
                self.fail(t, "published must be True or False")
        order = list(self.cat.REGISTRATION)
        dup = sorted(set(n for n in order if order.count(n) > 1))
        if dup:
            self.errors.append("REGISTRATION lists twice: %s" % ", ".join(dup))
        missing = sorted(set(seen_py) - set(order))
        extra = sorted(set(order) - set(seen_py))
        if missing:
            self.errors.append("REGISTRATION lacks: %s" % ", ".join(missing))
        if extra:
            self.errors.append("REGISTRATION names unknown types: %s" % ", ".join(extra))

    def converters(self):
        """Declared converters are exactly the ones some member uses."""
        for t in self.cat.ALL:
            declared = set(t.converters)
            unknown = declared - {"arg", "result"}
            if unknown:
                self.fail(t, "unknown converters %s" % sorted(unknown))
            for role in ("arg", "result"):
                user = self.used.get((t.name, role))
                label = {"arg": "an argument", "result": "a result"}[role]
                if role in declared and user is None:
                    self.fail(t, "declares %s converter no member uses" % label)
                if role not in declared and user is not None:
                    self.fail(t, "lacks %s converter, which %s uses" % (label, user))

    def published(self):
        """A published type only refers to published types."""
        for t in self.cat.CLASSES:
            if not t.published:
                continue
            refs = set()
            for o in list(t.ctors) + [o for m in t.methods for o in m.overloads]:
                refs.update(self.kinds.split(k)[1] for _, k in o.params)
                refs.add(self.kinds.split(o.result)[1])
            for p in t.props + t.static_props:
                refs.add(self.kinds.split(p.kind)[1])
            for ref in sorted(r for r in refs if r):
                if not self.types[ref].published:
                    self.fail(t, "published, but refers to unpublished %s" % ref)

    def boundary(self):
        """The boundary rows: signatures in ABI words, known cast families with
        a target type, no service, table or slot twice, an entry named twice
        in one service only with one signature (a method bound into two
        slots), tables of a known family."""
        casts = getattr(self.cat, "CASTS", {})
        for family, rows in casts.items():
            self.signatures(rows, generated=True)
        seen = {}
        for s in tuple(getattr(self.cat, "SERVICES", ())) + tuple(getattr(self.cat, "HOSTS", ())):
            if s.managed_class in seen:
                self.fail(s, "service %s listed twice (first at %s)" % (s.managed_class, seen[s.managed_class]))
            seen[s.managed_class] = s.where
            if not _IDENT.match(s.native):
                self.fail(s, "native entry table %r is no identifier" % s.native)
            if s.casts is not None and s.casts not in casts:
                self.fail(s, "unknown cast family %r (CASTS has %s)" % (s.casts, ", ".join(sorted(casts))))
            if s.casts is not None and not s.target:
                self.fail(s, "a service with a cast family names its target type")
            if s.casts is not None and s.entries and not s.forward:
                self.fail(s, "a protocol service with entries of its own names the body class they forward to")
            if s.casts is None and (s.forward or any(e.body for e in s.entries)):
                self.fail(s, "a host service is written by hand: no forward, no bodies")
            self.signatures(s.entries, generated=s.casts is not None)
            own = {}
            for e in s.bound(casts):
                if e.name in own and own[e.name] != e.signature:
                    self.fail(e, "entry %s twice in %s with different signatures" % (e.name, s.name))
                own.setdefault(e.name, e.signature)
        tables = {}
        for t in getattr(self.cat, "TABLES", ()):
            if t.name in tables:
                self.fail(t, "table %s listed twice (first at %s)" % (t.name, tables[t.name]))
            tables[t.name] = t.where
            if t.family not in ("obj_api", "static", "single"):
                self.fail(t, "a described table is of the obj_api, static or single family, not %r" % t.family)
            if not t.slots:
                self.fail(t, "table %s has no slot" % t.name)
            self.signatures(t.slots)
            functions = set()
            for f in t.slots:
                if f.function in functions:
                    self.fail(f, "function %s twice in table %s" % (f.function, t.name))
                functions.add(f.function)
                if t.family == "single":
                    self.handed_over(f)
                elif f.via is not None:
                    self.fail(f, "only a single callback is handed over through an entry of its own (via)")

    def handed_over(self, slot):
        """A single callback names the ExchangeHost entry (a host entry taking
        one function pointer) that hands it over."""
        for s in getattr(self.cat, "HOSTS", ()):
            for e in s.entries:
                if e.name == slot.via:
                    if e.signature.replace(" ", "").startswith("void(fn"):
                        return
                    self.fail(slot, "%s.%s does not take a function pointer" % (s.name, e.name))
                    return
        self.fail(slot, "no host entry %r hands %s over" % (slot.via, slot.function))

    def signatures(self, rows, generated=False):
        """Every row's name and signature; a generated shim's row also says
        what it answers after a report."""
        import abi
        for r in rows:
            if not _IDENT.match(r.name):
                self.fail(r, "%r is no identifier" % r.name)
            try:
                abi.row_entry(r) if generated else abi.parse(r.signature, r)
            except abi.GeneratorError as e:
                self.errors.append(str(e))

    def run(self):
        self.boundary()
        self.identities()
        for e in self.cat.ENUMS:
            self.enum(e)
        for t in self.cat.CLASSES:
            self.klass(t)
        for g in self.cat.GENERICS:
            self.generic(g)
        if not self.errors:
            self.bind_orders()
            self.converters()
            self.published()
        return self.errors


def validate(cat=None):
    """The list of faults of the catalogue (empty when it is sound)."""
    return _Checker(cat or load()).run()


def entry_counts(cat=None):
    """[(proxy, catalogue row, number of managed entries)] in catalogue order."""
    cat = cat or load()
    return [(cat.names.proxy(t), t, len(cat.names.bind_order(t))) for t in cat.ALL]


def main(argv):
    quiet = "--quiet" in argv
    cat = load()
    errors = validate(cat)
    for e in errors:
        print(e)
    if errors:
        print("%d fault(s) in the catalogue" % len(errors))
        return 1
    rows = entry_counts(cat)
    if not quiet:
        print("%-50s %-20s %5s %5s %5s %5s %5s" % ("proxy", "shape", "ctor", "call", "prop",
                                                   "other", "total"))
        for proxy, t, n in rows:
            entries = cat.names.bind_order(t)
            ctor = sum(e.startswith("ctor_") for e in entries)
            call = sum(e.startswith("call_") for e in entries)
            prop = sum(e.startswith(("get_", "set_", "getsa_", "setsa_")) for e in entries)
            print("%-50s %-20s %5d %5d %5d %5d %5d" % (proxy, t.shape, ctor, call, prop,
                                                       n - ctor - call - prop, n))
            if "--entries" in argv:
                print("    " + ", ".join(entries))
    groups = (("enums", cat.ENUMS), ("classes", cat.CLASSES), ("generics", cat.GENERICS))
    parts = ["%s %d" % (label, sum(len(cat.names.bind_order(t)) for t in rows_))
             for label, rows_ in groups]
    total = sum(n for _, _, n in rows)
    print("%d types, %d proxies; managed entry points: %s; total %d" % (
        len(cat.REGISTRATION), len(rows), ", ".join(parts), total))
    services = [(s, len(s.bound(cat.CASTS))) for s in cat.SERVICES + cat.HOSTS]
    print("boundary: %d services with %d entries; %d described callback tables with %d slots" % (
        len(services), sum(n for _, n in services), len(cat.TABLES), sum(len(t.slots) for t in cat.TABLES)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
