// bindings/classes/class_calls.h: the calling conventions of the class
// bindings: one overload (parse, call, result), the overload chain, methods,
// constructors, instance and static properties.
//
// The generator writes, per overload, one alias (bindings.gen.h):
//
//   using O_DED202F6_TesselCacheForStream_get_file_url_000 =
//       Overload<&Entries_DED202F6_TesselCacheForStream::call_000_GetFileUrl,
//                Class_DED202F6_TesselCacheForStream::kw_get_file_url_000,
//                BuiltResult, StrArgument>;
//
// and instantiates the member templates below with the type's definition
// (its Proxy, Gate and type()). Every entry function:
//   1. static members and constructors only: the type's gate (tp_new runs it
//      for constructors);
//   2. presets the slots and parses with one "O&" per parameter (no function
//      name, every parameter required, keywords by the managed names);
//   3. calls the managed entry through the proxy: instance members pass the
//      handle first, then the slots in parameter order, then the result's
//      trailing out-variant;
//   4. fails when a Python exception is pending after the call, whatever the
//      call returned, giving back what it returned (handle, object, variant)
//      and any out value;
//   5. writes by-reference out values into their lists, then builds the
//      result by its kind (call_kinds.h).
#pragma once
#include <Python.h>

#include <cstddef>
#include <tuple>
#include <utility>

#include "bindings/binding_proxy.h"
#include "bindings/classes/call_kinds.h"
#include "interop/errors.h"
#include "interop/managed_call.h"
#include "interop/pyref.h"

namespace class_calls {

// The entry table a pointer to an entry slot belongs to.
template <class Member>
struct EntryOwner;
template <class Signature, class Entries>
struct EntryOwner<ManagedEntry<Signature> Entries::*> {
    using Proxy = BindingProxy<Entries>;
};

// "O&" once per parameter.
template <size_t N>
struct Format {
    char text[2 * N + 1];
    constexpr Format() : text() {
        for (size_t i = 0; i < N; ++i) {
            text[2 * i] = 'O';
            text[2 * i + 1] = '&';
        }
        text[2 * N] = '\0';
    }
};
template <size_t N>
inline constexpr Format<N> kFormat{};

inline void* handle_of(PyObject* self) { return reinterpret_cast<PySealTpObject*>(self)->handle; }

// Whether a Python error is pending after the managed call. The interpreter's
// check cannot throw, and saying so lets a result's owner stay in registers
// on the success path instead of being kept in memory for unwinding.
inline bool error_pending() noexcept { return PyErr_Occurred() != nullptr; }

// The value of the pending exception, normalised, so that every refusal has a
// value and a text; the exception is cleared. Answers a new reference.
PyObject* take_refusal();

// TypeError whose one argument is the list of the texts of the refusals, in
// overload order; releases them. NULL.
PyObject* refuse_all(PyRef* refusals, size_t count);

// AttributeError "'%.100s' object does not support deletion of '%s' property"; -1.
int refuse_deletion(PyObject* self, const char* property);

}  // namespace class_calls

// One overload: its entry, keyword list, result kind and argument kinds.
template <auto Entry, const char* const* Keywords, class Result, class... Args>
struct Overload {
    using Proxy = typename class_calls::EntryOwner<decltype(Entry)>::Proxy;
    using Slots = std::tuple<typename Args::Slot...>;

    static Slots preset() { return Slots{Args::preset()...}; }

    // Whether the call has more arguments than this overload has parameters
    // (the parser's first check, made before any converter runs).
    static bool too_many(PyObject* args, PyObject* kwds) {
        const Py_ssize_t given = (args ? PyTuple_GET_SIZE(args) : 0) + (kwds ? PyDict_GET_SIZE(kwds) : 0);
        return given > static_cast<Py_ssize_t>(sizeof...(Args));
    }

    // Parses the call's arguments into the slots; false with the parser's or
    // a converter's error pending.
    static bool parse(PyObject* args, PyObject* kwds, Slots& slots) {
        return parse(args, kwds, slots, std::index_sequence_for<Args...>{});
    }

    // Calls the entry with the slots (the instance's handle first when
    // PassHandle) and builds the result.
    template <bool PassHandle>
    static PyObject* invoke(PyObject* self, Slots& slots) {
        return invoke<PassHandle>(self, PassHandle ? class_calls::handle_of(self) : nullptr, slots,
                                  std::index_sequence_for<Args...>{});
    }

