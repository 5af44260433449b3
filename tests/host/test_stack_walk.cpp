// The walk of a thread's own stack: where it reaches the thread's start (on
// any thread, with a stack of its own making, under a large static
// thread-local block, from a signal handler on an alternate stack), where it
// stops at a marked object's frame (marked by its address, its folder or its
// file name) or at code in no loaded object (as the .NET runtime's compiled
// code is, with or without unwind tables), and where it cannot follow the
// stack: code without unwind tables, frames out of order, an outermost frame
// where no thread starts or off the thread's stack or where a stack's mapping
// ends, a stack of a coroutine's own. There what lies beyond decides: a
// marked object's frame further out, or code in no loaded object that called
// on, and nothing else, also where the walk runs in a marked object (as the
// module's does) and nothing it left itself counts. Marks last for the
// process, and every test runs in a process of its own.
#include <alloca.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "host/pal.h"
#include "host/return_address.h"
#include "host/stack_walk.h"

namespace {

using stack_walk::End;

// Calls `callback(data)` from a frame without unwind tables, in this
// program, which is never marked.
extern "C" int qrn_test_call_untabled(int (*callback)(void*), void* data);
__asm__(
    ".text\n"
    ".globl qrn_test_call_untabled\n"
    ".type qrn_test_call_untabled, @function\n"
    "qrn_test_call_untabled:\n"
    "    push %rbx\n"
    "    mov %rdi, %rax\n"
    "    mov %rsi, %rdi\n"
    "    call *%rax\n"
    "    pop %rbx\n"
    "    ret\n"
    ".size qrn_test_call_untabled, .-qrn_test_call_untabled\n");


// Calls `callback(data)` with the stack pointer at `top`, from a frame whose
// unwind tables lead back to its caller on the stack it came from (its
// canonical frame address kept in rbx); `marking` may mark the frame as a
// signal's (as a hand-made trampoline may), though it is none of the kernel's,
// or as the outermost one (its return address undefined), as a coroutine
// library enters a stack of its own at its top.
#define QRN_TEST_CALL_ON_STACK(name, marking)                                                       \
    extern "C" int name(int (*callback)(void*), void* data, void* top);                             \
    __asm__(".text\n.globl " #name "\n.type " #name ", @function\n" #name ":\n.cfi_startproc\n"      \
            marking "    push %rbx\n.cfi_adjust_cfa_offset 8\n.cfi_rel_offset rbx, 0\n"               \
            "    mov %rsp, %rbx\n.cfi_def_cfa_register rbx\n    mov %rdx, %rsp\n    mov %rdi, %rax\n" \
            "    mov %rsi, %rdi\n    call *%rax\n.globl " #name "_returned\n" #name "_returned:\n"          \
            "    mov %rbx, %rsp\n.cfi_def_cfa_register rsp\n"                                            \
            "    pop %rbx\n.cfi_adjust_cfa_offset -8\n    ret\n.cfi_endproc\n.size " #name ", .-" #name "\n")
QRN_TEST_CALL_ON_STACK(qrn_test_call_on_stack, "");
QRN_TEST_CALL_ON_STACK(qrn_test_call_on_stack_marked_as_a_signals, ".cfi_signal_frame\n");
QRN_TEST_CALL_ON_STACK(qrn_test_call_on_stack_outermost, ".cfi_undefined rip\n");
extern "C" const char qrn_test_call_on_stack_outermost_returned[];  // where its callback returns to

// Calls `callback(data)` from a hand-made copy of a kernel's signal frame:
// its code goes on with the C library's return from a signal (mov $15, %rax;
// syscall), to which the callback never returns (it jumps back, longjmp()),
// and its unwind tables, marked as a signal's, say that the frame it
// interrupted has `resume` as its canonical frame address and rbx, and its
// return address just below.
extern "C" int qrn_test_call_as_a_signal(int (*callback)(void*), void* data, void* resume);
__asm__(".text\n.globl qrn_test_call_as_a_signal\n.type qrn_test_call_as_a_signal, @function\n"
        "qrn_test_call_as_a_signal:\n.cfi_startproc\n.cfi_signal_frame\n"
        "    push %rbx\n.cfi_adjust_cfa_offset 8\n.cfi_rel_offset rbx, 0\n"
        "    mov %rdx, %rbx\n.cfi_def_cfa rbx, 0\n.cfi_offset rip, -8\n.cfi_same_value rbx\n"
        "    mov %rdi, %rax\n    mov %rsi, %rdi\n    call *%rax\n"
        "    .byte 0x48, 0xc7, 0xc0, 0x0f, 0x00, 0x00, 0x00, 0x0f, 0x05\n"
        ".cfi_endproc\n.size qrn_test_call_as_a_signal, .-qrn_test_call_as_a_signal\n");

// Calls `callback(data)` on the stack whose top is `top` (16-aligned), from
// a frame that keeps its return address and its caller's stack pointer at
// that top, and whose unwind tables say so: the caller's stack pointer saved
// at an offset from the canonical frame address (as the C library's
// setcontext() has it), not the canonical frame address itself.
extern "C" int qrn_test_call_saving_rsp(int (*callback)(void*), void* data, void* top);
__asm__(".text\n.globl qrn_test_call_saving_rsp\n.type qrn_test_call_saving_rsp, @function\n"
        "qrn_test_call_saving_rsp:\n.cfi_startproc\n"
        "    mov (%rsp), %rax\n    lea 8(%rsp), %rcx\n    mov %rax, -8(%rdx)\n    mov %rcx, -16(%rdx)\n"
        "    lea -16(%rdx), %rsp\n.cfi_def_cfa rsp, 16\n.cfi_offset rip, -8\n.cfi_offset rsp, -16\n"
        "    mov %rdi, %rax\n    mov %rsi, %rdi\n    call *%rax\n"
        "    pop %rcx\n    pop %rdx\n    mov %rcx, %rsp\n    jmp *%rdx\n"
        ".cfi_endproc\n.size qrn_test_call_saving_rsp, .-qrn_test_call_saving_rsp\n");

// Calls `callback(data)` twice: first where its canonical frame address is
// an expression (rsp plus 8, read), then where a new register for it (rsp)
// takes the offset in force before the expression (32), as the unwinder
// keeps it.
extern "C" int qrn_test_call_after_an_expression(int (*callback)(void*), void* data);
__asm__(".text\n.globl qrn_test_call_after_an_expression\n"
        ".type qrn_test_call_after_an_expression, @function\n"
        "qrn_test_call_after_an_expression:\n.cfi_startproc\n"
        "    push %rbx\n.cfi_adjust_cfa_offset 8\n.cfi_rel_offset rbx, 0\n"
        "    sub $16, %rsp\n.cfi_adjust_cfa_offset 16\n"
        "    mov %rdi, %rbx\n    mov %rsi, (%rsp)\n    lea 32(%rsp), %rax\n    mov %rax, 8(%rsp)\n"
        ".cfi_escape 0x0f, 0x03, 0x77, 0x08, 0x06\n"
        "    mov (%rsp), %rdi\n    call *%rbx\n"
        ".cfi_def_cfa_register rsp\n"
        "    mov (%rsp), %rdi\n    call *%rbx\n"
        "    add $16, %rsp\n.cfi_adjust_cfa_offset -16\n    pop %rbx\n.cfi_adjust_cfa_offset -8\n"
        ".cfi_restore rbx\n    ret\n"
        ".cfi_endproc\n.size qrn_test_call_after_an_expression, .-qrn_test_call_after_an_expression\n");

using ProbeCall = int (*)(int (*)(void*), void*);

// A large static thread-local block (as a profiler's or a tracing library's
// per-thread buffers): glibc puts it at the top of every thread's stack block,
// above the thread's first frame.
thread_local char large_block[128 * 1024];

// The walk and its marks: this program's own, or those of a library of its
// own (walker_library.cpp) that a test marks, as the module's walk runs in
// the module, which is marked.
struct Walker {
    End (*walk)(uintptr_t from);
    bool (*mark_object)(const void* address);
};
Walker walker{&stack_walk::walk, &stack_walk::mark_object};

// Makes the walk and the marks those of the walker library, and marks that
// library; false when it cannot be loaded.
bool walk_in_a_marked_library() {
    void* const handle = dlopen(QRN_TEST_WALKER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return false;
    const Walker library{reinterpret_cast<End (*)(uintptr_t)>(dlsym(handle, "qrn_walker_walk")),
                         reinterpret_cast<bool (*)(const void*)>(dlsym(handle, "qrn_walker_mark_object"))};
    if (!library.walk || !library.mark_object) return false;
    walker = library;
    return walker.mark_object(reinterpret_cast<const void*>(library.walk));
}

// The walk from the frame that asks, as the module's exit function makes it.
__attribute__((noinline)) End walk_here() { return walker.walk(reinterpret_cast<uintptr_t>(__builtin_dwarf_cfa())); }

int walk_into(void* end) {
    *static_cast<End*>(end) = walk_here();
    return 0;
}

// A function of the probe library's (or its other copy's) that calls back
// from a frame of its own.
ProbeCall probe_function(const char* name, const char* library = QRN_TEST_PROBE_LIBRARY) {
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        ADD_FAILURE() << dlerror();
        return nullptr;
    }
    return reinterpret_cast<ProbeCall>(dlsym(handle, name));
}

ProbeCall probe_call() { return probe_function("qrn_probe_call"); }

// The walk from a callback of the probe library's, on a thread of its own.
End walk_through_probe(ProbeCall call) {
    End end = End::kMarkedBeyond;
    std::thread([&] { call(&walk_into, &end); }).join();
    return end;
}

// The walk on a thread of pthread_create()'s with `attr`.
End walk_on_thread(const pthread_attr_t* attr) {
    End end = End::kMarkedBeyond;
    pthread_t thread;
    if (pthread_create(&thread, attr, [](void* out) -> void* {
            large_block[0] = 1;
            *static_cast<End*>(out) = walk_here();
            return nullptr;
        }, &end) != 0) {
        ADD_FAILURE() << "no thread";
        return End::kMarkedBeyond;
    }
    pthread_join(thread, nullptr);
    return end;
}

TEST(StackWalk, ReachesTheStartOfEachThread) {
    EXPECT_EQ(walk_here(), End::kThreadStart) << "the main thread";
    EXPECT_EQ(walk_on_thread(nullptr), End::kThreadStart) << "a thread";

    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
    EXPECT_EQ(walk_on_thread(&attr), End::kThreadStart) << "a thread with a 256 KiB stack";
    pthread_attr_destroy(&attr);

    // A stack the program made and handed over (pthread_attr_setstack).
    std::vector<char> stack(1024 * 1024);
    const auto low = (reinterpret_cast<uintptr_t>(stack.data()) + 4095) & ~uintptr_t{4095};
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstack(&attr, reinterpret_cast<void*>(low), 768 * 1024), 0);
    EXPECT_EQ(walk_on_thread(&attr), End::kThreadStart) << "a thread on a stack of the program's";
    pthread_attr_destroy(&attr);
}

// A signal handler that runs on an alternate stack (sigaltstack): its frames
// lie off the thread's stack, and come before the thread's own, wherever the
// alternate stack lies: here above the thread's stack and its thread block.
End end_in_handler;

void walk_in_handler(int) { end_in_handler = walk_here(); }

#ifndef SS_AUTODISARM
#define SS_AUTODISARM (1U << 31)
#endif

// Raises SIGUSR2 on the calling thread with `alternate` (`size` bytes) as its
// alternate signal stack, registered with `flags` (SS_AUTODISARM: the kernel
// shows none while the handler runs), `handler` (by default one that walks)
// set with SA_ONSTACK and `action_flags`.
void raise_on(void* alternate, size_t size, int flags = 0, void (*handler)(int) = &walk_in_handler,
              int action_flags = 0) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_ONSTACK | action_flags;
    sigemptyset(&action.sa_mask);
    stack_t stack{};
    stack.ss_sp = alternate;
    stack.ss_size = size;
    stack.ss_flags = flags;
    end_in_handler = End::kThreadStart;
    if (sigaction(SIGUSR2, &action, nullptr) != 0 || sigaltstack(&stack, nullptr) != 0) {
        end_in_handler = End::kMarked;  // shows as a failure
        return;
    }
    pthread_kill(pthread_self(), SIGUSR2);
    stack.ss_flags = SS_DISABLE;
    sigaltstack(&stack, nullptr);
}

