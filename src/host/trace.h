// Trace lines of the runtime host, switched on by COREHOST_TRACE.
#pragma once

namespace trace {

// Turns tracing on when COREHOST_TRACE holds an integer greater than 0 and
// announces it; does nothing once tracing is on.
void initialize();

void enable();
void disable();
bool is_enabled();

// One line ("\r\n"-terminated) to standard output while tracing is on.
void info(const char* format, ...) __attribute__((format(printf, 1, 2)));
void verbose(const char* format, ...) __attribute__((format(printf, 1, 2)));
void warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
// One line to standard error, whether tracing is on or not.
void error(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace trace
