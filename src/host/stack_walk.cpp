// host/stack_walk.cpp: the walk, over libgcc's _Unwind_Backtrace, and the
// marks it stops at.
#include "host/stack_walk.h"

#include <gnu/libc-version.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>
#include <ucontext.h>
#include <unwind.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "host/pal.h"
#include "host/return_address.h"

extern "C" void* __libc_stack_end;  // the C library's: the top of the main thread's stack at its start

namespace stack_walk {

namespace {

// Places for marks of each kind. The module marks its own object and folder,
// the wrapper library's object, its four siblings', the runtime's two
// libraries' and greenlet's two extensions' names, and greenlet's object.
constexpr int kPlaces = 16;

// A list of marks that grows and never shrinks: a place is taken first, then
// its value published; a reader passes over a place taken but not yet filled.
template <typename T>
struct Marks {
    std::atomic<T> values[kPlaces]{};
    std::atomic<int> taken{0};

    bool add(T value) noexcept {
        const int place = taken.fetch_add(1, std::memory_order_relaxed);
        if (place >= kPlaces) return false;
        values[place].store(value, std::memory_order_release);
        return true;
    }
    template <typename F>
    bool any(F&& matches) const noexcept {
        const int count = std::min(taken.load(std::memory_order_acquire), kPlaces);
        for (int i = 0; i < count; ++i) {
            const T value = values[i].load(std::memory_order_acquire);
            if (value && matches(value)) return true;
        }
        return false;
    }
};

Marks<const void*> objects;
Marks<const char*> folders;  // without trailing '/'; kept for the process
Marks<const char*> names;

// The object that holds a frame's code, as the loader lists it: the
// segment that holds it, whether the object is marked, and whether it is one
// a thread starts in: the C library (whose clone() starts every thread) or
// the program (whose entry point starts the main thread).
struct Object {
    uintptr_t pc = 0;
    uintptr_t from = 0, to = 0;  // empty while no object holds `pc`
    bool marked = false;
    bool starts_threads = false;
};

bool holds_address(const dl_phdr_info& info, uintptr_t at, uintptr_t* from = nullptr, uintptr_t* to = nullptr) {
    for (ElfW(Half) i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info.dlpi_phdr[i];
        const uintptr_t start = info.dlpi_addr + segment.p_vaddr;
        if (segment.p_type != PT_LOAD || at < start || at - start >= segment.p_memsz) continue;
        if (from) *from = start;
        if (to) *to = start + segment.p_memsz;
        return true;
    }
    return false;
}

bool marked(const dl_phdr_info& info) {
    const char* path = info.dlpi_name ? info.dlpi_name : "";
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    return objects.any([&](const void* address) { return holds_address(info, reinterpret_cast<uintptr_t>(address)); }) ||
           folders.any([&](const char* folder) { return pal::path_in_folder(path, folder); }) ||
           names.any([&](const char* prefix) { return std::strncmp(name, prefix, std::strlen(prefix)) == 0; });
}

int find_object(dl_phdr_info* info, size_t size, void* data) {
    Object& object = *static_cast<Object*>(data);
    if (!holds_address(*info, object.pc, &object.from, &object.to)) return 0;
    // Rules read of an object the loader has unloaded since no longer hold
    // for code that may lie there now.
    if (size >= offsetof(dl_phdr_info, dlpi_subs) + sizeof info->dlpi_subs)
        return_address::objects_unloaded(info->dlpi_subs);
    object.marked = marked(*info);
    static const uintptr_t c_library = reinterpret_cast<uintptr_t>(&gnu_get_libc_version);
    static const uintptr_t entry = getauxval(AT_ENTRY);
    object.starts_threads = holds_address(*info, c_library) || (entry && holds_address(*info, entry));
    return 1;
}

// A stretch of addresses, [from, to).
struct Span {
    uintptr_t from = 0, to = 0;
};

bool contains(const Span& span, uintptr_t address) { return span.from <= address && address < span.to; }

// The frames the walk read, as runs of frames that lie close together (a
// run ends where the next frame lies more than kRunGap further out, as where
// the walk went on to another stack); the first kRuns runs are kept.
constexpr int kRuns = 8;
constexpr uintptr_t kRunGap = 64 * 1024;

// Frames lie ever further out as the walk goes on, in the order glibc's own
// unwind compares them on a thread of pthread_create()'s: addresses counted
// down from the thread's block (pthread_self(), at the top of its stack), so
// that a signal handler's frames on an alternate stack, wherever that lies,
// come before the thread's own. The main thread's block lies apart from its
// stack (where glibc orders by plain addresses): its frames still come in
// that order, and a handler's on an alternate stack below its block do not.
struct Walk {
    uintptr_t from;          // the canonical frame address of the walker's own last frame
    uintptr_t top;           // what addresses are counted down from
    uintptr_t last;          // the last frame's canonical frame address
    Span runs[kRuns];        // the frames read (see kRuns), from the walker's own last frame on
    int run_count = 0;
    uintptr_t odd = 0;       // that of a frame that came out of order, where one did
    uintptr_t odd_pc = 0;    // and its code
    uintptr_t signal = 0;    // the first frame marked as a signal's (its ucontext, where it is the
                             // kernel's): that of the handler the walker runs in, if it runs in one
    uintptr_t signal_pc = 0;  // the code it returns to (the C library's return from a signal, where it is)
    uintptr_t last_pc = 0;   // the last frame's code
    Object object;           // the object of the last frame's code: frames in a row mostly share one
    Object ahead;            // that of the code its return address points into, where that lies elsewhere
    return_address::StackPointer stack_pointer = return_address::kAtCfa;  // where the next frame's is
    int resumed = 0;         // frames out of order taken after a kernel's signal frame (kResumes)
    bool started = false;    // the walker's own frames are behind
    bool outermost = false;  // the last frame seen was the outermost one
    bool stopped = false;
    End end = End::kNothingBeyond;
    pal::Copier copier;      // for what is read off the frames (a pipe, opened at the first copy)
};

// Whether `code` is the C library's return from a signal (rt_sigreturn:
// mov $15, %rax; syscall), as the kernel's signal frames return to; the
// bytes are copied (pal::Copier), so code that cannot be read is none.
bool returns_from_signal(uintptr_t code, pal::Copier& copier) {
    static constexpr unsigned char kReturnFromSignal[] = {0x48, 0xC7, 0xC0, 0x0F, 0x00, 0x00, 0x00, 0x0F, 0x05};
    unsigned char bytes[sizeof kReturnFromSignal];
    const iovec piece{reinterpret_cast<void*>(code), sizeof bytes};
    return copier.copy(&piece, 1, bytes) == static_cast<long>(sizeof bytes) &&
           std::memcmp(bytes, kReturnFromSignal, sizeof bytes) == 0;
}

// How many times a walk goes on at a frame out of order that a kernel's
// signal frame interrupted: once for each alternate signal stack that lies
// further out than the frames its signal interrupted, and a few more. A
// walk that meets one more stops the thread.
constexpr int kResumes = 4;

Span alternate_stack(const Walk& walk, pal::Copier& copier);

// Whether a frame that a kernel's signal frame says its signal interrupted,
// whose canonical frame address is `cfa`, lies beyond what the walker itself
// left on the stack it runs on: below the walker's own last frame, down to
// the bottom of the alternate signal stack it runs on, or all the way down
// where it runs on none. Only a hand-made frame so marked leads there.
bool beyond_walkers_own(Walk& walk, uintptr_t cfa) {
    const Span alternate = alternate_stack(walk, walk.copier);
    const uintptr_t bottom = contains(alternate, walk.from) ? alternate.from : 0;
    return cfa < bottom || cfa >= walk.from;
}

_Unwind_Reason_Code visit(_Unwind_Context* context, void* data) {
    Walk& walk = *static_cast<Walk*>(data);
    int before = 0;  // the address is that of the next instruction to run (a signal frame's), not a return address
    const uintptr_t ip = _Unwind_GetIPInfo(context, &before);
    const uintptr_t cfa = _Unwind_GetCFA(context);
    // After the outermost frame the unwinder shows one with no address.
    if (ip == 0) {
        walk.outermost = true;
        return _URC_NO_REASON;
    }
    const auto stop = [&](End end) {
        walk.end = end;
        walk.stopped = true;
        return _URC_NORMAL_STOP;
    };
    // The code a frame returns to, judged before the unwinder looks it up:
    // where no loaded object holds it, the unwinder reads it, and it may have
    // been unmapped since the call (an interpreter's trampolines that it freed
    // at its end). The walk stops at the frame that returns there instead, as
    // it would at that code's frame.
    const auto returns_into_no_object = [&](uintptr_t pc, const Object& object) {
        const uintptr_t code = return_address::next_code(context, pc, cfa, walk.stack_pointer);
        if (!code || (code >= object.from && code < object.to)) return false;
        walk.ahead = Object{code};
        dl_iterate_phdr(&find_object, &walk.ahead);
        return walk.ahead.from == walk.ahead.to;
    };
    // The walker's own frames, up to and with the one that asked, whose
    // caller is the first the walk judges.
    if (!walk.started) {
        walk.started = cfa == walk.from;
        if (walk.started && returns_into_no_object(before ? ip : ip - 1, Object{})) return stop(End::kNoObject);
        return _URC_NO_REASON;
    }
    // A frame a signal interrupted: the frame read before it was marked as
    // the signal's; where that is the kernel's, its canonical frame address
    // is its ucontext, and its code the C library's return from a signal
    // (its unwind tables begin a byte before that code). The first such
    // frame is that of the innermost signal, in whose handler the walker may
    // run: its ucontext says which alternate stack that handler ran on.
    const uintptr_t signal_code = walk.last_pc + 1;
    if (before && !walk.signal) {
        walk.signal = walk.last;
        walk.signal_pc = signal_code;
    }
    const uintptr_t pc = before ? ip : ip - 1;
    // A frame no further out than the last: frames the walk cannot trust,
    // but for one that a kernel's signal frame interrupted, whose handler ran
    // on an alternate stack further out (in an outer frame of the thread's
    // stack, or in its thread-local storage): the kernel saved where that
    // frame is, and the walk goes on from there, as glibc's unwind does.
    // The walk goes on there at most kResumes times, and never from a frame
    // among what the walker left on its own stack.
    if (cfa - walk.top <= walk.last - walk.top) {
        const bool kernels = before && returns_from_signal(signal_code, walk.copier);
        if (kernels && walk.resumed == kResumes) return stop(End::kMarkedBeyond);
        if (!kernels || !beyond_walkers_own(walk, cfa)) {
            walk.odd = cfa;
            walk.odd_pc = pc;
            return stop(End::kNothingBeyond);  // decided by what lies beyond, and by its code
        }
        ++walk.resumed;
    }
    Object& object = walk.object;
    if (pc < object.from || pc >= object.to) {
        if (pc >= walk.ahead.from && pc < walk.ahead.to) {
            object = walk.ahead;
        } else {
            object = Object{pc};
            dl_iterate_phdr(&find_object, &object);
            // Code in no loaded object was made at run time: .NET's compiled
            // code among others, whose frames cannot be told.
            if (object.from == object.to) return stop(End::kNoObject);
        }
    }
    if (object.marked) return stop(End::kMarked);
    if (returns_into_no_object(pc, object)) return stop(End::kNoObject);
    walk.last = cfa;
    Span& run = walk.runs[walk.run_count - 1];
    if (cfa >= run.to && cfa - run.to <= kRunGap)
        run.to = cfa;
    else if (walk.run_count < kRuns)
        walk.runs[walk.run_count++] = Span{cfa, cfa};
    walk.last_pc = pc;
    return _URC_NO_REASON;
}

// Where the outermost frames of threads lie that were seen on their own
// thread's stack: threads start from a few places only (clone() and clone3()
// of the C library, the program's entry), and an outermost frame there needs
// no reading of the thread's stack bounds (which costs a system call).
Marks<uintptr_t> starts;

// Whether the outermost frame, whose canonical frame address is `cfa` and
// whose code is at `pc`, lies on the thread's own stack; true where the
// bounds cannot be read.
bool on_own_stack(uintptr_t cfa, uintptr_t pc) {
    if (starts.any([&](uintptr_t start) { return start == pc; })) return true;
    uintptr_t low = 0, high = 0;
    if (!pal::thread_stack(low, high)) return true;
    if (cfa < low || cfa > high) return false;
    starts.add(pc);
    return true;
}

// What lies beyond the place where the walk stopped.

// A loaded object's segment, in whole pages, as the loader mapped it.
struct Segment {
    uintptr_t from, to;
    bool marked_code;  // readable code of a marked object
};

struct Segments {
    pal::Grown<Segment> list;
    bool complete = true;
};

int add_segments(dl_phdr_info* info, size_t, void* data) {
    Segments& segments = *static_cast<Segments*>(data);
    const uintptr_t page = static_cast<uintptr_t>(getpagesize());
    const bool is_marked = marked(*info);
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || segment.p_memsz == 0) continue;
        const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        const bool code = (segment.p_flags & PF_X) && (segment.p_flags & PF_R);
        const Segment item{start & ~(page - 1), (start + segment.p_memsz + page - 1) & ~(page - 1),
                           is_marked && code};
        if (!segments.list.push(item)) segments.complete = false;
    }
    return 0;
}

