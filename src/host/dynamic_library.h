// An owned handle of a dynamically loaded library.
#pragma once
#include <stdexcept>
#include <string>

#include "host/pal.h"

class DynamicLibrary {
 public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    // Takes the handle and the first-load mark; the source is left without a
    // handle. A move-constructed object may free its handle.
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    // Closes a held handle first (when allowed), then takes the other's handle
    // and first-load mark; the own `can_free` setting is kept.
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;

    // try_load, throwing std::runtime_error("DynamicLibrary::load") on failure.
    static DynamicLibrary load(const std::string& path, const std::string& name);

    // Uses the library when the process has it loaded already (first_load
    // false), else loads it (first_load true). False when it cannot be loaded.
    static bool try_load(const std::string& path, const std::string& name, DynamicLibrary& out);

    // Looks up `name`: std::logic_error("Library was not opened!") without a
    // handle, std::runtime_error("No such symbol: <name>") when it is missing.
    template <typename F>
    F get_symbol(const char* name) const {
        if (!handle_) throw std::logic_error("Library was not opened!");
        void* symbol = pal::get_symbol(handle_, name);
        if (!symbol) throw std::runtime_error(std::string("No such symbol: ") + name);
        return reinterpret_cast<F>(symbol);
    }

    // Closes the handle when allowed; tells whether a handle was held.
    bool free();
    bool is_first_load() const { return first_load_; }
    void set_can_free(bool can_free) { can_free_ = can_free; }
    bool can_free() const { return can_free_; }
    bool is_loaded() const { return handle_ != nullptr; }
    void* handle() const { return handle_; }

 private:
    void release();

    bool can_free_ = true;
    void* handle_ = nullptr;
    bool first_load_ = false;
};
