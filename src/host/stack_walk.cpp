// host/stack_walk.cpp: the walk, over libgcc's _Unwind_Backtrace, and the
// marks it stops at.
#include "host/stack_walk.h"

#include <gnu/libc-version.h>
#include <link.h>
#include <pthread.h>
#include <sys/auxv.h>
#include <unwind.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "host/pal.h"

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
    uintptr_t last_pc = 0;   // the last frame's code
    Object object;           // the object of the last frame's code: frames in a row mostly share one
    bool started = false;    // the walker's own frames are behind
    bool outermost = false;  // the last frame seen was the outermost one
    bool stopped = false;
    End end = End::kUnsure;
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
    if (cfa - walk.top <= walk.last - walk.top) return stop(End::kUnsure);
    const uintptr_t pc = before ? ip : ip - 1;
    Object& object = walk.object;
    if (pc < object.from || pc >= object.to) {
        object = Object{pc};
        dl_iterate_phdr(&find_object, &object);
        // Code in no loaded object was made at run time: .NET's compiled code
        // among others, whose frames cannot be told.
        if (object.from == object.to) return stop(End::kUnsure);
    }
    if (object.marked) return stop(End::kMarked);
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
    if (walk.stopped) return walk.end;
    // The last frame is the outermost one, its code lies where threads start
    // and it lies on the thread's own stack: a coroutine's first frame on a
    // stack of its own, marked the same way, lies elsewhere.
    const bool at_start = result == _URC_END_OF_STACK && walk.outermost && walk.last != from &&
                          walk.object.starts_threads && on_own_stack(walk.last, walk.last_pc);
    return at_start ? End::kThreadStart : End::kUnsure;
}

}  // namespace stack_walk