// Whether `bytes`, the `count` bytes (at most kCallBytes) just before an
// address, end in a call instruction of x86-64 (whose next instruction, a
// return address, is that address): a direct call (E8 and a 32-bit
// displacement) or an indirect one (FF /2) through a register or memory,
// with every addressing form's length.
constexpr int kCallBytes = 7;

bool follows_call(const unsigned char* bytes, int count) {
    const auto byte = [&](int back) -> int { return back <= count ? bytes[count - back] : -1; };
    if (byte(5) == 0xE8) return true;
    // FF, then a ModRM byte whose middle field is 2, then what its mode and
    // base ask for: a SIB byte (base 4), a displacement of 0, 1 or 4 bytes,
    // or one of 4 bytes after the instruction pointer (mode 0, base 5).
    for (int length = 2; length <= kCallBytes; ++length) {
        if (byte(length) != 0xFF) continue;
        const int modrm = byte(length - 1);
        if (((modrm >> 3) & 7) != 2) continue;
        const int mode = modrm >> 6, base = modrm & 7;
        int need = 2;
        if (mode != 3) {
            if (base == 4) {
                if (length < 3) continue;
                ++need;
                if (mode == 0 && (byte(length - 2) & 7) == 5) need += 4;
            } else if (mode == 0 && base == 5) {
                need += 4;
            }
            need += mode == 1 ? 1 : mode == 2 ? 4 : 0;
        }
        if (need == length) return true;
    }
    return false;
}

