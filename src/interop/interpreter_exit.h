// interop/interpreter_exit.h: what becomes of a thread that has called into
// the module when the interpreter ends under it.
//
// CPython 3.8 to 3.13 end a thread that takes the interpreter lock again after
// finalization began (a daemon thread still at work) with pthread_exit().
// glibc carries that out as a forced unwind through every frame of the
// thread: destructors of the module's frames would run without the
// interpreter lock while the main thread tears the interpreter down, a
// noexcept frame on the way ends the process (std::terminate), and frames of
// the .NET runtime would be unwound in a way it does not survive. The lock is
// taken again wherever Python code runs, so the unwind can begin inside a
// callback from .NET, a conversion, a release or a plain time.sleep().
//
// So a thread that has called into the module stops where it is as soon as
// such an unwind begins, holding nothing (the interpreter dropped its lock
// before it asked to end the thread), until the process ends: what CPython
// 3.14 does for every such thread. An unwind at any other time (a thread that
// ends normally while the interpreter lives) goes on as before.
//
// It rests on glibc's per-thread cleanup-handler chain (_pthread_cleanup_push):
// the unwinder calls a handler once its walk leaves the handler's record, and a
// record that is not on the thread's stack is left at the walk's very first
// step, before any frame's cleanup has run.
#pragma once

// Registers the calling thread's handler, once per thread (the thread's first
// call into the module does it); a thread that ends normally takes it back by
// itself. Needs no interpreter lock.
void stop_this_thread_at_interpreter_exit() noexcept;
