// host/stack_walk.cpp: the walk, over libgcc's _Unwind_Backtrace, and the
// marks it stops at.
#include "host/stack_walk.h"

#include <gnu/libc-version.h>
#include <link.h>
#include <pthread.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>
#include <unwind.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/pal.h"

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

int find_object(dl_phdr_info* info, size_t, void* data) {
    Object& object = *static_cast<Object*>(data);
    if (!holds_address(*info, object.pc, &object.from, &object.to)) return 0;
    object.marked = marked(*info);
    static const uintptr_t c_library = reinterpret_cast<uintptr_t>(&gnu_get_libc_version);
    static const uintptr_t entry = getauxval(AT_ENTRY);
    object.starts_threads = holds_address(*info, c_library) || (entry && holds_address(*info, entry));
    return 1;
}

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
    uintptr_t before = 0;    // the canonical frame address of the frame before the last (0: none)
    uintptr_t odd = 0;       // that of a frame that came out of order, where one did
    uintptr_t last_pc = 0;   // the last frame's code
    Object object;           // the object of the last frame's code: frames in a row mostly share one
    bool started = false;    // the walker's own frames are behind
    bool outermost = false;  // the last frame seen was the outermost one
    bool stopped = false;
    End end = End::kNothingBeyond;
};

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
    // The walker's own frames, up to and with the one that asked.
    if (!walk.started) {
        walk.started = cfa == walk.from;
        return _URC_NO_REASON;
    }
    const auto stop = [&](End end) {
        walk.end = end;
        walk.stopped = true;
        return _URC_NORMAL_STOP;
    };
    // A frame no further out than the last: frames the walk cannot trust.
    if (cfa - walk.top <= walk.last - walk.top) {
        walk.odd = cfa;
        return stop(End::kNothingBeyond);  // decided by what lies beyond
    }
    const uintptr_t pc = before ? ip : ip - 1;
    Object& object = walk.object;
    if (pc < object.from || pc >= object.to) {
        object = Object{pc};
        dl_iterate_phdr(&find_object, &object);
        // Code in no loaded object was made at run time: .NET's compiled code
        // among others, whose frames cannot be told.
        if (object.from == object.to) return stop(End::kNoObject);
    }
    if (object.marked) return stop(End::kMarked);
    walk.before = walk.last;
    walk.last = cfa;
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

