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
// Callbacks waiting on the thread: a coroutine library that switches stacks
// by copying them (greenlet, under gevent and eventlet) may switch to another
// greenlet inside a callback, whose frames then take the place of the waiting
// ones; a call into managed code from that greenlet would build on records of
// the runtime that now point at other frames, and would return out of order.
// So while a callback waits, a call into managed code must come from within
// it: from below the callback's frame on the same stack, and from the
// greenlet that runs it. That greenlet is asked at the callback's start
// (greenlets.h): it is the one running then, or, when the greenlet library
// was not loaded then, its thread's main greenlet. A call from a frame between
// the stack check's floor and the callback's frame comes from that greenlet
// for certain while the thread state's greenlet mark has not moved since the
// callback's greenlet last ran (greenlet moves it at every switch): that is
// the fast path. Any other call is judged in full: one from above the
// callback's frame, or from another stack (a coroutine library's that
// switches with makecontext/swapcontext, say, which moves no mark), is
// refused; one made after the mark moved asks which greenlet runs (the
// library found in sys.modules by then, however late it was imported); where
// the library cannot be found at all (a program that took it out of
// sys.modules before the module saw it), the position alone decides, as long
// as the callback's record there is still its own. A refused call raises
// RuntimeError, and a handle given back from there is kept (parked.h).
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