// An array of the scan's own that holds words it copied, of `room` items
// taken at once (it never grows, so no copy of its words goes back to the
// heap meanwhile): zeroed before its memory goes back to the heap, where a
// later scan of a coroutine's stack in the heap may read it. Its pushes fail
// where that memory could not be had.
template <typename T>
struct Scratch : pal::Grown<T> {
    explicit Scratch(size_t room) { this->reserve(room); }
    ~Scratch() { this->wipe(); }
};

// Words that point into code, each judged by the bytes just before it (none
// of them below the start of the segment or mapping that holds it), which the
// kernel copies a batch at a time (pal::Copier): code that another thread
// unmaps meanwhile (a JIT's that it frees, a collectible assembly's that .NET
// unloads) answers a fault, and holds no return address.
class Calls {
public:
    explicit Calls(pal::Copier& copier) : copier_(copier) {}

    // True where a batch the word completes holds a return address, or the
    // words cannot be judged.
    bool add(uintptr_t at, uintptr_t lowest) noexcept {
        if (!words_.push(Word{at, at - lowest < kCallBytes ? lowest : at - kCallBytes})) return true;
        return words_.size() >= kBatch && check();
    }

    // Whether a word gathered is a return address; also where the bytes
    // cannot be copied for another reason than a fault.
    bool check() noexcept {
        size_t next = 0;
        while (next < words_.size()) {
            const size_t count = std::min(words_.size() - next, kBatch);
            iovec remote[kBatch];
            for (size_t i = 0; i < count; ++i) {
                const Word& word = words_.begin()[next + i];
                remote[i] = iovec{reinterpret_cast<void*>(word.from), word.at - word.from};
            }
            const long got = copier_.copy(remote, static_cast<int>(count), bytes_);
            if (got < 0) return true;
            // The words copied whole, in order; the first that is not (its
            // code is gone) holds no return address, and the copy goes on
            // after it.
            size_t offset = 0, i = 0;
            for (; i < count; ++i) {
                const size_t length = remote[i].iov_len;
                if (offset + length > static_cast<size_t>(got)) break;
                if (follows_call(bytes_ + offset, static_cast<int>(length))) return true;
                offset += length;
            }
            next += i < count ? i + 1 : count;
        }
        words_.clear();
        return false;
    }

private:
    struct Word {
        uintptr_t at, from;  // the word, and the first byte before it that is read
    };
    static constexpr size_t kBatch = pal::Copier::kPieces;
    pal::Copier& copier_;
    Scratch<Word> words_{kBatch};
    unsigned char bytes_[kBatch * kCallBytes];
};

