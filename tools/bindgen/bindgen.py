#!/usr/bin/env python3
"""tools/bindgen/bindgen.py: generates both sides of the bindings and the rest
of the managed boundary from the catalogue (src/bindings/catalogue).

    bindgen.py generate --cpp-dir DIR --cs-dir DIR [--catalogue PATH] [--record FILE] [--stamp FILE]
    bindgen.py list [--catalogue PATH]
    bindgen.py record [--catalogue PATH] [--output FILE]

generate checks the catalogue first (faults cite catalogue file:line and stop
it), then writes, for the published types and the boundary rows:
    DIR(cpp)/<tag>_<Name>.gen.h and .gen.cpp per type (the enums share
             enums.gen.cpp), bindings.gen.h, registry.gen.cpp,
             protocol_entries.gen.h, callback_tables.gen.h/.cpp,
             reverse_calls.gen.h/.cpp, boundary_record.gen.cpp
    DIR(cs)/WrpCs.gen.cs, Services.gen.cs, Callbacks.gen.cs
A file is rewritten only when its content changed; the stamp, when given, is
written every run. The same catalogue gives byte-identical files: no time
stamps, no absolute paths. list prints the files generate writes
("cpp/NAME", "cs/NAME"). The build then checks both built sides against the
catalogue (check_boundary.py).

With --record, generate first compares the boundary the catalogue implies
with the committed record (record.py; the build passes
src/bindings/catalogue/boundary.record) and, on any difference, writes
nothing and fails, one line per differing entry. record writes that file
(--output, for another catalogue's record) from the catalogue: the deliberate
update, `make boundary-record`. Runs under CPython 3.8 and later.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import abi  # noqa: E402
import emit_classes  # noqa: E402,F401  (adds the class shapes to both emitters)
import emit_implementable  # noqa: E402,F401  (adds the Python-implementable shape)
import emit_generics  # noqa: E402  (adds the generic and reference shapes)
import emit_boundary  # noqa: E402
import emit_cpp  # noqa: E402
import emit_cs  # noqa: E402
import layout  # noqa: E402
import model  # noqa: E402
import record  # noqa: E402

SCRIPT = "tools/bindgen/bindgen.py"


def entries_of_types(cat, published):
    """{type name: [abi.Entry] in bind order} of the published types."""
    return dict((t.name, emit_generics.ENTRIES.get(t.shape, abi.entries)(cat, t)) for t in published)


def describe(catalogue=None):
    """(the catalogue, its published types, {type name: [abi.Entry]}), loaded
    and checked once for everything a run writes; raises abi.GeneratorError on
    a fault."""
    cat, published = model.load_checked(catalogue)
    for t in published:
        if t.shape not in emit_cpp.SHAPES or t.shape not in emit_cs.SHAPES:
            raise abi.GeneratorError("%s: %s is published, but the generator has no template for the %s shape"
                                     % (t.where, t.name, t.shape))
    return cat, published, entries_of_types(cat, published)


def generate(catalogue=None, described=None):
    """{(side, file name): text} of the catalogue (or of what describe() gave);
    raises abi.GeneratorError on a fault."""
    cat, published, entries_of = described or describe(catalogue)
    files = {}
    for name, text in emit_cpp.emit(cat, published, entries_of, SCRIPT).items():
        files[("cpp", name)] = text
    for name, text in emit_cs.emit(cat, published, entries_of, SCRIPT).items():
        files[("cs", name)] = text
    for name, text in emit_boundary.emit_cpp(cat, published, entries_of, SCRIPT).items():
        files[("cpp", name)] = text
    for name, text in emit_boundary.emit_cs(cat, published, SCRIPT).items():
        files[("cs", name)] = text
    return dict((key, layout.wrap_text(text)) for key, text in files.items())


def record_lines(catalogue=None, described=None):
    """The record's lines (record.Line) the catalogue (or what describe()
    gave) implies."""
    return record.describe(*(described or describe(catalogue)))


def write_if_changed(path, text):
    """Writes `text` to `path` unless the file holds it already (so an
    unchanged regeneration leaves its time stamp, and nothing rebuilds);
    True when it wrote."""
    data = text.encode("utf-8")
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return False
    except OSError:
        pass
    with open(path, "wb") as f:
        f.write(data)
    return True


def main(argv):
    parser = argparse.ArgumentParser(prog="bindgen.py")
    sub = parser.add_subparsers(dest="command")
    gen = sub.add_parser("generate")
    gen.add_argument("--catalogue", default=None)
    gen.add_argument("--cpp-dir", required=True)
    gen.add_argument("--cs-dir", required=True)
    gen.add_argument("--record")
    gen.add_argument("--stamp")
    lst = sub.add_parser("list")
    lst.add_argument("--catalogue", default=None)
    rec = sub.add_parser("record")
    rec.add_argument("--catalogue", default=None)
    rec.add_argument("--output")
    args = parser.parse_args(argv)
    if args.command not in ("list", "generate", "record"):
        parser.print_help()
        return 2
    if args.command == "record" and args.catalogue is not None and args.output is None:
        parser.error("record: give --output for a catalogue other than src/bindings/catalogue")
    try:
        described = describe(args.catalogue)
        if args.command == "record":
            path = args.output or record.RECORD
            write_if_changed(path, record.render(record_lines(described=described)))
            sys.stdout.write("bindgen: wrote %s\n" % model.repo_relative(path))
            return 0
        if args.command == "generate" and args.record:
            stop = record.compare(record_lines(described=described), args.record,
                                  record.update_command(args.catalogue, args.record))
            for line in stop:  # the heading and the remedy, the differences indented
                sys.stderr.write("%s\n" % (line if line.startswith(" ") else "bindgen: " + line))
            if stop:
                return 1
        files = generate(described=described)
    except abi.GeneratorError as e:
        sys.stderr.write("bindgen: %s\n" % e)
        return 1
    if args.command == "list":
        for side, name in sorted(files):
            sys.stdout.write("%s/%s\n" % (side, name))
        return 0
    dirs = {"cpp": args.cpp_dir, "cs": args.cs_dir}
    for d in dirs.values():
        os.makedirs(d, exist_ok=True)
    for (side, name), text in sorted(files.items()):
        write_if_changed(os.path.join(dirs[side], name), text)
    if args.stamp:
        with open(args.stamp, "w", encoding="utf-8") as f:
            f.write("%d files\n" % len(files))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
