#!/usr/bin/env python3
"""tools/bindgen/bindgen.py: generates both sides of the bindings from the
catalogue (src/bindings/catalogue), and compares their manifests.

    bindgen.py generate --cpp-dir DIR --cs-dir DIR [--catalogue PATH]
    bindgen.py compare NATIVE_MANIFEST MANAGED_MANIFEST [--stamp FILE]

generate checks the catalogue first (faults cite catalogue file:line and stop
it), then writes, for the published types only:
    DIR(cpp)/bindings.gen.h, bindings.gen.cpp, registry.gen.cpp, native.manifest
    DIR(cs)/WrpCs.gen.cs, managed.manifest
The same catalogue gives byte-identical files: no time stamps, no absolute
paths. compare exits 1, listing each difference, when the manifests disagree;
otherwise it touches the stamp. Runs under CPython 3.8 and later.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import abi  # noqa: E402
import emit_classes  # noqa: E402,F401  (adds the class shapes to both emitters)
import emit_implementable  # noqa: E402,F401  (adds the Python-implementable shape)
import emit_generics  # noqa: E402  (adds the generic and reference shapes)
import emit_cpp  # noqa: E402
import emit_cs  # noqa: E402
import manifest  # noqa: E402
import model  # noqa: E402

SCRIPT = "tools/bindgen/bindgen.py"


def generate(catalogue=None):
    """{(side, file name): text}; raises abi.GeneratorError on a fault."""
    cat = model.load(catalogue)
    faults = model.faults(cat)
    if faults:
        raise abi.GeneratorError("\n".join(faults))
    published = model.published(cat.ALL)
    for t in published:
        if t.shape not in emit_cpp.SHAPES or t.shape not in emit_cs.SHAPES:
            raise abi.GeneratorError("%s: %s is published, but the generator has no template for the %s shape"
                                     % (t.where, t.name, t.shape))
    entries_of = dict((t.name, emit_generics.ENTRIES.get(t.shape, abi.entries)(cat, t)) for t in published)
    files = {}
    for name, text in emit_cpp.emit(cat, published, entries_of, SCRIPT).items():
        files[("cpp", name)] = text
    for name, text in emit_cs.emit(cat, published, entries_of, SCRIPT).items():
        files[("cs", name)] = text
    files[("cpp", "native.manifest")] = manifest.render(cat, SCRIPT, "native", published, entries_of,
                                                        emit_cpp.native_signature)
    files[("cs", "managed.manifest")] = manifest.render(cat, SCRIPT, "managed", published, entries_of,
                                                        emit_cs.managed_signature)
    return files


def _write(path, text):
    with open(path, "wb") as f:
        f.write(text.encode("utf-8"))


def main(argv):
    parser = argparse.ArgumentParser(prog="bindgen.py")
    sub = parser.add_subparsers(dest="command")
    gen = sub.add_parser("generate")
    gen.add_argument("--catalogue", default=None)
    gen.add_argument("--cpp-dir", required=True)
    gen.add_argument("--cs-dir", required=True)
    cmp_ = sub.add_parser("compare")
    cmp_.add_argument("native")
    cmp_.add_argument("managed")
    cmp_.add_argument("--stamp")
    args = parser.parse_args(argv)
    if args.command == "generate":
        try:
            files = generate(args.catalogue)
        except abi.GeneratorError as e:
            sys.stderr.write("bindgen: %s\n" % e)
            return 1
        dirs = {"cpp": args.cpp_dir, "cs": args.cs_dir}
        for d in dirs.values():
            os.makedirs(d, exist_ok=True)
        for (side, name), text in sorted(files.items()):
            _write(os.path.join(dirs[side], name), text)
        return 0
    if args.command == "compare":
        with open(args.native, encoding="utf-8") as f:
            native = f.read()
        with open(args.managed, encoding="utf-8") as f:
            managed = f.read()
        diffs = manifest.differences(native, managed)
        if diffs:
            sys.stderr.write("bindgen: the native and managed manifests differ (%s, %s):\n" % (
                args.native, args.managed))
            for line in diffs:
                sys.stderr.write("  %s\n" % line)
            return 1
        if args.stamp:
            with open(args.stamp, "w", encoding="utf-8") as f:
                f.write("%d entries agree\n" % len(manifest._rows(native)))
        return 0
    parser.print_help()
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