bool in_ranges(uintptr_t value, const pal::Mapping* ranges, int count) {
    for (int i = 0; i < count; ++i)
        if (value - ranges[i].from < ranges[i].to - ranges[i].from) return true;
    return false;
}

// Judges the words of the stacks read, as they come: true at a return
// address into a marked object's code, or into readable code of no loaded
// object; also where that cannot be told. Words that lie in no loaded object
// are gathered, and the kernel is asked about them a batch at a time.
class Judge {
public:
    Judge(const Segments& segments, const pal::Mapping* stacks, int stack_count, pal::MappingQuery& mappings,
          pal::Copier& copier)
        : segments_(segments), stacks_(stacks), stack_count_(stack_count), mappings_(mappings), copier_(copier) {}

    // What the scan's copies go through.
    pal::Copier& copier() noexcept { return copier_; }

    bool word(uintptr_t value) noexcept {
        // Below the lowest page a program may map, or above the highest
        // address of user space (56 bits, with five levels of page tables).
        if (value < 0x10000 || value >> 56) return false;
        const Segment* first = segments_.list.begin();
        const Segment* last = segments_.list.end();
        const Segment* found =
            std::upper_bound(first, last, value, [](uintptr_t v, const Segment& s) { return v < s.to; });
        if (found != last && found->from <= value) return found->marked_code && calls_.add(value, found->from);
        if (in_ranges(value, stacks_, stack_count_)) return false;
        if (!unknown_.push(value)) return true;
        return unknown_.size() >= kBatch && flush();
    }

