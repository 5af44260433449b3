// The walk in a library of its own, which the stack-walk tests mark: the
// module's walk runs in the module, whose object is marked, so that the
// walker's own frames (and what its deeper calls left below them) lie in a
// marked object. The host library's symbols stay inside this one
// (--exclude-libs), so that its walk and marks are its own copies.
#include <cstdint>

#include "host/stack_walk.h"

extern "C" __attribute__((visibility("default"))) stack_walk::End qrn_walker_walk(uintptr_t from) {
    return stack_walk::walk(from);
}

extern "C" __attribute__((visibility("default"))) bool qrn_walker_mark_object(const void* address) {
    return stack_walk::mark_object(address);
}
