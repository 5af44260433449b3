/*
 * Owns one library handle and decides when it may be closed. try_load either reuses a copy the
 * process already holds or loads a new one, and records which in first_load_. release closes the
 * handle only when can_free_ allows; otherwise it just drops the pointer. Moves hand the handle
 * over and empty the source, so the source no longer closes it.
 */
#include "host/dynamic_library.h"

#include "host/trace.h"

DynamicLibrary::~DynamicLibrary() {
    // A handle marked as not freeable stays open after the object is gone.
    if (can_free_) release();
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(other.handle_), first_load_(other.first_load_) {
    // Emptying the source keeps its destructor from closing this handle; can_free_ is not copied,
    // so it keeps its default of true here.
    other.handle_ = nullptr;
}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        // The held handle is closed before it is overwritten; with can_free_ false it is only
        // dropped.
        release();
        handle_ = other.handle_;
        first_load_ = other.first_load_;
        other.handle_ = nullptr;
    }
    return *this;
}

void DynamicLibrary::release() {
    // A handle that may not be freed is only let go of, never closed.
    if (handle_ && can_free_) pal::free_library(handle_);
    handle_ = nullptr;
}

DynamicLibrary DynamicLibrary::load(const std::string& path, const std::string& name) {
    DynamicLibrary library;
    if (!try_load(path, name, library)) throw std::runtime_error("DynamicLibrary::load");
    return library;
}

bool DynamicLibrary::try_load(const std::string& path, const std::string& /*name*/,
                              DynamicLibrary& out) {
    // Whatever `out` held is given up first, so a failed load leaves `out` empty.
    out.release();
    trace::info("Try get module...");
    if (void* existing = pal::get_module(path)) {
        trace::info("Using existed module...");
        out.handle_ = existing;
        out.first_load_ = false;
        return true;
    }
    trace::info("No existed module...");
    if (void* loaded = pal::load_library(path)) {
        out.handle_ = loaded;
        out.first_load_ = true;
        return true;
    }
    trace::info("No module...");
    trace::verbose("No: '%s'", path.c_str());
    return false;
}

// Answers true even when can_free_ is false and the handle stays held; only a missing handle gives
// false.
bool DynamicLibrary::free() {
    bool held = handle_ != nullptr;
    if (held && can_free_) release();
    return held;
}