    // The words gathered, in order: the kernel is asked for the first
    // readable code at or above the lowest one not yet judged, which passes
    // over every word below that code at once.
    bool flush() noexcept {
        std::sort(unknown_.begin(), unknown_.end());
        const uintptr_t* next = unknown_.begin();
        while (next != unknown_.end()) {
            pal::Mapping code;
            if (!mappings_.at_or_after(*next, code, PROT_READ | PROT_EXEC)) break;
            for (; next != unknown_.end() && *next < code.to; ++next)
                if (*next >= code.from && calls_.add(*next, code.from)) return true;
        }
        unknown_.clear();
        return mappings_.failed() || calls_.check();
    }

private:
    static constexpr size_t kBatch = 4096;
    const Segments& segments_;
    const pal::Mapping* stacks_;
    int stack_count_;
    pal::MappingQuery& mappings_;
    Scratch<uintptr_t> unknown_{kBatch};
    pal::Copier& copier_;
    Calls calls_{copier_};
};

// The words of [from, to), a stretch of the calling thread's own stack as the
// C library holds its bounds, read where they lie (no other thread unmaps it).
__attribute__((no_sanitize("address"))) bool judge_in_place(uintptr_t from, uintptr_t to, Judge& judge) {
    for (uintptr_t at = (from + 7) & ~uintptr_t{7}; at + 8 <= to; at += 8)
        if (judge.word(*reinterpret_cast<const volatile uintptr_t*>(at))) return true;
    return false;
}

// The words of [from, to), a stretch of a mapping that another thread may
// shrink or unmap meanwhile (the heap that holds a coroutine's stack, say):
// copied a piece at a time by the kernel (pal::Copier), which answers a fault
// instead of raising one; the words end where the mapping now does. True, as
// at a return address, where the kernel cannot copy them at all.
bool judge_copied(uintptr_t from, uintptr_t to, Judge& judge) {
    constexpr size_t kPiece = 64 * 1024;
    Scratch<uintptr_t> piece(kPiece / sizeof(uintptr_t));
    if (!piece.begin()) return true;
    for (uintptr_t at = (from + 7) & ~uintptr_t{7}; at + 8 <= to;) {
        const size_t want = std::min<uintptr_t>(kPiece, (to - at) & ~uintptr_t{7});
        const iovec remote{reinterpret_cast<void*>(at), want};
        const long got = judge.copier().copy(&remote, 1, piece.begin());
        if (got < 0) return true;
        for (size_t i = 0; i < static_cast<size_t>(got) / 8; ++i)
            if (judge.word(piece.begin()[i])) return true;
        if (static_cast<size_t>(got) < want) return false;
        at += want;
    }
    return false;
}

