"""tools/bindgen/model.py: loads a catalogue for the generator.

The catalogue is the package src/bindings/catalogue, or a fixture: a single
Python file that imports the row constructors from that package
(`from catalogue.rows import enum, C, M, O, P, G`) and defines ENUMS, CLASSES,
GENERICS and REGISTRATION (ELEMENTS too when it has generics). Either way the
kinds and the naming rules are the package's own.
"""
import importlib.util
import os
import sys
import types

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CATALOGUE_PARENT = os.path.join(ROOT, "src", "bindings")
CATALOGUE_DIR = os.path.join(CATALOGUE_PARENT, "catalogue")

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_catalogue  # noqa: E402


def repo_relative(path):
    """`path` relative to the repository, with forward slashes (for headers and messages)."""
    full = os.path.abspath(path)
    if full == ROOT or full.startswith(ROOT + os.sep):
        return os.path.relpath(full, ROOT).replace(os.sep, "/")
    return os.path.basename(full)


def load(path=None):
    """The catalogue namespace: ENUMS, CLASSES, GENERICS, ALL, REGISTRATION,
    ELEMENTS, kinds, names, by_name() and `source` (its repo-relative path)."""
    package = check_catalogue.load()
    if path is None or os.path.abspath(path) == CATALOGUE_DIR:
        cat = types.SimpleNamespace(
            ENUMS=package.ENUMS, CLASSES=package.CLASSES, GENERICS=package.GENERICS,
            REGISTRATION=package.REGISTRATION, ELEMENTS=package.ELEMENTS)
        module = package
        cat.source = repo_relative(CATALOGUE_DIR)
    else:
        spec = importlib.util.spec_from_file_location("bindgen_fixture_catalogue", path)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        cat = types.SimpleNamespace(
            ENUMS=tuple(module.ENUMS), CLASSES=tuple(getattr(module, "CLASSES", ())),
            GENERICS=tuple(getattr(module, "GENERICS", ())), REGISTRATION=tuple(module.REGISTRATION),
            ELEMENTS=getattr(module, "ELEMENTS", package.ELEMENTS))
        cat.source = repo_relative(path)
    # The rest of the boundary: a fixture without it describes none.
    for name in ("SERVICES", "HOSTS", "TABLES", "SERVICE_HEADERS", "CALLBACK_HEADERS"):
        setattr(cat, name, tuple(getattr(module, name, ())))
    cat.CASTS = getattr(module, "CASTS", package.CASTS)
    cat.kinds, cat.names, cat.rows = package.kinds, package.names, package.rows
    cat.ALL = cat.ENUMS + cat.CLASSES + cat.GENERICS
    cat.by_name = lambda: dict((t.name, t) for t in cat.ALL)
    return cat


def faults(cat):
    """The checker's faults (each citing its catalogue file:line)."""
    return check_catalogue.validate(cat)


def load_checked(path=None):
    """(the catalogue, its published types); raises GeneratorError with every
    fault the checker finds."""
    import abi
    cat = load(path)
    found = faults(cat)
    if found:
        raise abi.GeneratorError("\n".join(found))
    return cat, published(cat.ALL)


def published(rows):
    return [t for t in rows if t.published]
