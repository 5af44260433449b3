// interop/interpreter_exit.cpp: a thread that the interpreter ends during its
// finalization stops where it is instead of unwinding.
//
// Everything the module reads or writes here of memory or tables that it does
// not own, with what makes it safe and the tests that show it
// (tests/host/test_relocation_slot.cpp: host.RelocationSlot.*;
// tests/python/test_exit.py: test_exit.*):
//
// | what | when | why it is safe | shown by |
// |---|---|---|---|
// | the loader's list of loaded objects and their program headers (dl_iterate_phdr) | once, at import | the loader's own interface, under its lock; the headers lie in the objects' mapped first pages | RelocationSlot.FindsTheSlotOfEachKindOfBinding, .NothingForAnAddressInNoObject |
// | the interpreter object's dynamic section, relocation, symbol and string tables | once, at import | mapped readable for as long as the object is loaded, and the interpreter's object is never unloaded; every entry read lies within the sizes the dynamic section gives (DT_PLTRELSZ, DT_RELASZ, DT_STRSZ), symbol indexes are those the loader itself bound | the same, and every ExitWhile* scenario on each interpreter |
// | the word in the slot of the interpreter's pthread_exit relocation | once, at import | one aligned word of the object's global offset table, readable while it is loaded | RelocationSlot.TheBoundTargetOfALazySlotIsTheSymbols |
// | the slot's page made writable and sealed again, where the loader sealed it after relocating (RELRO) | once, at import | the page holds the object's relocated pointers only, which the loader wrote the same way; it is made read-only again at once; no code runs in between | RelocationSlot.WritesASealedSlot |
// | the slot rewritten to the module's exit_thread | once, at import | one aligned store: a concurrent call through the slot reaches either function whole, and each ends the thread as it would have (see "lazy binding" below) | RelocationSlot.WritesASealedSlot, .RedirectsTheObjectsCalls; ExitWhileADaemonThreadWaits, ExitWhileDaemonThreadsWork |
// | what pthread_exit resolves to (dlsym), where the slot held the object's binding stub | once, at import | the loader's own lookup, in the scope the binding would use; a sanitizer's interceptor preloaded is found as the binding would find it | RelocationSlot.TheBoundTargetOfALazySlotIsTheSymbols; make test-sanitize |
// | the interpreter's finalizing flag (_Py_IsFinalizing, Py_IsFinalizing) | at each call through the slot | read without the lock, as the interpreter reads it itself before it decides to end a thread | ExitWhile*: ended threads stop; test_threads: threads that end while it lives do not |
//
// The thread's own record (call_thread.h), which tells whether it has called
// into the module, is the module's. Nothing else is read or written: no
// memory of glibc's thread control block, no cleanup record or cancellation
// region, no other object's table.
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
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "host/relocation_slot.h"
#include "interop/call_thread.h"

namespace interpreter_exit {

namespace {

using ExitFunction = void (*)(void*);

// Where the calls the module does not stop go on to: what the slot bound
// pthread_exit to, or would bind it to.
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
// C one. A thread that ends while the interpreter lives reads nothing of the
// module's.
[[noreturn]] void exit_thread(void* result) {
    if (interpreter_finalizing() && call_thread::has_called()) stop_here();
    go_on.load(std::memory_order_acquire)(result);
    __builtin_unreachable();
}

}  // namespace

bool install() noexcept {
    static bool installed = false;  // interpreter lock held
    if (installed) return true;
    const relocation_slot::Slot slot =
        relocation_slot::find(reinterpret_cast<const void*>(&PyThread_exit_thread), "pthread_exit");
    if (!slot.address) return false;
    const auto ours = reinterpret_cast<void*>(&exit_thread);
    void* const target = relocation_slot::bound_target(slot, "pthread_exit");
    if (!target || target == ours) return installed = target == ours;
    go_on.store(reinterpret_cast<ExitFunction>(target), std::memory_order_release);
    return installed = relocation_slot::write(slot, ours);
}

}  // namespace interpreter_exit
