// bindings/library_types.h: how the start-up road registers the library's
// enum, class and generic types, in one fixed order.
//
// The generator writes the table (registry.gen.cpp), one row per published
// type in start-up order:
//
//   const LibraryTypeRow qrn_library_types[] = {
//       enum_type("CoWorkOperationType", wrpPy_eypi_3D19BE78_CoWorkOperationType,
//                 &wrpPy_tyds_3D19BE78_CoWorkOperationType),  // 4
//       ...
//       end_of_types(),
//   };
//
// A row's kind picks its registration step (library_types.cpp); a new kind of
// type is a new row maker here and a new step there. The generic types with a
// Python type of their own take their places in the table like the others
// (generic_type_row) and go into _shimlab._generic.
#pragma once
#include <Python.h>

#include <cstddef>

enum class LibraryTypeKind {
    End,   // closes the table
    Enum,   // an IntEnum built at import; its global holds it (borrowed)
    Class,  // a static wrapper type: readied, marked, set up, added
    Implementable,  // a heap type Python code subclasses, made from its spec; its global holds it (borrowed)
    Generic,        // a static type of _shimlab._generic: as Class, added to that submodule
};

struct LibraryTypeRow {
    LibraryTypeKind kind;
    const char* name;          // module attribute
    PyObject* (*build)(void);  // Enum: the builder, a new reference or NULL
    PyTypeObject** global;     // Enum: the type global the converters read
    PyTypeObject* type;        // Class: the static type
    int (*setup)(void);        // Class: the static-member step (0 or -1), or NULL
    PyType_Spec* spec = nullptr;  // Implementable: the spec (global as for Enum)
};

constexpr LibraryTypeRow enum_type(const char* name, PyObject* (*build)(void), PyTypeObject** global) {
    return LibraryTypeRow{LibraryTypeKind::Enum, name, build, global, nullptr, nullptr};
}

constexpr LibraryTypeRow class_type_row(const char* name, PyTypeObject* type, int (*setup)(void)) {
    return LibraryTypeRow{LibraryTypeKind::Class, name, nullptr, nullptr, type, setup};
}

constexpr LibraryTypeRow implementable_type_row(const char* name, PyType_Spec* spec, PyTypeObject** global) {
    return LibraryTypeRow{LibraryTypeKind::Implementable, name, nullptr, global, nullptr, nullptr, spec};
}

constexpr LibraryTypeRow generic_type_row(const char* name, PyTypeObject* type) {
    return LibraryTypeRow{LibraryTypeKind::Generic, name, nullptr, nullptr, type, nullptr};
}

constexpr LibraryTypeRow end_of_types() {
    return LibraryTypeRow{LibraryTypeKind::End, nullptr, nullptr, nullptr, nullptr, nullptr};
}

// The generated table (registry.gen.cpp).
extern const LibraryTypeRow qrn_library_types[];

// Registers every row into `module` (the generic types into `generic`), in
// table order: 0, or -1 with the step's ImportError.
int qrn_register_library_types(PyObject* module, PyObject* generic);
