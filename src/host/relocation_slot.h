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

namespace relocation_slot {

// The slot through which the object holding `code` calls `symbol`: its
// JUMP_SLOT relocation of that name, else its GLOB_DAT one; null when the
// object has neither (or `code` lies in no loaded object). Reads the loader's
// list of objects (dl_iterate_phdr) and the object's dynamic section and
// tables; writes nothing.
void** find(const void* code, const char* symbol) noexcept;

// Writes `value` into the slot (one aligned store, which a concurrent call
// through it sees whole). A page the loader sealed after relocating (RELRO)
// is made writable for the write and given its protection back after it.
// False when the page's protection cannot be read or changed; the slot then
// holds its old word (where the protection could not be given back, the page
// stays writable).
bool write(void** slot, void* value) noexcept;

}  // namespace relocation_slot
