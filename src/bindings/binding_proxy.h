// bindings/binding_proxy.h: the proxy of a wrapped library type (enum, class
// or generic instantiation): one process-wide singleton holding the assembly
// name, the not-valid flag and the binding text, then one typed slot per
// managed entry in bind order.
//
// The generator writes each type's entry table (bindings.gen.h):
//
//   struct Entries_123B2CE6_CoWorkUserPermission {
//       static constexpr const char* kWrapperClass = "WrpNs_Quorin.WrpNs_OrmelPlexo.WrpCs_CoWorkUs_123B2CE6";
//       ManagedEntry<int32_t(void** type)> btp_TypeOf;
//       ...
//       template <class Bind> bool bind_all(Bind& bind) {
//           return bind(btp_TypeOf, "btp_TypeOf") && ...;
//       }
//   };
//   using PyHost_cs_123B2CE6_CoWorkUserPermission = BindingProxy<Entries_123B2CE6_CoWorkUserPermission>;
//
// and the templates call `Proxy::get_instance()->btp_TypeOf(&h)`: the slot
// is the forwarder. Binding happens at the first get_instance() and stops at
// the first entry that cannot be bound, for good; only a build that could not
// reach the host is tried again at the next use (protocol_proxy.h). The destructor
// (run at process exit) frees the text and makes no managed call.
#pragma once
#include <Python.h>

#include "interop/protocols/host_state.h"
#include "interop/protocols/protocol_proxy.h"

// The proxy of a wrapped library type: the assembly name, the not-valid flag
// and the binding text first, then the entry slots (the Entries base); bound
// to the class Entries::kWrapperClass.
inline constexpr char kWrapperClassBindingFailed[] = "binding the managed wrapper class failed";
template <class Entries>
using BindingProxy =
    ManagedProxy<Entries, ProxyBases<ProxyState, Entries>, Entries::kWrapperClass, kWrapperClassBindingFailed>;
