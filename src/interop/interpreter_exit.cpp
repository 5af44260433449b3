// interop/interpreter_exit.cpp: a thread that the interpreter ends during its
// finalization stops where it is instead of unwinding.
#include "interop/interpreter_exit.h"

#include <Python.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <new>

// glibc's cleanup-handler chain; the record type is in <pthread.h>, the two
// functions are exported by libc without a declaration there.
extern "C" void _pthread_cleanup_push(struct _pthread_cleanup_buffer* record, void (*routine)(void*), void* arg);
extern "C" void _pthread_cleanup_pop(struct _pthread_cleanup_buffer* record, int execute);

namespace {

// Reads the interpreter's own flag, which needs no lock: the interpreter
// itself reads it before it decides to end a thread.
bool interpreter_finalizing() noexcept {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing() != 0;
#else
    return _Py_IsFinalizing() != 0;
#endif
}

// Runs at the first step of the unwind, on top of the thread's whole stack.
extern "C" void stop_if_interpreter_ends(void*) {
    if (!interpreter_finalizing()) return;  // a thread ending in its own time
    // Signals go to the threads that still run; this one waits for the end of
    // the process.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;) pause();
}

// The thread's record lives off its stack (see the header): a record on the
// stack would be left only when the walk passed its frame, after the cleanups
// of the frames below it.
// Taken back when the thread ends normally.
struct ThreadHandler {
    _pthread_cleanup_buffer* record = nullptr;
    ~ThreadHandler() {
        if (!record) return;
        _pthread_cleanup_pop(record, 0);
        delete record;
    }
};

thread_local ThreadHandler handler;

}  // namespace

void stop_this_thread_at_interpreter_exit() noexcept {
    if (handler.record) return;
    handler.record = new (std::nothrow) _pthread_cleanup_buffer();
    if (handler.record) _pthread_cleanup_push(handler.record, &stop_if_interpreter_ends, nullptr);
}
