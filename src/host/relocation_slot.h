// host/relocation_slot.h: the word of a loaded object's dynamic relocation
// table through which that object's own code calls a function of another
// object, found and rewritten.
//
// A call from a shared object (or a dynamically linked executable) to a
// function defined elsewhere goes through one word of its global offset
// table: the slot of an R_X86_64_JUMP_SLOT relocation (a call through the
// procedure linkage table), or of an R_X86_64_GLOB_DAT relocation (code built
// with -fno-plt). Rewriting that word redirects every call of that object,
// and of no other, to that function. A call that was bound at link time (a
// statically linked function, or one the object defines itself) has no slot.
#pragma once
#include <cstdint>

namespace relocation_slot {

struct Slot {
    void** address = nullptr;  // null: not found
    bool read_only = false;    // in the object's part the loader sealed after relocating it (RELRO)
    uintptr_t object_low = 0;  // the extent of the object's loaded segments
    uintptr_t object_high = 0;
};

// The slot through which the object holding `code` calls `symbol`: its
// JUMP_SLOT relocation of that name, else its GLOB_DAT one; none when the
// object has neither (or `code` lies in no loaded object). Reads the loader's
// list of objects (dl_iterate_phdr) and the object's dynamic section and
// tables; writes nothing.
Slot find(const void* code, const char* symbol) noexcept;

// What a call through the slot reaches once bound: the slot's word, unless
// that is the object's own stub that binds the slot at the first call (lazy
// binding), then what `symbol` resolves to in the global scope (dlsym), as
// the binding would. Null when `symbol` resolves to nothing.
void* bound_target(const Slot& slot, const char* symbol) noexcept;

// Writes `value` into the slot (one aligned store, which a concurrent call
// through it sees whole), making its page writable for the write and
// read-only again where the loader had sealed it. False when the page cannot
// be made writable; nothing is written then.
bool write(const Slot& slot, void* value) noexcept;

}  // namespace relocation_slot