TEST(StackWalk, ReachesTheStartFromAHandlerOnAnAlternateStack) {
    constexpr size_t kStack = 512 * 1024, kAlternate = 128 * 1024;
    void* const memory = mmap(nullptr, kStack + kAlternate, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    static void* alternate;
    alternate = static_cast<char*>(memory) + kStack;
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstack(&attr, memory, kStack), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, [](void*) -> void* {
                  raise_on(alternate, kAlternate);
                  return nullptr;
              }, nullptr), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(end_in_handler, End::kThreadStart);
    munmap(memory, kStack + kAlternate);
}

// Each kind of mark, in a process of its own: an unmarked frame is walked
// through, and the same frame marked stops the walk.
enum class Mark { kObject, kFolder, kName };

class StackWalkMarks : public testing::TestWithParam<Mark> {};

TEST_P(StackWalkMarks, StopAtTheMarkedObjectsFrame) {
    const ProbeCall call = probe_call();
    ASSERT_NE(call, nullptr);
    const std::string path = QRN_TEST_PROBE_LIBRARY;
    const std::string folder = path.substr(0, path.rfind('/'));
    const std::string name = path.substr(path.rfind('/') + 1);

    // Marks that hold other objects first (the unwinder's library has no
    // frame outside the walker's own).
    ASSERT_TRUE(stack_walk::mark_object(reinterpret_cast<const void*>(&_Unwind_Backtrace)));
    ASSERT_TRUE(stack_walk::mark_folder("/nowhere/at/all"));
    ASSERT_TRUE(stack_walk::mark_folder((folder + "/sub").c_str()));
    ASSERT_TRUE(stack_walk::mark_folder(folder.substr(0, folder.rfind('/')).c_str())) << "the folder above";
    ASSERT_TRUE(stack_walk::mark_name("libqrn_no_such_probe"));
    EXPECT_EQ(walk_through_probe(call), End::kThreadStart);

    switch (GetParam()) {
        case Mark::kObject: ASSERT_TRUE(stack_walk::mark_object(reinterpret_cast<const void*>(call))); break;
        case Mark::kFolder: ASSERT_TRUE(stack_walk::mark_folder((folder + "//").c_str())); break;
        case Mark::kName: ASSERT_TRUE(stack_walk::mark_name(strdup(name.substr(0, 8).c_str()))); break;
    }
    EXPECT_EQ(walk_through_probe(call), End::kMarked);
    EXPECT_EQ(walk_here(), End::kThreadStart) << "a stack without the marked object's frames";
}

