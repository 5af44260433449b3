// tools/boundarycheck/native_record.h: the recorder of the module's side of
// the boundary. It walks every proxy's entry table with its own binder (the
// table's bind_all, so the names and the order are the ones the module binds)
// and every callback slot's function type, and writes each signature as the
// C++ types declare it, reduced to sizes and pointer classes (the spelling
// tools/boundarycheck/Program.cs gives the managed side):
//
//   entry   <managed class>  <entry>     <signature>    in bind order
//   slot    <table>  <index> <function>  <signature>    in table order
#pragma once
#include <Python.h>

#include <cstdint>
#include <string>
#include <type_traits>

#include "host/abi.h"
#include "host/managed_method.h"
#include "interop/interop.h"
#include "interop/protocols/protocol_proxy.h"

namespace boundary_record {

// Records whose layout is part of the contract keep their names; any other
// pointee that is a record (PyObject, Py_buffer, ...) is opaque.
template <class T> constexpr const char* record_name = nullptr;
template <> constexpr const char* record_name<VariantArg> = "VariantArg";
template <> constexpr const char* record_name<PyStringArg> = "PyStringArg";
template <> constexpr const char* record_name<PyBytesArg> = "PyBytesArg";
template <> constexpr const char* record_name<PySysVersionArg> = "PySysVersionArg";

template <class T>
constexpr bool opaque_pointee() {
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_void_v<U> || std::is_function_v<U>) {
        return true;
    } else if constexpr (std::is_integral_v<U> && sizeof(U) == 1) {
        return true;
    } else if constexpr (std::is_class_v<U>) {
        return record_name<U> == nullptr;
    } else {
        return false;
    }
}

template <class T>
std::string reduced() {
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_void_v<U>) {
        return "void";
    } else if constexpr (std::is_same_v<U, bool>) {
        return "bool";
    } else if constexpr (std::is_same_v<U, char16_t>) {
        return "char16";
    } else if constexpr (std::is_floating_point_v<U>) {
        return sizeof(U) == 8 ? "double" : "float";
    } else if constexpr (std::is_integral_v<U>) {
        return std::string(std::is_signed_v<U> ? "int" : "uint") + std::to_string(8 * sizeof(U));
    } else if constexpr (std::is_enum_v<U>) {
        return reduced<std::underlying_type_t<U>>();
    } else if constexpr (std::is_pointer_v<U>) {
        using P = std::remove_pointer_t<U>;
        if constexpr (opaque_pointee<P>()) {
            return "ptr";
        } else {
            return reduced<P>() + "*";
        }
    } else if constexpr (std::is_class_v<U>) {
        return record_name<U> ? record_name<U> : "record";
    } else {
        return "unknown";
    }
}

template <class Signature>
struct Reduced;

template <class R, class... Args>
struct Reduced<R(Args...)> {
    static std::string text() {
        std::string params;
        ((params += (params.empty() ? "" : ", ") + reduced<Args>()), ...);
        return reduced<R>() + "(" + params + ")";
    }
};

}  // namespace boundary_record

// The binder every entry table is walked with: it records instead of binding.
class BoundaryRecorder {
public:
    explicit BoundaryRecorder(std::string& out) : out_(out) {}

    // An entry table: a library type's (kWrapperClass) or a service's (kService).
    template <class Entries>
    void proxy() {
        Entries entries;
        owner_ = managed_class<Entries>(0);
        entries.bind_all(*this);
    }

    template <class Signature>
    bool operator()(ManagedEntry<Signature>&, const char* entry) {
        return add_entry<Signature>(entry);
    }

    template <class Signature>
    bool operator()(ManagedMethod<Signature>&, const char* entry) {
        return add_entry<Signature>(entry);
    }

    template <class Function>
    void slot(const char* table, int index, const char* function) {
        out_ += "slot\t";
        out_ += table;
        out_ += "\t" + std::to_string(index) + "\t";
        out_ += function;
        out_ += "\t" + boundary_record::Reduced<Function>::text() + "\n";
    }

private:
    template <class Entries>
    static auto managed_class(int) -> decltype(Entries::kWrapperClass) {
        return Entries::kWrapperClass;
    }
    template <class Entries>
    static const char* managed_class(long) {
        return Entries::kService;
    }

    template <class Signature>
    bool add_entry(const char* entry) {
        out_ += "entry\t" + owner_ + "\t" + entry + "\t" + boundary_record::Reduced<Signature>::text() + "\n";
        return true;
    }

    std::string& out_;
    std::string owner_;
};

// boundary_record.gen.cpp: one proxy() per entry table, one slot() per slot.
void record_boundary(BoundaryRecorder& r);
