// interop/call_thread.h: what a thread keeps of its calls between Python and
// .NET, and how a scope finds it again.
//
// Every call into .NET (ManagedCallScope, managed_call.h) and every callback
// from .NET into Python (PythonCallScope, callback_scope.h) opens a scope on
// the calling thread's record. The record belongs to the thread: a thread
// that waits inside a call (a callback blocked on I/O or an event) holds back
// nothing of any other thread's. All of it is read and written with the
// interpreter lock held, by its own thread, except the step by which a thread
// that ends is forgotten.
#pragma once
#include <Python.h>

#include <atomic>
#include <cstdint>

#include "interop/greenlets.h"
#include "interop/stack_check.h"

class PythonCallScope;

struct ThreadCalls {
    // The fast path of a call into .NET: it goes straight in from a frame at
    // or above direct_floor, which is managed_floor while no callback waits on
    // the thread (UINTPTR_MAX while one waits); while one waits, from a frame
    // at or above managed_floor and below the waiting callback's frame on the
    // thread's stack (frame - managed_floor < waiting_span, 0 while none
    // waits), as long as the thread state's greenlet mark is still `mark`.
    // managed_floor is UINTPTR_MAX until the first call of the process did
    // what it must (managed_call.h).
    uintptr_t direct_floor;
    uintptr_t waiting_span;
    uintptr_t managed_floor;
    uintptr_t python_floor;  // a callback into Python from a frame at or above it goes straight in
    uint64_t mark;           // while a callback waits: the mark its own greenlet was last seen under
    PythonCallScope* waiting;  // the innermost callback from .NET running on the thread
    int depth;               // open ManagedCallScopes
    bool has_parked;         // the thread's parked list holds something (parked.h)
    ThreadStack stack;
    greenlets::Asked asked;  // the thread's last answer about its running greenlet
};

namespace call_thread {

// Set once the first call of the process did what it must (managed_call.cpp).
extern bool first_call_done;

inline uintptr_t frame_address() noexcept { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

// Sets the floors from the stack's state, the first call's and whether a
// callback waits.
void set_floors(ThreadCalls& calls) noexcept;

// Sets the fast path's range while the callback whose record is at `waiting`
// waits (null: none waits): from managed_floor up to the callback's frame,
// empty when that frame is not on the thread's stack.
inline void set_waiting_range(ThreadCalls& calls, const void* waiting) noexcept {
    const uintptr_t top = reinterpret_cast<uintptr_t>(waiting);
    calls.direct_floor = waiting ? UINTPTR_MAX : calls.managed_floor;
    // The floor lies on the stack (UINTPTR_MAX until the first call did what
    // it must): a frame above it and below the stack's start is on it.
    calls.waiting_span = top > calls.managed_floor && top < calls.stack.high ? top - calls.managed_floor : 0;
}

// The thread that opened the last scope, found again by its stack: a frame
// between `low` and `low + size` lies on that thread's stack, which no other
// live thread shares. So a thread calling again (the common case) finds its
// record with one comparison instead of a lookup of its thread-local storage,
// which a loaded module pays a library call for. Written under the
// interpreter lock; a thread that ends while it is the last one empties the
// range (size 0) without the lock.
struct LastThread {
    std::atomic<uintptr_t> low{0};
    std::atomic<uintptr_t> size{0};
    std::atomic<ThreadCalls*> calls{nullptr};
};
extern LastThread last;

// The calling thread's record, by its thread-local storage; its first call
// reads its stack and registers what its end must undo.
ThreadCalls& find_thread() noexcept;

inline ThreadCalls& this_thread() noexcept {
    const uintptr_t frame = frame_address();
    if (frame - last.low.load(std::memory_order_relaxed) < last.size.load(std::memory_order_relaxed))
        return *last.calls.load(std::memory_order_relaxed);
    return find_thread();
}

}  // namespace call_thread