INSTANTIATE_TEST_SUITE_P(, StackWalkMarks, testing::Values(Mark::kObject, Mark::kFolder, Mark::kName),
                         [](const testing::TestParamInfo<Mark>& info) {
                             return info.param == Mark::kObject ? "Object"
                                    : info.param == Mark::kFolder ? "Folder"
                                                                  : "Name";
                         });

TEST(StackWalk, MarksHaveRoomForTheModulesOwn) {
    int taken = 0;
    while (stack_walk::mark_name("libqrn_no_such_probe") && taken < 100) ++taken;
    EXPECT_GE(taken, 6);
    EXPECT_LT(taken, 100) << "places are counted";
}

// A thunk made at run time (in no loaded object, as the .NET runtime's
// compiled code is): `sub rsp, 8; call rdi; add rsp, 8; ret`, which calls its
// argument. Unmapped when it goes.
struct Thunk {
    static constexpr unsigned char kCode[] = {0x48, 0x83, 0xEC, 0x08, 0xFF, 0xD7, 0x48, 0x83, 0xC4, 0x08, 0xC3};
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* memory = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

    Thunk() {
        if (memory == MAP_FAILED) return;
        std::memcpy(memory, kCode, sizeof kCode);
        if (mprotect(memory, page, PROT_READ | PROT_EXEC) != 0) {
            munmap(memory, page);
            memory = MAP_FAILED;
        }
    }
    ~Thunk() {
        if (memory != MAP_FAILED) munmap(memory, page);
    }
    bool made() const { return memory != MAP_FAILED; }
    void operator()(void (*callback)()) const { reinterpret_cast<void (*)(void (*)())>(memory)(callback); }
};

// Walked from inside the thunk, with no unwind tables for it and with tables
// registered for it (__register_frame(), as some code generators do).
extern "C" void __register_frame(void*);
extern "C" void __deregister_frame(void*);

TEST(StackWalk, StopsAtCodeInNoLoadedObject) {
    const Thunk thunk;
    ASSERT_TRUE(thunk.made());
    static End end;

    end = End::kThreadStart;
    thunk([] { end = walk_here(); });
    EXPECT_EQ(end, End::kNoObject) << "without unwind tables";

    // Its unwind tables, as a linker writes them into .eh_frame: a CIE (CFA
    // rsp+8, return address at CFA-8), then an FDE for the thunk (CFA rsp+16
    // after the sub, rsp+8 again after the add), then the end mark.
    const uint64_t begin = reinterpret_cast<uint64_t>(thunk.memory);
    alignas(8) unsigned char tables[24 + 32 + 4] = {
        20, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0x01, 0x78, 0x10, 0x0c, 0x07, 0x08, 0x90, 0x01, 0, 0, 0, 0, 0, 0,
        28, 0, 0, 0, 28, 0, 0, 0};
    std::memcpy(tables + 32, &begin, 8);
    const uint64_t range = sizeof Thunk::kCode;
    std::memcpy(tables + 40, &range, 8);
    const unsigned char instructions[] = {0x44, 0x0e, 0x10, 0x46, 0x0e, 0x08};
    std::memcpy(tables + 48, instructions, sizeof instructions);
    __register_frame(tables);
    end = End::kThreadStart;
    thunk([] { end = walk_here(); });
    __deregister_frame(tables);
    EXPECT_EQ(end, End::kNoObject) << "with unwind tables registered";
}

// Stacks the walk cannot follow to the thread's start. Each shape runs the
// walk on the calling thread (or one of its own) and answers how it ended.
End end_of_shape;

int walk_to_end(void*) {
    end_of_shape = walk_here();
    return 0;
}

// A frame without unwind tables (a C library built without them).
End without_tables() {
    end_of_shape = End::kThreadStart;
    qrn_test_call_untabled(&walk_to_end, nullptr);
    return end_of_shape;
}

// A frame that declares itself the outermost one, but in code where no thread
// starts (a coroutine library's first frame on a stack of its own).
End outermost_elsewhere() {
    static const ProbeCall outermost = probe_function("qrn_probe_call_outermost");
    end_of_shape = End::kThreadStart;
    if (outermost) outermost(&walk_to_end, nullptr);
    return end_of_shape;
}

// A stack of a program's own whose first frame is the C library's, with no
// return address (as hand-made coroutine code may leave it): qsort() run
// there, its comparison walking. That frame is the outermost one, in the C
// library's code, but off the thread's stack.
jmp_buf back_from_qsort;

int compare_and_walk(const void*, const void*) {
    end_of_shape = walk_here();
    longjmp(back_from_qsort, 1);
}

