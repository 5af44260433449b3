// host/return_address.cpp: a frame's rule for its return address, read from
// its FDE in .eh_frame as libgcc's unwinder reads it (unwind-dw2.c), and the
// table of the rules read so far.
#include "host/return_address.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// libgcc's own lookup of the FDE that covers `pc` (exported since GCC 3.0):
// the objects' .eh_frame_hdr tables, and those registered with
// __register_frame; `bases->func` receives the start of the code it covers.
struct dwarf_eh_bases {
    void* tbase;
    void* dbase;
    void* func;
};
extern "C" const void* _Unwind_Find_FDE(void* pc, dwarf_eh_bases* bases);

namespace return_address {

std::atomic<uint64_t> remembered[1 << kPlaceBits];

namespace {

std::atomic<unsigned long long> remembered_subs{0};

// Reads the bytes of an FDE or CIE, up to its end; a read past the end
// marks the reader as failed and answers 0.
struct Reader {
    const unsigned char* at;
    const unsigned char* end;
    bool failed = false;

    unsigned char byte() {
        if (at >= end) {
            failed = true;
            return 0;
        }
        return *at++;
    }
    template <typename T>
    T fixed() {
        T value{};
        if (static_cast<size_t>(end - at) < sizeof value) {
            failed = true;
            at = end;
            return value;
        }
        std::memcpy(&value, at, sizeof value);
        at += sizeof value;
        return value;
    }
    uint64_t uleb() {
        uint64_t value = 0;
        for (int shift = 0;; shift += 7) {
            const unsigned char b = byte();
            if (shift < 64) value |= static_cast<uint64_t>(b & 0x7f) << shift;
            if (!(b & 0x80) || failed) return value;
        }
    }
    int64_t sleb() {
        uint64_t value = 0;
        int shift = 0;
        unsigned char b;
        do {
            b = byte();
            if (shift < 64) value |= static_cast<uint64_t>(b & 0x7f) << shift;
            shift += 7;
        } while ((b & 0x80) && !failed);
        if (shift < 64 && (b & 0x40)) value |= ~uint64_t{0} << shift;
        return static_cast<int64_t>(value);
    }
    void skip(uint64_t count) {
        if (static_cast<uint64_t>(end - at) < count) {
            failed = true;
            at = end;
            return;
        }
        at += count;
    }
    // The value of a pointer encoded as DW_EH_PE_* `encoding` says, as it
    // stands (its size only matters; 0xff: none; 0x50: one aligned to its
    // size, as libgcc reads DW_EH_PE_aligned).
    uint64_t encoded(unsigned char encoding) {
        if (encoding == 0xff) return 0;
        if (encoding == 0x50) {
            const auto place = reinterpret_cast<uintptr_t>(at);
            skip(((place + 7) & ~uintptr_t{7}) - place);
            return fixed<uint64_t>();
        }
        switch (encoding & 0x0f) {
            case 0x00: case 0x04: case 0x0c: return fixed<uint64_t>();  // absptr, udata8, sdata8
            case 0x01: return uleb();
            case 0x02: return fixed<uint16_t>();
            case 0x03: return fixed<uint32_t>();
            case 0x09: return static_cast<uint64_t>(sleb());
            case 0x0a: return static_cast<uint64_t>(fixed<int16_t>());
            case 0x0b: return static_cast<uint64_t>(fixed<int32_t>());
            default: failed = true; return 0;
        }
    }
    // A pointer so encoded: its value where it is absolute or counted from
    // its own place (the only ones the tables of DW_CFA_set_loc use here);
    // false for any other.
    bool pointer(unsigned char encoding, uintptr_t& out) {
        const uintptr_t place = reinterpret_cast<uintptr_t>(at);
        const uint64_t value = encoded(encoding);
        if (failed || (encoding & 0x80) || ((encoding & 0x70) != 0x00 && (encoding & 0x70) != 0x10)) return false;
        out = static_cast<uintptr_t>((encoding & 0x70) == 0x10 ? value + place : value);
        return true;
    }
};

constexpr int kStackPointer = 7;  // DWARF's number of rsp on x86-64
constexpr int kLastRegister = 16;  // the return address column; above it lie registers of 16 bytes

// Products and sums of values read from the tables, wrapping as unsigned
// ones do: a table that overflows them gives a rule the range checks refuse.
int64_t times(uint64_t value, int64_t factor) {
    return static_cast<int64_t>(value * static_cast<uint64_t>(factor));
}
int64_t plus(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }

// What the call-frame instructions say of the canonical frame address, and of
// the return address's and the stack pointer's columns, at one place of the
// code, as libgcc's frame state holds them.
struct Row {
    // The canonical frame address: a register plus `cfa_offset`, or an
    // expression, which is DW_OP_breg7 N; DW_OP_deref (rsp plus N, read)
    // where `cfa_dereferenced` (N in `cfa_expression_offset`), as the C
    // library's signal frame has it. libgcc keeps the register's offset
    // while an expression is in force, and goes back to it at a new register.
    enum class Cfa : uint8_t { kUnset, kRegister, kExpression } cfa = Cfa::kUnset;
    uint64_t cfa_register = 0;
    int64_t cfa_offset = 0;
    bool cfa_dereferenced = false;
    int64_t cfa_expression_offset = 0;
    // A column's rule: unsaved (libgcc's for none, DW_CFA_same_value and
    // DW_CFA_restore), undefined, saved at the canonical frame address plus
    // `offset`, saved at rsp plus `offset` (DW_CFA_expression DW_OP_breg7 N),
    // in another register, or saved in another way (another expression, a
    // value rule).
    struct Column {
        enum class How : uint8_t { kUnsaved, kUndefined, kAtCfa, kAtStackPointer, kInRegister, kOther } how =
            How::kUnsaved;
        int64_t offset = 0;
    };
    Column ra, sp;
};

// The expression of DW_CFA_def_cfa_expression or DW_CFA_expression (its
// length, then its operations): true where it is DW_OP_breg7 N (rsp plus N),
// with `dereferenced` where DW_OP_deref follows, as the C library's signal
// return describes its frame.
bool stack_pointer_expression(Reader& in, int64_t& offset, bool& dereferenced) {
    const uint64_t length = in.uleb();
    const unsigned char* const end = in.at + (length <= static_cast<uint64_t>(in.end - in.at) ? length : 0);
    if (in.at == end) {
        in.skip(length);
        return false;
    }
    Reader block{in.at, end};
    in.at = end;
    if (block.byte() != 0x77) return false;  // DW_OP_breg7
    offset = block.sleb();
    dereferenced = block.at < block.end && *block.at == 0x06;  // DW_OP_deref
    if (dereferenced) ++block.at;
    return !block.failed && block.at == block.end;
}

// The CIE's part that the FDE's instructions need.
struct Cie {
    uint64_t code_alignment = 1;
    int64_t data_alignment = -8;
    uint64_t return_column = 16;
    unsigned char fde_encoding = 0x00;  // absptr
    bool augmented = false;             // 'z': each FDE has augmentation data of its own length
    bool signal = false;                // 'S'
    const unsigned char* instructions = nullptr;
    const unsigned char* end = nullptr;
};

// The 4-byte length of a CIE or FDE at `at`, and its end; false for a 64-bit
// length (which libgcc does not read in .eh_frame either) or a terminator.
bool entry(const unsigned char* at, const unsigned char*& end) {
    uint32_t length;
    std::memcpy(&length, at, sizeof length);
    if (length == 0 || length == 0xffffffff) return false;
    end = at + 4 + length;
    return true;
}

bool read_cie(const unsigned char* at, Cie& cie) {
    const unsigned char* end;
    if (!entry(at, end)) return false;
    Reader in{at + 4, end};
    if (in.fixed<uint32_t>() != 0) return false;  // a CIE's id
    const unsigned char version = in.byte();
    const auto* augmentation = reinterpret_cast<const char*>(in.at);
    const size_t length = strnlen(augmentation, static_cast<size_t>(in.end - in.at));
    if (length == static_cast<size_t>(in.end - in.at)) return false;  // not ended within the CIE
    in.skip(length + 1);
    if (std::strstr(augmentation, "eh")) return false;  // the oldest GCC's, never met on x86-64
    if (version >= 4) {  // an address's size and a segment's, as libgcc takes them
        const unsigned char address_size = in.byte();
        if (address_size != sizeof(void*) || in.byte() != 0) return false;
    }
    cie.code_alignment = in.uleb();
    cie.data_alignment = in.sleb();
    cie.return_column = version == 1 ? in.byte() : in.uleb();
    if (augmentation[0] == 'z') {
        cie.augmented = true;
        const uint64_t data_length = in.uleb();
        if (data_length > static_cast<uint64_t>(in.end - in.at)) return false;
        const unsigned char* const data_end = in.at + data_length;
        for (const char* letter = augmentation + 1; *letter && !in.failed; ++letter) {
            if (*letter == 'R')
                cie.fde_encoding = in.byte();
            else if (*letter == 'P')
                in.encoded(in.byte());
            else if (*letter == 'L')
                in.byte();
            else if (*letter == 'S')
                cie.signal = true;
            else
                break;  // the data's length passes over the rest
        }
        in.at = data_end;
    } else if (augmentation[0] != '\0') {
        return false;  // libgcc reads no other
    }
    cie.instructions = in.at;
    cie.end = end;
    return !in.failed;
}

// Runs the call-frame instructions [at, end) on `row` while the place they
// describe, counted from `location`, is at most `pc` (libgcc's bound: below
// the return address, or at it in a frame a signal interrupted), as
// libgcc's execute_cfa_program() does. False where the instructions cannot
// be read, or hold one that code on x86-64 does not use.
bool run(Reader in, const Cie& cie, uintptr_t& location, uintptr_t pc, Row& row) {
    using How = Row::Column::How;
    constexpr int kRemembered = 8;
    Row stack[kRemembered];
    int depth = 0;
    // The column of DWARF register `reg` that the row follows, if any.
    const auto column = [&](uint64_t reg) -> Row::Column* {
        return reg == cie.return_column ? &row.ra : reg == kStackPointer ? &row.sp : nullptr;
    };
    const auto set = [&](uint64_t reg, How how, int64_t offset = 0) {
        if (Row::Column* const c = column(reg)) *c = Row::Column{how, offset};
    };
    const auto expression = [&](uint64_t reg) {  // DW_CFA_expression
        int64_t offset = 0;
        bool dereferenced = false;
        const bool plain = stack_pointer_expression(in, offset, dereferenced) && !dereferenced;
        set(reg, plain ? How::kAtStackPointer : How::kOther, offset);
    };
    while (in.at < in.end && location <= pc && !in.failed) {
        const unsigned char op = in.byte();
        switch (op & 0xc0) {
            case 0x40: location += (op & 0x3f) * cie.code_alignment; continue;                  // advance_loc
            case 0x80: set(op & 0x3f, How::kAtCfa, times(in.uleb(), cie.data_alignment)); continue;  // offset
            case 0xc0: set(op & 0x3f, How::kUnsaved); continue;                                 // restore
        }
        switch (op) {
            case 0x00: break;                                                        // nop
            case 0x01: if (!in.pointer(cie.fde_encoding, location)) return false; break;  // set_loc
            case 0x02: location += in.byte() * cie.code_alignment; break;            // advance_loc1
            case 0x03: location += in.fixed<uint16_t>() * cie.code_alignment; break;  // advance_loc2
            case 0x04: location += in.fixed<uint32_t>() * cie.code_alignment; break;  // advance_loc4
            case 0x05: {                                                             // offset_extended
                const uint64_t reg = in.uleb();
                set(reg, How::kAtCfa, times(in.uleb(), cie.data_alignment));
                break;
            }
            case 0x06: set(in.uleb(), How::kUnsaved); break;                         // restore_extended
            case 0x07: set(in.uleb(), How::kUndefined); break;                       // undefined
            case 0x08: set(in.uleb(), How::kUnsaved); break;                         // same_value
            case 0x09: {                                                             // register
                const uint64_t reg = in.uleb();
                in.uleb();
                set(reg, How::kInRegister);
                break;
            }
            case 0x0a:                                                               // remember_state
                if (depth == kRemembered) return false;
                stack[depth++] = row;
                break;
            case 0x0b:                                                               // restore_state
                if (depth == 0) return false;
                row = stack[--depth];
                break;
            case 0x0c:                                                               // def_cfa
                row.cfa = Row::Cfa::kRegister;
                row.cfa_register = in.uleb();
                row.cfa_offset = static_cast<int64_t>(in.uleb());
                break;
            case 0x0d: row.cfa = Row::Cfa::kRegister; row.cfa_register = in.uleb(); break;  // def_cfa_register
            case 0x0e: row.cfa_offset = static_cast<int64_t>(in.uleb()); break;             // def_cfa_offset
            case 0x0f: {                                                             // def_cfa_expression
                bool dereferenced = false;
                row.cfa = Row::Cfa::kExpression;
                row.cfa_dereferenced =
                    stack_pointer_expression(in, row.cfa_expression_offset, dereferenced) && dereferenced;
                break;
            }
            case 0x10: expression(in.uleb()); break;                                 // expression
            case 0x11: {                                                             // offset_extended_sf
                const uint64_t reg = in.uleb();
                set(reg, How::kAtCfa, times(static_cast<uint64_t>(in.sleb()), cie.data_alignment));
                break;
            }
            case 0x12:                                                               // def_cfa_sf
                row.cfa = Row::Cfa::kRegister;
                row.cfa_register = in.uleb();
                row.cfa_offset = times(static_cast<uint64_t>(in.sleb()), cie.data_alignment);
                break;
            case 0x13:                                                               // def_cfa_offset_sf
                row.cfa_offset = times(static_cast<uint64_t>(in.sleb()), cie.data_alignment);
                break;
            case 0x14: set(in.uleb(), How::kOther); in.uleb(); break;                // val_offset
            case 0x15: set(in.uleb(), How::kOther); in.sleb(); break;                // val_offset_sf
            case 0x16: set(in.uleb(), How::kOther); in.skip(in.uleb()); break;       // val_expression
            case 0x2e: in.uleb(); break;                                             // GNU_args_size
            case 0x2f: {                                                             // GNU_negative_offset_extended
                const uint64_t reg = in.uleb();
                set(reg, How::kAtCfa, times(0 - in.uleb(), cie.data_alignment));
                break;
            }
            default: return false;
        }
    }
    return !in.failed;
}

// The row of the FDE at `fde` at `pc`, its code starting at `function`.
bool row_at(const unsigned char* fde, uintptr_t function, uintptr_t pc, Row& row, bool& signal) {
    const unsigned char* end;
    if (!entry(fde, end)) return false;
    int32_t cie_delta;
    std::memcpy(&cie_delta, fde + 4, sizeof cie_delta);
    Cie cie;
    if (!read_cie(fde + 4 - cie_delta, cie)) return false;
    signal = cie.signal;
    Reader in{fde + 8, end};
    // The start of its code (`function`) and its length, passed over by
    // their size alone, as libgcc does.
    in.encoded(cie.fde_encoding & 0x0f);
    in.encoded(cie.fde_encoding & 0x0f);
    if (cie.augmented) in.skip(in.uleb());
    if (in.failed) return false;
    // As libgcc does, the place the CIE's instructions reach is where the
    // FDE's begin.
    uintptr_t location = function;
    return run(Reader{cie.instructions, cie.end}, cie, location, pc, row) && run(in, cie, location, pc, row);
}

}  // namespace

Rule read(uintptr_t pc) noexcept {
    using How = Row::Column::How;
    dwarf_eh_bases bases{};
    const auto* fde = static_cast<const unsigned char*>(_Unwind_Find_FDE(reinterpret_cast<void*>(pc), &bases));
    Row row;
    bool signal = false;
    Rule rule;
    if (!fde || !row_at(fde, reinterpret_cast<uintptr_t>(bases.func), pc, row, signal)) {
        rule.next_stack_pointer = kUnknown;
        return rule;
    }
    // libgcc takes the next frame's stack pointer from where this row saves
    // it, else from this frame's canonical frame address; one kept in a
    // register it takes from there only where that register was saved.
    switch (row.sp.how) {
        case How::kUnsaved: case How::kUndefined: rule.next_stack_pointer = kAtCfa; break;
        case How::kInRegister: rule.next_stack_pointer = kUnknown; break;
        default: rule.next_stack_pointer = kSaved; break;
    }
    int64_t offset;
    if (row.ra.how == How::kAtStackPointer) {
        rule.reg = kStackPointer;
        offset = row.ra.offset;
    } else if (row.ra.how == How::kAtCfa && row.cfa == Row::Cfa::kRegister && row.cfa_register <= kLastRegister) {
        rule.reg = static_cast<uint8_t>(row.cfa_register);
        offset = plus(row.cfa_offset, row.ra.offset);
    } else {
        return rule;
    }
    if (offset < INT32_MIN || offset > INT32_MAX) return rule;
    rule.kind = Rule::kAt;
    rule.signal = signal;
    rule.offset = static_cast<int32_t>(offset);
    return rule;
}

namespace {

// Whether `value` fits a signed field of `bits` bits.
bool fits(int64_t value, int bits) { return value >= -(int64_t{1} << (bits - 1)) && value < (int64_t{1} << (bits - 1)); }

// The word of the rule at `pc`, read and remembered.
uint64_t read_remembered(uintptr_t pc) noexcept {
    using namespace word;
    const Rule rule = read(pc);
    const bool at = rule.kind == Rule::kAt;
    uint64_t w;
    if (rule.next_stack_pointer == kAtCfa && !at) {
        w = head(pc, kNowhere) << kKindShift;
    } else if (rule.next_stack_pointer == kAtCfa && at && rule.reg == kStackPointer && !rule.signal &&
               fits(rule.offset, kNearOffsetBits)) {
        w = head(pc, kFromStackPointer) << kKindShift |
            (static_cast<uint64_t>(rule.offset) & ((uint64_t{1} << kNearOffsetBits) - 1));
    } else {
        const bool placed = at && fits(rule.offset, kOtherOffsetBits);
        w = head(pc, kAtOther) << kKindShift | static_cast<uint64_t>(rule.signal) << kSignalShift |
            static_cast<uint64_t>(rule.next_stack_pointer) << kStackPointerShift |
            static_cast<uint64_t>(placed ? rule.reg : kNowhereRegister) << kRegisterShift |
            (placed ? static_cast<uint64_t>(rule.offset) & ((uint64_t{1} << kOtherOffsetBits) - 1) : 0);
    }
    if (!(pc >> 47)) place(pc).store(w, std::memory_order_relaxed);
    return w;
}

}  // namespace

__attribute__((no_sanitize("address"))) uintptr_t next_code_otherwise(_Unwind_Context* context, uintptr_t pc,
                                                                         uintptr_t cfa, uint64_t w,
                                                                         StackPointer& stack_pointer) noexcept {
    using namespace word;
    if (!for_pc(w, pc) || kind(w) == kEmpty) w = read_remembered(pc);
    const StackPointer own = stack_pointer;
    stack_pointer = kind(w) == kAtOther ? static_cast<StackPointer>((w >> kStackPointerShift) & 3) : kAtCfa;
    int reg = kStackPointer;
    intptr_t offset_there;
    bool signal = false;
    if (kind(w) == kNowhere) return 0;
    if (kind(w) == kFromStackPointer) {
        offset_there = offset(w, kNearOffsetBits);
    } else {
        reg = static_cast<int>((w >> kRegisterShift) & 31);
        if (reg == kNowhereRegister) return 0;
        signal = (w >> kSignalShift) & 1;
        offset_there = offset(w, kOtherOffsetBits);
    }
    uintptr_t base;
    if (reg != kStackPointer)
        base = static_cast<uintptr_t>(_Unwind_GetGR(context, reg));
    else if (own == kAtCfa)
        base = cfa;
    else if (own == kSaved)
        base = static_cast<uintptr_t>(_Unwind_GetGR(context, kStackPointer));
    else
        return 0;
    const uintptr_t caller = *reinterpret_cast<const uintptr_t*>(base + offset_there);
    return caller ? caller - !signal : 0;
}

void objects_unloaded(unsigned long long subs) noexcept {
    if (remembered_subs.load(std::memory_order_relaxed) == subs) return;
    for (auto& word : remembered) word.store(0, std::memory_order_relaxed);
    remembered_subs.store(subs, std::memory_order_relaxed);
}

}  // namespace return_address
