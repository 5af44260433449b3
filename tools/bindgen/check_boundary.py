#!/usr/bin/env python3
"""tools/bindgen/check_boundary.py: compares the two built sides of the
managed boundary with its description, and stops the build on any difference.

    check_boundary.py --native FILE --managed FILE [--catalogue PATH] [--stamp FILE]

--native is what the module's side really binds (the recorder built from the
module's headers, tools/boundarycheck/native_record.cpp): every proxy's
entries in bind order and every callback slot's function, each with the
signature its C++ type declares. --managed is what the compiled assembly
really exports (tools/boundarycheck, reading its metadata): every
[UnmanagedCallersOnly] method and every typed callback accessor. The
description is the catalogue: the library types' entries, the services, the
hosts and the callback tables (catalogue/boundary.py).

Each difference is one line naming the entry and what each side has; the
exit status is then 1. Otherwise the stamp is written. Runs under CPython 3.8+.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import abi  # noqa: E402
import emit_boundary  # noqa: E402
import bindgen  # noqa: E402
import model  # noqa: E402

NONE = "nothing"


def _read(path):
    """[(kind, fields...)] of a dump, in file order."""
    with open(path, encoding="utf-8") as f:
        return [tuple(line.rstrip("\n").split("\t")) for line in f if line.strip()]


def _in_order(label, rows, native, source):
    """A line per position where the described rows (name, signature) and
    what the module's side has there differ; `label` % position names it."""
    out = []
    for i in range(max(len(rows), len(native))):
        want = rows[i] if i < len(rows) else None
        have = native[i] if i < len(native) else None
        if want is not None and have is not None and (want.name, want.signature) == have:
            continue
        out.append("%s (%s): description %s, native %s" % (
            label % i, want.where if want else source,
            "%s %s" % (want.name, want.signature) if want else NONE,
            "%s %s" % have if have else NONE))
    return out


def description(catalogue=None):
    cat, published = model.load_checked(catalogue)
    entries_of = bindgen.entries_of_types(cat, published)
    return cat, emit_boundary.expected(cat, published, entries_of)


def differences(cat, expected, native_rows, managed_rows):
    """One text per difference (empty: the build agrees with the description)."""
    out = []
    native = {}
    for row in native_rows:
        if row[0] == "entry":
            native.setdefault(row[1], []).append((row[2], row[3]))
    managed = {}
    for row in managed_rows:
        if row[0] == "entry":
            managed.setdefault(row[1], {}).setdefault(row[2], []).append(row[3])

    for owner, rows in expected["entries"].items():
        bound = native.get(owner)
        if bound is None:
            out.append("%s (%s): the module binds no such class; the description lists %d entries"
                       % (owner, rows[0].where if rows else cat.source, len(rows)))
        else:
            out += _in_order("%s entry %%d" % owner, rows, bound, cat.source)
        exported = managed.get(owner, {})
        for want in _unique(rows):
            sigs = exported.get(want.name)
            if sigs == [want.signature]:
                continue
            out.append("%s.%s (%s): description %s, managed %s" % (
                owner, want.name, want.where, want.signature, " and ".join(sigs) if sigs else NONE))
        names = set(r.name for r in rows)
        for name in sorted(set(exported) - names):
            out.append("%s.%s: managed %s, description %s (an entry no proxy binds)"
                       % (owner, name, " and ".join(exported[name]), NONE))
    for owner in sorted(set(native) - set(expected["entries"])):
        out.append("%s: the module binds it, the description does not list it" % owner)

    slots = {}
    for row in native_rows:
        if row[0] == "slot":
            slots.setdefault(row[1], []).append((row[3], row[4]))
    accessors = {}
    prefix = cat.names.CALLBACKS_CLASS + "."
    for row in managed_rows:
        if row[0] == "fnptr" and row[1].startswith(prefix):
            accessors.setdefault(row[1][len(prefix):], {})[row[2]] = row[3]
    for table, rows in expected["slots"].items():
        filled = slots.get(table, [])
        out += _in_order("%s slot %%d" % table, rows, filled, cat.source)
        typed = accessors.get(table, {})
        for want in rows:
            sig = typed.get(want.name)
            if sig != want.signature:
                out.append("%s%s.%s (%s): description %s, managed %s" % (
                    prefix, table, want.name, want.where, want.signature, sig or NONE))
        for name in sorted(set(typed) - set(r.name for r in rows)):
            out.append("%s%s.%s: managed %s, description %s" % (prefix, table, name, typed[name], NONE))
    for table in sorted(set(accessors) - set(expected["slots"])):
        out.append("%s%s: managed accessors of a table the description does not list" % (prefix, table))
    return out


def _unique(rows):
    seen = set()
    for r in rows:
        if r.name not in seen:
            seen.add(r.name)
            yield r


def main(argv):
    parser = argparse.ArgumentParser(prog="check_boundary.py")
    parser.add_argument("--native", required=True)
    parser.add_argument("--managed", required=True)
    parser.add_argument("--catalogue", default=None)
    parser.add_argument("--stamp")
    args = parser.parse_args(argv)
    try:
        cat, expected = description(args.catalogue)
    except abi.GeneratorError as e:
        sys.stderr.write("check_boundary: %s\n" % e)
        return 1
    diffs = differences(cat, expected, _read(args.native), _read(args.managed))
    if diffs:
        sys.stderr.write("check_boundary: the built boundary differs from its description (%s):\n" % cat.source)
        for line in diffs:
            sys.stderr.write("  %s\n" % line)
        return 1
    if args.stamp:
        count = sum(len(v) for v in expected["entries"].values())
        slots = sum(len(v) for v in expected["slots"].values())
        with open(args.stamp, "w", encoding="utf-8") as f:
            f.write("%d entries and %d callback slots agree\n" % (count, slots))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
