// bindings/classes/call_kinds.h: the argument kinds and result kinds of the
// class bindings' entry functions. Each kind is one struct, and the rule of a
// kind lives only there.
//
// An argument kind:
//   Slot                   the native local the entry function presets
//   preset()               the slot's value before parsing
//   convert                the "O&" converter (1, or 0 with an error set;
//                          writes the slot only on success)
//   pass(slot)             what the managed entry receives
//   after(slot)            once the call succeeded: 0, or -1 with an error
//   drop(slot)             after a failed call: releases what the slot owns
//   kName                  the kind's display name
//
// A result kind:
//   Raw                    what the managed call hands back, held by its owner
//                          (OwnedHandle, PyRef, OwnedValue): a failed call
//                          leaves it unbuilt, and it gives back what it holds
//   call(f)                runs f with the trailing out arguments the kind
//                          needs (none, or the out-variant) and keeps the result
//   build(raw, self)       the Python result (new reference, or NULL); it takes
//                          over raw in every path
//
// The generator maps each catalogue kind to one of these (tools/bindgen/
// emit_classes.py); a kind that refers to another type takes that type's
// exported converter as its template argument.
#pragma once
#include <Python.h>

#include <cstdint>

#include "interop/convert/byref.h"
#include "interop/convert/datetime.h"
#include "interop/convert/numeric.h"
#include "interop/convert/text.h"
#include "interop/convert/variant.h"
#include "interop/interop.h"
#include "interop/owned_handle.h"
#include "interop/pyref.h"
#include "interop/wrapper_base.h"

// Arguments that need nothing after the call.
struct PlainArgument {
    template <class Slot>
    static int after(Slot&) noexcept {
        return 0;
    }
    template <class Slot>
    static void drop(Slot&) noexcept {}
};

// ------------------------------------------------------------ arguments

// A value the entry receives by value (bool and int32 as int32, int64,
// datetime ticks, enum values, class handles).
template <class T, int (*Convert)(PyObject*, T*), const char* Name>
struct ByValueArgument : PlainArgument {
    using Slot = T;
    static constexpr const char* kName = Name;
    static constexpr auto convert = Convert;
    static Slot preset() noexcept { return Slot{}; }
    static T pass(Slot& slot) noexcept { return slot; }
};

// A value the entry receives as the address of its VariantArg (System.Object,
// interfaces, streams, array lists, typed arrays, colours).
template <int (*Convert)(PyObject*, VariantArg*), const char* Name>
struct VariantArgument : PlainArgument {
    using Slot = VariantArg;
    static constexpr const char* kName = Name;
    static constexpr auto convert = Convert;
    static Slot preset() noexcept { return VariantArg{0, 0, nullptr}; }
    static VariantArg* pass(Slot& slot) noexcept { return &slot; }
};

namespace call_kind_names {
inline constexpr char kStr[] = "str";
inline constexpr char kBool[] = "bool";
inline constexpr char kInt32[] = "int32";
inline constexpr char kInt64[] = "int64";
inline constexpr char kDateTime[] = "datetime";
inline constexpr char kObject[] = "object";
inline constexpr char kEnum[] = "enum";
inline constexpr char kClass[] = "class";
inline constexpr char kVariant[] = "variant";
inline constexpr char kOutRef[] = "outref";
}  // namespace call_kind_names

// str, or None for the null string: a view of the string's own storage,
// valid for the call.
struct StrArgument : PlainArgument {
    using Slot = PyStringArg;
    static constexpr const char* kName = call_kind_names::kStr;
    static constexpr auto convert = fn_conv_py_string_to_clr_string;
    static Slot preset() noexcept { return PyStringArg{-1, 0, nullptr}; }
    static PyStringArg* pass(Slot& slot) noexcept { return &slot; }
};

using BoolArgument = ByValueArgument<int32_t, fn_conv_py_bool_to_clr_bool, call_kind_names::kBool>;
using Int32Argument = ByValueArgument<int32_t, fn_conv_py_long_to_clr_int32, call_kind_names::kInt32>;
using Int64Argument = ByValueArgument<int64_t, fn_conv_py_long_to_clr_int64, call_kind_names::kInt64>;
using DateTimeArgument = ByValueArgument<int64_t, fn_conv_py_datetime_to_clr_datetime, call_kind_names::kDateTime>;
using ObjectArgument = VariantArgument<fn_conv_py_variant_to_clr_variant, call_kind_names::kObject>;

// A member of a wrapped enum, through that enum's converter.
template <int (*Convert)(PyObject*, int*)>
using EnumArgument = ByValueArgument<int, Convert, call_kind_names::kEnum>;

