// interop/callback_scope.cpp: the slow paths of callbacks and of calls made
// while one waits.
#include "interop/callback_scope.h"

bool PythonCallScope::room_at(ThreadCalls& calls, uintptr_t frame) noexcept {
    const bool room = stack_check::room(calls.stack, frame, stack_check::kPythonCall);
    call_thread::set_floors(calls);
    return room;
}

bool PythonCallScope::admits_call(ThreadCalls& calls, uintptr_t frame) noexcept {
    // A call from within the callback runs below its frame, on the same stack.
    const uintptr_t here = reinterpret_cast<uintptr_t>(calls.waiting);
    if (frame >= here || calls.stack.holds(frame) != calls.stack.holds(here)) return false;
    const PyThreadState* state = PyThreadState_Get();
    if (greenlets::mark(state) == calls.mark) return true;
    if (!calls.waiting->admits(calls, state)) return false;
    // The callback's own greenlet runs again: its calls go straight in until
    // the next switch.
    calls.mark = greenlets::mark(state);
    return true;
}

bool PythonCallScope::admits(ThreadCalls& calls, const PyThreadState* state) noexcept {
    // Reading the record is safe: it lies on the thread's stack, if in memory
    // that other frames may have taken over, which the seal tells.
    if (seal_ != seal()) return false;
    const void* running = greenlets::running(state, calls.asked);
    if (greenlets::loaded()) {
        if (greenlet_ == greenlets::kNotLoaded) {
            // Imported since the callback began, which then ran in its
            // thread's main greenlet: known by identity from now on.
            if (!greenlets::is_main(running)) return false;
            greenlet_ = running;
            seal_ = seal();
            return true;
        }
        if (greenlet_) return running == greenlet_;
    }
    // No greenlet to ask: the position (admits_call) decides.
    return true;
}

void PythonCallScope::out_of_order() noexcept {
    Py_FatalError(
        "quorin.ormelplexo: a callback from .NET is returning while a later call into .NET, made from another "
        "greenlet or stack, still waits in a callback of its own; the .NET runtime cannot go on");
}
