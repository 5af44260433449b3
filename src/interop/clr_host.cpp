#include "interop/clr_host.h"

#include "host/host_environment.h"
#include "host/process_fork.h"
#include "host/services.h"
#include "interop/callback_tables.h"
#include "interop/convert/text.h"
#include "interop/cxx_guard.h"
#include "interop/errors.h"

namespace {

template <class F>
void* fn_ptr(F* fn) {
    return reinterpret_cast<void*>(fn);
}

// A service operation whose managed method is not bound fails the Python
// operation that needed it: with the service's binding error text when its
// binding failed, else because the host never came up. Runs with the
// interpreter lock held, like every service operation.
void raise_unbound_service(const char* /*type*/, const char* binding_error) {
    if (runtime_forked_away()) {
        PyErr_SetString(PyExc_RuntimeError, kForkedRuntimeText);
    } else if (binding_error && *binding_error) {
        PyErr_SetString(PyExc_TypeError, binding_error);
    } else {
        PyErr_SetString(PyExc_RuntimeError, HostNotReady);
    }
}

// In place as soon as the module is loaded, before any of its functions can
// be called (also after an import that failed before the host was started).
[[maybe_unused]] const bool unbound_service_reporter_installed = [] {
    set_unbound_service_reporter(&raise_unbound_service);
    return true;
}();

// Hands every callback and table to the managed side, then starts its services.
// The order is part of the contract.
void register_callbacks(ExchangeHost& exchange) {
    exchange.set_exception_callback(fn_ptr(&on_clr_exception));
    exchange.set_catch_and_clear_error_callback(fn_ptr(&fn_catch_and_clear_py_error));
    exchange.set_u16_bytes_builder_callback(fn_ptr(&fn_create_u16_buffer));
    exchange.set_py_str_builder_callback(fn_ptr(&fn_conv_clr_string_to_py_string));
    exchange.set_py_unraisable_str_builder(fn_ptr(&fn_conv_clr_string_to_py_unraisable));
    exchange.set_py_obj_api_callbacks(m_py_obj_api_callbacks);
    exchange.set_py_static_callbacks(m_all_statconceptp_pytocsfx);
    exchange.set_py_generic_callbacks(m_all_genconcptp_pytocsfx);
    exchange.set_regltp_pytocsfx(m_all_regltp_pytocsfx);
    exchange.set_py_bytes_builder_callback(fn_ptr(&fn_conv_clr_bytes_to_py_bytes));
    exchange.init_services();
}

// Starts the host (or finds it started). A failure of its own start is thrown
// and becomes RuntimeError with its text through the guard.
int start_host(const std::string& unused, bool debug, const std::string& vendor,
               const std::string& product) {
    HostEnvironment* host = HostEnvironment::instance(unused.c_str(), debug, vendor.c_str(),
                                                      product.c_str(), nullptr, nullptr);
    if (!host->is_domain_ready()) {
        PyErr_SetString(PyExc_RuntimeError, HostNotReady);
        return -1;
    }
    return 0;
}

}  // namespace

int initialize_clr_host(std::string unused, const char* assembly, bool debug, std::string vendor,
                        std::string product) {
    return PyShCxx_Guard(-1, [&] {
        if (start_host(unused, debug, vendor, product) < 0) return -1;

        ExchangeHost* exchange = ExchangeHost::get_instance();
        if (!exchange->initialize(assembly)) {
            PyErr_SetString(PyExc_TypeError, exchange->error_msg().c_str());
            return -1;
        }
        register_callbacks(*exchange);
        // A callback failure during registration must not pass for success.
        if (PyErr_Occurred()) return -1;

        ObjectHost* objects = ObjectHost::get_instance();
        if (objects->is_not_valid()) {
            PyErr_SetString(PyExc_TypeError, objects->error_msg().c_str());
            return -1;
        }
        return 0;
    });
}
