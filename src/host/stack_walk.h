// host/stack_walk.h: the calling thread's own stack, walked outward from a
// frame with the unwinder that pthread_exit() runs, to tell whether ending the
// thread there would unwind a frame that must not be unwound.
//
// The walk reads the frames pthread_exit()'s unwind would read, in the same
// order and with the same unwinder (libgcc's), and stops at the first frame
// of a marked object or of code in no loaded object (.NET's compiled code),
// or at a frame that returns into such code, judged before the unwinder
// reads that code, which may have been unmapped since (return_address.h).
// Frames must lie ever further out; the one exception is the frame that the
// kernel's signal frame says a signal interrupted, where the handler ran on
// an alternate stack that lies further out, at most four times a walk. A
// walk that reaches the thread's start (the outermost frame, in the C
// library's or the program's code, on the thread's own stack) lets the
// thread be unwound.
//
// Where the walk cannot follow the stack (code without unwind tables, a
// coroutine's first frame, frames out of order), what lies beyond decides:
// the words there are read for a return address into a marked object's code
// or into code of no loaded object, and such a word stops the thread, stale
// or not. Never read is what the walker left on the stack it runs on. Words
// that another thread may unmap meanwhile are copied through a pipe
// (pal::Copier), which answers a fault instead of raising one.
//
// docs/design/thread_exit.md holds the whole of it: the order of frames,
// which stretches are read beyond a walk and why each read is safe, what is
// not covered, and the tests that show each of them.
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
    // The thread's start: nothing on the way is marked, every frame unwinds.
    kThreadStart,
    // A frame of a marked object.
    kMarked,
    // A frame whose code lies in no loaded object, or that returns into
    // such code.
    kNoObject,
    // The walk could not follow the stack, and beyond where it stopped lies
    // a return address into a marked object's or unloaded code, or what
    // lies beyond could not be read; or it met a fifth alternate signal
    // stack in a row.
    kMarkedBeyond,
    // The walk could not follow the stack, and nothing beyond points into
    // such code.
    kNothingBeyond,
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
// It reads each frame's return address where the unwinder reads it next
// (the frame's unwind tables read through _Unwind_Find_FDE once for each
// code address, and remembered). At a frame out of order that a signal
// interrupted it copies the signal frame's code (and, going on from there,
// asks for the alternate signal stack). Where it cannot follow the stack,
// it reads what lies beyond as said above: the thread's alternate signal
// stack (sigaltstack(), and the one the innermost signal frame passed
// saved), the loader's list of objects once more, the mappings that hold the
// stacks read and the words that may point at code (the kernel's query of
// /proc/self/maps, or the list itself); it allocates (malloc) the list of
// the objects' segments and of those words.
// Its copies go through one pipe, opened at the first and closed before it
// answers.
End walk(uintptr_t from) noexcept;

}  // namespace stack_walk
