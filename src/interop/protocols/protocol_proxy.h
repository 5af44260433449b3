// interop/protocols/protocol_proxy.h: the proxies of the managed protocol
// services (one process-wide singleton per service class), the typed entry
// slot and the binder every proxy of the module can reuse.
//
// The protocol services' entry tables and proxy aliases are generated from
// the catalogue (src/bindings/catalogue/boundary.py, into
// protocol_entries.gen.h): one ManagedEntry slot per managed entry, in bind
// order, named as its callers call it (the catalogue's names.forwarder: the
// entry in snake case, or the service's own spelling), then the service's
// cast family, for example
//
//   struct IColEntries {
//       static constexpr const char* kService = "Quorin.Shimlab.Interop.SiApiCntCollection";
//       ManagedEntry<int32_t(void* self)> sq_length;
//       ManagedEntry<int32_t(void* self, VariantArg* value)> sq_contains;
//       ...
//       InterfaceCastEntries cast;                  // or ClassCastEntries
//       // The bind order: stops at the first failure.
//       template <class Bind> bool bind_all(Bind& bind) {
//           return bind(sq_length, "SqLength") && bind(sq_contains, "SqContains") && ... &&
//                  cast.bind_all(bind);
//       }
//   };
//   using PyHost_ph_ICol = ProtocolProxy<IColEntries>;
//
// A caller uses it with
//
//   const PyHost_ph_ICol* ph = PyHost_ph_ICol::get_instance();  // binds on first use
//   int32_t n = ph->sq_length(handle);   // inside a ManagedCallScope
//   if (PyErr_Occurred()) ...            // always check after a managed call
//
// A slot that is not bound (the proxy failed before reaching it) never calls
// through a null pointer: it sets RuntimeError and answers the entry's failure
// value (-1, NULL, or nothing), so the caller's pending-error check fails the
// operation. The validity gates (host_state.h) keep wrapper objects from
// existing when that can happen; the check is the last line of defence.
//
// One proxy template (`ManagedProxy`) and one binder (`EntryBinder`) serve
// every proxy of the module: the library types' proxies (bindings/
// binding_proxy.h), which hold assembly, flag and text before their slots,
// are the same template with the other order of its two bases.
#pragma once
#include <Python.h>

#include <cstdint>
#include <exception>
#include <string>
#include <type_traits>

#include "host/abi.h"
#include "host/host_environment.h"
#include "host/managed_method.h"
#include "host/services.h"
#include "interop/managed_call.h"

template <class Signature>
class ManagedEntry;

// One typed native entry point of a managed static method: a ManagedMethod
// (host/managed_method.h) that opens a ManagedCallScope around each call and
// answers an unbound call with RuntimeError, and a call the thread's stack
// has no room for with RecursionError, and the entry's failure value.
template <class R, class... Args>
class ManagedEntry<R(Args...)> : private ManagedMethod<R(Args...)> {
    using Method = ManagedMethod<R(Args...)>;

public:
    using Function = typename Method::Pointer;

    bool is_bound() const noexcept { return Method::is_bound(); }
    void set(void* fn) noexcept { this->address_ = fn; }
    // What the binder fills.
    ManagedMethodSlot& method_slot() noexcept { return *this; }

    R operator()(Args... args) const { return inline_call(args...); }

    // The same, always inline: the calls of class members (class_calls.h),
    // the commonest of every program, take it; the compiler weighs the rest.
    [[gnu::always_inline]] R inline_call(Args... args) const {
        ManagedCallScope scope;
        if (!scope.stack_allows_managed_call()) return failure();
        return Method::call_or(unbound, args...);
    }

private:
    [[gnu::cold, gnu::noinline]] static R unbound() {
        PyErr_SetString(PyExc_RuntimeError,
                        runtime_forked_away() ? kForkedRuntimeText : "the managed entry is not bound");
        return failure();
    }

    // The entry's failure value, answered with the error set.
    static R failure() {
        if constexpr (std::is_void_v<R>) {
            return;
        } else if constexpr (std::is_pointer_v<R>) {
            return nullptr;
        } else {
            return static_cast<R>(-1);
        }
    }
};

static_assert(sizeof(ManagedEntry<void()>) == sizeof(void*), "an entry is exactly one function pointer");

// Binds entries of one managed service class, in the order it is called, and
// stops at the first failure: the failing entry's binding text goes into
// `error`, `not_valid` is set, and the caller's && chain ends there. Each
// entry binds by the host's rule (bind_managed_method).
class EntryBinder {
public:
    EntryBinder(const HostEnvironment* env, const char* assembly, const char* service, bool& not_valid,
                std::string& error) noexcept
        : env_(env), assembly_(assembly), service_(service), not_valid_(not_valid), error_(error) {}

