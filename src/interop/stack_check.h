// interop/stack_check.h: how much of a thread's stack a call between Python
// and .NET has left.
//
// A stack overflow inside managed code cannot be caught (the runtime ends the
// process), and the interpreter's recursion limit counts none of the native
// frames a call through .NET costs. So a call into managed code, and a
// callback from managed code into Python, first look at how much of the
// calling thread's stack is left; below a reserve (stack_check.cpp: 160 KiB
// for a call, a give-back or a type's binding, 96 KiB for a callback) they
// raise RecursionError instead of calling, and a failed callback's error is
// formatted by hand below a third (64 KiB). The scopes (managed_call.h,
// callback_scope.h) keep floor() in the thread's record and come here only
// from a frame below it: one comparison per call while no callback waits.
//
// A thread's stack bounds are read at its first call. The main thread's stack
// is the one whose limit a program can change while it runs (setrlimit), and
// the kernel holds its growth to the current limit: its limit is read again
// whenever a call is made deeper than any call since the limit was last read,
// and judged by the limit in force then. A call from a frame no deeper than
// that is judged by what was read: no system call, whatever the depth. The
// kernel counts the limit from the top of the stack mapping, above the
// program's arguments and environment, which glibc's stack start lies below.
// A frame outside the thread's bounds (on a coroutine library's stack) is not
// judged.
//
// docs/design/stack_reserve.md: why these reserves, what the code keeps true,
// what it does not cover, the tests, and how the figures are measured.
#pragma once
#include <cstddef>
#include <cstdint>

// A thread's stack as its calls judge it.
struct ThreadStack {
    uintptr_t low;            // 0 while not read; UINTPTR_MAX when it cannot be read (nothing is judged)
    uintptr_t high;
    uintptr_t end;            // where the stack ends for the judgement: low, or the main thread's end under its limit
    uintptr_t limit_read_at;  // the main thread's deepest frame at which the limit was read; 0 on other threads
    uint64_t bounds_limit;    // the main thread's limit when `low` was read
    uintptr_t mapping_top;    // the main thread's: the top of its stack mapping, once needed; 0 before
    bool main_thread;

    // Whether `address` lies on the thread's stack; a frame outside it runs
    // on a stack of its own (a coroutine library's, say), whose bounds are
    // unknown, and is not judged.
    bool holds(uintptr_t address) const noexcept { return address >= low && address < high; }
};

namespace stack_check {

// kFormatting: formatting a callback's failure with the standard library (a
// traceback listing runs some Python code).
enum Kind { kManagedCall, kPythonCall, kFormatting };

// The stack each kind of call needs left, in bytes.
extern const size_t kManagedCallReserve;
extern const size_t kPythonCallReserve;

// Reads the calling thread's stack at its first call, made from `frame`.
void read(ThreadStack& stack, uintptr_t frame) noexcept;

// The frame from which on up a call of `kind` needs no judgement, by what
// was read last.
uintptr_t floor(const ThreadStack& stack, Kind kind) noexcept;

// Whether `frame` has the reserve of `kind` left; sets no error. The main
// thread's limit is read again first when `frame` lies deeper than where it
// was read last (the floors change then).
bool enough_left(ThreadStack& stack, uintptr_t frame, Kind kind) noexcept;

// The same, with RecursionError set when not (kManagedCall or kPythonCall).
bool room(ThreadStack& stack, uintptr_t frame, Kind kind) noexcept;

}  // namespace stack_check
