// host/return_address.h: where a frame's return address lies, as its unwind
// tables say, so that the walk can judge a frame's caller before libgcc's
// unwinder looks that caller's code up.
//
// The unwinder hands a frame to its trace callback only after it has looked
// the frame's code up; where no object's tables hold that code, it reads the
// code's first bytes, to see whether they are the C library's return from a
// signal. Code that was unmapped meanwhile (an interpreter's trampolines that
// it freed while threads still return into them) faults there. The walk asks
// this file where the return address of the frame it was handed lies, reads
// it, and stops where it points into no loaded object: the unwinder never
// reaches that code.
//
// A rule is read from the frame's FDE (libgcc's own _Unwind_Find_FDE, and the
// DWARF call-frame instructions up to the frame's code), as libgcc reads it,
// and remembered for the process in a table of 1,024 words, until the loader
// unloads an object: at a thread's usual end every frame's rule is one word
// read. docs/design/thread_exit.md, "The caller before the unwinder reaches
// it", holds the whole of it.
#pragma once
#include <unwind.h>

#include <atomic>
#include <cstdint>

namespace return_address {

// Where the unwinder takes a frame's stack pointer from, as the row of the
// frame it called says: that frame's canonical frame address (where the row
// gives the stack pointer no rule, as nearly every row does), the place the
// row saves it at (_Unwind_GetGR() of the frame then gives it), or a
// register of that frame's, which the walk does not follow.
enum StackPointer : uint8_t { kAtCfa, kSaved, kUnknown };

// Where the return address of a frame lies, at one of its instructions.
struct Rule {
    enum Kind : uint8_t {
        // No place the walk reads: undefined (the outermost frame, whose
        // caller the unwinder never looks up), or one the tables give in a
        // way the walk does not follow (an expression, another register).
        kNone,
        kAt,  // at `offset` from the frame's DWARF register `reg` (7: its stack pointer)
    };
    Kind kind = kNone;
    bool signal = false;  // the frame is a signal's: its caller's code is looked up at the address itself
    uint8_t reg = 0;
    int32_t offset = 0;
    StackPointer next_stack_pointer = kAtCfa;  // where the frame it returns to has its stack pointer
};

// The rule of the frame whose code the unwinder looks up at `pc` (a return
// address less one, or the address itself in a frame a signal interrupted),
// read from its unwind tables. Needs no lock; reads only the tables of a
// loaded object (or those registered with __register_frame).
Rule read(uintptr_t pc) noexcept;

// The rules read so far, one word each, from the highest bits: the key (37
// bits: those of the code's address above the ten that place the word) and
// the kind (2 bits), then by the kind:
// - 0: empty;
// - 1: nowhere, and the next frame's stack pointer at the canonical frame
//   address;
// - 2: at an offset (25 bits) from the stack pointer, in a frame that is no
//   signal's and gives the stack pointer no rule, as nearly every frame;
// - 3: any other: whether the frame is a signal's (1 bit), where the next
//   frame's stack pointer is (StackPointer, 2 bits), the register (5 bits;
//   31: nowhere) and the offset (17 bits).
// Written and read by walks on any thread without a lock; a word is whole or
// not there. An address above 47 bits has no key, and is read each time; an
// offset beyond what its kind holds counts as nowhere.
constexpr int kPlaceBits = 10;
extern std::atomic<uint64_t> remembered[1 << kPlaceBits];

enum WordKind : uint64_t { kEmpty, kNowhere, kFromStackPointer, kAtOther };

// The layout of a word, in one place.
namespace word {
constexpr int kKindShift = 25, kKeyShift = 27;
constexpr int kSignalShift = 24, kStackPointerShift = 22, kRegisterShift = 17;
constexpr int kNearOffsetBits = 25, kOtherOffsetBits = 17;
constexpr int kNowhereRegister = 31;

inline std::atomic<uint64_t>& place(uintptr_t pc) { return remembered[pc & ((1 << kPlaceBits) - 1)]; }
// The key and the kind, as they stand above the rest of a word of `pc`'s.
inline uint64_t head(uintptr_t pc, WordKind kind) { return (pc >> kPlaceBits) << 2 | kind; }
inline WordKind kind(uint64_t word) { return static_cast<WordKind>((word >> kKindShift) & 3); }
inline bool for_pc(uint64_t word, uintptr_t pc) { return (word >> kKeyShift) == (pc >> kPlaceBits); }
// The signed field of the lowest `bits` bits.
inline intptr_t offset(uint64_t word, int bits) { return static_cast<int64_t>(word << (64 - bits)) >> (64 - bits); }
}  // namespace word

// next_code() of a frame whose rule is not remembered as kNowhere or
// kFromStackPointer, or whose own stack pointer is not at the canonical
// frame address (`word`: what the rule's place holds).
uintptr_t next_code_otherwise(_Unwind_Context* context, uintptr_t pc, uintptr_t cfa, uint64_t word,
                              StackPointer& stack_pointer) noexcept;

// The code that the frame `context` shows returns to (the frame's own code
// at `pc`, as the unwinder looks it up, and its canonical frame address
// `cfa`, as _Unwind_GetCFA() gives it), as the unwinder looks that code up
// next: the return address, read where the frame's unwind tables say it
// lies, less one (but in a signal's frame, whose caller the signal
// interrupted); 0 where they say nowhere this reads, or where the frame is
// the outermost one (a return address of 0). `stack_pointer` says where the
// frame's stack pointer is, as the row of the frame it called said (kAtCfa
// for the first), and is set to where the next frame's is. Reads the word
// the unwinder reads next. Nearly every frame's lies at an offset from its
// stack pointer, which the unwinder takes to be the canonical frame address
// of the frame it called, and the outermost frame's nowhere: one word of the
// table tells.
__attribute__((no_sanitize("address"))) inline uintptr_t next_code(_Unwind_Context* context, uintptr_t pc,
                                                                     uintptr_t cfa,
                                                                     StackPointer& stack_pointer) noexcept {
    const uint64_t w = word::place(pc).load(std::memory_order_relaxed);
    if (stack_pointer == kAtCfa) {
        if ((w >> word::kKindShift) == word::head(pc, kFromStackPointer)) {
            const uintptr_t caller =
                *reinterpret_cast<const uintptr_t*>(cfa + word::offset(w, word::kNearOffsetBits));
            return caller ? caller - 1 : 0;
        }
        if ((w >> word::kKindShift) == word::head(pc, kNowhere)) return 0;
    }
    return next_code_otherwise(context, pc, cfa, w, stack_pointer);
}

// Forgets every rule once the loader's count of objects it unloaded
// (dl_phdr_info's dlpi_subs) is no longer `subs`'s last value: another
// object's code may now lie where an unloaded one's did.
void objects_unloaded(unsigned long long subs) noexcept;

}  // namespace return_address
