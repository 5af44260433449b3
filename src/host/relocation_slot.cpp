// host/relocation_slot.cpp: an object's relocation slot for a symbol, read
// from its dynamic section as the loader left it in memory.
#include "host/relocation_slot.h"

#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "host/pal.h"

namespace relocation_slot {

namespace {

// The object holding an address, as the loader's list of objects shows it.
struct Object {
    uintptr_t wanted = 0;
    bool found = false;
    ElfW(Addr) base = 0;  // the load bias: what the object's addresses are offset by
    const ElfW(Dyn)* dynamic = nullptr;
};

int visit(struct dl_phdr_info* info, size_t, void* data) {
    Object& object = *static_cast<Object*>(data);
    const ElfW(Dyn)* dynamic = nullptr;
    bool holds = false;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        const uintptr_t from = info->dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_DYNAMIC) dynamic = reinterpret_cast<const ElfW(Dyn)*>(from);
        if (segment.p_type == PT_LOAD && object.wanted >= from && object.wanted - from < segment.p_memsz)
            holds = true;
    }
    if (!holds) return 0;
    object.found = true;
    object.base = info->dlpi_addr;
    object.dynamic = dynamic;
    return 1;
}

// The dynamic section's tables, as addresses. The loader adds the load bias
// to these entries in place where the section is writable (x86_64), not
// where it is read-only: an entry below the bias is still an offset.
struct Tables {
    const ElfW(Sym)* symbols = nullptr;
    const char* names = nullptr;
    size_t names_size = 0;
    const ElfW(Rela)* plt = nullptr;
    size_t plt_size = 0;
    bool plt_is_rela = false;
    const ElfW(Rela)* data = nullptr;
    size_t data_size = 0;
    size_t data_entry = sizeof(ElfW(Rela));
};

Tables read_tables(const Object& object) {
    Tables tables;
    const auto at = [&](ElfW(Addr) value) { return value < object.base ? value + object.base : value; };
    for (const ElfW(Dyn)* entry = object.dynamic; entry->d_tag != DT_NULL; ++entry) {
        switch (entry->d_tag) {
            case DT_SYMTAB: tables.symbols = reinterpret_cast<const ElfW(Sym)*>(at(entry->d_un.d_ptr)); break;
            case DT_STRTAB: tables.names = reinterpret_cast<const char*>(at(entry->d_un.d_ptr)); break;
            case DT_STRSZ: tables.names_size = entry->d_un.d_val; break;
            case DT_JMPREL: tables.plt = reinterpret_cast<const ElfW(Rela)*>(at(entry->d_un.d_ptr)); break;
            case DT_PLTRELSZ: tables.plt_size = entry->d_un.d_val; break;
            case DT_PLTREL: tables.plt_is_rela = entry->d_un.d_val == DT_RELA; break;
            case DT_RELA: tables.data = reinterpret_cast<const ElfW(Rela)*>(at(entry->d_un.d_ptr)); break;
            case DT_RELASZ: tables.data_size = entry->d_un.d_val; break;
            case DT_RELAENT: tables.data_entry = entry->d_un.d_val; break;
            default: break;
        }
    }
    return tables;
}

// The slot of the first relocation of `type` naming `symbol` in the `size`
// bytes of entries from `first`, `entry_size` bytes apart; null when there is
// none.
void** slot_in(const Object& object, const Tables& tables, const ElfW(Rela)* first, size_t size,
               size_t entry_size, unsigned type, const char* symbol) {
    if (!first || !tables.symbols || !tables.names || entry_size < sizeof(ElfW(Rela))) return nullptr;
    const size_t length = std::strlen(symbol);
    const char* bytes = reinterpret_cast<const char*>(first);
    for (size_t offset = 0; offset + sizeof(ElfW(Rela)) <= size; offset += entry_size) {
        const ElfW(Rela)& relocation = *reinterpret_cast<const ElfW(Rela)*>(bytes + offset);
        if (ELF64_R_TYPE(relocation.r_info) != type) continue;
        const size_t name = tables.symbols[ELF64_R_SYM(relocation.r_info)].st_name;
        if (name >= tables.names_size || tables.names_size - name <= length) continue;
        if (std::memcmp(tables.names + name, symbol, length + 1) != 0) continue;
        return reinterpret_cast<void**>(object.base + relocation.r_offset);
    }
    return nullptr;
}

}  // namespace

void** find(const void* code, const char* symbol) noexcept {
#if defined(__x86_64__)
    Object object;
    object.wanted = reinterpret_cast<uintptr_t>(code);
    dl_iterate_phdr(&visit, &object);
    if (!object.found || !object.dynamic) return nullptr;
    const Tables tables = read_tables(object);
    void** slot = tables.plt_is_rela ? slot_in(object, tables, tables.plt, tables.plt_size, sizeof(ElfW(Rela)),
                                               R_X86_64_JUMP_SLOT, symbol)
                                     : nullptr;
    return slot ? slot
                : slot_in(object, tables, tables.data, tables.data_size, tables.data_entry, R_X86_64_GLOB_DAT, symbol);
#else
    (void)code;
    (void)symbol;
    return nullptr;
#endif
}

bool write(void** slot, void* value) noexcept {
    const uintptr_t at = reinterpret_cast<uintptr_t>(slot);
    pal::Mapping mapping;
    if (!slot || !pal::mapping_of(at, mapping)) return false;
    const bool sealed = !(mapping.protection & PROT_WRITE);
    const uintptr_t page_size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    void* page = reinterpret_cast<void*>(at & ~(page_size - 1));
    if (sealed && mprotect(page, page_size, mapping.protection | PROT_WRITE) != 0) return false;
    void* const before = __atomic_exchange_n(slot, value, __ATOMIC_ACQ_REL);
    if (!sealed || mprotect(page, page_size, mapping.protection) == 0) return true;
    // The page stays writable: the slot keeps nothing of the module's there.
    __atomic_store_n(slot, before, __ATOMIC_RELEASE);
    return false;
}

}  // namespace relocation_slot
