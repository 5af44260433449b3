// interop/interpreter_exit.h: what becomes of a thread that the interpreter
// ends while frames on its stack must not be unwound.
//
// CPython 3.8 to 3.13 end a thread that takes the interpreter lock again after
// finalization began (a daemon thread still at work) with
// PyThread_exit_thread(), which calls pthread_exit(); CPython 3.8 also ends
// every thread that way as its work is done. glibc carries that out as a
// forced unwind through every frame of the thread: destructors of the
// module's frames (or a sibling module's) would run without the interpreter
// lock while the main thread tears the interpreter down, a noexcept frame on
// the way ends the process (std::terminate), frames of the .NET runtime
// would be unwound in a way it does not survive, and code without unwind
// tables (.NET's compiled code) ends the unwind there and leaves the frames
// beyond it behind. The lock is taken again wherever Python code runs, so
// this can happen inside a callback from .NET, a conversion, a release, a
// type's slot that calls a Python base class, or the module's import.
//
// So the module takes the interpreter's own call of pthread_exit: the
// interpreter's object (libpython, or the executable that holds the
// interpreter) calls it through one slot of its relocation table, which the
// module points at a function of its own when it is imported. That function
// walks the thread's stack as the unwind would (host/stack_walk.h) and stops
// the thread where it is, until the process ends (what CPython 3.14 does for
// every such thread), when the walk meets a frame of the module (any copy of
// its file) or a sibling module, of the wrapper library or the runtime's
// libraries, of .NET's compiled code, or of greenlet's extension (beyond a
// greenlet's start the stack holds another greenlet's data), or where it
// cannot follow the stack to the thread's start, when the part it could not
// read holds a return address into such code. Every other thread is ended as
// CPython ends it, whatever else its stack holds: its C
// frames' cleanup handlers and destructors run, and C code that joins it or
// waits for a lock it held goes on. A stopped thread holds no interpreter
// lock (the interpreter dropped it before it asked to end the thread); locks
// that its frames hold stay held.
//
// Nothing is checked on any call into or out of .NET, no finalizing flag is
// read and no thread keeps a record for this: the thread's stack at the
// moment it is ended decides. What the module reads and writes that is not
// its own, why each is safe and the tests that show it, what is not covered
// and what it costs: docs/design/thread_exit.md.
#pragma once

namespace interpreter_exit {

// Takes the interpreter's call of pthread_exit, once per process (at import,
// interpreter lock held). False, with nothing changed, when the interpreter
// makes that call other than through a slot of its relocation table (a
// statically linked interpreter): its threads then end as CPython ends them.
bool install() noexcept;

}  // namespace interpreter_exit
