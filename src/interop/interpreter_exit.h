// interop/interpreter_exit.h: what becomes of a thread that has called into
// the module when the interpreter ends it during finalization.
//
// CPython 3.8 to 3.13 end a thread that takes the interpreter lock again after
// finalization began (a daemon thread still at work) with
// PyThread_exit_thread(), which calls pthread_exit(). glibc carries that out
// as a forced unwind through every frame of the thread: destructors of the
// module's frames would run without the interpreter lock while the main
// thread tears the interpreter down, a noexcept frame on the way ends the
// process (std::terminate), and frames of the .NET runtime would be unwound in
// a way it does not survive. The lock is taken again wherever Python code
// runs, so this can happen inside a callback from .NET, a conversion, a
// release or a plain time.sleep().
//
// So the module takes the interpreter's own call of pthread_exit: the
// interpreter's object (libpython, or the executable that holds the
// interpreter) calls it through one slot of its relocation table, which the
// module points at a function of its own when it is imported. That function
// stops a thread that has called into the module where it is, until the
// process ends (what CPython 3.14 does for every such thread), when the
// interpreter is finalizing; any other call goes on to pthread_exit as
// before. A stopped thread holds no interpreter lock (the interpreter dropped
// it before it asked to end the thread); locks that .NET frames below it hold
// stay held, so .NET work of other threads that waits for one of them waits
// until the process ends.
//
// Nothing is checked on any call into or out of .NET, and nothing the thread
// does with its stack, its signals, longjmp() or cleanup handlers matters: the
// interpreter decides to end the thread, and the module sees that decision.
// What the module reads and writes that is not its own is listed at the head
// of interpreter_exit.cpp.
#pragma once

namespace interpreter_exit {

// Takes the interpreter's call of pthread_exit, once per process (at import,
// interpreter lock held). False, with nothing changed, when the interpreter
// makes that call other than through a slot of its relocation table (a
// statically linked interpreter): its threads then end as CPython ends them.
bool install() noexcept;

}  // namespace interpreter_exit
