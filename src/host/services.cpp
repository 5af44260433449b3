/*
 * Implements the two service singletons. Each operation forwards to its managed entry through
 * call(), which falls back to report_unbound() when the entry is not bound. ExchangeHost binds
 * only when initialize() is called, and it keeps the assembly name it is given. ObjectHost binds
 * in its constructor using ExchangeHost's kept name, so ExchangeHost::initialize() must come
 * before the first ObjectHost::get_instance(). ServiceBinder does the binding and leaves the
 * binding error text in the service's error_msg_.
 */
#include "host/services.h"

#include "host/host_environment.h"

namespace {

// Lets missing_method_error_message() put a null name into its text as an empty one.
const char* or_empty(const char* text) { return text ? text : ""; }

// Set through set_unbound_service_reporter(); while it is null, unbound operations answer R() and
// report nothing.
UnboundServiceReporter g_unbound_reporter = nullptr;

// What an operation does when its entry is not bound: report, answer R().
template <typename R>
R report_unbound(const char* type, const std::string& binding_error) noexcept {
    // The global is copied into a local so that the null test and the call use the same value.
    if (UnboundServiceReporter reporter = g_unbound_reporter) {
        reporter(type, binding_error.c_str());
    }
    // R() is 0 for int and null for void*, and for void it returns nothing, so one template serves
    // every operation.
    return R();
}

// Binds each entry of a service's bind_all by the host's rule
// (bind_managed_method); bind_all stops at the first that cannot be bound.
class ServiceBinder {
 public:
    // The started host is looked up once, and every binding of one bind_all() pass uses it.
    ServiceBinder(const char* assembly, const char* type, std::string& error) noexcept
        : host_(started_host_or_null()), assembly_(assembly), type_(type), error_(error) {}

    template <typename Signature>
    bool operator()(ManagedMethod<Signature>& slot, const char* method) noexcept {
        return bind_managed_method(host_, assembly_, type_, method, slot, error_);
    }

 private:
    const HostEnvironment* host_;
    const char* assembly_;
    const char* type_;
    // A reference to the service's own error_msg_, so the binder must not outlive that service.
    std::string& error_;
};

}  // namespace

void set_unbound_service_reporter(UnboundServiceReporter reporter) noexcept {
    g_unbound_reporter = reporter;
}

// With type "T", assembly "A", method "M" and error 5, the text is: While initializing the host
// for the 'T (Assembly=A)' type, an error occurred - Method 'M' not found (error=5).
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

ExchangeHost* ExchangeHost::get_instance() noexcept {
    // A function-local static is built on the first call only, and C++ makes that first
    // construction thread-safe.
    static ExchangeHost instance;
    return &instance;
}

template <typename R, typename... Params, typename... Args>
R ExchangeHost::call(const ManagedMethod<R(Params...)>& entry, Args... args) const noexcept {
    // The lambda runs only when `entry` is unbound; error_msg_ is still empty if initialize()
    // never ran.
    return entry.call_or([this] { return report_unbound<R>(kTypeName, error_msg_); }, args...);
}

bool ExchangeHost::set_method_ptr(const HostEnvironment& host, const char* method,
                                  ManagedMethodSlot& slot) noexcept {
    return bind_managed_method(&host, assembly_name_, kTypeName, method, slot, error_msg_);
}

bool ExchangeHost::initialize(const char* assembly) noexcept {
    // Only the pointer is kept, so the caller's string must outlive every later call that uses it,
    // including ObjectHost's construction.
    assembly_name_ = assembly;
    ServiceBinder bind(assembly_name_, kTypeName, error_msg_);
    return bind_all(bind);
}

void* ExchangeHost::get_type_name(void* handle) noexcept { return call(get_type_name_, handle); }

void ExchangeHost::set_exception_callback(void* fn) noexcept {
    call(set_exception_callback_, fn);
}

void ExchangeHost::set_catch_and_clear_error_callback(void* fn) noexcept {
    call(set_catch_and_clear_error_callback_, fn);
}

void ExchangeHost::set_u16_bytes_builder_callback(void* fn) noexcept {
    // The public name says bytes, but this forwards to the entry bound as
    // SetU16StrBuilderCallback.
    call(set_u16_str_builder_callback_, fn);
}

