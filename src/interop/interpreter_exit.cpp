// interop/interpreter_exit.cpp: a thread that the interpreter ends during its
// finalization stops where it is instead of unwinding.
#include "interop/interpreter_exit.h"

#include <Python.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

#include "interop/stack_check.h"

// glibc's cleanup chain and cancellation regions; the record types are in
// <pthread.h>, the first two functions are exported by libc without a
// declaration there (the other two are declared for C only).
extern "C" void _pthread_cleanup_push(struct _pthread_cleanup_buffer* record, void (*routine)(void*), void* arg);
extern "C" void _pthread_cleanup_pop(struct _pthread_cleanup_buffer* record, int execute);
extern "C" void __pthread_register_cancel(__pthread_unwind_buf_t* region);
extern "C" void __pthread_unregister_cancel(__pthread_unwind_buf_t* region);

static_assert(offsetof(__pthread_unwind_buf_t, __pad) + sizeof(void*) == 80,
              "saved_head() reads a region's saved chain head at offset 80");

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

// Words of the thread's control block, read directly (the sanitizer knows
// nothing of it); the words read lie within glibc's thread descriptor.
constexpr intptr_t kSearched = 1024;

[[gnu::no_sanitize_address]] const void* control_word(intptr_t offset) noexcept {
    const char* block = static_cast<const char*>(__builtin_thread_pointer());
    return *reinterpret_cast<const void* const volatile*>(block + offset);
}

// The one word of the control block that holds `address`; 0 when no single
// word does.
intptr_t word_holding(const void* address) noexcept {
    intptr_t found = 0;
    int hits = 0;
    for (intptr_t offset = sizeof(void*); offset < kSearched; offset += sizeof(void*)) {
        if (control_word(offset) == address) {
            found = offset;
            ++hits;
        }
    }
    return hits == 1 ? found : 0;
}

// Where glibc keeps the head of the cleanup chain: the one word that holds
// each probe record while it is pushed; 0 when not found.
intptr_t find_head_offset() noexcept {
    _pthread_cleanup_buffer outer{}, inner{};
    _pthread_cleanup_push(&outer, &probe_routine, nullptr);
    _pthread_cleanup_push(&inner, &probe_routine, nullptr);
    const intptr_t found = word_holding(&inner);
    _pthread_cleanup_pop(&inner, 0);
    const bool holds_outer = found && control_word(found) == &outer;
    _pthread_cleanup_pop(&outer, 0);
    return holds_outer ? found : 0;
}

// Where glibc keeps the innermost cancellation region: the one word that
// holds a probe region while it is registered, which saved the chain's head
// where saved_head() reads it; 0 when not found.
intptr_t find_region_offset(intptr_t head_offset) noexcept {
    __pthread_unwind_buf_t probe{};
    __pthread_register_cancel(&probe);
    const intptr_t found = word_holding(&probe);
    const bool saved_head = probe.__pad[1] == control_word(head_offset);
    __pthread_unregister_cancel(&probe);
    const bool restored = found && control_word(found) == probe.__pad[0];
    return saved_head && restored ? found : 0;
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

// A thread needs a record for each level of other code's records and regions
// around its calls; past this many the thread goes without (every call then
// takes the slow path, which tries again).
constexpr size_t kMostRecords = 64;

// How far the chain and the regions are followed.
constexpr int kMostSteps = 256;

// Other code's records and regions are read only where they lie on the
// thread's stack above the frame that walks them, each older than the one
// before it: anything else (memory a coroutine library's switch reused, say)
// leaves the walk's answer open.
class OlderOnStack {
public:
    explicit OlderOnStack(const ThreadStack& stack) noexcept
        : stack_(stack), older_than_(reinterpret_cast<uintptr_t>(__builtin_frame_address(0))) {}

    template <class T>
    bool readable(const T* at) noexcept {
        const uintptr_t address = reinterpret_cast<uintptr_t>(at);
        if (address <= older_than_ || !stack_.holds(address) || !stack_.holds(address + sizeof(T) - 1)) return false;
        older_than_ = address;
        return true;
    }

private:
    const ThreadStack& stack_;
    uintptr_t older_than_;
};

}  // namespace

const void* ExitHandler::chain_head() noexcept {
    const intptr_t offset = head_offset_.load(std::memory_order_relaxed);
    return offset ? thread_word(offset) : probed_head();
}

// The records a thread made, each on the heap and its own.
struct ExitHandler::Records {
    std::vector<_pthread_cleanup_buffer*> made;

    bool owns(const void* record) const noexcept {
        return std::find(made.begin(), made.end(), record) != made.end();
    }

    // Which of the thread's records the chain from `head` holds (in_chain[i]
    // for made[i]); false when that cannot be told for certain (OlderOnStack).
    bool held(const void* head, const ThreadStack& stack, std::vector<bool>& in_chain) const {
        in_chain.assign(made.size(), false);
        OlderOnStack others(stack);
        const auto* at = static_cast<const _pthread_cleanup_buffer*>(head);
        for (int step = 0; at; ++step) {
            if (step == kMostSteps) return false;
            const auto mine = std::find(made.begin(), made.end(), at);
            if (mine != made.end()) {
                if (in_chain[mine - made.begin()]) return false;  // a loop
                in_chain[mine - made.begin()] = true;
            } else if (!others.readable(at)) {
                return false;
            }
            at = at->__prev;
        }
        return true;
    }

