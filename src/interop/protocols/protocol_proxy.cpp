// interop/protocols/protocol_proxy.cpp: what every protocol proxy asks once,
// at its construction.
#include "interop/protocols/protocol_proxy.h"

const char* protocol_assembly() noexcept { return ExchangeHost::get_instance()->get_assembly_name(); }

const HostEnvironment* protocol_host(std::string* error) noexcept {
    try {
        return HostEnvironment::instance(nullptr, false, nullptr, nullptr, nullptr, nullptr);
    } catch (const std::exception& e) {
        try {
            *error = e.what();
        } catch (...) {
            error->clear();
        }
    } catch (...) {
        error->clear();
    }
    return nullptr;
}