End outermost_off_the_threads_stack() {
    std::vector<char> stack(256 * 1024);
    const uintptr_t top = (reinterpret_cast<uintptr_t>(stack.data()) + stack.size()) & ~uintptr_t{15};
    static int items[2] = {2, 1};
    end_of_shape = End::kThreadStart;
    if (setjmp(back_from_qsort) == 0) {
        // The return address qsort() finds is 0; it never returns there.
        __asm__ volatile("mov %0, %%rsp\n\tpushq $0\n\tjmp *%%rax"
                         :
                         : "r"(top), "a"(&qsort), "D"(items), "S"(2), "d"(sizeof items[0]), "c"(&compare_and_walk)
                         : "memory");
        __builtin_unreachable();
    }
    return end_of_shape;
}

// On a stack of its own (makecontext, as coroutine libraries do), on the heap
// or in a frame of the thread's own stack.
End on_a_coroutines_stack(bool on_the_heap) {
    static ucontext_t thread_context, coroutine;
    end_of_shape = End::kThreadStart;
    std::vector<char> heap_stack(256 * 1024);
    alignas(16) char own_stack[128 * 1024];
    if (getcontext(&coroutine) != 0) return End::kThreadStart;
    coroutine.uc_stack.ss_sp = on_the_heap ? heap_stack.data() : own_stack;
    coroutine.uc_stack.ss_size = on_the_heap ? heap_stack.size() : sizeof own_stack;
    coroutine.uc_link = &thread_context;
    makecontext(&coroutine, [] { end_of_shape = walk_here(); }, 0);
    if (swapcontext(&thread_context, &coroutine) != 0) return End::kThreadStart;
    return end_of_shape;
}

// A coroutine's stack entered at its very top (a mapping of its own with a
// guard page above it), its first frame the outermost one: the last frame
// the walk reads ends where that mapping does.
End outermost_at_a_mappings_end() {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE)), size = 256 * 1024;
    void* const memory = mmap(nullptr, size + page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return End::kThreadStart;
    end_of_shape = End::kThreadStart;
    if (mprotect(memory, size, PROT_READ | PROT_WRITE) == 0)
        qrn_test_call_on_stack_outermost(&walk_to_end, nullptr, static_cast<char*>(memory) + size);
    munmap(memory, size + page);
    return end_of_shape;
}

struct Shape {
    const char* name;
    End (*run)();
    bool under_asan;  // AddressSanitizer reports every makecontext() and a longjmp() back from a stack of one's own
};

const Shape kShapes[] = {
    {"WithoutTables", &without_tables, true},
    {"OutermostElsewhere", &outermost_elsewhere, true},
    {"OutermostOffTheThreadsStack", &outermost_off_the_threads_stack, false},
    {"OutermostAtAMappingsEnd", &outermost_at_a_mappings_end, true},
    {"CoroutineStackOnTheHeap", [] { return on_a_coroutines_stack(true); }, false},
    {"CoroutineStackInTheThreadsOwn", [] { return on_a_coroutines_stack(false); }, false},
};

// Runs `shape` on a thread of its own from inside `call`'s frame.
End inside(ProbeCall call, const Shape& shape) {
    End end = End::kThreadStart;
    struct Run {
        const Shape* shape;
        End* end;
    } run{&shape, &end};
    std::thread([&] {
        call([](void* data) {
            auto& r = *static_cast<Run*>(data);
            *r.end = r.shape->run();
            return 0;
        }, &run);
    }).join();
    return end;
}

// Runs `shape` on a thread whose stack no thread used before.
End on_a_fresh_stack(End (*shape)()) {
    constexpr size_t kSize = 1024 * 1024;
    void* const memory = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return End::kThreadStart;
    struct Run {
        End (*shape)();
        End end;
    } run{shape, End::kThreadStart};
    pthread_attr_t attr;
    pthread_t thread;
    if (pthread_attr_init(&attr) == 0 && pthread_attr_setstack(&attr, memory, kSize) == 0 &&
        pthread_create(&thread, &attr, [](void* data) -> void* {
            auto& r = *static_cast<Run*>(data);
            r.end = r.shape();
            return nullptr;
        }, &run) == 0)
        pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    munmap(memory, kSize);
    return run.end;
}

// Each shape with the walk in this program (never marked) and in a marked
// library of its own, as the module's walk lies in the marked module: what
// the walker itself leaves on the stack it runs on, live or dead, decides
// nothing.
class StackWalkBeyond : public testing::TestWithParam<std::tuple<Shape, bool>> {
protected:
    static const Shape& shape() { return std::get<0>(GetParam()); }

    void SetUp() override {
#ifdef __SANITIZE_ADDRESS__
        if (!shape().under_asan) GTEST_SKIP() << "AddressSanitizer reports what this shape does";
#endif
        if (std::get<1>(GetParam())) {
            ASSERT_TRUE(walk_in_a_marked_library()) << dlerror();
        }
    }
};

// Nothing beyond but frames of unmarked objects: the thread may be unwound.
// A marked object's frame further out, on the stack the walk was on or on
// the thread's own where that was another: it may not.
TEST_P(StackWalkBeyond, DecidesByAMarkedFrameFurtherOut) {
    const ProbeCall call = probe_function("qrn_probe_call", QRN_TEST_OTHER_PROBE_LIBRARY);
    ASSERT_NE(call, nullptr);
    std::thread([] { EXPECT_EQ(shape().run(), End::kNothingBeyond) << "on a thread"; }).join();
    EXPECT_EQ(inside(call, shape()), End::kNothingBeyond) << "inside an unmarked object's frame";
    ASSERT_TRUE(walker.mark_object(reinterpret_cast<const void*>(call)));
    EXPECT_EQ(inside(call, shape()), End::kMarkedBeyond) << "inside a marked object's frame";
    // A stack that a thread inside the marked frame used before may still
    // hold its return address (a stale word, which errs on the side of
    // stopping): a fresh one holds none.
    EXPECT_EQ(on_a_fresh_stack(shape().run), End::kNothingBeyond) << "on a thread, the object marked";
}

INSTANTIATE_TEST_SUITE_P(, StackWalkBeyond, testing::Combine(testing::ValuesIn(kShapes), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<Shape, bool>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_WalkerMarked" : "");
                         });

// A signal handler on an alternate stack that lies in an outer frame of the
// thread's own stack (registered with `flags`): the handler's frames lie
// further out than the frames it interrupted.
__attribute__((noinline)) void raise_below(void* alternate, size_t size, int flags) {
    raise_on(alternate, size, flags);
    __asm__ volatile("" ::: "memory");
}

int below_flags;  // the flags of the next below_an_alternate_stack()

End below_an_alternate_stack() {
    alignas(16) char alternate[128 * 1024];
    raise_below(alternate, sizeof alternate, below_flags);
    return end_in_handler;
}

// Runs `shape` from a frame whose locals hold `word` many times over.
__attribute__((noinline)) End holding(uintptr_t word, End (*shape)()) {
    volatile uintptr_t held[64];
    for (auto& at : held) at = word;
    const End end = shape();
    __asm__ volatile("" ::: "memory");
    return held[0] == word ? end : End::kMarked;
}