// How far beyond its last frame the words of a stack that is not the
// thread's own are read: a coroutine's stack lies somewhere in a mapping
// (the heap, say) whose end is not the stack's.
constexpr uintptr_t kForeignReach = 8 * 1024 * 1024;

// The stack the kernel's signal frame whose ucontext is at `context`, and
// whose code is at `code`, saved as the thread's alternate signal stack (its
// uc_stack); empty where that code is not the return from a signal
// (rt_sigreturn: mov $15, %rax; syscall), as for any other frame marked as a
// signal's, or where either cannot be read. Both are copied (pal::Copier).
Span saved_alternate_stack(uintptr_t context, uintptr_t code, pal::Copier& copier) {
    stack_t saved;
    const iovec piece{reinterpret_cast<void*>(context + offsetof(ucontext_t, uc_stack)), sizeof saved};
    if (!returns_from_signal(code, copier) || copier.copy(&piece, 1, &saved) != static_cast<long>(sizeof saved) ||
        (saved.ss_flags & SS_DISABLE))
        return Span{};
    const auto bottom = reinterpret_cast<uintptr_t>(saved.ss_sp);
    return Span{bottom, bottom + saved.ss_size};
}

// The alternate signal stack the walker runs on, where it runs in a handler
// on one: the one the kernel says the thread is on (SS_ONSTACK), else the one
// that the first signal frame the walk passed (the innermost signal's) saved,
// where that frame and the walker's own last frame lie on it (a stack
// registered with SS_AUTODISARM shows as none while its handler runs).
// Empty where neither.
Span alternate_stack(const Walk& walk, pal::Copier& copier) {
    stack_t now{};
    if (sigaltstack(nullptr, &now) == 0 && (now.ss_flags & SS_ONSTACK)) {
        const auto bottom = reinterpret_cast<uintptr_t>(now.ss_sp);
        return Span{bottom, bottom + now.ss_size};
    }
    if (!walk.signal) return Span{};
    const Span saved = saved_alternate_stack(walk.signal, walk.signal_pc, copier);
    return contains(saved, walk.signal) && contains(saved, walk.from) ? saved : Span{};
}

// What the walker itself left on the stack it runs on, which the scan never
// reads: its own frames and those of its deeper calls, live or dead, from the
// bottom of that stack. On an alternate signal stack, from that stack's
// bottom up to the last frame the walk read, or up to its top where the walk
// went on elsewhere; else from the bottom of whichever of `stacks` holds the
// walker's own last frame up to that frame (the frames the walk read beyond
// it are its runs); empty (at that frame) where none holds it.
Span walkers_own(const Walk& walk, const Span& alternate, const Span* stacks, int count) {
    if (alternate.from < alternate.to)
        return Span{alternate.from, contains(alternate, walk.last) ? walk.last : alternate.to};
    for (int i = 0; i < count; ++i)
        if (contains(stacks[i], walk.from)) return Span{stacks[i].from, walk.from};
    return Span{walk.from, walk.from};
}

// The most holes a stretch to read has: what the walker left, and the runs
// of the frames the walk read.
constexpr int kHoles = 1 + kRuns;

// `stretch` less the `count` `holes`, into `out`: a hole splits one piece in
// two at the most, so kHoles + 1 pieces remain at the most; answers how many.
int less(Span stretch, const Span* holes, int count, Span (&out)[kHoles + 1]) {
    if (stretch.from >= stretch.to) return 0;
    int pieces = 0;
    out[pieces++] = stretch;
    for (int h = 0; h < count; ++h) {
        const Span& hole = holes[h];
        if (hole.from >= hole.to) continue;
        Span kept[2 * (kHoles + 1)];
        int kept_count = 0;
        for (int i = 0; i < pieces; ++i) {
            const Span below{out[i].from, std::min(out[i].to, hole.from)};
            const Span above{std::max(out[i].from, hole.to), out[i].to};
            if (below.from < below.to) kept[kept_count++] = below;
            if (above.from < above.to) kept[kept_count++] = above;
        }
        pieces = std::min(kept_count, kHoles + 1);
        std::copy(kept, kept + pieces, out);
    }
    return pieces;
}

