"""tools/bindgen/record.py: the committed record of the managed boundary.

Both sides of the boundary are generated from one description, so an edit of
it changes both alike: the build and the boundary check agree, and the module
no longer matches a managed library built before the edit. The record keeps
the whole boundary as it was last meant to be, reviewable in the source tree
(src/bindings/catalogue/boundary.record), one line each:

    entry <managed class> <bind position> <entry> <signature>
    table <family> <position in its family> <table> <C++ array>
    slot <table> <slot> <function> <signature>

the entries of every bound class (library types, generics, references,
protocol services, hosts), the callback arrays, and every slot of them and
every single callback; sorted by class or table, then position; signatures in
the reduced spelling the boundary check compares (int32(ptr, VariantArg*)).

Every build's generator run compares the description with it
(bindgen.py generate --record FILE) and stops on a difference, one line per
entry; `make boundary-record` (bindgen.py record) writes it again on purpose,
to be committed with the change that made it differ.
"""
import difflib
import os
from collections import namedtuple

import emit_boundary
import model

RECORD = os.path.join(model.CATALOGUE_DIR, "boundary.record")
UPDATE = "`make boundary-record` (or `python3 tools/bindgen/bindgen.py record`)"

Line = namedtuple("Line", "kind owner position name detail where")

_KINDS = ("entry", "table", "slot")

HEADER = """\
# The managed boundary as its description (src/bindings/catalogue) last had it
# on purpose. Written by `make boundary-record` (tools/bindgen/bindgen.py
# record), never by hand; every build compares the description with it and
# stops on a difference. Lines, by class or table, then position:
#
#   entry <managed class> <bind position> <entry> <signature>
#   table <family> <position in its family> <table> <C++ array>
#   slot <table> <slot> <function> <signature>
"""


def describe(cat, published, entries_of):
    """The record's lines the description implies, in record order."""
    expected = emit_boundary.expected(cat, published, entries_of)
    out = []
    for owner in sorted(expected["entries"]):
        out += [Line("entry", owner, i, e.name, e.signature, e.where)
                for i, e in enumerate(expected["entries"][owner])]
    families = {}
    for t in emit_boundary.all_tables(cat, published):
        if t.native:
            families.setdefault(t.family, []).append(t)
    for family in sorted(families):
        out += [Line("table", family, i, t.name, t.native, t.where) for i, t in enumerate(families[family])]
    for table in sorted(expected["slots"]):
        out += [Line("slot", table, i, s.name, s.signature, s.where)
                for i, s in enumerate(expected["slots"][table])]
    return out


def render(lines):
    return HEADER + "".join("%s %s %d %s %s\n" % (l.kind, l.owner, l.position, l.name, l.detail) for l in lines)


def parse(text, source):
    """The lines of a record; ValueError citing `source`:line for a line that
    is no record line."""
    out = []
    for number, text_line in enumerate(text.splitlines(), 1):
        if not text_line.strip() or text_line.startswith("#"):
            continue
        parts = text_line.split(" ", 4)
        if len(parts) != 5 or parts[0] not in _KINDS or not parts[2].isdigit():
            raise ValueError("%s:%d: no record line: %r" % (source, number, text_line))
        kind, owner, position, name, detail = parts
        out.append(Line(kind, owner, int(position), name, detail, None))
    return out


def _label(line):
    where = " (%s)" % line.where if line.where else ""
    return "%s %s %d %s%s" % (line.owner, line.kind, line.position, line.name, where)


def _group(lines):
    groups = {}
    for line in lines:
        groups.setdefault((_KINDS.index(line.kind), line.owner), []).append(line)
    return groups


def differences(recorded, described):
    """One text per entry, table or slot whose line differs between the
    record and the description: added, removed, changed (its signature or
    array) or moved (its position); lines that only shifted with an added or
    removed one are not named."""
    old, new = _group(recorded), _group(described)
    out = []
    for key in sorted(set(old) | set(new)):
        before, after = old.get(key, []), new.get(key, [])
        matcher = difflib.SequenceMatcher(None, [(l.name, l.detail) for l in before],
                                          [(l.name, l.detail) for l in after], autojunk=False)
        gone, came = [], []
        for op, i1, i2, j1, j2 in matcher.get_opcodes():
            if op != "equal":
                gone += before[i1:i2]
                came += after[j1:j2]
        texts = []
        for line in came:
            was = next((g for g in gone if g.name == line.name), None)
            if was is None:
                texts.append((line.position, "%s: added, %s" % (_label(line), line.detail)))
                continue
            gone.remove(was)
            moved = "" if was.position == line.position else ", was at %d" % was.position
            if was.detail != line.detail:
                texts.append((line.position, "%s: changed from %s to %s%s" % (_label(line), was.detail, line.detail,
                                                                              moved)))
            else:
                texts.append((line.position, "%s: moved from %d" % (_label(line), was.position)))
        texts += [(g.position, "%s: removed, was %s" % (_label(g), g.detail)) for g in gone]
        out += [text for _, text in sorted(texts)]
    return out


def update_command(catalogue, path):
    """How to write the record at `path` again from `catalogue` (None: the
    description), both as given."""
    if catalogue is None and os.path.abspath(path) == RECORD:
        return UPDATE
    return "`python3 tools/bindgen/bindgen.py record%s --output %s`" % (
        "" if catalogue is None else " --catalogue " + catalogue, path)


def compare(described, path, update=UPDATE):
    """The lines that stop the build (empty when the record at `path` holds
    exactly the described lines): a heading, one line per difference, and how
    to update the record on purpose (`update`)."""
    shown = model.repo_relative(path)
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        recorded = parse(text, shown)
    except OSError:
        return ["no record of the boundary at %s; write it with %s and commit it" % (shown, update)]
    except ValueError as e:
        return ["%s; write the record again with %s" % (e, update)]
    found = differences(recorded, described)
    if not found:
        if text != render(described):
            return ["%s holds the boundary, but not as the generator writes it (edited by hand?); "
                    "write it again with %s" % (shown, update)]
        return []
    return (["the boundary its description implies differs from the committed record %s:" % shown]
            + ["  " + text for text in found]
            + ["if the change is meant, update the record with %s and commit it with the change" % update])