    // The same for an instance whose handle is kept outside its record (the
    // Python-implementable types): `handle` goes first.
    static PyObject* invoke_on(void* handle, PyObject* self, Slots& slots) {
        return invoke<true>(self, handle, slots, std::index_sequence_for<Args...>{});
    }

private:
    template <size_t... I>
    static bool parse(PyObject* args, PyObject* kwds, Slots& slots, std::index_sequence<I...>) {
        static PyObject* const empty = PyTuple_New(0);
        // converter, slot, converter, slot, ... in parameter order
        auto pairs = std::tuple_cat(std::make_tuple(Args::convert, &std::get<I>(slots))...);
        return std::apply(
                   [&](auto... pair) {
                       return PyArg_ParseTupleAndKeywords(args ? args : empty, kwds,
                                                          class_calls::kFormat<sizeof...(Args)>.text,
                                                          const_cast<char**>(Keywords), pair...);
                   },
                   pairs) != 0;
    }

    template <bool PassHandle, size_t... I>
    static PyObject* invoke(PyObject* self, void* handle, Slots& slots, std::index_sequence<I...>) {
        const Proxy* proxy = Proxy::get_instance();
        typename Result::Raw raw = Result::call([&](auto... trailing) {
            if constexpr (PassHandle) {
                return (proxy->*Entry).inline_call(handle, Args::pass(std::get<I>(slots))..., trailing...);
            } else {
                return (proxy->*Entry).inline_call(Args::pass(std::get<I>(slots))..., trailing...);
            }
        });
        // On failure `raw` is left unbuilt: its owner gives back what the
        // call returned.
        if (class_calls::error_pending()) {
            (Args::drop(std::get<I>(slots)), ...);
            return nullptr;
        }
        const bool written = ((Args::after(std::get<I>(slots)) == 0) && ...);
        if (!written) {
            (Args::drop(std::get<I>(slots)), ...);
            return nullptr;
        }
        return Result::build(raw, self);
    }
};

// The first overload whose arguments parse is called, and its outcome is
// final; when none parses, TypeError with the list of the refusals' texts.
// An error that says the interpreter itself is in trouble (RecursionError,
// MemoryError, KeyboardInterrupt, ...) is no refusal: it ends the search at
// once and propagates as it is.
template <class... Overloads>
struct OverloadChain {
    template <bool PassHandle>
    static PyObject* call(PyObject* self, PyObject* args, PyObject* kwds) {
        ManagedCallScope scope;  // what the refused overloads' converters parked
        PyRef refusals[sizeof...(Overloads)];
        PyObject* result = nullptr;
        bool called = false;
        size_t index = 0;
        ((called || try_one<Overloads, PassHandle>(self, args, kwds, refusals[index++], called, result)), ...);
        if (called) return result;
        // The overloads skipped for too many arguments give their refusal now.
        index = 0;
        ((refusals[index] ? void(0) : replay<Overloads>(args, kwds, refusals[index]), ++index), ...);
        return class_calls::refuse_all(refusals, sizeof...(Overloads));
    }

private:
    template <class O, bool PassHandle>
    static bool try_one(PyObject* self, PyObject* args, PyObject* kwds, PyRef& refusal, bool& called,
                        PyObject*& result) {
        // More arguments than parameters: the parser refuses before any
        // converter runs, so the text can wait until every overload failed.
        if (O::too_many(args, kwds)) return false;
        typename O::Slots slots = O::preset();
        if (!O::parse(args, kwds, slots)) {
            if (PyShlErr_PendingIsFatal()) {
                called = true;  // result stays NULL, the error pending
                return true;
            }
            refusal.reset(class_calls::take_refusal());
            return false;
        }
        called = true;
        result = O::template invoke<PassHandle>(self, slots);
        return true;
    }

    template <class O>
    static void replay(PyObject* args, PyObject* kwds, PyRef& refusal) {
        typename O::Slots slots = O::preset();
        if (O::parse(args, kwds, slots))
            PyErr_SetString(PyExc_SystemError, "an overload refused for its argument count parsed");
        refusal.reset(class_calls::take_refusal());
    }
};

// ------------------------------------------------------------ methods

// Instance method with parameters (positional and keyword arguments).
template <class Def, class O>
struct InstanceMethod {
    static constexpr int kFlags = METH_VARARGS | METH_KEYWORDS;
    static PyObject* call(PyObject* self, PyObject* args, PyObject* kwds) {
        ManagedCallScope scope;  // releases what the converters parked
        typename O::Slots slots = O::preset();
        if (!O::parse(args, kwds, slots)) return nullptr;
        return O::template invoke<true>(self, slots);
    }
};

// Instance method without parameters.
template <class Def, class O>
struct NoArgsMethod {
    static constexpr int kFlags = METH_NOARGS;
    static PyObject* call(PyObject* self, PyObject*) {
        typename O::Slots slots = O::preset();
        return O::template invoke<true>(self, slots);
    }
};

