// interop/managed_call.h: the scope every call from the module into managed
// code passes through.
//
//   ManagedCallScope scope;
//   if (!scope.stack_allows_managed_call()) return failure;   // the error is set
//   ... the call into .NET ...
//
// A call is admitted when the thread has stack enough left for it and the
// callbacks it may make (stack_check.h), and when no callback of another
// greenlet or stack waits on the thread (callback_scope.h). Both are one
// comparison while no callback waits; while one waits, three comparisons (the
// first fails: the frame within the range below the waiting callback, and
// the thread state's greenlet mark) and a call of PyThreadState_Get. Only a
// call that fails them takes the slow path, which judges it in full.
//
// The first call of the process also imports what a failing callback needs
// later (the traceback module, see managed_call.cpp); until one call did,
// every call takes the slow path.
//
// Closing the outermost scope of a thread releases what waited for the call
// to return (parked.h).
#pragma once
#include <Python.h>

#include "interop/call_thread.h"
#include "interop/interop.h"
#include "interop/parked.h"

class ManagedCallScope {
public:
    ManagedCallScope() noexcept : calls_(call_thread::this_thread()) { ++calls_.depth; }
    ~ManagedCallScope() {
        // Nothing waiting is the common case: it costs two flag tests.
        if (--calls_.depth == 0 && (calls_.has_parked || parked::shared_pending())) parked::release(calls_);
    }
    ManagedCallScope(const ManagedCallScope&) = delete;
    ManagedCallScope& operator=(const ManagedCallScope&) = delete;

    // Whether the calling thread may call into managed code now; RecursionError
    // or RuntimeError when not.
    bool stack_allows_managed_call() const noexcept {
        return straight_in() || admit(calls_, Judge::kCall);
    }

    // The same for giving a handle back, which runs .NET code too: false while
    // a callback of another greenlet or stack waits on the thread, or when the
    // thread lacks the stack a call into .NET needs (parked::give_back_later
    // then keeps the handle for a later call with room). No error is set.
    bool may_give_back() const noexcept { return straight_in() || admit(calls_, Judge::kGiveBack); }

    // Whether a give-back would be admitted on the calling thread now, without
    // a scope; no error is set.
    static bool give_back_admitted() noexcept;

    // Whether the calling thread has the stack to bind managed entries (which
    // runs .NET code on its frames, as a call does); RecursionError when not.
    // Binding makes no call of the module's, so no callback's admission is
    // asked.
    static bool stack_allows_binding() noexcept;

    // Whether there is room to format a callback's failure with the standard
    // library (a traceback listing runs some Python code); no error is set.
    static bool stack_allows_formatting() noexcept;

private:
    enum class Judge { kCall, kGiveBack };

    // No callback waiting (one comparison) or a frame below the waiting
    // callback's while its own greenlet still runs (a range and the thread
    // state's mark); anything else is judged by admit().
    bool straight_in() const noexcept {
        const uintptr_t frame = call_thread::frame_address();
        return frame >= calls_.direct_floor || (frame - calls_.managed_floor < calls_.waiting_span &&
                                                greenlets::mark(PyThreadState_Get()) == calls_.mark);
    }
    // The slow path: judges in full.
    static bool admit(ThreadCalls& calls, Judge judge) noexcept;

    ThreadCalls& calls_;  // the opening thread's
};