    // The heads that the innermost cancellation region `region` and those it
    // lies in saved, into `heads`, and the outermost of them into
    // `outermost`; false when not all could be read for certain
    // (OlderOnStack).
    static bool saved_heads(const void* region, const ThreadStack& stack, std::vector<const void*>& heads,
                            const void*& outermost) {
        heads.clear();
        outermost = nullptr;
        OlderOnStack regions(stack);
        const auto* at = static_cast<const __pthread_unwind_buf_t*>(region);
        for (int step = 0; at; ++step) {
            if (step == kMostSteps || !regions.readable(at)) return false;
            heads.push_back(at->__pad[1]);
            outermost = at;
            at = static_cast<const __pthread_unwind_buf_t*>(at->__pad[0]);
        }
        return true;
    }

    // Takes the thread's records that head the chain from `head` out of it,
    // all but those a region saved (the unwind compares records with those):
    // each only ever below one of the thread's own records, so that only
    // those and the chain's head are written. Answers the new head.
    const void* unstack(const void* head, const std::vector<const void*>& saved) noexcept {
        _pthread_cleanup_buffer* above = nullptr;
        auto* at = static_cast<_pthread_cleanup_buffer*>(const_cast<void*>(head));
        while (at && owns(at)) {
            _pthread_cleanup_buffer* below = at->__prev;
            if (std::find(saved.begin(), saved.end(), at) != saved.end()) {
                above = at;
            } else if (above) {
                above->__prev = below;
            } else {
                _pthread_cleanup_pop(at, 0);  // the head is now `below`
                head = below;
            }
            at = below;
        }
        return head;
    }
};

void ExitHandler::put_back(const ThreadStack& stack) noexcept {
    static bool searched = false;  // interpreter lock held
    if (!searched) {
        searched = true;
        // glibc keeps the region right after the head (struct pthread's
        // cleanup and cleanup_jmp_buf), where the fast check reads it.
        const intptr_t head = find_head_offset();
        if (head && find_region_offset(head) == head + kRegionAfterHead)
            head_offset_.store(head, std::memory_order_relaxed);
    }
    const intptr_t offset = head_offset_.load(std::memory_order_relaxed);
    const void* head = chain_head();
    const void* region = offset ? thread_word(offset + kRegionAfterHead) : nullptr;
    try {
        if (!records_) records_ = new Records;
        Records& records = *records_;
        std::vector<const void*> saved;
        const void* outermost = nullptr;
        const bool all_read = Records::saved_heads(region, stack, saved, outermost);
        // The region glibc opens as a thread begins (and around main()) saved
        // an empty chain: the fast check need not read it.
        if (all_read && outermost && saved.back() == nullptr) base_region_ = outermost;
        // A record of the module's heads the chain above what the innermost
        // region saved: it is in place.
        if (records.owns(head) && head != saved_head(region)) {
            key_ = head;
            return;
        }
        // The thread's records that head the chain (a region saved the one
        // on top) are taken out but for those regions saved; then one the
        // chain no longer holds is pushed again, or a new one.
        if (all_read) head = records.unstack(head, saved);
        std::vector<bool> in_chain;
        const bool certain = records.held(head, stack, in_chain);
        _pthread_cleanup_buffer* record = nullptr;
        for (size_t i = 0; certain && i < records.made.size() && !record; ++i) {
            const void* made = records.made[i];
            if (!in_chain[i] && made != saved_head(region) &&
                std::find(saved.begin(), saved.end(), made) == saved.end())
                record = records.made[i];
        }
        if (!record) {
            if (records.made.size() == kMostRecords) return;
            records.made.reserve(records.made.size() + 1);
            record = new _pthread_cleanup_buffer();
            records.made.push_back(record);
        }
        _pthread_cleanup_push(record, &stop_if_interpreter_ends, nullptr);
        key_ = record;
    } catch (const std::bad_alloc&) {
        // The next call tries again.
    }
}

void ExitHandler::take_back(const ThreadStack& stack) noexcept {
    if (!records_) return;
    Records& records = *records_;
    for (const void* at = chain_head(); at && records.owns(at); at = chain_head())
        _pthread_cleanup_pop(static_cast<_pthread_cleanup_buffer*>(const_cast<void*>(at)), 0);
    try {
        // Records the chain may still hold (below one of other code's) stay.
        std::vector<bool> in_chain;
        if (!records.held(chain_head(), stack, in_chain)) return;
        std::vector<_pthread_cleanup_buffer*> kept;
        kept.reserve(records.made.size());  // before anything is freed
        for (size_t i = 0; i < records.made.size(); ++i) {
            if (in_chain[i])
                kept.push_back(records.made[i]);
            else
                delete records.made[i];
        }
        records.made.swap(kept);
        if (!records.made.empty()) return;
        delete records_;
        records_ = nullptr;
        key_ = &no_record_;
    } catch (const std::bad_alloc&) {
    }
}
