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
// is the forwarder. Binding happens at the first get_instance(), stops at the
// first entry that cannot be bound, and is never retried. The destructor
// (run at process exit) frees the text and makes no managed call.
#pragma once
#include <Python.h>

#include <exception>
#include <string>

#include "interop/protocols/host_state.h"
#include "interop/protocols/protocol_proxy.h"

// The three fields every enum, class and generic proxy starts with.
struct BindingProxyHead {
    const char* assembly_ = nullptr;
    bool not_valid_ = false;
    std::string error_msg_;
};

template <class Entries>
class BindingProxy : public BindingProxyHead, public Entries {
public:
    static const BindingProxy* get_instance() {
        static const BindingProxy instance;
        return &instance;
    }

    bool is_not_valid() const noexcept { return not_valid_; }
    const std::string& error_msg() const noexcept { return error_msg_; }
    const char* assembly() const noexcept { return assembly_; }

    BindingProxy(const BindingProxy&) = delete;
    BindingProxy& operator=(const BindingProxy&) = delete;

private:
    BindingProxy() noexcept {
        assembly_ = protocol_assembly();
        const HostEnvironment* env = protocol_host(&error_msg_);
        EntryBinder bind(env, assembly_, Entries::kWrapperClass, not_valid_, error_msg_);
        if (!env) {
            not_valid_ = true;
            return;
        }
        try {
            Entries::bind_all(bind);
        } catch (const std::exception& e) {
            bind.fail(e.what());
        } catch (...) {
            bind.fail("binding the managed wrapper class failed");
        }
    }
};
