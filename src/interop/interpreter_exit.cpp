// interop/interpreter_exit.cpp: a thread that the interpreter ends with frames
// on its stack that must not be unwound stops where it is instead.
//
// install() points the interpreter's relocation slot for pthread_exit at
// exit_thread(), once, at import, and marks the objects whose frames must not
// be unwound (mark_frames()). exit_thread() walks the calling thread's stack
// (host/stack_walk.h) and either stops the thread for good (stop_here()) or
// passes the call on to what pthread_exit resolves to in the process.
//
// Of memory and tables that are not the module's, this file reads the
// loader's list of objects and the interpreter object's relocation tables
// (host/relocation_slot.h), the protection of the slot's page, and the
// module's own file name (dladdr); it writes the slot, with its page made
// writable for that one store, and, as a thread stops, that thread's signal
// mask. Everything the walk reads is listed with the walk. No thread-local
// storage, no flag of the interpreter's and no cleanup record is read or
// written.
//
// docs/design/thread_exit.md holds the whole of it: why threads must be
// stopped, the slot and lazy binding, the marks, the walk and the scan, an
// entry for every read with why it is safe and the test that shows it, what
// is not covered, and how the costs were measured.
#include "interop/interpreter_exit.h"

#include <Python.h>
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "host/pal.h"
#include "host/relocation_slot.h"
#include "host/stack_walk.h"

namespace interpreter_exit {

namespace {

using ExitFunction = void (*)(void*);

// Where the calls the module does not stop go on to: what pthread_exit
// resolves to in the process, as the loader binds it.
std::atomic<ExitFunction> go_on{nullptr};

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
// C one. The walk begins at the frame that called it.
[[noreturn]] void exit_thread(void* result) {
    if (stack_walk::must_stop(stack_walk::walk(reinterpret_cast<uintptr_t>(__builtin_dwarf_cfa())))) stop_here();
    go_on.load(std::memory_order_acquire)(result);
    __builtin_unreachable();
}

// The file's folder of the object holding `address`; empty when unknown.
std::string folder_of(const void* address) {
    Dl_info info;
    if (dladdr(address, &info) == 0 || !info.dli_fname) return std::string();
    return pal::path_get_directory(info.dli_fname);
}

// The frames a thread's end must not unwind, but for the runtime's (marked
// as it starts): the module's own, the other objects of its folder, the
// module's and its siblings' extensions by their names (a copy of the module
// imported under another package's name, whose own import takes the slot
// with its marks; the siblings installed beside it, or in another folder of
// the `quorin` namespace package), and greenlet's extension
// (greenlet._greenlet since greenlet 1.0, the top-level greenlet module
// before), which greenlets.cpp also marks by its object once found.
void mark_frames() {
    const auto ours = reinterpret_cast<const void*>(&exit_thread);
    stack_walk::mark_object(ours);
    try {
        const std::string folder = folder_of(ours);
        if (!folder.empty() && folder != folder_of(reinterpret_cast<const void*>(&PyThread_exit_thread)))
            stack_walk::mark_folder(folder.c_str());
    } catch (...) {
        // Without the folder, the module's own object is still marked.
    }
    for (const char* name : {"ormelplexo.", "mirelle.", "pinterra.", "holdrin.", "zentak.", "_greenlet.", "greenlet."})
        stack_walk::mark_name(name);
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
    static const bool marked = (mark_frames(), true);
    (void)marked;
    // Under lazy binding the loader may still bind this slot, once, at the
    // process's first thread end; one that meets this store would put the
    // interpreter's word back (docs/design/thread_exit.md, "Lazy binding").
    return installed = relocation_slot::write(slot, ours);
}

}  // namespace interpreter_exit