    template <class Signature>
    bool operator()(ManagedEntry<Signature>& slot, const char* entry) noexcept {
        if (bind_managed_method(env_, assembly_, service_, entry, slot.method_slot(), error_)) return true;
        not_valid_ = true;
        return false;
    }

private:
    const HostEnvironment* env_;
    const char* assembly_;
    const char* service_;
    bool& not_valid_;
    std::string& error_;
};

// The assembly every protocol binds in (ExchangeHost's) and the host started
// by the import; NULL, with the failure's text in *error, when the host cannot
// be reached. Defined in protocol_proxy.cpp.
const char* protocol_assembly() noexcept;
const HostEnvironment* protocol_host(std::string* error) noexcept;

// Thrown out of a proxy's construction when the host could not be had, or
// when binding threw: the one-time guard stays open, so the next use builds
// the proxy again. Gates that met it keep their own state unbuilt the same way.
class ProxyUnbuilt : public std::exception {
public:
    explicit ProxyUnbuilt(const std::string& text, bool referenced = false) : referenced_(referenced) {
        try {
            text_ = text;
        } catch (...) {
        }
    }
    const char* what() const noexcept override { return text_.c_str(); }
    // The failure was a referenced proxy's, not the gated type's own.
    bool referenced() const noexcept { return referenced_; }

private:
    std::string text_;
    bool referenced_;
};

// What every proxy keeps besides its entry slots: the assembly name, the
// not-valid flag and the binding text, written once by bind_entries().
class ProxyState {
public:
    bool is_not_valid() const noexcept { return not_valid_; }
    const std::string& error_msg() const noexcept { return error_msg_; }
    const char* assembly() const noexcept { return assembly_; }
    // A stand-in answered while the proxy itself could not be built.
    bool is_unbuilt() const noexcept { return unbuilt_; }

protected:
    // What a proxy's constructor does: takes the protocol assembly and host,
    // and binds `entries` (their bind_all) to the managed class `service`. A
    // missing entry sets the flag and the binding text, for good. When the
    // host cannot be had, ProxyUnbuilt with its failure's text (`failure`
    // without one); anything bind_all throws passes through.
    template <class Entries>
    void bind_entries(Entries& entries, const char* service, const char* failure) {
        assembly_ = protocol_assembly();
        std::string host_error;
        const HostEnvironment* env = protocol_host(&host_error);
        if (!env) throw ProxyUnbuilt(host_error.empty() ? std::string(failure) : host_error);
        EntryBinder bind(env, assembly_, service, not_valid_, error_msg_);
        entries.bind_all(bind);
    }

    // Turns this (never bound) proxy into the stand-in of one that could not
    // be built this time.
    void mark_unbuilt(const char* text) noexcept {
        unbuilt_ = true;
        not_valid_ = true;
        try {
            error_msg_ = text;
        } catch (...) {
            error_msg_.clear();
        }
    }

private:
    const char* assembly_ = nullptr;
    bool not_valid_ = false;
    bool unbuilt_ = false;
    std::string error_msg_;
};

// Two bases in declaration order: how a layout puts slots and state together.
template <class First, class Second>
struct ProxyBases : First, Second {};

// The process-wide proxy of one managed class: `Bases` (a ProxyBases of the
// entry slots and the ProxyState, in the proxy's order), built at the first
// get_instance() and bound once to the managed class `ManagedClass`; the
// outcome holds for the process. A construction that threw (the host could
// not be had, or binding threw: `Failure` is the text when it carried none)
// leaves the proxy unbuilt, and the next get_instance() tries again; until
// then get_instance() answers a stand-in that is not valid and has no entry
// bound, so no caller ever holds a null proxy.
template <class Entries, class Bases, const char* const& ManagedClass, const char* Failure>
class ManagedProxy : public Bases {
public:
    static const ManagedProxy* get_instance() noexcept {
        try {
            static const ManagedProxy instance;
            return &instance;
        } catch (const std::exception& e) {
            return unbuilt(e.what());
        } catch (...) {
            return unbuilt(Failure);
        }
    }

    ManagedProxy(const ManagedProxy&) = delete;
    ManagedProxy& operator=(const ManagedProxy&) = delete;

private:
    struct StandIn {};

    ManagedProxy() { this->bind_entries(static_cast<Entries&>(*this), ManagedClass, Failure); }
    explicit ManagedProxy(StandIn) noexcept {}

    static const ManagedProxy* unbuilt(const char* text) noexcept {
        static ManagedProxy stand_in{StandIn{}};
        stand_in.mark_unbuilt(text);
        return &stand_in;
    }
};

// The proxy of one protocol service: its entry slots first (the Entries base),
// then the assembly name, the not-valid flag and the binding text; bound to
// the class Entries::kService.
inline constexpr char kServiceBindingFailed[] = "binding the managed service failed";
template <class Entries>
using ProtocolProxy = ManagedProxy<Entries, ProxyBases<Entries, ProxyState>, Entries::kService, kServiceBindingFailed>;