// A return address into `call`'s code: where its callback returns to.
uintptr_t return_address_into(ProbeCall call) {
    uintptr_t address = 0;
    call([](void* out) {
        *static_cast<uintptr_t*>(out) = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
        return 0;
    }, &address);
    return address;
}

// The frames that the kernel's signal frame says the signal interrupted lie
// further in than the handler's on the alternate stack, and the walk goes on
// from them to the thread's start or to a marked frame, as the unwind does;
// also where the kernel disarms the stack while its handler runs, and with
// the walk in a marked library. An outer frame whose locals hold a return
// address into marked code (a stale word of an earlier call) is walked
// through: its words decide nothing.
class StackWalkBelowAnAlternateStack : public testing::TestWithParam<std::tuple<bool, bool>> {
protected:
    void SetUp() override {
        below_flags = std::get<0>(GetParam()) ? static_cast<int>(SS_AUTODISARM) : 0;
        if (std::get<1>(GetParam())) {
            ASSERT_TRUE(walk_in_a_marked_library()) << dlerror();
        }
    }
};

TEST_P(StackWalkBelowAnAlternateStack, GoesOnFromTheFramesTheSignalInterrupted) {
    const ProbeCall call = probe_function("qrn_probe_call", QRN_TEST_OTHER_PROBE_LIBRARY);
    ASSERT_NE(call, nullptr);
    const Shape shape{"", &below_an_alternate_stack, true};
    const auto held = [&] {
        End end = End::kMarked;
        std::thread([&] { end = holding(return_address_into(call), &below_an_alternate_stack); }).join();
        return end;
    };
    std::thread([] { EXPECT_EQ(below_an_alternate_stack(), End::kThreadStart) << "on a thread"; }).join();
    EXPECT_EQ(inside(call, shape), End::kThreadStart) << "inside an unmarked object's frame";
    ASSERT_TRUE(walker.mark_object(reinterpret_cast<const void*>(call)));
    EXPECT_EQ(inside(call, shape), End::kMarked) << "inside a marked object's frame";
    EXPECT_EQ(held(), End::kThreadStart) << "an outer frame holding a return address into marked code";
}

INSTANTIATE_TEST_SUITE_P(, StackWalkBelowAnAlternateStack, testing::Combine(testing::Bool(), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<bool, bool>>& info) {
                             return std::string(std::get<0>(info.param) ? "Disarmed" : "Armed") +
                                    (std::get<1>(info.param) ? "_WalkerMarked" : "");
                         });

// A handler on an alternate stack in an outer frame of the thread's own stack
// that interrupted code on a coroutine's stack of its own (entered at its
// top, its first frame the outermost one): the walk goes on from the frame
// it interrupted on that coroutine's stack, a call of `call`'s among it, to
// that stack's first frame, beyond which nothing is read there.
End interrupted_on_a_coroutine(ProbeCall call) {
    constexpr size_t kSize = 256 * 1024;
    void* const memory = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return End::kThreadStart;
    alignas(16) char alternate[128 * 1024];
    static ProbeCall probe;
    probe = call;
    end_in_handler = End::kThreadStart;
    qrn_test_call_on_stack_outermost([](void* alternate) {
        return probe([](void* alternate) {
            raise_below(alternate, 128 * 1024, 0);
            return 0;
        }, alternate);
    }, alternate, static_cast<char*>(memory) + kSize);
    munmap(memory, kSize);
    return end_in_handler;
}

TEST(StackWalk, GoesOnFromTheFrameASignalInterruptedOnAnotherStack) {
    const ProbeCall call = probe_function("qrn_probe_call", QRN_TEST_OTHER_PROBE_LIBRARY);
    ASSERT_NE(call, nullptr);
    End end = End::kThreadStart;
    std::thread([&] { end = interrupted_on_a_coroutine(call); }).join();
    EXPECT_EQ(end, End::kNothingBeyond) << "the object not marked";
    ASSERT_TRUE(stack_walk::mark_object(reinterpret_cast<const void*>(call)));
    std::thread([&] { end = interrupted_on_a_coroutine(call); }).join();
    EXPECT_EQ(end, End::kMarked) << "the object marked";
}

// Code in no loaded object that called on, beyond a frame without unwind
// tables: the thread may not be unwound. Its address handed down as an
// argument (as ctypes hands down its callbacks' trampolines), with no call
// before it: that decides nothing.
TEST(StackWalk, CodeInNoLoadedObjectBeyondDecides) {
    const Thunk thunk;
    ASSERT_TRUE(thunk.made());
    end_of_shape = End::kThreadStart;
    thunk([] { qrn_test_call_untabled(&walk_to_end, nullptr); });
    EXPECT_EQ(end_of_shape, End::kMarkedBeyond);

    std::thread([&] {
        volatile uintptr_t handed_down[4] = {};
        for (auto& word : handed_down) word = reinterpret_cast<uintptr_t>(thunk.memory);
        end_of_shape = End::kThreadStart;
        qrn_test_call_untabled(&walk_to_end, nullptr);
        EXPECT_EQ(end_of_shape, End::kNothingBeyond);
        (void)handed_down[0];
    }).join();
}

// The mappings as the kernel's query answers them and as the list read whole
// gives them, for addresses of every kind: the same answers, also where only
// readable code is asked for.
TEST(MappingQuery, TheKernelsQueryAndTheListAgree) {
    int local = 0;
    const std::vector<char> heap(64);
    const Thunk thunk;
    ASSERT_TRUE(thunk.made());
    const uintptr_t addresses[] = {
        0x1000, reinterpret_cast<uintptr_t>(&local), reinterpret_cast<uintptr_t>(heap.data()),
        reinterpret_cast<uintptr_t>(&walk_here), reinterpret_cast<uintptr_t>(&large_block),
        reinterpret_cast<uintptr_t>(thunk.memory), reinterpret_cast<uintptr_t>(&qsort), ~uintptr_t{0} - 4096};
    pal::MappingQuery kernel, list(false);
    for (const uintptr_t address : addresses) {
        for (const int protection : {0, PROT_READ | PROT_EXEC}) {
            SCOPED_TRACE(testing::Message() << std::hex << address << " protection " << protection);
            pal::Mapping by_kernel, by_list;
            const bool found = kernel.at_or_after(address, by_kernel, protection);
            ASSERT_EQ(list.at_or_after(address, by_list, protection), found);
            if (!found) continue;
            EXPECT_EQ(by_list.from, by_kernel.from);
            EXPECT_EQ(by_list.to, by_kernel.to);
            EXPECT_EQ(by_list.protection, by_kernel.protection);
            EXPECT_EQ(by_list.file, by_kernel.file);
            EXPECT_EQ(by_kernel.protection & protection, protection);
        }
    }
    EXPECT_FALSE(list.failed());
    pal::Mapping mapping;
    ASSERT_TRUE(list.holding(reinterpret_cast<uintptr_t>(thunk.memory), mapping));
    EXPECT_EQ(mapping.protection, PROT_READ | PROT_EXEC);
    EXPECT_FALSE(mapping.file);
    ASSERT_TRUE(list.holding(reinterpret_cast<uintptr_t>(&walk_here), mapping));
    EXPECT_TRUE(mapping.file);
}

