/*
 * Gets the host without letting exceptions escape and fills method slots from it.
 * started_host_or_null turns a failed start into null plus the failure's text, and
 * bind_managed_method treats a null host as kNoDelegateEntry.
 */
#include "host/managed_method.h"

#include <exception>

#include "host/host_environment.h"
#include "host/services.h"

const HostEnvironment* started_host_or_null(std::string* error) noexcept {
    try {
        // With every argument null, an already started host is returned as is; otherwise the start
        // reads no variables and uses the executable's folder.
        return HostEnvironment::instance(nullptr, false, nullptr, nullptr, nullptr, nullptr);
    } catch (const std::exception& e) {
        if (error) {
            // Copying the text may itself throw; if it does, error is left empty rather than
            // letting the exception escape.
            try {
                *error = e.what();
            } catch (...) {
                error->clear();
            }
        }
    } catch (...) {
        if (error) error->clear();
    }
    return nullptr;
}

bool bind_managed_method(const HostEnvironment* host, const char* assembly, const char* type,
                         const char* method, ManagedMethodSlot& slot, std::string& error) noexcept {
    void* address = nullptr;
    int result = host ? host->try_create_delegate(assembly, type, method, &address)
                      : HostEnvironment::kNoDelegateEntry;
    // A zero result with a null address still fails, and the slot keeps its old address.
    if (result == 0 && address) {
        slot.address_ = address;
        return true;
    }
    try {
        error = missing_method_error_message(assembly, type, method, result);
    } catch (...) {
        // Out of memory for the text: the failure stands without it.
        error.clear();
    }
    return false;
}
