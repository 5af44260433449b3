// The two managed services every binding of the module relies on: ExchangeHost
// (callback tables, handle release) and ObjectHost (text, hash, equality, type
// and disposal of managed objects). Each holds one native entry point per
// managed static method, created by name through the runtime host.
#pragma once
#include <string>

#include "host/abi.h"

class HostEnvironment;

// The text every binder stores for its first method that cannot be bound.
std::string missing_method_error_message(const char* assembly, const char* type,
                                         const char* method, int error);

class ExchangeHost {
 public:
    static constexpr const char* kTypeName = "Quorin.Shimlab.Interop.ExchangeHost";

    // The singleton; building it binds nothing.
    static ExchangeHost* get_instance();

    // Keeps `assembly` (not copied) and binds the fifteen managed methods anew;
    // stops at the first that cannot be bound and keeps its binding error text.
    bool initialize(const char* assembly);
    const char* get_assembly_name() const { return assembly_name_; }
    const std::string& error_msg() const { return error_msg_; }

    // Binds one method of the managed service into `slot`.
    bool set_method_ptr(const HostEnvironment& host, const char* method, void** slot);

    void* get_type_name(void* handle);
    void set_exception_callback(void* fn);
    void set_catch_and_clear_error_callback(void* fn);
    void set_u16_bytes_builder_callback(void* fn);
    void set_py_str_builder_callback(void* fn);
    void set_py_unraisable_str_builder(void* fn);
    void set_py_bytes_builder_callback(void* fn);
    void set_py_obj_api_callbacks(void** table);
    void set_py_static_callbacks(void*** tables);
    void set_py_generic_callbacks(void*** tables);
    void set_regltp_pytocsfx(void** table);
    void free_instance(void* handle);
    void free_struct(void* handle);
    void init_services();
    void* box_stc_target(void* handle);

    ~ExchangeHost() = default;
    ExchangeHost(const ExchangeHost&) = delete;
    ExchangeHost& operator=(const ExchangeHost&) = delete;

 private:
    ExchangeHost() = default;

    void* get_type_name_ = nullptr;
    void* set_exception_callback_ = nullptr;
    void* set_catch_and_clear_error_callback_ = nullptr;
    void* set_u16_str_builder_callback_ = nullptr;
    void* set_py_str_builder_callback_ = nullptr;
    void* set_py_unraisable_str_builder_callback_ = nullptr;
    void* set_py_bytes_builder_callback_ = nullptr;
    void* set_py_obj_api_callbacks_ = nullptr;
    void* set_py_static_callbacks_ = nullptr;
    void* set_py_generic_callbacks_ = nullptr;
    void* set_py_to_cs_regl_tp_fx_ = nullptr;
    void* free_instance_ = nullptr;
    void* free_struct_ = nullptr;
    void* init_services_ = nullptr;
    void* box_stc_target_ = nullptr;
    const char* assembly_name_ = nullptr;
    std::string error_msg_;
};

class ObjectHost {
 public:
    static constexpr const char* kTypeName = "Quorin.Shimlab.Interop.ObjectHost";

    // The singleton; its first call binds the eleven managed methods, and the
    // outcome of that binding holds for the life of the process.
    static ObjectHost* get_instance();

    bool is_not_valid() const { return not_valid_; }
    const std::string& error_msg() const { return error_msg_; }

    // Binds one method of the managed service into `slot`; a failure also
    // marks the service not valid.
    bool set_method_ptr(const HostEnvironment& host, const char* method, void** slot);

    int to_string_of_obj(void* handle, void** out);
    int to_string_of_stc(void* handle, void** out);
    int get_hash_code_of_obj(void* handle);
    int get_hash_code_of_stc(void* handle);
    int equals_of_obj(void* handle, VariantArg* other);
    int equals_of_stc(void* handle, VariantArg* other);
    int is_type_of(void* handle, VariantArg* type);
    int get_type_name(VariantArg* object, void** out);
    int get_obj_type(void* handle, void** out);
    int get_stc_type(void* handle, void** out);
    void dispose(void* handle);

    ~ObjectHost() = default;
    ObjectHost(const ObjectHost&) = delete;
    ObjectHost& operator=(const ObjectHost&) = delete;

 private:
    ObjectHost();

    void* to_string_of_obj_ = nullptr;
    void* to_string_of_stc_ = nullptr;
    void* get_hash_of_obj_ = nullptr;
    void* get_hash_of_stc_ = nullptr;
    void* is_equals_of_obj_ = nullptr;
    void* is_equals_of_stc_ = nullptr;
    void* is_type_of_ = nullptr;
    void* get_type_name_ = nullptr;
    void* get_obj_type_ = nullptr;
    void* get_stc_type_ = nullptr;
    void* dispose_ = nullptr;
    const char* assembly_name_ = nullptr;
    bool not_valid_ = false;
    std::string error_msg_;
};