// Three stacks of their own, E below D below C, below the thread's own (all
// carved out of one reservation, a guard page below each): on D, inside
// `call`'s frame (and an unmarked one, `between`), code switches to C, which
// switches to E, where the walk runs. It reads E's and C's frames in order, and then D's
// come out of order: what lies beyond on D is read, though D lies between
// stacks the walk read.
End from_d_to_c_to_e(ProbeCall call, bool between) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE)), size = 256 * 1024, slot = page + size;
    auto* const memory =
        static_cast<char*>(mmap(nullptr, 4 * slot, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (memory == MAP_FAILED) return End::kThreadStart;
    for (int i = 0; i < 4; ++i) mprotect(memory + i * slot, page, PROT_NONE);
    static char *e, *d, *c;
    static ProbeCall probe;
    static bool keep;
    e = memory + slot, d = memory + 2 * slot, c = memory + 3 * slot, probe = call, keep = between;
    end_of_shape = End::kThreadStart;
    pthread_attr_t attr;
    pthread_t thread;
    if (pthread_attr_init(&attr) == 0 && pthread_attr_setstack(&attr, memory + 3 * slot + page, size) == 0 &&
        pthread_create(&thread, &attr, [](void*) -> void* {
            qrn_test_call_on_stack([](void*) {
                return probe([](void*) {
                    const auto to_c = [](void*) {
                        return qrn_test_call_on_stack([](void*) { return qrn_test_call_on_stack(&walk_to_end, nullptr, e); },
                                                      nullptr, c);
                    };
                    // With an unmarked frame between `call`'s and the switch,
                    // the frame that comes out of order is that one; else it
                    // is `call`'s own, whose code decides.
                    return keep ? qrn_test_call_untabled(to_c, nullptr) : to_c(nullptr);
                }, nullptr);
            }, nullptr, d);
            return nullptr;
        }, nullptr) == 0)
        pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    munmap(memory, 4 * slot);
    return end_of_shape;
}

TEST(StackWalk, ReadsBeyondAFrameOutOfOrderBetweenStacksItRead) {
    const ProbeCall call = probe_function("qrn_probe_call", QRN_TEST_OTHER_PROBE_LIBRARY);
    ASSERT_NE(call, nullptr);
    for (const bool between : {true, false})
        EXPECT_EQ(from_d_to_c_to_e(call, between), End::kNothingBeyond) << "the object not marked, " << between;
    ASSERT_TRUE(stack_walk::mark_object(reinterpret_cast<const void*>(call)));
    for (const bool between : {true, false})
        EXPECT_EQ(from_d_to_c_to_e(call, between), End::kMarkedBeyond) << "the object marked, " << between;
}

// A frame marked as a signal's that is none of the kernel's, entered at the
// very top of a stack with a guard page above it, beyond which the walk
// cannot follow the stack: what lies above that frame is no signal's saved
// state, and reading it faults; it decides nothing. Entered on a stack
// carved out of an outer frame, further out than the frames it came from:
// the walk does not go on from those as from a kernel's signal frame, and
// they lie below the walker's own on a stack whose bottom cannot be told,
// so the thread is taken to hold a return address into marked code.
TEST(StackWalk, AFrameMarkedAsASignalsIsTakenForOneOnlyWhereItIsTheKernels) {
    std::thread([] {
        alignas(16) char outer[64 * 1024];
        static char* carved;
        carved = outer + sizeof outer;
        end_of_shape = End::kThreadStart;
        qrn_test_call_untabled([](void*) {
            return qrn_test_call_on_stack_marked_as_a_signals(&walk_to_end, nullptr, carved);
        }, nullptr);
        __asm__ volatile("" ::: "memory");
    }).join();
    EXPECT_EQ(end_of_shape, End::kMarkedBeyond) << "entered further out";

    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE)), size = 256 * 1024;
    static void* top;
    void* const memory = mmap(nullptr, size + page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    ASSERT_EQ(mprotect(memory, size, PROT_READ | PROT_WRITE), 0);
    top = static_cast<char*>(memory) + size;
    end_of_shape = End::kThreadStart;
    std::thread([] {
        qrn_test_call_untabled([](void*) { return qrn_test_call_on_stack_marked_as_a_signals(&walk_to_end, nullptr, top); },
                               nullptr);
    }).join();
    EXPECT_EQ(end_of_shape, End::kNothingBeyond);
    munmap(memory, size + page);
}

// A hand-made copy of a kernel's signal frame (its code the C library's
// return from a signal) that says the frame it interrupted lies among what
// the walker left on its stack (a local array of the walker's own frame,
// which holds that frame's return address: the outermost frame of code
// where threads start): the walk does not go on from there as from a
// kernel's signal frame, and the thread is stopped, also where a marked
// object's frame further out is live; going on from there, the walk would
// reach what looks like the thread's start.
jmp_buf back_from_the_copy;
uintptr_t resume_at;

// The walk from a frame whose locals hold, at `resume_at`, rbx's word of
// the frame that is said to lie there, and its return address just below.
__attribute__((noinline)) End walk_holding_a_frame() {
    alignas(16) volatile uintptr_t locals[4096];
    const auto from = reinterpret_cast<uintptr_t>(&locals[0]), to = from + sizeof locals;
    if (resume_at - 8 < from || resume_at + 8 > to) {
        ADD_FAILURE() << "the frame said to lie below the walker's lies elsewhere";
        return End::kMarkedBeyond;
    }
    locals[(resume_at - from) / 8 - 1] = reinterpret_cast<uintptr_t>(qrn_test_call_on_stack_outermost_returned);
    locals[(resume_at - from) / 8] = resume_at;
    const End end = walker.walk(reinterpret_cast<uintptr_t>(__builtin_dwarf_cfa()));
    return locals[0] == 1 ? End::kMarked : end;
}

