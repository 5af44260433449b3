// interop/interpreter_exit.cpp: a thread that the interpreter ends during its
// finalization stops where it is instead of unwinding.
//
// Everything the module reads or writes here of memory or tables that it does
// not own, with what makes it safe and the tests that show it
// (tests/host/test_relocation_slot.cpp: RelocationSlot.*; tests/python:
// test_exit.py's ExitWhile* and ExitWithOthersOnTheSlot, test_threads.py):
//
// | what | when | why it is safe | shown by |
// |---|---|---|---|
// | the loader's list of loaded objects and their program headers (dl_iterate_phdr) | once, at import | the loader's own interface, under its lock | RelocationSlot.FindsTheSlotOfEachKindOfBinding, .NothingForAnAddressInNoObject |
// | the interpreter object's dynamic section, relocation, symbol and string tables | once, at import | mapped readable for as long as the object is loaded, and the interpreter's object is never unloaded; every entry read lies within the sizes the dynamic section gives (DT_PLTRELSZ, DT_RELASZ, DT_STRSZ), symbol indexes are those the loader itself bound | the same, and the ExitWhile* scenarios on each interpreter |
// | what pthread_exit resolves to (dlsym in the global scope) | once, at import | the loader's own lookup, as the binding would make it: a preloaded library's pthread_exit (a sanitizer's) is found; the slot's own word is never called (under lazy binding the loader's stub, which would bind the slot again, also through another library's function that took the slot before) | ExitWithOthersOnTheSlot |
// | the protection of the slot's page (/proc/self/maps) | once, at import | the kernel's listing, read with plain system calls | RelocationSlot.WritesASealedSlot |
// | the slot's page made writable where it is not (sealed by the loader after relocating, RELRO), and given its protection back | once, at import | the page holds the object's relocated pointers, which the loader wrote the same way; no other word of it is written, and it is writable only for the one store | RelocationSlot.WritesASealedSlot |
// | the slot rewritten to the module's exit_thread | once, at import | one aligned store: a concurrent call through the slot reaches either function whole, and either ends the thread as it must while the interpreter lives (but see "lazy binding" below) | RelocationSlot.RedirectsTheObjectsCalls; ExitWhileADaemonThreadWaits, ExitWhileDaemonThreadsWork |
// | the interpreter's finalizing flag (_Py_IsFinalizing, Py_IsFinalizing) | at each call through the slot | read without the lock, as the interpreter reads it itself before it decides to end a thread; it is set once and never cleared while the interpreter lives | ExitWhile*: ended threads stop; test_threads: threads that end while it lives do not |
//
// The thread's own record (call_thread.h), which tells whether it has called
// into the module, and the target found at import are the module's. Nothing
// else is read or written: no memory of glibc's thread control block, no
// cleanup record or cancellation region, no other object's table.
//
// Lazy binding: until the interpreter's first call of pthread_exit, its slot
// holds a stub of the interpreter's own that asks the loader to bind it. A
// thread that made that first call at the very moment of the import could
// have the loader's binding overwrite the module's function; from then on
// threads would end as CPython ends them. CPython makes that call only as a
// thread ends, so this needs a thread's end of the process's first to meet the
// import within the loader's binding of one symbol.
#include "interop/interpreter_exit.h"

#include <Python.h>
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "host/relocation_slot.h"
#include "interop/call_thread.h"

namespace interpreter_exit {

namespace {

using ExitFunction = void (*)(void*);

// Where the calls the module does not stop go on to: what pthread_exit
// resolves to in the process, as the loader binds it.
std::atomic<ExitFunction> go_on{nullptr};

// Reads the interpreter's own flag, which needs no lock: the interpreter
// itself reads it before it decides to end a thread.
bool interpreter_finalizing() noexcept {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing() != 0;
#else
    return _Py_IsFinalizing() != 0;
#endif
}

// The thread waits for the end of the process; signals go to the threads that
// still run.
[[noreturn]] void stop_here() noexcept {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;) pause();
}

// The interpreter's pthread_exit. Not noexcept, and with nothing to destroy:
// the unwind that pthread_exit begins passes through this frame as through a
// C one. A thread that ends while the interpreter lives reads the
// interpreter's flag and where to go on, nothing else.
[[noreturn]] void exit_thread(void* result) {
    if (interpreter_finalizing() && call_thread::has_called()) stop_here();
    go_on.load(std::memory_order_acquire)(result);
    __builtin_unreachable();
}

}  // namespace

bool install() noexcept {
    static bool installed = false;  // interpreter lock held
    if (installed) return true;
    void** const slot = relocation_slot::find(reinterpret_cast<const void*>(&PyThread_exit_thread), "pthread_exit");
    if (!slot) return false;
    const auto ours = reinterpret_cast<void*>(&exit_thread);
    // What the name resolves to, as the loader binds it: never the slot's
    // word, which under lazy binding is the loader's stub that binds the slot
    // again (and may be another library's function that calls that stub).
    void* const target = dlsym(RTLD_DEFAULT, "pthread_exit");
    if (!target || target == ours) return false;
    go_on.store(reinterpret_cast<ExitFunction>(target), std::memory_order_release);
    return installed = relocation_slot::write(slot, ours);
}

}  // namespace interpreter_exit
