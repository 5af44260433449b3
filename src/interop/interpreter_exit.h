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
// It rests on glibc's per-thread chain of cleanup records (_pthread_cleanup_
// push), which the unwind runs as it leaves each record's frame. A record of
// the module's lies on the heap, not on the stack: the walk leaves it at its
// very first step, before any frame's cleanup has run, and it stops the
// thread there. Two things decide whether the unwind reaches the record:
//
// - It must head the chain: records that C code pushes later (glibc's stdio
//   does, around its locks) come first, and any longjmp() or siglongjmp() of
//   the thread drops a heap record from the chain (glibc takes it for one of
//   a frame the jump left).
// - It must not be the head that the innermost C cancellation region saved
//   (pthread_cleanup_push in C built without -fexceptions registers such a
//   region): the unwind first runs only the records above that saved head,
//   unwinds down to the region's frame, runs the region's routine, and only
//   then goes on below it, after every frame above the region (the module's
//   and .NET's) was unwound.
//
// So every call into .NET and every callback from .NET checks that the head
// of the chain is the record last put or found there and not the innermost
// region's saved head: while the innermost region is the one glibc opened as
// the thread began (which saved none), two loads and two comparisons. When it is not, the
// slow path (put_back) takes a record of the module's that heads the chain
// as it is, or pushes one: the module never writes into a record that is not
// its own, so records that other code pushed after the module's stay as they
// are, and the module's record above them leaves the chain when their owner
// pops them. A thread keeps the records it needs at once (one for each level
// of other code's records and regions around its calls) and reuses the ones
// the chain no longer holds. A thread is thus covered from its first call on,
// whatever it did between calls; what it cannot cover is a longjmp, or a
// record or region of other code opened around Python code, inside Python
// code that runs under a call of the module (a callback, a __del__), followed
// by the end of the interpreter before that code calls the module again or
// returns to it.
#pragma once
#include <pthread.h>

#include <atomic>
#include <cstdint>

struct ThreadStack;

class ExitHandler {
public:
    constexpr ExitHandler() noexcept = default;

    // Puts a record of the module's in place unless one is (see above); the
    // thread's own handler only, interpreter lock held. `stack`: the
    // thread's, which the slow path reads other code's records in.
    void keep(const ThreadStack& stack) noexcept {
        if (!in_place()) put_back(stack);
    }
    // Whether the chain's head is the record last put or found there, and
    // not the innermost region's saved head; put_back() when not.
    bool in_place() const noexcept {
        const intptr_t offset = head_offset_.load(std::memory_order_relaxed);
        const void* head = thread_word(offset);
        if (head != key_) return false;
        // The thread's own outermost region (glibc's, made as the thread
        // began) saved no record: only another region's is read.
        const void* region = thread_word(offset + kRegionAfterHead);
        return region == base_region_ || saved_head(region) != head;
    }
    [[gnu::cold]] void put_back(const ThreadStack& stack) noexcept;
    // Takes the thread's records out of the chain where they head it, and
    // frees those the chain no longer holds: at the thread's end, without
    // the interpreter lock.
    void take_back(const ThreadStack& stack) noexcept;

private:
    struct Records;

    // A word of the calling thread's control block (glibc's struct pthread),
    // where glibc keeps the head of the cleanup chain and, in the word after
    // it, the innermost cancellation region. The offset is found once, by
    // probing; while it is not known (or the region is not found after the
    // head) it is 0, and the word read (the block's pointer to itself) is
    // never a record, so that put_back() reads the chain the slow way.
    static constexpr intptr_t kRegionAfterHead = sizeof(void*);
    static const void* thread_word(intptr_t offset) noexcept {
        const void* word;
        asm volatile("movq %%fs:(%1), %0" : "=r"(word) : "r"(offset));
        return word;
    }
    // The head of the calling thread's chain, also while the offset is not
    // known (a probe record pushed and popped learns it then).
    static const void* chain_head() noexcept;
    // The head a cancellation region saved as it was registered (its
    // __pad[1], as __pthread_register_cancel keeps it); none for no region.
    static const void* saved_head(const void* region) noexcept {
        const void* saved = nullptr;
        if (region) asm volatile("movq 80(%1), %0" : "=r"(saved) : "r"(region));
        return saved;
    }

    static std::atomic<intptr_t> head_offset_;
    // Stands for a record until one is made: never the head of a chain.
    static _pthread_cleanup_buffer no_record_;

    const void* key_ = &no_record_;  // the record last put or found heading the chain
    const void* base_region_ = nullptr;  // the outermost region, when it saved no record
    Records* records_ = nullptr;     // the thread's records, on the heap (made at the first put_back)
};