End resumed_below_the_walker() {
    volatile char here = 0;
    // Half way down the walker's locals, which lie below this frame.
    resume_at = (reinterpret_cast<uintptr_t>(&here) - 16 * 1024) & ~uintptr_t{15};
    end_of_shape = End::kThreadStart;
    if (setjmp(back_from_the_copy) == 0)
        qrn_test_call_as_a_signal([](void*) -> int {
            end_of_shape = walk_holding_a_frame();
            longjmp(back_from_the_copy, 1);
        }, nullptr, reinterpret_cast<void*>(resume_at));
    return end_of_shape;
}

TEST(StackWalk, NeverGoesOnFromAFrameAmongWhatTheWalkerLeft) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer reports the longjmp() back over the copy's frame";
#endif
    const ProbeCall call = probe_function("qrn_probe_call", QRN_TEST_OTHER_PROBE_LIBRARY);
    ASSERT_NE(call, nullptr);
    ASSERT_TRUE(walk_in_a_marked_library()) << dlerror();
    const Shape shape{"", &resumed_below_the_walker, false};
    End end = End::kThreadStart;
    std::thread([&] { end = resumed_below_the_walker(); }).join();
    EXPECT_EQ(end, End::kMarkedBeyond) << "on a thread";
    ASSERT_TRUE(walker.mark_object(reinterpret_cast<const void*>(call)));
    EXPECT_EQ(inside(call, shape), End::kMarkedBeyond) << "inside a marked object's frame";
}

// Signals raised one inside the other, each handler on an alternate stack of
// its own further out than the last (in a local array of a frame further
// out, registered to disarm itself while its handler runs, so that the next
// one can be registered), the innermost handler walking: the walk goes on
// from the frames each signal interrupted, to the thread's start or to a
// marked frame, through four such stacks in a row; the thread is stopped
// where there are more, also where the stacks lie further out than a marked
// frame whose callee raised the signals (what lies beyond the walk's last
// frame, on the stacks and up to the thread's block, holds no word of it).
// Where each stack lies below the last, the frames stay in order but for
// those the first signal interrupted: however many, the walk goes on once.
constexpr size_t kHopStack = 128 * 1024;
char* hop_stacks;
int hops, hops_left;
bool hops_down;  // each stack lies below the last instead: the frames stay in order but for the first signal's

// The stack of the `i`th signal, counted from the first.
char* hop_stack(int i) { return hop_stacks + (hops_down ? 5 - i : i) * kHopStack; }

void hop(int) {
    if (--hops_left > 0) {
        stack_t stack{};
        stack.ss_sp = hop_stack(hops - hops_left);
        stack.ss_size = kHopStack;
        stack.ss_flags = static_cast<int>(SS_AUTODISARM);
        if (sigaltstack(&stack, nullptr) == 0) pthread_kill(pthread_self(), SIGUSR2);
    } else {
        end_in_handler = walk_here();
    }
    __asm__ volatile("" ::: "memory");
}

int raise_hops(void*) {
    hops_left = hops;
    raise_on(hop_stack(0), kHopStack, static_cast<int>(SS_AUTODISARM), &hop, SA_NODEFER);
    __asm__ volatile("" ::: "memory");
    return hops_left == 0 ? 0 : -1;
}

// `count` signals on a thread of its own, raised inside `call`'s frame where
// there is one.
End through_alternate_stacks(int count, ProbeCall call = nullptr) {
    End end = End::kMarked;
    std::thread([&] {
        alignas(16) char stacks[6 * kHopStack];
        hop_stacks = stacks;
        hops = count;
        if ((call ? call(&raise_hops, nullptr) : raise_hops(nullptr)) == 0) end = end_in_handler;
        __asm__ volatile("" ::: "memory");
    }).join();
    return end;
}

TEST(StackWalk, GoesOnThroughFourAlternateStacksInARowAndStopsBeyond) {
    const ProbeCall call = probe_function("qrn_probe_call", QRN_TEST_OTHER_PROBE_LIBRARY);
    ASSERT_NE(call, nullptr);
    for (const int count : {1, 4}) EXPECT_EQ(through_alternate_stacks(count), End::kThreadStart) << count;
    for (const int count : {5, 6}) EXPECT_EQ(through_alternate_stacks(count), End::kMarkedBeyond) << count;
    hops_down = true;
    EXPECT_EQ(through_alternate_stacks(6), End::kThreadStart) << "6 going down";
    hops_down = false;
    ASSERT_TRUE(stack_walk::mark_object(reinterpret_cast<const void*>(call)));
    EXPECT_EQ(through_alternate_stacks(4, call), End::kMarked) << "4 inside a marked object's frame";
    EXPECT_EQ(through_alternate_stacks(6, call), End::kMarkedBeyond) << "6 inside a marked object's frame";
    hops_down = true;
    EXPECT_EQ(through_alternate_stacks(6, call), End::kMarked) << "6 going down inside a marked object's frame";
}

// Code in no loaded object that a frame still returns into, unmapped before
// the walk (as an interpreter frees its trampolines at its end while threads
// still return into them): the unwinder would read that code, to see whether
// it is the return from a signal, and fault. The walk stops at the frame
// that returns there, the first the walk judges or one further out, before
// the unwinder reaches that code.
void* unmapped_thunk;