// Whether the bytes just before `at`, none of them below `lowest`, are a call
// instruction of x86-64 (whose next instruction, a return address, is `at`):
// a direct call (E8 and a 32-bit displacement) or an indirect one (FF /2)
// through a register or memory, with every addressing form's length.
__attribute__((no_sanitize("address"))) bool follows_call(uintptr_t at, uintptr_t lowest) {
    const auto byte = [&](int back) -> int {
        return at - lowest >= static_cast<uintptr_t>(back) ? *reinterpret_cast<const unsigned char*>(at - back) : -1;
    };
    if (byte(5) == 0xE8) return true;
    // FF, then a ModRM byte whose middle field is 2, then what its mode and
    // base ask for: a SIB byte (base 4), a displacement of 0, 1 or 4 bytes,
    // or one of 4 bytes after the instruction pointer (mode 0, base 5).
    for (int length = 2; length <= 7; ++length) {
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
    Judge(const Segments& segments, const pal::Mapping* stacks, int stack_count, pal::MappingQuery& mappings)
        : segments_(segments), stacks_(stacks), stack_count_(stack_count), mappings_(mappings) {}

    bool word(uintptr_t value) noexcept {
        // Below the lowest page a program may map, or above the highest
        // address of user space (56 bits, with five levels of page tables).
        if (value < 0x10000 || value >> 56) return false;
        const Segment* first = segments_.list.begin();
        const Segment* last = segments_.list.end();
        const Segment* found =
            std::upper_bound(first, last, value, [](uintptr_t v, const Segment& s) { return v < s.to; });
        if (found != last && found->from <= value) return found->marked_code && follows_call(value, found->from);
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
                if (*next >= code.from && follows_call(*next, code.from)) return true;
        }
        unknown_.clear();
        return mappings_.failed();
    }

private:
    static constexpr size_t kBatch = 4096;
    const Segments& segments_;
    const pal::Mapping* stacks_;
    int stack_count_;
    pal::MappingQuery& mappings_;
    pal::Grown<uintptr_t> unknown_;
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
// copied a piece at a time by the kernel, which answers a fault instead of
// raising one; the words end where the mapping now does. True, as at a
// return address, where the kernel cannot copy them at all.
bool judge_copied(uintptr_t from, uintptr_t to, Judge& judge) {
    constexpr size_t kPiece = 64 * 1024;
    pal::Grown<uintptr_t> piece;
    if (!piece.reserve(kPiece / sizeof(uintptr_t))) return true;
    const pid_t self = getpid();
    for (uintptr_t at = (from + 7) & ~uintptr_t{7}; at + 8 <= to;) {
        const size_t want = std::min<uintptr_t>(kPiece, (to - at) & ~uintptr_t{7});
        iovec local{piece.begin(), want}, remote{reinterpret_cast<void*>(at), want};
        const ssize_t got = process_vm_readv(self, &local, 1, &remote, 1, 0);
        if (got < 0) return errno != EFAULT;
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

// Whether a thread's stack, which the walk could not follow beyond the frame
// at `beyond` (`last` the last frame it read), holds further out a return
// address into a marked object's code or into executable memory of no loaded
// object; also where what lies there cannot be read. The words read are those
// of the thread's own stack from `beyond` to its thread block where the walk
// was on it; else those of the mapping that holds `last`, from `beyond` to
// its end (at most kForeignReach), and the whole of the mapping that holds
// the thread's own stack: a thread's stack block holds its thread block
// (pthread_self()) at its top, the main thread's stack holds
// __libc_stack_end.
bool marked_beyond(uintptr_t beyond, uintptr_t last) {
    const uintptr_t block = reinterpret_cast<uintptr_t>(pthread_self());
    uintptr_t low = 0, high = 0;
    // A thread of pthread_create()'s whose last frame lies on its own stack,
    // below its thread block: the stack and the static thread-local storage
    // up to that block, as the C library holds their bounds (no frame lies
    // in the block).
    const bool on_own = getpid() != gettid() && pal::thread_stack(low, high) && low <= last && last < block &&
                        block < high;
    pal::Mapping stacks[2];
    int stack_count = 1;
    pal::MappingQuery mappings;
    if (on_own) {
        stacks[0] = pal::Mapping{low, high, PROT_READ | PROT_WRITE, false};
    } else {
        // Elsewhere, the mappings that hold the stack the walk was on and the
        // thread's own.
        const auto readable_stack = [](const pal::Mapping& m) { return (m.protection & PROT_READ) && !m.file; };
        if (!mappings.holding(last, stacks[0]) || !readable_stack(stacks[0])) return true;
        pal::Mapping own;
        if (!mappings.holding(block, own)) return true;
        if (own.from != stacks[0].from && getpid() == gettid() &&
            !mappings.holding(reinterpret_cast<uintptr_t>(__libc_stack_end), own))
            return true;
        if (own.from != stacks[0].from) {
            if (!readable_stack(own)) return true;
            stacks[stack_count++] = own;
            if (stacks[0].to - last > kForeignReach) stacks[0].to = last + kForeignReach;
        }
    }
    if (beyond < stacks[0].from) beyond = stacks[0].from;

    Segments segments;
    dl_iterate_phdr(&add_segments, &segments);
    if (!segments.complete) return true;
    std::sort(segments.list.begin(), segments.list.end(),
              [](const Segment& a, const Segment& b) { return a.from < b.from; });

    Judge judge(segments, stacks, stack_count, mappings);
    if (on_own) return judge_in_place(beyond, block, judge) || judge.flush();
    return judge_copied(beyond, stacks[0].to, judge) ||
           (stack_count == 2 && judge_copied(stacks[1].from, stacks[1].to, judge)) || judge.flush();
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
    const _Unwind_Reason_Code result = _Unwind_Backtrace(&visit, &walk);
    if (walk.stopped && walk.end != End::kNothingBeyond) return walk.end;
    // The last frame is the outermost one, its code lies where threads start
    // and it lies on the thread's own stack: a coroutine's first frame on a
    // stack of its own, marked the same way, lies elsewhere.
    const bool at_start = !walk.stopped && result == _URC_END_OF_STACK && walk.outermost && walk.last != from &&
                          walk.object.starts_threads && on_own_stack(walk.last, walk.last_pc);
    if (at_start) return End::kThreadStart;
    // The last frame read lies at or above the one before it (the frame the
    // unwinder could not pass is read from its own stack pointer on, below its
    // return address, whichever of the two the unwinder shows).
    uintptr_t beyond = walk.before && walk.before < walk.last ? walk.before : walk.last;
    if (walk.odd && walk.odd < beyond) beyond = walk.odd;
    return marked_beyond(beyond, walk.last) ? End::kMarkedBeyond : End::kNothingBeyond;
}

}  // namespace stack_walk
