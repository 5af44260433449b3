// interop/call_thread.cpp: the thread's record, found by its thread-local
// storage, and what a thread's end and a fork undo.
#include "interop/call_thread.h"

#include <pthread.h>

namespace call_thread {

bool first_call_done = false;
LastThread last;

namespace {

thread_local ThreadCalls thread_calls{};

// A thread that ends while it is the last caller empties the range, before
// its stack can become another thread's.
struct ThreadEnd {
    ~ThreadEnd() {
        if (last.calls.load(std::memory_order_relaxed) == &thread_calls) last.size.store(0, std::memory_order_relaxed);
    }
};

// In a forked child only the forking thread lives on, and the stacks of the
// others are free for new threads.
void forget_last_thread() noexcept { last.size.store(0, std::memory_order_relaxed); }
[[maybe_unused]] const bool forget_in_child_installed = pthread_atfork(nullptr, nullptr, &forget_last_thread) == 0;

}  // namespace

void set_floors(ThreadCalls& calls) noexcept {
    calls.managed_floor = first_call_done ? stack_check::floor(calls.stack, stack_check::kManagedCall) : UINTPTR_MAX;
    calls.python_floor = stack_check::floor(calls.stack, stack_check::kPythonCall);
    set_waiting_range(calls, calls.waiting);
}

ThreadCalls& find_thread() noexcept {
    ThreadCalls& calls = thread_calls;
    if (calls.stack.low == 0) {
        static thread_local ThreadEnd end;
        (void)end;
        stack_check::read(calls.stack, frame_address());
        set_floors(calls);
    }
    if (calls.stack.low != UINTPTR_MAX) {
        last.calls.store(&calls, std::memory_order_relaxed);
        last.low.store(calls.stack.low, std::memory_order_relaxed);
        last.size.store(calls.stack.high - calls.stack.low, std::memory_order_relaxed);
    }
    return calls;
}

}  // namespace call_thread
