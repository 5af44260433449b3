/* libqrn_preexit: a library preloaded (LD_PRELOAD) with a pthread_exit of its
   own, as a sanitizer's runtime may be: it says so on standard output and
   passes the call on to the C library's. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>
#include <unistd.h>

void pthread_exit(void* result) {
    static const char said[] = "the preloaded pthread_exit ran\n";
    (void)!write(1, said, sizeof said - 1);
    void (*next)(void*) = (void (*)(void*))dlsym(RTLD_NEXT, "pthread_exit");
    next(result);
    __builtin_unreachable();
}
