// host/stack_walk.h: the calling thread's own stack, walked outward from a
// frame with the unwinder that pthread_exit() runs, to tell whether ending the
// thread there would unwind a frame that must not be unwound.
//
// pthread_exit() unwinds a thread frame by frame with the C++ unwinder
// (libgcc's), through the tables each loaded object has for its code, up to
// the thread's start. The walk takes the same way and reads the same frames
// in the same order, so it reads nothing that ending the thread would not
// (but the thread's two first frames, which glibc's unwind stops short of),
// and it stops at the first frame of a marked object: beyond it lies nothing
// that decides anything. A walk reaches the thread's start only where every
// frame on the way has unwind tables and lies further out than the one
// before (in the order glibc's unwind gives them, where a signal handler's
// frames on an alternate stack come first), and the last of them is the
// outermost one (its return address is undefined, as the C library marks
// the frame that starts a thread), in the code of the C library or of the
// program (the main thread's start), on the thread's own stack. It stops at
// code in no loaded object (compiled at run time, as the .NET runtime's
// managed code is), whose frames cannot be told.
//
// Anywhere else the walk cannot follow the stack: at code without unwind tables
// (a C library built without them, the end of a makecontext() stack), at an
// outermost frame elsewhere (a coroutine's first frame on a stack of its own)
// or at a frame no further out than the last one (frames the walk cannot
// trust). What lies beyond then decides. A frame that came out of order is the
// first beyond: its code in a marked object or in none stops the thread at
// once. Then the words of the stack the walk was on, from its last frame (or
// from the frame that came out of order, further in) to the top of that stack
// (the thread's block on its own stack; the end of the mapping, at most 8 MiB
// further, on another, none of it where the walk ended at that stack's first
// frame, marked as the outermost one, and then also the whole of the thread's
// own stack), and of the stack that holds the frame that came out of order
// where that is another (a coroutine's that a signal interrupted), are read for
// a return address into a marked object's code or into executable memory that
// no loaded object holds (.NET's compiled code): a word that points there and
// follows a call instruction. Never read is what the walker itself left on the
// stack it runs on (an alternate signal stack where it runs in a handler, as
// the kernel or the kernel's signal frame tells it): its own frames and its
// deeper calls', live or dead, and the frames the walk read; where a frame that
// came out of order lies below the walker's own on a stack whose bottom cannot
// be told, the thread is taken to hold such an address. A word that merely
// points there (a function's address handed down as an argument, ctypes'
// callback trampolines among them) does not count; a stale return address left
// by an earlier call does, which errs on the side of stopping. The bytes before
// a word, a signal frame's, and every word off the thread's own stack are
// copied by the kernel through a pipe, which answers a fault instead of raising
// one: code or a stack that another thread unmaps meanwhile holds no return
// address, and the copy ends exactly at the first byte that cannot be read.
// What the scan copies is wiped before its memory goes back to the heap.
//
// Marks are added with the interpreter lock held (or by one thread at a
// time) and read by walks on any thread without it: each is published whole
// (an atomic store), never changed and never taken back.
#pragma once
#include <cstdint>

namespace stack_walk {

// Marks the loaded object that holds `address` (any of its segments); an
// address marked before takes no new place. False, with nothing marked, when
// every place for such marks is taken.
bool mark_object(const void* address) noexcept;

// Marks every object loaded from `folder` itself (its file's path as the
// loader holds it is `folder`, a '/' and a name), now or later. Trailing '/'
// are ignored. False when every place for such marks is taken.
bool mark_folder(const char* folder) noexcept;

// Marks every object whose file name (the part after the last '/') begins
// with `prefix`, a string that lives as long as the process. False when every
// place for such marks is taken.
bool mark_name(const char* prefix) noexcept;

enum class End {
    kThreadStart,   // the thread's start: nothing on the way is marked, every frame unwinds
    kMarked,        // a frame of a marked object
    kNoObject,      // a frame whose code lies in no loaded object
    kMarkedBeyond,  // the walk could not follow the stack, and beyond where it stopped lies a
                    // return address into a marked object's or unloaded code, or what lies
                    // beyond could not be read
    kNothingBeyond, // the walk could not follow the stack, and nothing beyond points into such code
};

// Whether a thread whose walk ended so must not be unwound.
constexpr bool must_stop(End end) {
    return end == End::kMarked || end == End::kNoObject || end == End::kMarkedBeyond;
}

// Walks the calling thread's stack outward from the caller of the frame whose
// canonical frame address is `from` (the caller's __builtin_dwarf_cfa()):
// that frame and the ones it called are the walker's own. Needs no lock of
// the interpreter's; looks up in the loader's list of objects the object of
// each run of frames whose code lies in one segment, and, once it reached an
// outermost frame where none was seen on its thread's own stack before, the
// thread's stack bounds (pthread_getattr_np(), which allocates and makes a
// system call; where they cannot be read, the frame is not judged by them).
// Where it cannot follow the stack, it reads what lies beyond as said above:
// the thread's alternate signal stack (sigaltstack(), and the one the last
// signal frame passed saved), the loader's list of objects once more, the
// mappings that hold the stacks read and the words that may point at code
// (the kernel's query of /proc/self/maps, or the list itself); it allocates
// (malloc) the list of the objects' segments and of those words, and opens a
// pipe for its copies, closed before it answers.
End walk(uintptr_t from) noexcept;

}  // namespace stack_walk
