// interop/interpreter_exit.h: what becomes of a thread that is in the module
// when the interpreter ends under it.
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
// So such a thread stops where it is as soon as the unwind begins, until the
// process ends: what CPython 3.14 does for every such thread. It holds no
// interpreter lock then (the interpreter dropped it before it asked to end the
// thread); locks that .NET frames below it hold stay held, so .NET work of
// other threads that waits for one of them waits until the process ends. An
// unwind at any other time (a thread that ends while the interpreter lives)
// goes on as before.
//
// It rests on glibc's per-thread cleanup-handler chain (_pthread_cleanup_push):
// the unwinder calls a handler once its walk leaves the handler's record, and a
// record that is not on the thread's stack is left at the walk's very first
// step, before any frame's cleanup has run. Such a record is also dropped from
// the chain by any longjmp() or siglongjmp() of the thread (glibc takes it for
// a record of a frame the jump left), which C libraries use to report errors.
// So every call into .NET and every callback from .NET checks that the
// thread's record still heads the chain and puts it back when it does not:
// two loads and one comparison. A thread is thus covered from its first call
// on, whatever it did between calls; what it cannot cover is a longjmp inside
// Python code that runs under a call of the module (a callback, a __del__)
// followed by the end of the interpreter before that code calls the module
// again or returns to it.
#pragma once
#include <pthread.h>

#include <atomic>
#include <cstdint>

class ExitHandler {
public:
    constexpr ExitHandler() noexcept : record_(&no_record_) {}

    // Puts the record back at the head of the calling thread's chain unless it
    // is there (made at the first call); the thread's own record only,
    // interpreter lock held.
    void keep() noexcept {
        if (!in_place()) put_back();
    }
    // Whether the record heads the chain; put_back() when not.
    bool in_place() const noexcept { return chain_head() == record_; }
    [[gnu::cold]] void put_back() noexcept;
    // Takes the record out of the chain, where it is: at the thread's end,
    // without the interpreter lock.
    void take_back() noexcept;

private:
    // The head of the calling thread's chain, read where glibc keeps it in the
    // thread's control block (its offset found once, by pushing probe records;
    // when it cannot be found, never equal to a record, so that put_back()
    // reads the head the slow way).
    static const void* chain_head() noexcept {
        const void* head;
        asm volatile("movq %%fs:(%1), %0" : "=r"(head) : "r"(head_offset_.load(std::memory_order_relaxed)));
        return head;
    }
    // The head of the chain, also where the offset is not known.
    static _pthread_cleanup_buffer* head_now() noexcept;
    // Takes the record out of the chain below `head`, if it is there.
    void unlink_below(_pthread_cleanup_buffer* head) noexcept;

    static std::atomic<intptr_t> head_offset_;  // 0 while not known
    // Stands for the record until it is made: never the head of a chain.
    static _pthread_cleanup_buffer no_record_;
    // On the heap, which no frame's cleanup comes before (see above).
    _pthread_cleanup_buffer* record_;
};
