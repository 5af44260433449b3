// libqrn_slothook: another library that takes the interpreter's pthread_exit
// slot before the module is imported, as libraries that hook calls do, for
// the tests to call through ctypes.
//
//   take_exit_slot()  keeps the word the slot holds (under lazy binding the
//                     loader's stub) and writes a function of its own there,
//                     which says so on standard output and calls the word
//                     kept; answers 0, or -1 when the slot was not found or
//                     not written
#include <dlfcn.h>
#include <unistd.h>

#include "host/relocation_slot.h"

namespace {

void* kept = nullptr;

void hooked(void* result) {
    static const char said[] = "the other library's pthread_exit ran\n";
    (void)!write(1, said, sizeof said - 1);
    reinterpret_cast<void (*)(void*)>(kept)(result);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int take_exit_slot() {
    void** slot = relocation_slot::find(dlsym(RTLD_DEFAULT, "PyThread_exit_thread"), "pthread_exit");
    if (!slot) return -1;
    kept = *slot;
    return relocation_slot::write(slot, reinterpret_cast<void*>(&hooked)) ? 0 : -1;
}
