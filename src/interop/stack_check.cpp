// interop/stack_check.cpp: the thread's stack bounds, the main thread's limit,
// and the reserves.
#include "interop/stack_check.h"

#include <Python.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include "host/pal.h"

namespace stack_check {

// How much stack a call needs left. Measured on the deepest road through the
// module (a workbook load whose warning callback loads another workbook, and a
// Python file object whose readinto() does the same, CPython 3.8 to 3.13):
// one level of it costs 2.1 to 2.7 KiB of native stack across the module, the
// runtime and the interpreter, and the way back out of a refused call (the
// callback's error formatted, the managed exception thrown and caught,
// reported to Python) needs about 40 KiB: with reserves of 32 KiB the runtime
// ran out of stack throwing, with 48 KiB it never did. The reserves hold
// several times that, for managed paths deeper than the stand-in's, methods
// the runtime compiles on first use, and the sanitizer's larger frames. A
// callback needs less: what it calls into .NET is checked again. How to
// measure all of it again: docs/design/stack_reserve.md, "Measuring".
const size_t kManagedCallReserve = 160 * 1024;
const size_t kPythonCallReserve = 96 * 1024;

namespace {

// Formatting a traceback listing needs far less than a Python call's reserve;
// below that the text is made by hand.
constexpr size_t kFormattingReserve = 64 * 1024;

size_t reserve(Kind kind) {
    return kind == kManagedCall ? kManagedCallReserve : kind == kPythonCall ? kPythonCallReserve : kFormattingReserve;
}

// The main thread's stack limit now; UINT64_MAX for none.
uint64_t stack_limit() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
    return limit.rlim_cur;
}

bool is_main_thread() { return getpid() == static_cast<pid_t>(syscall(SYS_gettid)); }

// The end of the mapping that holds `address`; 0 when it cannot be read.
uintptr_t mapping_end(uintptr_t address) {
    pal::Mapping mapping;
    return pal::mapping_of(address, mapping) ? mapping.to : 0;
}

// The top of the main thread's stack mapping, from which the kernel counts
// its limit. glibc's stack start (`high`) is the page above where the
// program's start-up frame began; the program's arguments, environment and
// auxiliary vector lie above it (up to a quarter of the limit the program
// started under). Read once, when a lowered limit first needs it. While the
// maps cannot be read, the top that glibc's reading of the bounds implies
// (`low` plus the limit they were read under) stands in: exact, unless glibc
// cut the stack short at the mapping below it, and then above the top, which
// refuses calls early rather than letting one overflow; `high` when they were
// read under no limit.
uintptr_t mapping_top(ThreadStack& stack) {
    if (stack.mapping_top == 0) stack.mapping_top = mapping_end(stack.high - 1);
    if (stack.mapping_top != 0) return stack.mapping_top;
    const uintptr_t implied = stack.low + stack.bounds_limit;
    return stack.bounds_limit < UINTPTR_MAX - stack.low && implied > stack.high ? implied : stack.high;
}

// Reads the main thread's limit again, at `frame`: a lowered limit moves the
// end up to where the kernel puts it, the top of the stack mapping less the
// limit; a raised one reads the bounds again (glibc finds how far the stack
// may grow under it before other mappings, the strings above accounted for).
void read_limit(ThreadStack& stack, uintptr_t frame) {
    stack.limit_read_at = frame;
    const uint64_t limit = stack_limit();
    if (limit > stack.bounds_limit) {
        uintptr_t low = 0, high = 0;
        if (pal::thread_stack(low, high) && high == stack.high) stack.low = low;
        stack.bounds_limit = limit;
    }
    stack.end = stack.low;
    if (limit < stack.bounds_limit) {
        const uintptr_t top = mapping_top(stack);
        if (limit < top - stack.low) stack.end = top - limit;
    }
}

// The stack left below `frame` (0 beyond the end), reading the main
// thread's limit again first when `frame` lies deeper than where it was read
// last; SIZE_MAX for a frame that is not judged.
size_t left_at(ThreadStack& stack, uintptr_t frame) {
    if (!stack.holds(frame)) return SIZE_MAX;
    if (frame < stack.limit_read_at) read_limit(stack, frame);
    return frame > stack.end ? frame - stack.end : 0;
}

}  // namespace

void read(ThreadStack& stack, uintptr_t frame) noexcept {
    uintptr_t low = 0, high = 0;
    if (!pal::thread_stack(low, high)) {
        stack.low = UINTPTR_MAX;  // nothing to judge the stack by: no call is refused for want of it
        return;
    }
    stack.low = stack.end = low;
    stack.high = high;
    stack.main_thread = is_main_thread();
    if (stack.main_thread) {
        stack.bounds_limit = stack_limit();
        stack.limit_read_at = frame;
        stack.mapping_top = 0;
    }
}

uintptr_t floor(const ThreadStack& stack, Kind kind) noexcept {
    if (stack.low == UINTPTR_MAX) return 0;
    return std::max(stack.end + reserve(kind), stack.limit_read_at);
}

bool enough_left(ThreadStack& stack, uintptr_t frame, Kind kind) noexcept {
    return left_at(stack, frame) >= reserve(kind);
}

bool room(ThreadStack& stack, uintptr_t frame, Kind kind) noexcept {
    const size_t left = left_at(stack, frame);
    const size_t needed = reserve(kind);
    if (left >= needed) return true;
    PyErr_Format(PyExc_RecursionError,
                 kind == kManagedCall
                     ? "not enough stack left for a call into .NET (%zu KiB of the thread's %zu KiB left, %zu KiB "
                       "needed)"
                     : "not enough stack left for a callback from .NET into Python (%zu KiB of the thread's %zu KiB "
                       "left, %zu KiB needed)",
                 left / 1024, (stack.high - stack.end) / 1024, needed / 1024);
    return false;
}

}  // namespace stack_check