// An object of a wrapped class, as its handle (borrowed for the call).
template <int (*Convert)(PyObject*, void**)>
using ClassArgument = ByValueArgument<void*, Convert, call_kind_names::kClass>;

// Interfaces, streams, array lists, typed arrays, colours.
template <int (*Convert)(PyObject*, VariantArg*)>
using ByVariantArgument = VariantArgument<Convert, call_kind_names::kVariant>;

// A by-reference out parameter: exactly a list, whose item 0 receives the out
// value once the call succeeded (appended to an empty list). A call that
// stored nothing writes None, the null string.
struct OutRefArgument {
    struct Slot {
        PyObject* list;  // borrowed from the caller
        PyObject* out;   // the managed side's new reference, or NULL
    };
    static constexpr const char* kName = call_kind_names::kOutRef;
    static int convert(PyObject* obj, Slot* slot) {
        return fn_conv_py_orefpar_to_clr_orefpar(obj, &slot->list);
    }
    static Slot preset() noexcept { return Slot{nullptr, nullptr}; }
    static PyObject** pass(Slot& slot) noexcept { return &slot.out; }
    static int after(Slot& slot) {
        PyObject* value = slot.out;
        slot.out = nullptr;
        if (!value) {
            value = Py_None;
            Py_INCREF(value);
        }
        return fn_push_parbyref_outvalue(slot.list, value);  // takes the reference
    }
    static void drop(Slot& slot) noexcept { Py_CLEAR(slot.out); }
};

// ------------------------------------------------------------ results

// Nothing comes back: None.
struct VoidResult {
    struct Raw {};
    template <class F>
    static Raw call(F&& f) {
        f();
        return Raw{};
    }
    static PyObject* build(Raw&, PyObject*) { Py_RETURN_NONE; }
};

// A number the entry returns by value, made into a Python object by Make.
template <class T, PyObject* (*Make)(T)>
struct NumberResult {
    using Raw = T;
    template <class F>
    static Raw call(F&& f) {
        return f();
    }
    static PyObject* build(Raw& raw, PyObject*) { return Make(raw); }
};

namespace call_kind_detail {
inline PyObject* truth(int32_t value) { return PyBool_FromLong(value != 0); }
inline PyObject* int32(int32_t value) { return PyLong_FromLong(value); }
inline PyObject* int64(int64_t value) { return PyLong_FromLongLong(value); }
}  // namespace call_kind_detail

using BoolResult = NumberResult<int32_t, call_kind_detail::truth>;
using Int32Result = NumberResult<int32_t, call_kind_detail::int32>;
using Int64Result = NumberResult<int64_t, call_kind_detail::int64>;

// An enum value: the member, through the enum's result converter (a value no
// member has raises the enum's ValueError).
template <PyObject* (*Convert)(int)>
using EnumResult = NumberResult<int, Convert>;

// A managed handle the receiver owns.
struct OwnedHandleRaw {
    using Raw = OwnedHandle;
    template <class F>
    static Raw call(F&& f) {
        return OwnedHandle::steal(f());
    }
};

// A managed handle the receiver owns, made into an object by Convert (a
// wrapped class, a String array, a colour; NULL gives None), which takes it
// over.
template <PyObject* (*Convert)(void*)>
struct HandleResult : OwnedHandleRaw {
    static PyObject* build(Raw& raw, PyObject*) { return Convert(raw.release()); }
};

// A Python object the managed side built (a str, a bytearray, None, ...);
// no object and no error is None.
struct BuiltResult {
    using Raw = PyRef;
    template <class F>
    static Raw call(F&& f) {
        return PyRef::steal(f());
    }
    static PyObject* build(Raw& raw, PyObject*) {
        if (raw) return raw.release();
        Py_RETURN_NONE;
    }
};

// A result the managed side writes into a trailing out-variant (streams,
// Python-implementable interfaces), made into an object by Convert, which
// takes it over.
template <PyObject* (*Convert)(const VariantArg*)>
struct OutVariantResult {
    using Raw = OwnedValue;
    template <class F>
    static Raw call(F&& f) {
        OwnedValue out;
        f(out.out());
        return out;
    }
    static PyObject* build(Raw& raw, PyObject*) {
        const VariantArg value = raw.release();
        return Convert(&value);
    }
};

// A constructor: the new object's handle goes into the instance. The handle
// the instance held before (a second __init__) is given back once the new one
// is in place; a failed construction never reaches here and keeps it.
struct ConstructorResult : OwnedHandleRaw {
    static PyObject* build(Raw& raw, PyObject* self) {
        auto* record = reinterpret_cast<PySealTpObject*>(self);
        OwnedHandle previous = OwnedHandle::steal(record->handle);
        record->handle = raw.release();
        Py_RETURN_NONE;
    }
};
