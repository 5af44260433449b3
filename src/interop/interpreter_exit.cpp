// interop/interpreter_exit.cpp: a thread that the interpreter ends during its
// finalization stops where it is instead of unwinding.
#include "interop/interpreter_exit.h"

#include <Python.h>
#include <signal.h>
#include <unistd.h>

#include <new>

// glibc's cleanup-handler chain; the record type is in <pthread.h>, the two
// functions are exported by libc without a declaration there.
extern "C" void _pthread_cleanup_push(struct _pthread_cleanup_buffer* record, void (*routine)(void*), void* arg);
extern "C" void _pthread_cleanup_pop(struct _pthread_cleanup_buffer* record, int execute);

std::atomic<intptr_t> ExitHandler::head_offset_{0};
_pthread_cleanup_buffer ExitHandler::no_record_{};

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

extern "C" void probe_routine(void*) {}

// Where in the thread's control block glibc keeps the head of the chain: the
// one word that holds each probe record while it is pushed; 0 when no single
// word does. The control block is read directly (the sanitizer knows nothing
// of it); the words read lie within glibc's thread descriptor.
[[gnu::no_sanitize_address]] intptr_t find_head_offset() noexcept {
    constexpr intptr_t kSearched = 1024;
    _pthread_cleanup_buffer outer{}, inner{};
    _pthread_cleanup_push(&outer, &probe_routine, nullptr);
    _pthread_cleanup_push(&inner, &probe_routine, nullptr);
    const char* block = static_cast<const char*>(__builtin_thread_pointer());
    auto word = [block](intptr_t offset) { return *reinterpret_cast<const void* const volatile*>(block + offset); };
    intptr_t found = 0;
    int hits = 0;
    for (intptr_t offset = sizeof(void*); offset < kSearched; offset += sizeof(void*)) {
        if (word(offset) == &inner) {
            found = offset;
            ++hits;
        }
    }
    _pthread_cleanup_pop(&inner, 0);
    const bool holds_outer = hits == 1 && word(found) == &outer;
    _pthread_cleanup_pop(&outer, 0);
    return holds_outer ? found : 0;
}

// The head of the calling thread's chain, the slow way: a probe record pushed
// and popped again learns it.
_pthread_cleanup_buffer* probed_head() noexcept {
    _pthread_cleanup_buffer probe{};
    _pthread_cleanup_push(&probe, &probe_routine, nullptr);
    _pthread_cleanup_buffer* head = probe.__prev;
    _pthread_cleanup_pop(&probe, 0);
    return head;
}

}  // namespace

_pthread_cleanup_buffer* ExitHandler::head_now() noexcept {
    if (!head_offset_.load(std::memory_order_relaxed)) return probed_head();
    return const_cast<_pthread_cleanup_buffer*>(static_cast<const _pthread_cleanup_buffer*>(chain_head()));
}

void ExitHandler::unlink_below(_pthread_cleanup_buffer* head) noexcept {
    for (_pthread_cleanup_buffer* at = head; at; at = at->__prev) {
        if (at->__prev == record_) {
            at->__prev = record_->__prev;
            return;
        }
    }
}

void ExitHandler::put_back() noexcept {
    static bool searched = false;  // interpreter lock held
    if (!searched) {
        searched = true;
        head_offset_.store(find_head_offset(), std::memory_order_relaxed);
    }
    if (record_ == &no_record_) {
        auto* made = new (std::nothrow) _pthread_cleanup_buffer();
        if (!made) return;  // the next call tries again
        record_ = made;
    }
    _pthread_cleanup_buffer* head = head_now();
    if (head == record_) return;
    // Still in the chain below records pushed since (code that called into
    // the module from inside a cleanup region of its own): taken out first.
    unlink_below(head);
    _pthread_cleanup_push(record_, &stop_if_interpreter_ends, nullptr);
}

void ExitHandler::take_back() noexcept {
    if (record_ == &no_record_) return;
    _pthread_cleanup_buffer* head = head_now();
    if (head == record_)
        _pthread_cleanup_pop(record_, 0);
    else
        unlink_below(head);
    delete record_;
    record_ = &no_record_;
}
