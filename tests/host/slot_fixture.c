/* A small library the relocation-slot tests load, built three ways (see
   CMakeLists.txt): its one function calls getppid through the library's own
   relocation slot for it. */
#include <unistd.h>

__attribute__((visibility("default"))) int qrn_slot_fixture_call(void) { return (int)getppid(); }
