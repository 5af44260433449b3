// host/stack_walk.cpp: the walk, over libgcc's _Unwind_Backtrace, and the
// marks it stops at.
#include "host/stack_walk.h"

#include <gnu/libc-version.h>
#include <link.h>
#include <pthread.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>
#include <unwind.h>

#include <algorithm>
#include <atomic>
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

// A block of memory of its own (malloc), grown as needed; never throws.
template <typename T>
class Grown {
public:
    Grown() = default;
    ~Grown() { std::free(items_); }
    Grown(const Grown&) = delete;
    Grown& operator=(const Grown&) = delete;

    bool push(const T& item) noexcept {
        if (count_ == room_) {
            const size_t room = room_ ? 2 * room_ : 64;
            auto* grown = static_cast<T*>(std::realloc(items_, room * sizeof(T)));
            if (!grown) return false;
            items_ = grown;
            room_ = room;
        }
        items_[count_++] = item;
        return true;
    }
    T* begin() noexcept { return items_; }
    T* end() noexcept { return items_ + count_; }
    size_t size() const noexcept { return count_; }

private:
    T* items_ = nullptr;
    size_t count_ = 0, room_ = 0;
};

// A loaded object's segment, in whole pages, as the loader mapped it.
struct Segment {
    uintptr_t from, to;
    bool marked_code;  // readable code of a marked object
};

struct Segments {
    Grown<Segment> list;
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

// Reads the words of [from, to) (which lie in one readable mapping): true at
// a return address into a marked object's code; collects in `unknown` every
// word that lies in no loaded object, nor in `stacks` (the stacks read), and
// may point at code.
__attribute__((no_sanitize("address"))) bool scan_words(uintptr_t from, uintptr_t to, Segments& segments,
                                                        const pal::Mapping* stacks, int stack_count,
                                                        Grown<uintptr_t>& unknown, bool& complete) {
    const Segment* first = segments.list.begin();
    const Segment* last = segments.list.end();
    for (uintptr_t at = (from + 7) & ~uintptr_t{7}; at + 8 <= to; at += 8) {
        const uintptr_t value = *reinterpret_cast<const volatile uintptr_t*>(at);
        // Below the lowest page a program may map, or above the highest
        // address of user space (56 bits, with five levels of page tables).
        if (value < 0x10000 || value >> 56) continue;
        const Segment* found =
            std::upper_bound(first, last, value, [](uintptr_t v, const Segment& s) { return v < s.to; });
        if (found != last && found->from <= value) {
            if (found->marked_code && follows_call(value, found->from)) return true;
            continue;
        }
        if (in_ranges(value, stacks, stack_count)) continue;
        if (!unknown.push(value)) complete = false;
    }
    return false;
}

// Whether a thread's stack, which the walk could not follow beyond the frame
// at `beyond` (`last` the last frame it read), holds further out a return
// address into a marked object's code or into executable memory of no loaded
// object; also where what lies there cannot be read. The words read are those
// of the mapping that holds `last`, from `beyond` to its end, and, where that
// is not the thread's own stack, the whole of the mapping that holds the
// thread's own: a thread's stack block holds its thread block
// (pthread_self()) at its top, the main thread's stack holds
// __libc_stack_end.
bool marked_beyond(uintptr_t beyond, uintptr_t last) {
    pal::MappingQuery mappings;
    pal::Mapping stacks[2];
    int stack_count = 1;
    // A thread of pthread_create()'s whose last frame lies on its own stack,
    // below its thread block: the stack and the static thread-local storage
    // up to that block, as the C library holds their bounds (no frame lies
    // in the block).
    const uintptr_t block = reinterpret_cast<uintptr_t>(pthread_self());
    uintptr_t low = 0, high = 0, end = 0;
    if (getpid() != gettid() && pal::thread_stack(low, high) && low <= last && last < block && block < high) {
        stacks[0] = pal::Mapping{low, high, PROT_READ | PROT_WRITE, false};
        end = block;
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
        }
        end = stacks[0].to;
    }
    if (beyond < stacks[0].from) beyond = stacks[0].from;

    Segments segments;
    dl_iterate_phdr(&add_segments, &segments);
    if (!segments.complete) return true;
    std::sort(segments.list.begin(), segments.list.end(),
              [](const Segment& a, const Segment& b) { return a.from < b.from; });

    Grown<uintptr_t> unknown;
    bool complete = true;
    if (scan_words(beyond, end, segments, stacks, stack_count, unknown, complete)) return true;
    if (stack_count == 2 && scan_words(stacks[1].from, stacks[1].to, segments, stacks, stack_count, unknown, complete))
        return true;
    if (!complete) return true;

    // The words that lie in no loaded object, in order: the kernel is asked
    // for the first readable code at or above the lowest one not yet judged,
    // which passes over every word below that code at once.
    std::sort(unknown.begin(), unknown.end());
    const uintptr_t* next = unknown.begin();
    while (next != unknown.end()) {
        pal::Mapping code;
        if (!mappings.at_or_after(*next, code, PROT_READ | PROT_EXEC)) break;
        for (; next != unknown.end() && *next < code.to; ++next)
            if (*next >= code.from && follows_call(*next, code.from)) return true;
    }
    return mappings.failed();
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
