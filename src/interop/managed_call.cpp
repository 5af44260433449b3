// interop/managed_call.cpp: the slow path of a call into managed code, and
// what the first call of the process does.
#include "interop/managed_call.h"

#include "interop/callback_scope.h"
#include "interop/errors.h"
#include "interop/pyref.h"

namespace {

const char kOtherGreenletText[] =
    "a call into .NET from another greenlet or stack while a callback from .NET is waiting on this thread: "
    "the waiting callback must return first";

// A failing callback's error is formatted with the traceback module. Imported
// by the first call into managed code that has room for it, it is at hand
// when a callback fails deep in a recursion, where importing it would itself
// fail (and, under CPython 3.8, exceed the interpreter's last reserve of
// frames, which ends the process).
//
// False with the import's error pending when that error is a BaseException
// that is no Exception (KeyboardInterrupt, SystemExit, GeneratorExit, a
// greenlet's GreenletExit) or says the interpreter itself is in trouble
// (RecursionError, MemoryError): the call that imports fails with it, and a
// later call tries again. Any other failure is left to formatting, which
// imports the module again when it needs it: the import is settled then.
bool import_traceback() noexcept {
    PendingError kept = PendingError::fetch();
    PyObject* module = PyImport_ImportModule("traceback");
    if (module) {
        Py_DECREF(module);
    } else if (PyShlErr_PendingIsFatal()) {
        return false;
    } else {
        PyErr_Clear();
    }
    kept.restore();
    return true;
}

}  // namespace

bool ManagedCallScope::admit(ThreadCalls& calls, Judge judge) noexcept {
    const uintptr_t frame = call_thread::frame_address();
    if (frame >= calls.direct_floor) return true;
    if (calls.waiting && !PythonCallScope::admits_call(calls, frame)) {
        if (judge == Judge::kCall) PyErr_SetString(PyExc_RuntimeError, kOtherGreenletText);
        return false;
    }
    bool room;
    if (judge == Judge::kGiveBack) {
        // A give-back runs .NET code (compiled at its first use) and is kept
        // for later rather than refused.
        room = frame >= calls.managed_floor || stack_check::enough_left(calls.stack, frame, stack_check::kManagedCall);
    } else {
        room = frame >= calls.managed_floor || stack_check::room(calls.stack, frame, stack_check::kManagedCall);
        if (room && !call_thread::first_call_done) call_thread::first_call_done = import_traceback();
        room = room && call_thread::first_call_done;
    }
    // Another thread's first call may have done it; the main thread's limit
    // may have been read again.
    call_thread::set_floors(calls);
    return room;
}

namespace {

// The stack check of what runs .NET code outside a call scope's admission:
// `room` answers for the calling thread's frame (a check of stack_check.h).
template <class Room>
bool stack_check_here(Room room) noexcept {
    ThreadCalls& calls = call_thread::this_thread();
    const bool enough = room(calls.stack, call_thread::frame_address());
    call_thread::set_floors(calls);
    return enough;
}

}  // namespace

bool ManagedCallScope::give_back_admitted() noexcept { return admit(call_thread::this_thread(), Judge::kGiveBack); }

bool ManagedCallScope::stack_allows_binding() noexcept {
    return stack_check_here(
        [](ThreadStack& stack, uintptr_t at) { return stack_check::room(stack, at, stack_check::kManagedCall); });
}

bool ManagedCallScope::stack_allows_formatting() noexcept {
    return stack_check_here([](ThreadStack& stack, uintptr_t at) {
        return stack_check::enough_left(stack, at, stack_check::kFormatting);
    });
}
