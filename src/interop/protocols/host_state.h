// interop/protocols/host_state.h: the validity record of a wrapped type and
// the gate built on it.
//
// A type is usable when its own proxy and every proxy it refers to could bind.
// The state is computed once per process, at the first gated call:
//
//   // the own proxy's query (any proxy with is_not_valid() / error_msg()):
//   QRN_EXPORT bool wrpPye_bltp_ilist_is_not_valid(std::string& message) {
//       return proxy_is_not_valid<PyHost_ph_IList>(message);
//   }
//   // the gate: own state first, then the referenced queries in check order
//   using IListGate = ValidityGate<wrpPye_bltp_ilist_is_not_valid,
//                                  wrpPye_bltp_icollection_is_not_valid,
//                                  wrpPye_bltp_iterable_is_not_valid>;
//   bool wrpPye_uafn_ilist_invalidate() { return IListGate::invalidate(); }
//
// A class protocol whose exported query reports the aggregate state uses
// `IListGate::is_not_valid` as that query (same one-time record as the gate).
//
// invalidate() answers true with TypeError(binding text) set, chained with
// TypeError "one or more refereced type is not initialized" when the failure
// was in a referenced proxy.
#pragma once
#include <Python.h>

#include <new>
#include <string>

#include "interop/errors.h"
#include "interop/managed_call.h"
#include "interop/protocols/protocol_proxy.h"

// Writes the binding text into `message` and answers true when not valid;
// answers false and leaves `message` alone otherwise.
using ValidityQuery = bool (*)(std::string& message);

struct PyHostState {
    bool not_valid = false;
    bool referenced_not_valid = false;
    // A record of a build that failed this time (unbuilt_host_state), not kept.
    bool unbuilt = false;
    std::string message;
};

// Set by a query that answered from a proxy that could not be built this
// time (the host was not there): the answer must not be kept.
inline bool& query_met_unbuilt_proxy() noexcept {
    static bool met = false;  // interpreter lock held
    return met;
}

// The query of one proxy (protocol, enum, class or generic): anything with
// is_not_valid() and error_msg() reached through get_instance().
template <class Proxy>
bool proxy_is_not_valid(std::string& message) {
    const auto* proxy = Proxy::get_instance();
    if (!proxy->is_not_valid()) return false;
    if (proxy->is_unbuilt()) query_met_unbuilt_proxy() = true;
    message = proxy->error_msg();
    return true;
}

// One query of a record being built; ProxyUnbuilt when its answer came from
// a proxy that could not be built.
inline bool ask_query(ValidityQuery query, std::string& message, bool referenced) {
    query_met_unbuilt_proxy() = false;
    const bool not_valid = query(message);
    if (query_met_unbuilt_proxy()) {
        query_met_unbuilt_proxy() = false;
        throw ProxyUnbuilt(message, referenced);
    }
    return not_valid;
}

// Builds the record: the own query, then each referenced query until one
// answers true. May throw std::bad_alloc, and ProxyUnbuilt when a proxy could
// not be built this time, which leaves the caller's one-time guard open.
inline PyHostState build_host_state(ValidityQuery own, const ValidityQuery* referenced, size_t count) {
    PyHostState state;
    if (ask_query(own, state.message, false)) {
        state.not_valid = true;
        return state;
    }
    for (size_t i = 0; i < count; ++i) {
        if (ask_query(referenced[i], state.message, true)) {
            state.not_valid = true;
            state.referenced_not_valid = true;
            break;
        }
    }
    return state;
}

// The record of a state that could not be built this time because a proxy it
// needs could not be built: not valid, with that failure's text. There is one
// such record, overwritten by the next failure (the interpreter lock is held
// throughout), so it is read at once and never kept.
inline const PyHostState& unbuilt_host_state(const ProxyUnbuilt& failure) noexcept {
    static PyHostState unbuilt;
    unbuilt.not_valid = true;
    unbuilt.referenced_not_valid = failure.referenced();
    unbuilt.unbuilt = true;
    try {
        unbuilt.message = failure.what();
    } catch (...) {
        unbuilt.message.clear();
    }
    return unbuilt;
}

// Step 2 of every gate: raise for a state that is not valid.
inline bool raise_host_state(const PyHostState& state) {
    if (!state.not_valid) return false;
    PyErr_SetString(PyExc_TypeError, state.message.c_str());
    if (state.referenced_not_valid)
        PyShlErr_ChainFormat(PyExc_TypeError, "one or more refereced type is not initialized");
    return true;
}

template <ValidityQuery Own, ValidityQuery... Referenced>
struct ValidityGate {
    // The record, built at the first call. A failed build (memory, a proxy
    // that could not be built) throws and leaves the one-time guard open, so a
    // later call builds again.
    static const PyHostState& state() {
        static const ValidityQuery referenced[] = {Referenced..., nullptr};
        static const PyHostState built = build_host_state(Own, referenced, sizeof...(Referenced));
        return built;
    }

    // The record, or, while a proxy it needs cannot be built, the record of
    // that failure (unbuilt_host_state); null when memory ran out. Never throws.
    static const PyHostState* current() noexcept {
        try {
            return &state();
        } catch (const ProxyUnbuilt& e) {
            return &unbuilt_host_state(e);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }

    // The gate: true with the TypeError set when the type cannot be used
    // (RuntimeError in a forked child, where no type can be).
    static bool invalidate() noexcept {
        if (runtime_forked_away()) {
            PyErr_SetString(PyExc_RuntimeError, kForkedRuntimeText);
            return true;
        }
        if (const PyHostState* built = built_) return raise_host_state(*built);
        return build_and_raise();
    }

    // The aggregate query of the class protocols.
    static bool is_not_valid(std::string& message) noexcept {
        const PyHostState* now = current();
        if (now && !now->not_valid) return false;
        // Told on to the gate that asked, which keeps its own record unbuilt.
        if (now && now->unbuilt) query_met_unbuilt_proxy() = true;
        try {
            if (now) {
                message = now->message;
                return true;
            }
        } catch (...) {
        }
        try {
            message = "out of memory";
        } catch (...) {
        }
        return true;
    }

private:
    // The first calls, until the record is built. Building it binds proxies,
    // which runs .NET code on the caller's frames: without the stack for it,
    // RecursionError, and a later call builds it.
    [[gnu::cold, gnu::noinline]] static bool build_and_raise() noexcept {
        if (!ManagedCallScope::stack_allows_binding()) return true;
        const PyHostState* now = current();
        if (!now) {
            PyErr_NoMemory();
            return true;
        }
        if (!now->unbuilt) built_ = now;
        return raise_host_state(*now);
    }

    static inline const PyHostState* built_ = nullptr;  // the record, once built (interpreter lock held)
};