// Whether a thread's stack, which the walk could not follow beyond its last
// frame, holds further out a return address into a marked object's code or
// into executable memory of no loaded object; also where what lies there
// cannot be read. The words read are:
// - on the thread's own stack, where the last frame lies there: from that
//   frame (or from one that came out of order further in; from the stack's
//   bottom where that one lies on another stack, as the frames that switched
//   to it lie somewhere below) to the thread's block, where they lie;
// - elsewhere: those of the mapping that holds the last frame, from that
//   frame (or from the one further in, where it lies there) to the mapping's
//   end, at most kForeignReach from each, but none where the last frame is
//   the outermost one (a coroutine's first frame on a stack of its own: what
//   lies above it there is no stack of the thread's, the heap that holds the
//   stack, say); and the whole of the mapping that holds the thread's own
//   stack (a thread's stack block holds its thread block, pthread_self(), at
//   its top; the main thread's stack holds __libc_stack_end);
// - where the frame further in lies on neither (a coroutine's stack that a
//   signal interrupted whose handler runs on an alternate stack), those of
//   the mapping that holds it, from that frame, at most kForeignReach.
// Never read is what the walker left (walkers_own()) or the runs of frames
// the walk read; where the frame further in lies below the walker's own on a
// stack whose bottom cannot be told (one carved out of an outer frame), the
// thread is taken to hold such an address. All but the first are copied by
// the kernel (pal::Copier).
bool marked_beyond(Walk& walk) {
    const uintptr_t last = walk.last, odd = walk.odd;
    const uintptr_t block = reinterpret_cast<uintptr_t>(pthread_self());
    uintptr_t low = 0, high = 0;
    // A thread of pthread_create()'s whose last frame lies on its own stack,
    // below its thread block: the stack and the static thread-local storage
    // up to that block, as the C library holds their bounds (no frame lies
    // in the block).
    const bool thread = getpid() != gettid() && pal::thread_stack(low, high);
    const bool on_own = thread && low <= last && last < block && block < high;
    const auto readable_stack = [](const pal::Mapping& m) { return (m.protection & PROT_READ) && !m.file; };
    pal::Mapping stacks[3];
    Span read[3];  // what is read of each
    int stack_count = 1;
    pal::MappingQuery mappings;
    pal::Copier& copier = walk.copier;
    bool foreign = false;  // the stack the walk was on is not the thread's own
    if (on_own) {
        // From the last frame, or from the frame further in; where that lies
        // on another stack, from the stack's bottom: the frames that switched
        // to that other stack lie somewhere below.
        stacks[0] = pal::Mapping{low, high, PROT_READ | PROT_WRITE, false};
        const uintptr_t start = !odd || odd > last ? last : contains(Span{low, high}, odd) ? odd : low;
        read[0] = Span{std::max(start, low), block};
    } else {
        // Elsewhere, the mappings that hold the stack the walk was on (its
        // last frame's bytes lie below `last`, which may be that mapping's
        // end) and the thread's own.
        if (!mappings.holding(last - 1, stacks[0]) || !readable_stack(stacks[0])) return true;
        pal::Mapping own;
        if (!mappings.holding(block, own)) return true;
        if (own.from != stacks[0].from && getpid() == gettid() &&
            !mappings.holding(reinterpret_cast<uintptr_t>(__libc_stack_end), own))
            return true;
        foreign = own.from != stacks[0].from;
        if (foreign) {
            if (!readable_stack(own)) return true;
            stacks[stack_count] = own;
            read[stack_count++] = Span{own.from, own.to};
        }
        // From the last frame, or from the frame further in where that lies
        // on the same stack (one elsewhere is read from where it lies).
        const bool odd_here = odd && odd < last && contains(Span{stacks[0].from, stacks[0].to}, odd);
        if (!walk.outermost) read[0] = Span{odd_here ? odd : last, stacks[0].to};
    }
    // The stacks the walker may run on, whole.
    const Span whole[3] = {Span{stacks[0].from, stacks[0].to}, Span{stacks[1].from, stacks[1].to},
                           thread ? Span{low, high} : Span{}};
    if (odd && !contains(whole[0], odd) && !contains(whole[1], odd) && !contains(whole[2], odd)) {
        pal::Mapping other;
        if (!mappings.holding(odd, other) || !readable_stack(other)) return true;
        stacks[stack_count] = other;
        read[stack_count++] = Span{odd, other.to};
    }
    const Span walker = walkers_own(walk, alternate_stack(walk, copier), whole, 3);
    if (odd && walker.from <= odd && odd < walk.from) return true;

    // The stretches to read: each less what the walker left and, on the stack
    // the walk was on, the frames the walk read there; off the thread's own
    // stack, at most kForeignReach from where each begins, and copied.
    Span holes[kHoles] = {walker};
    for (int i = 0; i < walk.run_count; ++i) holes[1 + i] = walk.runs[i];
    struct Piece {
        Span span;
        bool in_place;
    } pieces[3 * (kHoles + 1)];
    int piece_count = 0;
    for (int i = 0; i < stack_count; ++i) {
        Span around[kHoles + 1];
        for (int j = 0, count = less(read[i], holes, 1 + walk.run_count, around); j < count; ++j) {
            Span piece = around[j];
            const bool own_whole = foreign && i == 1;
            if (!own_whole && !(on_own && i == 0) && piece.to - piece.from > kForeignReach)
                piece.to = piece.from + kForeignReach;
            pieces[piece_count++] = Piece{piece, on_own && i == 0};
        }
    }

    Segments segments;
    dl_iterate_phdr(&add_segments, &segments);
    if (!segments.complete) return true;
    std::sort(segments.list.begin(), segments.list.end(),
              [](const Segment& a, const Segment& b) { return a.from < b.from; });

    Judge judge(segments, stacks, stack_count, mappings, copier);
    for (int i = 0; i < piece_count; ++i)
        if (pieces[i].in_place ? judge_in_place(pieces[i].span.from, pieces[i].span.to, judge)
                               : judge_copied(pieces[i].span.from, pieces[i].span.to, judge))
            return true;
    return judge.flush();
}

}  // namespace