void ExchangeHost::set_py_str_builder_callback(void* fn) noexcept {
    call(set_py_str_builder_callback_, fn);
}

void ExchangeHost::set_py_unraisable_str_builder(void* fn) noexcept {
    call(set_py_unraisable_str_builder_callback_, fn);
}

void ExchangeHost::set_py_bytes_builder_callback(void* fn) noexcept {
    call(set_py_bytes_builder_callback_, fn);
}

void ExchangeHost::set_py_obj_api_callbacks(void* const* table) noexcept {
    call(set_py_obj_api_callbacks_, table);
}

void ExchangeHost::set_py_static_callbacks(void* const* const* tables) noexcept {
    call(set_py_static_callbacks_, tables);
}

void ExchangeHost::set_py_generic_callbacks(void* const* const* tables) noexcept {
    call(set_py_generic_callbacks_, tables);
}

void ExchangeHost::set_regltp_pytocsfx(void* const* table) noexcept {
    call(set_py_to_cs_regl_tp_fx_, table);
}

// A handle that cannot be given back stays with the managed side; there is
// nothing to report to whoever is dropping it.
void ExchangeHost::free_instance(void* handle) noexcept {
    // The empty fallback skips report_unbound(), so dropping a handle never reports.
    free_instance_.call_or([] {}, handle);
}

// free_struct_ is bound to the same managed FreeInstance method as free_instance_.
void ExchangeHost::free_struct(void* handle) noexcept { free_struct_.call_or([] {}, handle); }

void ExchangeHost::init_services() noexcept { call(init_services_); }

void* ExchangeHost::box_stc_target(void* handle) noexcept {
    return call(box_stc_target_, handle);
}

// ------------------------------------------------------------------ ObjectHost

ObjectHost* ObjectHost::get_instance() noexcept {
    static ObjectHost instance;
    return &instance;
}

template <typename R, typename... Params, typename... Args>
R ObjectHost::call(const ManagedMethod<R(Params...)>& entry, Args... args) const noexcept {
    return entry.call_or([this] { return report_unbound<R>(kTypeName, error_msg_); }, args...);
}

ObjectHost::ObjectHost() noexcept
    : assembly_name_(ExchangeHost::get_instance()->get_assembly_name()) {
    ServiceBinder bind(assembly_name_, kTypeName, error_msg_);
    // not_valid_ is set here and can be set again by set_method_ptr(); nothing ever clears it.
    not_valid_ = !bind_all(bind);
}

bool ObjectHost::set_method_ptr(const HostEnvironment& host, const char* method,
                                ManagedMethodSlot& slot) noexcept {
    // Unlike ExchangeHost::set_method_ptr(), a failure here also marks the whole service not
    // valid.
    if (bind_managed_method(&host, assembly_name_, kTypeName, method, slot, error_msg_)) {
        return true;
    }
    not_valid_ = true;
    return false;
}

int ObjectHost::to_string_of_obj(void* handle, void** out) noexcept {
    return call(to_string_of_obj_, handle, out);
}

int ObjectHost::to_string_of_stc(void* handle, void** out) noexcept {
    return call(to_string_of_stc_, handle, out);
}

int ObjectHost::get_hash_code_of_obj(void* handle) noexcept {
    return call(get_hash_of_obj_, handle);
}

int ObjectHost::get_hash_code_of_stc(void* handle) noexcept {
    return call(get_hash_of_stc_, handle);
}

int ObjectHost::equals_of_obj(void* handle, VariantArg* other) noexcept {
    return call(is_equals_of_obj_, handle, other);
}

int ObjectHost::equals_of_stc(void* handle, VariantArg* other) noexcept {
    return call(is_equals_of_stc_, handle, other);
}

int ObjectHost::is_type_of(void* handle, VariantArg* type) noexcept {
    return call(is_type_of_, handle, type);
}

int ObjectHost::get_type_name(VariantArg* object, void** out) noexcept {
    return call(get_type_name_, object, out);
}

int ObjectHost::get_obj_type(void* handle, void** out) noexcept {
    return call(get_obj_type_, handle, out);
}

int ObjectHost::get_stc_type(void* handle, void** out) noexcept {
    return call(get_stc_type_, handle, out);
}

// Unlike free_instance(), an unbound dispose_ goes through call() and so does report.
void ObjectHost::dispose(void* handle) noexcept { call(dispose_, handle); }
