// Native entry points of managed static methods, each kept with its native
// signature, and the one binder that fills them by name through the runtime
// host.
//
//   ManagedMethod<int(void* handle)> get_hash;
//   ManagedMethod<void(void* handle)> dispose;
//   std::string error;
//   const HostEnvironment* host = started_host_or_null();
//   bool ok = bind_managed_method(host, assembly, "Some.Managed.Type", "GetHash", get_hash, error) &&
//             bind_managed_method(host, assembly, "Some.Managed.Type", "Dispose", dispose, error);
//   int hash = get_hash.call_or([] { return 0; }, handle);  // the caller says what
//                                                          // an unbound call answers
//
// An entry holds nothing but the function pointer, so a record of entries has
// the layout of a record of plain function pointers.
#pragma once
#include <cstddef>
#include <string>

#include "host/process_fork.h"

class HostEnvironment;

// The untyped storage of one entry; only the binder writes it.
class ManagedMethodSlot {
 public:
    bool is_bound() const noexcept { return address_ != nullptr; }

 protected:
    ManagedMethodSlot() = default;
    void* address_ = nullptr;

 private:
    friend bool bind_managed_method(const HostEnvironment* host, const char* assembly,
                                    const char* type, const char* method,
                                    ManagedMethodSlot& slot, std::string& error) noexcept;
};

template <typename Signature>
class ManagedMethod;

template <typename R, typename... Args>
class ManagedMethod<R(Args...)> : public ManagedMethodSlot {
 public:
    using Pointer = R (*)(Args...);

    // Calls the managed method when the entry is bound. When it is not,
    // nothing is called and the answer is `unbound()`: every caller decides
    // what a call that cannot be made does, so none can jump through a null
    // pointer.
    // A child forked from the process whose runtime runs calls nothing either
    // (host/process_fork.h).
    template <typename Unbound>
    R call_or(Unbound&& unbound, Args... args) const {
        if (!address_ || runtime_forked_away()) return unbound();
        return reinterpret_cast<Pointer>(address_)(args...);
    }
};

static_assert(sizeof(ManagedMethod<void()>) == sizeof(void*),
              "an entry is exactly one function pointer");

// Binds one entry to the method `method` of the managed type `type` in
// `assembly` through `host` (null: the host could not be had, which counts as
// HostEnvironment::kNoDelegateEntry). On failure the entry keeps what it held,
// `error` receives the binding error text (missing_method_error_message), and
// the answer is false. A wrapper that answers 0 without a pointer is a failure
// with code 0.
bool bind_managed_method(const HostEnvironment* host, const char* assembly, const char* type,
                         const char* method, ManagedMethodSlot& slot, std::string& error) noexcept;

// The started host, or null when it cannot be had (its start failed before it
// took the wrapper library and fails again now); `error` (may be null) then
// receives the failure's text. Never throws.
const HostEnvironment* started_host_or_null(std::string* error = nullptr) noexcept;
