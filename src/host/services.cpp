#include "host/services.h"

#include <exception>

#include "host/host_environment.h"

namespace {

const char* or_empty(const char* text) { return text ? text : ""; }

// The started host, or null when it cannot be had (its start failed before it
// took the wrapper library and fails again now).
const HostEnvironment* started_host() {
    try {
        return HostEnvironment::instance(nullptr, false, nullptr, nullptr, nullptr, nullptr);
    } catch (const std::exception&) {
        return nullptr;
    } catch (...) {
        return nullptr;
    }
}

// Calls a bound managed entry point through its native signature.
template <typename R, typename... Args>
R call(void* entry, Args... args) {
    return reinterpret_cast<R (*)(Args...)>(entry)(args...);
}

}  // namespace

std::string missing_method_error_message(const char* assembly, const char* type,
                                         const char* method, int error) {
    std::string text = "While initializing the host for the '";
    text += or_empty(type);
    text += " (Assembly=";
    text += or_empty(assembly);
    text += ")' type, an error occurred - Method '";
    text += or_empty(method);
    text += "' not found (error=";
    text += std::to_string(error);
    text += ")";
    return text;
}

// ---------------------------------------------------------------- ExchangeHost

ExchangeHost* ExchangeHost::get_instance() {
    static ExchangeHost instance;
    return &instance;
}

bool ExchangeHost::set_method_ptr(const HostEnvironment& host, const char* method, void** slot) {
    int result = host.try_create_delegate(assembly_name_, kTypeName, method, slot);
    if (result == 0) return true;
    error_msg_ = missing_method_error_message(assembly_name_, kTypeName, method, result);
    return false;
}

bool ExchangeHost::initialize(const char* assembly) {
    assembly_name_ = assembly;
    const HostEnvironment* host = started_host();
    if (!host) {
        error_msg_ = missing_method_error_message(assembly_name_, kTypeName, "GetTypeName",
                                                  HostEnvironment::kNoDelegateEntry);
        return false;
    }
    // The unraisable-string builder is bound before the string builder.
    struct Binding {
        const char* method;
        void** slot;
    };
    const Binding bindings[] = {
        {"GetTypeName", &get_type_name_},
        {"SetExceptionCallback", &set_exception_callback_},
        {"SetCatchAndClearErrorCallback", &set_catch_and_clear_error_callback_},
        {"SetU16StrBuilderCallback", &set_u16_str_builder_callback_},
        {"SetPyUnraisableStrBuilderCallback", &set_py_unraisable_str_builder_callback_},
        {"SetPyStrBuilderCallback", &set_py_str_builder_callback_},
        {"SetPyBytesBuilderCallback", &set_py_bytes_builder_callback_},
        {"SetPyObjApiCallbacks", &set_py_obj_api_callbacks_},
        {"SetPyStaticCallbacks", &set_py_static_callbacks_},
        {"SetPyGenericCallbacks", &set_py_generic_callbacks_},
        {"SetPyToCsReglTpFx", &set_py_to_cs_regl_tp_fx_},
        {"FreeInstance", &free_instance_},
        {"FreeInstance", &free_struct_},
        {"InitServices", &init_services_},
        {"BoxStcTarget", &box_stc_target_},
    };
    for (const Binding& binding : bindings) {
        if (!set_method_ptr(*host, binding.method, binding.slot)) return false;
    }
    return true;
}

void* ExchangeHost::get_type_name(void* handle) { return call<void*>(get_type_name_, handle); }

void ExchangeHost::set_exception_callback(void* fn) {
    call<void>(set_exception_callback_, fn);
}

void ExchangeHost::set_catch_and_clear_error_callback(void* fn) {
    call<void>(set_catch_and_clear_error_callback_, fn);
}

void ExchangeHost::set_u16_bytes_builder_callback(void* fn) {
    call<void>(set_u16_str_builder_callback_, fn);
}

void ExchangeHost::set_py_str_builder_callback(void* fn) {
    call<void>(set_py_str_builder_callback_, fn);
}

void ExchangeHost::set_py_unraisable_str_builder(void* fn) {
    call<void>(set_py_unraisable_str_builder_callback_, fn);
}

