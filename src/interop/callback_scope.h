// interop/callback_scope.h: the scope of a callback from managed code into
// Python, open on the calling thread while the callback runs Python code.
//
//   PythonCallScope callback;
//   if (!callback.allowed()) return failure;   // RecursionError is set
//   ... Python code ...
//
// It checks that the thread has stack enough left (stack_check.h), and marks
// the thread as having managed frames waiting below it.
//
// While a callback waits, a call into managed code on its thread must come
// from within it: from below the callback's frame on the same stack, and
// from the greenlet that runs it (greenlets.h). greenlet switches by copying
// stacks, so another greenlet's call would build on runtime records that now
// point at other frames; that call, or one from another stack (a coroutine
// library's, switched with makecontext/swapcontext), could also have its
// callbacks return out of order. Such a call raises RuntimeError, and a
// handle given back from there is kept (parked.h). ManagedCallScope's fast
// path admits a frame between the floor and the callback's frame while the
// thread state's greenlet mark has not moved; admits_call() is the slow
// path: the position, then the record's seal, then the running greenlet (the
// position and the seal alone where the library cannot be found). Callbacks
// must end in the order they began; one that does not ends the process
// (out_of_order()).
//
// How and why, what cannot be told apart, and the tests:
// docs/design/greenlets.md.
#pragma once
#include <Python.h>

#include "interop/call_thread.h"

class PythonCallScope {
public:
    // Inline, as every callback opens one.
    [[gnu::always_inline]] PythonCallScope() noexcept : calls_(&call_thread::this_thread()) {
        const uintptr_t frame = call_thread::frame_address();
        if (frame < calls_->python_floor && !room_at(*calls_, frame)) {
            calls_ = nullptr;
            return;
        }
        const PyThreadState* state = PyThreadState_Get();
        greenlet_ = greenlets::running(state, calls_->asked);
        outer_ = calls_->waiting;
        outer_mark_ = calls_->mark;
        seal_ = seal();
        calls_->waiting = this;
        calls_->mark = greenlets::mark(state);
        call_thread::set_waiting_range(*calls_, this);
    }
    [[gnu::always_inline]] ~PythonCallScope() {
        if (!calls_) return;
        // Callbacks of one stack end in the order they began; only a switch
        // of stacks can leave a later one waiting below this one.
        if (calls_->waiting != this) out_of_order();
        calls_->waiting = outer_;
        calls_->mark = outer_mark_;
        // Measured again: the floor may have moved while this callback ran.
        call_thread::set_waiting_range(*calls_, outer_);
    }
    PythonCallScope(const PythonCallScope&) = delete;
    PythonCallScope& operator=(const PythonCallScope&) = delete;

    // False when there was no room to run Python code (RecursionError is set).
    bool allowed() const noexcept { return calls_ != nullptr; }

    // Whether a call into managed code from `frame` on a thread where `calls`
    // has a callback waiting comes from within that callback (the slow path of
    // ManagedCallScope). Answering yes, it takes the thread state's mark for
    // the callback's own.
    static bool admits_call(ThreadCalls& calls, uintptr_t frame) noexcept;

private:
    // The stack check's slow path: RecursionError when there is no room.
    static bool room_at(ThreadCalls& calls, uintptr_t frame) noexcept;
    bool admits(ThreadCalls& calls, const PyThreadState* state) noexcept;
    // Mixes the words of the record: a record whose memory other frames took
    // over no longer matches its seal.
    uintptr_t seal() const noexcept {
        return (reinterpret_cast<uintptr_t>(this) ^ reinterpret_cast<uintptr_t>(outer_) ^
                (reinterpret_cast<uintptr_t>(greenlet_) << 1)) *
               uintptr_t{0x9E3779B97F4A7C15};
    }
    [[noreturn, gnu::cold]] static void out_of_order() noexcept;

    // Set by the constructor unless it refused (calls_ null).
    ThreadCalls* calls_;
    PythonCallScope* outer_;  // the callback this one runs in, if any
    const void* greenlet_;    // the greenlet running it (greenlets.h)
    uint64_t outer_mark_;     // the outer callback's mark
    uintptr_t seal_;          // this record's words, mixed: it is still in place
};