// Static method: the gate, then as an instance method without the handle.
template <class Def, class O>
struct StaticMethod {
    static constexpr int kFlags = METH_VARARGS | METH_KEYWORDS | METH_STATIC;
    static PyObject* call(PyObject*, PyObject* args, PyObject* kwds) {
        ManagedCallScope scope;  // releases what the converters parked
        if (Def::Gate::invalidate()) return nullptr;
        typename O::Slots slots = O::preset();
        if (!O::parse(args, kwds, slots)) return nullptr;
        return O::template invoke<false>(nullptr, slots);
    }
};

// Instance method with several overloads.
template <class Def, class... O>
struct InstanceChain {
    static constexpr int kFlags = METH_VARARGS | METH_KEYWORDS;
    static PyObject* call(PyObject* self, PyObject* args, PyObject* kwds) {
        return OverloadChain<O...>::template call<true>(self, args, kwds);
    }
};

// Static method with several overloads: the gate once, before the first.
template <class Def, class... O>
struct StaticChain {
    static constexpr int kFlags = METH_VARARGS | METH_KEYWORDS | METH_STATIC;
    static PyObject* call(PyObject*, PyObject* args, PyObject* kwds) {
        if (Def::Gate::invalidate()) return nullptr;
        return OverloadChain<O...>::template call<false>(nullptr, args, kwds);
    }
};

// A method-table row for a method template M and its exported function.
template <class M, class F>
PyMethodDef method_row(const char* name, F function) {
    return PyMethodDef{name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(function)), M::kFlags,
                       nullptr};
}

// ------------------------------------------------------------ constructors

// tp_init with one or several constructor overloads (ConstructorResult): 0,
// or -1 with the error. A parameterless constructor parses "" with an empty
// keyword list, so any argument is refused by the parser.
template <class... O>
struct Constructor {
    static int init(PyObject* self, PyObject* args, PyObject* kwds) {
        ManagedCallScope scope;  // releases what the converters parked
        PyObject* done;
        if constexpr (sizeof...(O) == 1) {
            done = single<O...>(self, args, kwds);
        } else {
            done = OverloadChain<O...>::template call<false>(self, args, kwds);
        }
        if (!done) return -1;
        Py_DECREF(done);
        return 0;
    }

private:
    template <class One>
    static PyObject* single(PyObject* self, PyObject* args, PyObject* kwds) {
        typename One::Slots slots = One::preset();
        if (!One::parse(args, kwds, slots)) return nullptr;
        return One::template invoke<false>(self, slots);
    }
};

// ------------------------------------------------------------ properties

// Instance property getter: get_<Prop> with the handle; no gate.
template <auto Entry, class Result>
struct PropertyGetter {
    using O = Overload<Entry, nullptr, Result>;
    static PyObject* get(PyObject* self, void*) {
        typename O::Slots slots = O::preset();
        return O::template invoke<true>(self, slots);
    }
};

// Instance property setter: deletion refused by name, then the kind's
// converter and set_<Prop> with the handle; no gate.
template <auto Entry, class Arg, const char* Name>
struct PropertySetter {
    using O = Overload<Entry, nullptr, VoidResult, Arg>;
    static int set(PyObject* self, PyObject* value, void*) {
        ManagedCallScope scope;  // releases what the converters parked
        if (!value) return class_calls::refuse_deletion(self, Name);
        typename O::Slots slots = O::preset();
        if (!Arg::convert(value, &std::get<0>(slots))) return -1;
        PyObject* done = O::template invoke<true>(self, slots);
        if (!done) return -1;
        Py_DECREF(done);
        return 0;
    }
};

// Static property getter (read through a static-field descriptor, on the
// class or an instance): the gate, then getsa_<Prop>.
template <class Def, auto Entry, class Result>
struct StaticGetter {
    using O = Overload<Entry, nullptr, Result>;
    static PyObject* get(PyObject*, void*) {
        if (Def::Gate::invalidate()) return nullptr;
        typename O::Slots slots = O::preset();
        return O::template invoke<false>(nullptr, slots);
    }
};

// The static method set_<name>(value): the gate, the kind's converter, then
// setsa_<Prop>; None.
template <class Def, auto Entry, class Arg>
struct StaticSetter {
    using O = Overload<Entry, nullptr, VoidResult, Arg>;
    static constexpr int kFlags = METH_O | METH_STATIC;
    static PyObject* call(PyObject*, PyObject* value) {
        ManagedCallScope scope;  // releases what the converters parked
        if (Def::Gate::invalidate()) return nullptr;
        typename O::Slots slots = O::preset();
        if (!Arg::convert(value, &std::get<0>(slots))) return nullptr;
        return O::template invoke<false>(nullptr, slots);
    }
};