bool mark_object(const void* address) noexcept {
    if (!address) return false;
    return objects.any([&](const void* marked) { return marked == address; }) || objects.add(address);
}

bool mark_folder(const char* folder) noexcept {
    if (!folder) return false;
    size_t length = std::strlen(folder);
    while (length > 1 && folder[length - 1] == '/') --length;
    if (length == 0) return false;
    char* kept = strndup(folder, length);  // kept for the process: walks read it without a lock
    if (!kept) return false;
    if (folders.add(kept)) return true;
    free(kept);
    return false;
}

bool mark_name(const char* prefix) noexcept { return prefix && *prefix && names.add(prefix); }

End walk(uintptr_t from) noexcept {
    Walk walk{from, reinterpret_cast<uintptr_t>(pthread_self()), from};
    walk.runs[walk.run_count++] = Span{from, from};
    const _Unwind_Reason_Code result = _Unwind_Backtrace(&visit, &walk);
    if (walk.stopped && walk.end != End::kNothingBeyond) return walk.end;
    // The last frame is the outermost one, its code lies where threads start
    // and it lies on the thread's own stack: a coroutine's first frame on a
    // stack of its own, marked the same way, lies elsewhere.
    const bool at_start = !walk.stopped && result == _URC_END_OF_STACK && walk.outermost && walk.last != from &&
                          walk.object.starts_threads && on_own_stack(walk.last, walk.last_pc);
    if (at_start) return End::kThreadStart;
    // The frame that came out of order is the first beyond: its code, in a
    // marked object or in none, decides at once (the return address into it
    // lies below it, where the words beyond are not read from).
    if (walk.odd) {
        Object object{walk.odd_pc};
        dl_iterate_phdr(&find_object, &object);
        if (object.from == object.to || object.marked) return End::kMarkedBeyond;
    }
    return marked_beyond(walk) ? End::kMarkedBeyond : End::kNothingBeyond;
}

}  // namespace stack_walk
