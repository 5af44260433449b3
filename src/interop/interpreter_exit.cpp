// interop/interpreter_exit.cpp: a thread that the interpreter ends with frames
// on its stack that must not be unwound stops where it is instead.
//
// Everything the module reads or writes here of memory or tables that it does
// not own, with what makes it safe and the tests that show it
// (tests/host/test_relocation_slot.cpp: RelocationSlot.*;
// tests/host/test_stack_walk.cpp: StackWalk.*, StackWalkBeyond.*; tests/python: test_exit.py's
// ExitWhile*, ExitWithOthersOnTheSlot, ThreadsTheInterpreterEnds,
// test_threads.py):
//
// | what | when | why it is safe | shown by |
// |---|---|---|---|
// | the loader's list of loaded objects, their names and program headers (dl_iterate_phdr) | at import; at each call through the slot, once for each run of frames whose code lies in one segment | the loader's own interface, under its lock | RelocationSlot.FindsTheSlotOfEachKindOfBinding, .NothingForAnAddressInNoObject; StackWalk.* |
// | the interpreter object's dynamic section, relocation, symbol and string tables | once, at import | mapped readable for as long as the object is loaded, and the interpreter's object is never unloaded; every entry read lies within the sizes the dynamic section gives (DT_PLTRELSZ, DT_RELASZ, DT_STRSZ), symbol indexes are those the loader itself bound | the same, and the ExitWhile* scenarios on each interpreter |
// | what pthread_exit resolves to (dlsym in the global scope) | once, at import | the loader's own lookup, as the binding would make it: a preloaded library's pthread_exit (a sanitizer's) is found; the slot's own word is never called (under lazy binding the loader's stub, which would bind the slot again, also through another library's function that took the slot before) | ExitWithOthersOnTheSlot |
// | the protection of the slot's page (/proc/self/maps) | once, at import | the kernel's listing, read with plain system calls | RelocationSlot.WritesASealedSlot |
// | the slot's page made writable where it is not (sealed by the loader after relocating, RELRO), and given its protection back | once, at import | the page holds the object's relocated pointers, which the loader wrote the same way; no other word of it is written, and it is writable only for the one store; where its protection cannot be given back, the slot gets its old word back and the module changes nothing more (the page stays writable) | RelocationSlot.WritesASealedSlot, .PutsTheWordBackWhenThePageCannotBeSealedAgain |
// | the slot rewritten to the module's exit_thread | once, at import | one aligned store: a concurrent call through the slot reaches either function whole, and either ends the thread as it must while the interpreter lives (but see "lazy binding" below) | RelocationSlot.RedirectsTheObjectsCalls; ExitWhileADaemonThreadWaits, ExitWhileDaemonThreadsWork |
// | the calling thread's stack bounds (pthread_getattr_np) | at a call through the slot whose walk reached an outermost frame where none was seen on its thread's own stack before (the first few thread ends of the process) | glibc's interface for the calling thread: its thread block's stack fields under the thread's lock, and its CPU affinity (a system call), allocating a CPU set; the main thread's from /proc/self/maps and its stack limit, allocating a file buffer; where they cannot be read, the outermost frame is taken for the thread's start without them | StackWalk.UnsureAtAnOutermostFrameOffTheThreadsStack |
// | the calling thread's frames and the unwind tables of the objects its code lies in, through libgcc's unwinder (_Unwind_Backtrace) | at each call through the slot | the frames pthread_exit's forced unwind reads next, in the same order, with the same unwinder (and the thread's two first frames, which glibc's unwind stops short of): the walk stops at the first frame of a marked object (nothing beyond it is read), at code in no loaded object, at a frame no further out than the last, and where the unwinder finds no tables (for such code it reads the first bytes to tell a signal's return, as the forced unwind does); it reads the thread's block's address (pthread_self()), never the block | StackWalk.*; ThreadsTheInterpreterEnds |
// | libgcc's own state: its cache of the objects' unwind table headers, and the list of tables registered at run time (__register_frame) under libgcc's mutex | at each call through the slot, as the unwinder finds each frame's tables | the unwinder's own locking, as pthread_exit's forced unwind takes it right after; the cache is updated only under the loader's lock; no lock is held when the thread stops | StackWalk.StopsAtCodeInNoLoadedObject |
// | where the walk could not follow the stack, on a thread of pthread_create()'s whose last frame read lies on its own stack: the words from that frame (or from a frame that came out of order further in) to the thread's block (pthread_self()), within the stack's bounds as the C library holds them (pthread_getattr_np, as above), less what the walker left and the frames the walk read (next row) | at a call through the slot whose walk ended so | the calling thread's own stack and static thread-local storage, which no other thread unmaps while it runs, read where they lie; the reading is left out of AddressSanitizer's checks, as the words of other frames' red zones are read whole | StackWalkBeyond.*; ThreadsTheInterpreterEnds (the C library and the thread-start wrapper without unwind tables, a callback under a C frame without them, a signal handler on an alternate stack in a C library's frame) |
// | the code of a frame that came out of order: the object that holds it (dl_iterate_phdr), as for every frame the walk reads | at a call through the slot whose walk ended there | the loader's own interface, under its lock; that frame is the first beyond the walk, and the return address into it lies below it, where the words beyond are not read: its code in a marked object or in none stops the thread | StackWalk.ReadsBeyondAFrameOutOfOrderBetweenStacksItRead |
// | never read of any stack: what the walker left on the one it runs on, from its bottom (the alternate signal stack's where the walker runs in a handler on one, as sigaltstack() says or, for a stack registered with SS_AUTODISARM that shows as none while its handler runs, as the kernel's signal frame the walk passed saved it; else the thread's stack's, or that of the mapping read that holds the walker's frames) up to the walker's last frame (on an alternate stack, up to the last frame the walk read, or to its top where the walk went on elsewhere); nor the frames the walk read, kept as up to 8 runs of frames that lie within 64 KiB of the one before (a larger frame, or one past the eighth run, may be read again, which can only add a stop); where a frame that came out of order lies below the walker's own on the stack it runs on, the thread is stopped without reading | with the rows above and below | that stretch holds the walker's and the exit function's frames and those of their deeper calls, live or dead; a frame marked as a signal's is taken for the kernel's only where the code it returns to is the return from a signal (rt_sigreturn), and that code's 9 bytes and the frame's saved stack (uc_stack, 24 bytes) are copied through the pipe below, so a hand-made frame so marked, at a stack's very top, reads nothing that faults; the kernel's answer of sigaltstack changes nothing | StackWalkBeyond.*_WalkerMarked (the walk in a marked library of its own, as in the module), .OutOfOrderDisarmed*; StackWalk.AFrameMarkedAsASignalsIsTakenForOneOnlyWhereItIsTheKernels, .ReadsBeyondAFrameOutOfOrderBetweenStacksItRead; ThreadsTheInterpreterEnds (a signal handler on an alternate stack in a C library's frame, also one that disarms itself, by a thread that never called the module and by a callback from .NET) |
// | elsewhere (the main thread, another stack): the words of the mapping that holds the last frame read (the bytes just below its canonical frame address, which may be that mapping's end, where a coroutine's stack is entered at its very top), from that frame (or from a frame that came out of order further in) to the mapping's end, at most 8 MiB of it from each, none of it where the walk ended at the outermost frame there (a coroutine's first frame: what lies above it is no stack of the thread's, the heap's data, say), and, where that is not the thread's own stack, of the whole mapping that holds the thread's own (the one that holds its thread block; for the main thread the one that holds __libc_stack_end, the C library's record of the stack's top); and where a frame that came out of order lies on neither (a coroutine's stack that a signal interrupted), the words of the mapping that holds it, from that frame, at most 8 MiB; each less what the walker left and the frames the walk read (row above) | at a call through the slot whose walk ended so | only readable anonymous mappings, copied a piece at a time by the kernel through a pipe of the walk's own (written, then read back; never process_vm_readv, which a sandbox's filter of system calls may refuse or punish), which answers a fault instead of raising one: another thread may shrink the heap that holds a coroutine's stack meanwhile, and the words end where the mapping now does; where a mapping cannot be found, is not such or cannot be copied, the thread is stopped; the walk's own copies (of words and of the pieces read) are wiped before their memory goes back to the heap, where a later walk may read it | StackWalkBeyond.* (OutermostAtAMappingsEnd: a guard page above); StackWalk.ReadsBeyondTheFrameASignalInterruptedOnAnotherStack; ThreadsTheInterpreterEnds.test_a_thread_ended_on_a_stack_in_the_heap_while_the_heap_shrinks, a C library's lock on a coroutine's stack entered at its top, also under a filter that ends the process at any process_vm_readv() |
// | the mappings that hold those stacks and the words that lie in no loaded object, through the kernel's query of /proc/self/maps (PROCMAP_QUERY) or, where the kernel lacks it, the list read whole into memory of the walk's own (malloc); the loader's list of objects once more (dl_iterate_phdr), with their segments' bounds kept in memory of the walk's own; the thread's and the process's ids | at a call through the slot whose walk ended so | the kernel's and the loader's own interfaces, with plain system calls; one descriptor of /proc/self/maps, opened at the first question, and the two of the pipe the copies go through, opened at the first copy, all closed before the thread stops or goes on; the words are asked about 4096 at a time | StackWalkBeyond.*; StackWalk.CodeInNoLoadedObjectBeyondDecides; MappingQuery.TheKernelsQueryAndTheListAgree |
// | up to 7 bytes just before a word that points into readable code of a marked object or into a readable executable mapping of no loaded object (.NET's compiled code, ctypes' trampolines) | at a call through the slot whose walk ended so | each byte lies within that segment or mapping, from its first byte on, and is copied by the kernel through the same pipe (64 words' bytes a write; where a write meets a byte that cannot be read, which the pipe tells only in pages of its own, the bytes up to the next page boundary are written alone into a new pipe, so the copy ends exactly at the first byte that cannot be read), which answers a fault instead of raising one: code that another thread unmaps after the question (a JIT's that it frees, a collectible assembly's that .NET unloads, an object unloaded) holds no return address; only a word that follows a call instruction there counts (a return address), so a function's address handed down as an argument does not | CodeInNoLoadedObjectBeyondDecides; Copier.CopiesUpToTheFirstByteThatCannotBeRead; ThreadsTheInterpreterEnds (a callback under a C frame without unwind tables that points into code that cannot be read; a C library's lock through ctypes callbacks; code taken away while threads end beyond a frame without unwind tables; a word into the module's code beyond such a frame under a filter that ends the process at any process_vm_readv()) |
// | the calling thread's signal mask: every signal blocked | as a thread stops | the thread's own; it never runs again, and a signal sent to the process goes to a thread that still runs | ThreadsTheInterpreterEnds ("stopped: N" counts the threads that block every signal) |
// | the object holding an address, and its file's name (dladdr) | once, at import | the loader's own interface, under its lock | ThreadsTheInterpreterEnds ("a sibling's frame") |
//
// The module's object and folder, the wrapper library's object, the
// module's own, the siblings', the runtime's two libraries' and greenlet's
// extensions by their file names, and greenlet's object are the module's marks
// (host/stack_walk.h): written at import, at the runtime's start and when
// greenlet is found, and read by the walk. A folder marks only the objects
// directly in it, and the module's folder is not marked where it holds the
// interpreter's object. Nothing else is read or written:
// no thread-local storage (a thread that never touched the module gets no
// block of the module's), no flag of the interpreter's, no memory of
// glibc's thread control block beyond what pthread_getattr_np reads, no
// cleanup record or cancellation region, no other object's table.
//
// Greenlet: a greenlet's frames lie on the thread's stack from where it was
// started; beyond that, greenlet keeps in place only the data of whichever
// greenlet owns that part of the stack now, not the frames that started it.
// Neither the walk nor the unwind may read on from there, so the walk stops
// at greenlet's first frame: a thread that the interpreter ends in a greenlet
// other than its main one, or inside a switch, is stopped (without the
// module, such a thread's unwind runs on into the other greenlet's data, and
// the process has died of it here).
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
    return installed = relocation_slot::write(slot, ours);
}

}  // namespace interpreter_exit