__attribute__((noinline)) void walk_without_the_thunk() {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    ASSERT_EQ(munmap(unmapped_thunk, page), 0);
    end_of_shape = walk_here();
    // Back where it was, for the thunk to return.
    void* const again = mmap(unmapped_thunk, page, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (again != unmapped_thunk) std::abort();
    std::memcpy(again, Thunk::kCode, sizeof Thunk::kCode);
    if (mprotect(again, page, PROT_READ | PROT_EXEC) != 0) std::abort();
}

__attribute__((noinline)) void one_frame_further() {
    walk_without_the_thunk();
    __asm__ volatile("" ::: "memory");
}

TEST(StackWalk, StopsBeforeCodeUnmappedWhileAFrameReturnsIntoIt) {
    const Thunk thunk;
    ASSERT_TRUE(thunk.made());
    unmapped_thunk = thunk.memory;
    for (void (*callback)() : {&walk_without_the_thunk, &one_frame_further}) {
        end_of_shape = End::kThreadStart;
        thunk(callback);
        EXPECT_EQ(end_of_shape, End::kNoObject) << (callback == &one_frame_further ? "one frame further" : "");
    }
}

// The code each frame returns to, as the walk reads it from the frame's
// unwind tables before the unwinder steps there, and as the unwinder then
// shows it: the same, frame after frame, for every kind of place the tables
// give: at an offset from the stack pointer, from the frame pointer (a frame
// that allocates on its stack), from another register (a frame that switched
// stacks), in the kernel's signal frame (expressions of the C library's own),
// and none (a coroutine's first frame, the thread's start); also where a
// frame's caller has its stack pointer where the frame saved it (on a stack
// at a mapping's end, whose canonical frame address is that end, so that a
// word read from there as from the caller's stack pointer faults), and where
// a new register for the canonical frame address follows an expression.
struct Agreement {
    int checked = 0, mismatched = 0, from_frame_pointer = 0, from_other = 0, in_signal = 0, nowhere = 0;
    int saving_rsp = 0;
    uintptr_t expected = 0;
    return_address::StackPointer stack_pointer = return_address::kAtCfa;
};

_Unwind_Reason_Code compare_with_the_unwinder(_Unwind_Context* context, void* data) {
    auto& agreement = *static_cast<Agreement*>(data);
    int before = 0;
    const uintptr_t ip = _Unwind_GetIPInfo(context, &before);
    const uintptr_t pc = before ? ip : ip - 1;
    if (agreement.expected) {
        ++agreement.checked;
        if (ip == 0 || pc != agreement.expected) ++agreement.mismatched;
    }
    agreement.expected = 0;
    if (ip == 0) return _URC_NO_REASON;
    const return_address::Rule rule = return_address::read(pc);
    agreement.expected = return_address::next_code(context, pc, _Unwind_GetCFA(context), agreement.stack_pointer);
    agreement.saving_rsp += rule.next_stack_pointer == return_address::kSaved && !rule.signal;
    if (rule.kind != return_address::Rule::kAt) {
        ++agreement.nowhere;
    } else {
        agreement.from_frame_pointer += rule.reg == 6;
        agreement.from_other += rule.reg != 6 && rule.reg != 7;
        agreement.in_signal += rule.signal;
    }
    return _URC_NO_REASON;
}

Agreement agreement;

int compare_here(void* = nullptr) {
    agreement.stack_pointer = return_address::kAtCfa;
    _Unwind_Backtrace(&compare_with_the_unwinder, &agreement);
    return 0;
}

__attribute__((noinline, optimize("no-omit-frame-pointer"))) int on_a_frame_pointer(int bytes) {
    volatile char* const room = static_cast<char*>(alloca(static_cast<size_t>(bytes)));
    room[0] = 1;
    compare_here();
    return room[0];
}

void compare_in_handler(int) { compare_here(); }

TEST(ReturnAddress, TheCodeEachFrameReturnsToIsTheOneTheUnwinderShows) {
    std::thread([] {
        on_a_frame_pointer(64);
        std::vector<char> stack(256 * 1024);
        qrn_test_call_on_stack(&compare_here, nullptr, stack.data() + stack.size());
        // Where the offset in force were lost, the word read would be `data`.
        qrn_test_call_after_an_expression(&compare_here, &agreement);
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE)), size = 256 * 1024;
        void* const memory = mmap(nullptr, size + page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(memory, MAP_FAILED);
        ASSERT_EQ(mprotect(memory, size, PROT_READ | PROT_WRITE), 0);
        qrn_test_call_saving_rsp(&compare_here, nullptr, static_cast<char*>(memory) + size);
        munmap(memory, size + page);
        struct sigaction action {}, before {};
        action.sa_handler = &compare_in_handler;
        sigemptyset(&action.sa_mask);
        ASSERT_EQ(sigaction(SIGUSR2, &action, &before), 0);
        pthread_kill(pthread_self(), SIGUSR2);
        sigaction(SIGUSR2, &before, nullptr);
    }).join();
#ifndef __SANITIZE_ADDRESS__  // which warns of every makecontext()
    static ucontext_t thread_context, coroutine;
    std::vector<char> coroutine_stack(256 * 1024);
    ASSERT_EQ(getcontext(&coroutine), 0);
    coroutine.uc_stack.ss_sp = coroutine_stack.data();
    coroutine.uc_stack.ss_size = coroutine_stack.size();
    coroutine.uc_link = &thread_context;
    makecontext(&coroutine, [] { compare_here(); }, 0);
    ASSERT_EQ(swapcontext(&thread_context, &coroutine), 0);
#endif

    EXPECT_EQ(agreement.mismatched, 0) << "of " << agreement.checked;
    EXPECT_GE(agreement.checked, 10);
    EXPECT_GT(agreement.from_frame_pointer, 0);
    EXPECT_GT(agreement.from_other, 0) << "a frame that switched stacks";
    EXPECT_GT(agreement.in_signal, 0) << "the kernel's signal frame";
    EXPECT_GT(agreement.nowhere, 0) << "a first frame";
    EXPECT_GT(agreement.saving_rsp, 0) << "a frame that saves its caller's stack pointer";
}

// The kernel's copy, through a pipe that counts what it took in pages of its
// own: each piece before the first byte that cannot be read is copied, and
// the copy ends exactly there, whatever lies in the same page of the pipe;
// the next copy starts afresh.
TEST(Copier, CopiesUpToTheFirstByteThatCannotBeRead) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    auto* const memory =
        static_cast<unsigned char*>(mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(memory, MAP_FAILED);
    for (size_t i = 0; i < 3 * page; ++i) memory[i] = static_cast<unsigned char>(i * 7);
    ASSERT_EQ(mprotect(memory + page, page, PROT_NONE), 0);
    pal::Copier copier;
    std::vector<unsigned char> out(3 * page);
    const auto piece = [&](size_t at, size_t length) { return iovec{memory + at, length}; };

    // Small pieces, as the bytes before words: two readable ones, one of no
    // bytes, one that cannot be read, one after it.
    const iovec words[] = {piece(100, 7), piece(page - 7, 7), piece(200, 0), piece(page + 10, 7), piece(2 * page, 7)};
    ASSERT_EQ(copier.copy(words, 5, out.data()), 14);
    EXPECT_EQ(std::memcmp(out.data(), memory + 100, 7), 0);
    EXPECT_EQ(std::memcmp(out.data() + 7, memory + page - 7, 7), 0);

    // One piece across the page that cannot be read, from within a page.
    const iovec across = piece(100, 2 * page);
    ASSERT_EQ(copier.copy(&across, 1, out.data()), static_cast<long>(page - 100));
    EXPECT_EQ(std::memcmp(out.data(), memory + 100, page - 100), 0);

    // A piece that begins there, and then copies that work.
    const iovec there = piece(page, 8), after = piece(2 * page, page);
    EXPECT_EQ(copier.copy(&there, 1, out.data()), 0);
    ASSERT_EQ(copier.copy(&after, 1, out.data()), static_cast<long>(page));
    EXPECT_EQ(std::memcmp(out.data(), memory + 2 * page, page), 0);
    munmap(memory, 3 * page);
}

}  // namespace