void ExchangeHost::set_py_bytes_builder_callback(void* fn) {
    call<void>(set_py_bytes_builder_callback_, fn);
}

void ExchangeHost::set_py_obj_api_callbacks(void** table) {
    call<void>(set_py_obj_api_callbacks_, table);
}

void ExchangeHost::set_py_static_callbacks(void*** tables) {
    call<void>(set_py_static_callbacks_, tables);
}

void ExchangeHost::set_py_generic_callbacks(void*** tables) {
    call<void>(set_py_generic_callbacks_, tables);
}

void ExchangeHost::set_regltp_pytocsfx(void** table) {
    call<void>(set_py_to_cs_regl_tp_fx_, table);
}

void ExchangeHost::free_instance(void* handle) { call<void>(free_instance_, handle); }

void ExchangeHost::free_struct(void* handle) { call<void>(free_struct_, handle); }

void ExchangeHost::init_services() { call<void>(init_services_); }

void* ExchangeHost::box_stc_target(void* handle) { return call<void*>(box_stc_target_, handle); }

// ------------------------------------------------------------------ ObjectHost

ObjectHost* ObjectHost::get_instance() {
    static ObjectHost instance;
    return &instance;
}

ObjectHost::ObjectHost() : assembly_name_(ExchangeHost::get_instance()->get_assembly_name()) {
    const HostEnvironment* host = started_host();
    if (!host) {
        not_valid_ = true;
        error_msg_ = missing_method_error_message(assembly_name_, kTypeName, "ToStringOfObj",
                                                  HostEnvironment::kNoDelegateEntry);
        return;
    }
    struct Binding {
        const char* method;
        void** slot;
    };
    const Binding bindings[] = {
        {"ToStringOfObj", &to_string_of_obj_},
        {"ToStringOfStc", &to_string_of_stc_},
        {"GetHashOfObj", &get_hash_of_obj_},
        {"GetHashOfStc", &get_hash_of_stc_},
        {"IsEqualsOfObj", &is_equals_of_obj_},
        {"IsEqualsOfStc", &is_equals_of_stc_},
        {"IsTypeOf", &is_type_of_},
        {"GetTypeName", &get_type_name_},
        {"GetObjType", &get_obj_type_},
        {"GetStcType", &get_stc_type_},
        {"Dispose", &dispose_},
    };
    for (const Binding& binding : bindings) {
        if (!set_method_ptr(*host, binding.method, binding.slot)) return;
    }
}

bool ObjectHost::set_method_ptr(const HostEnvironment& host, const char* method, void** slot) {
    int result = host.try_create_delegate(assembly_name_, kTypeName, method, slot);
    if (result == 0) return true;
    not_valid_ = true;
    error_msg_ = missing_method_error_message(assembly_name_, kTypeName, method, result);
    return false;
}

int ObjectHost::to_string_of_obj(void* handle, void** out) {
    return call<int>(to_string_of_obj_, handle, out);
}

int ObjectHost::to_string_of_stc(void* handle, void** out) {
    return call<int>(to_string_of_stc_, handle, out);
}

int ObjectHost::get_hash_code_of_obj(void* handle) { return call<int>(get_hash_of_obj_, handle); }

int ObjectHost::get_hash_code_of_stc(void* handle) { return call<int>(get_hash_of_stc_, handle); }

int ObjectHost::equals_of_obj(void* handle, VariantArg* other) {
    return call<int>(is_equals_of_obj_, handle, other);
}

int ObjectHost::equals_of_stc(void* handle, VariantArg* other) {
    return call<int>(is_equals_of_stc_, handle, other);
}

int ObjectHost::is_type_of(void* handle, VariantArg* type) {
    return call<int>(is_type_of_, handle, type);
}

int ObjectHost::get_type_name(VariantArg* object, void** out) {
    return call<int>(get_type_name_, object, out);
}

int ObjectHost::get_obj_type(void* handle, void** out) {
    return call<int>(get_obj_type_, handle, out);
}

int ObjectHost::get_stc_type(void* handle, void** out) {
    return call<int>(get_stc_type_, handle, out);
}

void ObjectHost::dispose(void* handle) { call<void>(dispose_, handle); }
