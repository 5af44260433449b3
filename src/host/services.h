// The two managed services every binding of the module relies on: ExchangeHost
// (callback tables, handle release) and ObjectHost (text, hash, equality, type
// and disposal of managed objects). Each holds one native entry point per
// managed static method, created by name through the runtime host.
//
// An operation whose entry is not bound (a start-up that failed part-way)
// calls nothing: the give-back operations (free_instance, free_struct) then do
// nothing at all; every other operation reports the failure through the
// unbound-service reporter and answers its "nothing" value (0, null, or
// nothing). No operation throws.
#pragma once
#include <cstddef>
#include <string>

#include "host/abi.h"
#include "host/managed_method.h"

class HostEnvironment;

// The text every binder stores for its first method that cannot be bound.
std::string missing_method_error_message(const char* assembly, const char* type,
                                         const char* method, int error);

// Told when a service operation cannot call its managed method: the managed
// type's name and the service's binding error text (empty when the service
// was never bound). The module installs one that raises the Python error;
// without one the operation only answers its "nothing" value.
using UnboundServiceReporter = void (*)(const char* type, const char* binding_error);
void set_unbound_service_reporter(UnboundServiceReporter reporter) noexcept;

// The managed methods of each service, in bind order: the one list that
// binds them (bind_all) and that the build's boundary check walks.
struct ExchangeHostEntries {
    static constexpr const char* kService = "Quorin.Shimlab.Interop.ExchangeHost";

    ManagedMethod<void*(void* handle)> get_type_name_;
    ManagedMethod<void(void* fn)> set_exception_callback_;
    ManagedMethod<void(void* fn)> set_catch_and_clear_error_callback_;
    ManagedMethod<void(void* fn)> set_u16_str_builder_callback_;
    ManagedMethod<void(void* fn)> set_py_str_builder_callback_;
    ManagedMethod<void(void* fn)> set_py_unraisable_str_builder_callback_;
    ManagedMethod<void(void* fn)> set_py_bytes_builder_callback_;
    ManagedMethod<void(void* const* table)> set_py_obj_api_callbacks_;
    ManagedMethod<void(void* const* const* tables)> set_py_static_callbacks_;
    ManagedMethod<void(void* const* const* tables)> set_py_generic_callbacks_;
    ManagedMethod<void(void* const* table)> set_py_to_cs_regl_tp_fx_;
    ManagedMethod<void(void* handle)> free_instance_;
    ManagedMethod<void(void* handle)> free_struct_;
    ManagedMethod<void()> init_services_;
    ManagedMethod<void*(void* handle)> box_stc_target_;

    // The unraisable-string builder is bound before the string builder;
    // FreeInstance fills two entries.
    template <class Bind>
    bool bind_all(Bind& bind) {
        return bind(get_type_name_, "GetTypeName") &&
               bind(set_exception_callback_, "SetExceptionCallback") &&
               bind(set_catch_and_clear_error_callback_, "SetCatchAndClearErrorCallback") &&
               bind(set_u16_str_builder_callback_, "SetU16StrBuilderCallback") &&
               bind(set_py_unraisable_str_builder_callback_, "SetPyUnraisableStrBuilderCallback") &&
               bind(set_py_str_builder_callback_, "SetPyStrBuilderCallback") &&
               bind(set_py_bytes_builder_callback_, "SetPyBytesBuilderCallback") &&
               bind(set_py_obj_api_callbacks_, "SetPyObjApiCallbacks") &&
               bind(set_py_static_callbacks_, "SetPyStaticCallbacks") &&
               bind(set_py_generic_callbacks_, "SetPyGenericCallbacks") &&
               bind(set_py_to_cs_regl_tp_fx_, "SetPyToCsReglTpFx") &&
               bind(free_instance_, "FreeInstance") &&
               bind(free_struct_, "FreeInstance") &&
               bind(init_services_, "InitServices") &&
               bind(box_stc_target_, "BoxStcTarget");
    }
};

struct ObjectHostEntries {
    static constexpr const char* kService = "Quorin.Shimlab.Interop.ObjectHost";

    ManagedMethod<int(void* handle, void** out)> to_string_of_obj_;
    ManagedMethod<int(void* handle, void** out)> to_string_of_stc_;
    ManagedMethod<int(void* handle)> get_hash_of_obj_;
    ManagedMethod<int(void* handle)> get_hash_of_stc_;
    ManagedMethod<int(void* handle, VariantArg* other)> is_equals_of_obj_;
    ManagedMethod<int(void* handle, VariantArg* other)> is_equals_of_stc_;
    ManagedMethod<int(void* handle, VariantArg* type)> is_type_of_;
    ManagedMethod<int(VariantArg* object, void** out)> get_type_name_;
    ManagedMethod<int(void* handle, void** out)> get_obj_type_;
    ManagedMethod<int(void* handle, void** out)> get_stc_type_;
    ManagedMethod<void(void* handle)> dispose_;

