// The walk of a thread's own stack: where it reaches the thread's start, where
// it stops at a marked object's frame (marked by its address, its folder or
// its file name), and where it cannot be sure: code without unwind tables
// (as the .NET runtime's compiled code is) and a stack of a coroutine's own.
// Marks last for the process, and every test runs in a process of its own.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/stack_walk.h"

namespace {

using stack_walk::End;

using ProbeCall = int (*)(int (*)(void*), void*);

// The walk from the frame that asks, as the module's exit function makes it.
__attribute__((noinline)) End walk_here() { return stack_walk::walk(reinterpret_cast<uintptr_t>(__builtin_dwarf_cfa())); }

int walk_into(void* end) {
    *static_cast<End*>(end) = walk_here();
    return 0;
}

// The probe library's function that calls back from a frame of its own.
ProbeCall probe_call() {
    void* handle = dlopen(QRN_TEST_PROBE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        ADD_FAILURE() << dlerror();
        return nullptr;
    }
    return reinterpret_cast<ProbeCall>(dlsym(handle, "qrn_probe_call"));
}

// The walk from a callback of the probe library's, on a thread of its own.
End walk_through_probe(ProbeCall call) {
    End end = End::kUnsure;
    std::thread([&] { call(&walk_into, &end); }).join();
    return end;
}

TEST(StackWalk, ReachesTheStartOfEachThread) {
    EXPECT_EQ(walk_here(), End::kThreadStart) << "the main thread";
    End end = End::kUnsure;
    std::thread([&] { end = walk_here(); }).join();
    EXPECT_EQ(end, End::kThreadStart) << "a thread";

    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 64 * 1024), 0);
    pthread_t small;
    end = End::kUnsure;
    ASSERT_EQ(pthread_create(&small, &attr, [](void* out) -> void* {
                  *static_cast<End*>(out) = walk_here();
                  return nullptr;
              }, &end), 0);
    pthread_join(small, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(end, End::kThreadStart) << "a thread with a 64 KiB stack";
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

// A frame of code the unwinder has no tables for, as the .NET runtime's
// compiled code is: a thunk made at run time that calls its argument.
TEST(StackWalk, UnsureAtCodeWithoutUnwindTables) {
    // sub rsp, 8; call rdi; add rsp, 8; ret
    const unsigned char thunk_code[] = {0x48, 0x83, 0xEC, 0x08, 0xFF, 0xD7, 0x48, 0x83, 0xC4, 0x08, 0xC3};
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* memory = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    std::memcpy(memory, thunk_code, sizeof thunk_code);
    ASSERT_EQ(mprotect(memory, page, PROT_READ | PROT_EXEC), 0);
    static End end;
    end = End::kThreadStart;
    const auto thunk = reinterpret_cast<void (*)(void (*)())>(memory);
    thunk([] { end = walk_here(); });
    EXPECT_EQ(end, End::kUnsure);
    munmap(memory, page);
}

// On a stack of its own (makecontext, as coroutine libraries do), away from
// the thread's: the walk never reaches the thread's start.
TEST(StackWalk, UnsureOnACoroutinesStack) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer reports every makecontext() as a possible false positive";
#endif
    static ucontext_t thread_context, coroutine;
    static End end;
    end = End::kThreadStart;
    std::vector<char> heap_stack(256 * 1024);
    alignas(16) char own_stack[128 * 1024];
    for (const bool on_the_heap : {true, false}) {
        SCOPED_TRACE(on_the_heap ? "a stack on the heap" : "a stack in the thread's own");
        ASSERT_EQ(getcontext(&coroutine), 0);
        coroutine.uc_stack.ss_sp = on_the_heap ? heap_stack.data() : own_stack;
        coroutine.uc_stack.ss_size = on_the_heap ? heap_stack.size() : sizeof own_stack;
        coroutine.uc_link = &thread_context;
        makecontext(&coroutine, [] { end = walk_here(); }, 0);
        ASSERT_EQ(swapcontext(&thread_context, &coroutine), 0);
        EXPECT_EQ(end, End::kUnsure);
    }
}

}  // namespace
