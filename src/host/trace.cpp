/*
 * Implements trace.h: a file-local flag gates info, verbose and warning, which each pass their
 * arguments to pal::out_vprintf, while error always goes to pal::err_vprintf.
 */
#include "host/trace.h"

#include <cstdarg>
#include <string>

#include "host/pal.h"

namespace trace {

namespace {
// Off until initialize() or enable() sets it.
bool g_enabled = false;
}  // namespace

void initialize() {
    if (g_enabled) return;
    std::string value;
    // A missing variable, or a value of 0 or less, leaves tracing off.
    if (pal::getenv("COREHOST_TRACE", value) && pal::to_int(value) > 0) {
        g_enabled = true;
        // Printed only because the flag was set just above.
        info("%s", "CLR host tracing enabled");
    }
}

void enable() { g_enabled = true; }
void disable() { g_enabled = false; }
bool is_enabled() { return g_enabled; }

void info(const char* format, ...) {
    if (!g_enabled) return;
    va_list args;
    va_start(args, format);
    pal::out_vprintf(format, args);
    va_end(args);
}

void verbose(const char* format, ...) {
    if (!g_enabled) return;
    va_list args;
    va_start(args, format);
    pal::out_vprintf(format, args);
    va_end(args);
}

void warning(const char* format, ...) {
    if (!g_enabled) return;
    va_list args;
    va_start(args, format);
    pal::out_vprintf(format, args);
    va_end(args);
}

// Deliberately skips the flag check.
void error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    pal::err_vprintf(format, args);
    va_end(args);
}

}  // namespace trace