    template <class Bind>
    bool bind_all(Bind& bind) {
        return bind(to_string_of_obj_, "ToStringOfObj") &&
               bind(to_string_of_stc_, "ToStringOfStc") &&
               bind(get_hash_of_obj_, "GetHashOfObj") &&
               bind(get_hash_of_stc_, "GetHashOfStc") &&
               bind(is_equals_of_obj_, "IsEqualsOfObj") &&
               bind(is_equals_of_stc_, "IsEqualsOfStc") &&
               bind(is_type_of_, "IsTypeOf") &&
               bind(get_type_name_, "GetTypeName") &&
               bind(get_obj_type_, "GetObjType") &&
               bind(get_stc_type_, "GetStcType") &&
               bind(dispose_, "Dispose");
    }
};

class ExchangeHost : private ExchangeHostEntries {
 public:
    static constexpr const char* kTypeName = kService;

    // The singleton; building it binds nothing.
    static ExchangeHost* get_instance() noexcept;

    // Keeps `assembly` (not copied) and binds the fifteen managed methods anew;
    // stops at the first that cannot be bound and keeps its binding error text.
    bool initialize(const char* assembly) noexcept;
    const char* get_assembly_name() const { return assembly_name_; }
    const std::string& error_msg() const { return error_msg_; }

    // Binds one method of the managed service into `slot`.
    bool set_method_ptr(const HostEnvironment& host, const char* method,
                        ManagedMethodSlot& slot) noexcept;

    void* get_type_name(void* handle) noexcept;
    void set_exception_callback(void* fn) noexcept;
    void set_catch_and_clear_error_callback(void* fn) noexcept;
    void set_u16_bytes_builder_callback(void* fn) noexcept;
    void set_py_str_builder_callback(void* fn) noexcept;
    void set_py_unraisable_str_builder(void* fn) noexcept;
    void set_py_bytes_builder_callback(void* fn) noexcept;
    void set_py_obj_api_callbacks(void* const* table) noexcept;
    void set_py_static_callbacks(void* const* const* tables) noexcept;
    void set_py_generic_callbacks(void* const* const* tables) noexcept;
    void set_regltp_pytocsfx(void* const* table) noexcept;
    // Give a handle back; without a bound entry the handle stays where it is.
    void free_instance(void* handle) noexcept;
    void free_struct(void* handle) noexcept;
    void init_services() noexcept;
    void* box_stc_target(void* handle) noexcept;

    ~ExchangeHost() = default;
    ExchangeHost(const ExchangeHost&) = delete;
    ExchangeHost& operator=(const ExchangeHost&) = delete;

 private:
    ExchangeHost() = default;

    // Calls `entry`, or reports the service unbound and answers R().
    template <typename R, typename... Params, typename... Args>
    R call(const ManagedMethod<R(Params...)>& entry, Args... args) const noexcept;

    const char* assembly_name_ = nullptr;
    std::string error_msg_;
};

class ObjectHost : private ObjectHostEntries {
 public:
    static constexpr const char* kTypeName = kService;

    // The singleton; its first call binds the eleven managed methods, and the
    // outcome of that binding holds for the life of the process.
    static ObjectHost* get_instance() noexcept;

    bool is_not_valid() const { return not_valid_; }
    const std::string& error_msg() const { return error_msg_; }

    // Binds one method of the managed service into `slot`; a failure also
    // marks the service not valid.
    bool set_method_ptr(const HostEnvironment& host, const char* method,
                        ManagedMethodSlot& slot) noexcept;

    int to_string_of_obj(void* handle, void** out) noexcept;
    int to_string_of_stc(void* handle, void** out) noexcept;
    int get_hash_code_of_obj(void* handle) noexcept;
    int get_hash_code_of_stc(void* handle) noexcept;
    int equals_of_obj(void* handle, VariantArg* other) noexcept;
    int equals_of_stc(void* handle, VariantArg* other) noexcept;
    int is_type_of(void* handle, VariantArg* type) noexcept;
    int get_type_name(VariantArg* object, void** out) noexcept;
    int get_obj_type(void* handle, void** out) noexcept;
    int get_stc_type(void* handle, void** out) noexcept;
    void dispose(void* handle) noexcept;

    ~ObjectHost() = default;
    ObjectHost(const ObjectHost&) = delete;
    ObjectHost& operator=(const ObjectHost&) = delete;

 private:
    ObjectHost() noexcept;

    // Calls `entry`, or reports the service unbound and answers R().
    template <typename R, typename... Params, typename... Args>
    R call(const ManagedMethod<R(Params...)>& entry, Args... args) const noexcept;

    const char* assembly_name_ = nullptr;
    bool not_valid_ = false;
    std::string error_msg_;
};
