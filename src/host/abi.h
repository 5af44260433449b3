// Records shared with the managed side. Plain layouts only: these cross the
// boundary as raw memory, so their size and field order are part of the contract.
#pragma once
#include <cstdint>

// A tagged value: a 32-bit tag, four bytes of alignment, an 8-byte payload
// (a Python object reference or a managed handle, depending on the tag).
struct VariantArg {
    int32_t tag;
    int32_t reserved;
    void* payload;
};
static_assert(sizeof(VariantArg) == 16, "VariantArg is 16 bytes");

// Exports a name unmangled from the module with default visibility.
#define QRN_VISIBLE __attribute__((visibility("default")))
#define QRN_EXPORT extern "C" QRN_VISIBLE
#define QRN_EXPORT_CXX __attribute__((visibility("default")))
