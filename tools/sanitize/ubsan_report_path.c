/* Preloaded into every process of a sanitizer test run (tools/test-sanitize)
 * so that UBSan reports land in files like ASan reports do.
 *
 * GCC keeps ASan and UBSan in two runtime libraries, each with its own report
 * file, but both export __sanitizer_set_report_path and the one loaded first
 * (libasan) answers every call to it: UBSan's log_path ends up steering ASan's
 * reports, and UBSan's own reports stay on stderr, where a test that drops a
 * child's output would lose them. This sets the report path of libubsan
 * itself, through its own copy of that function, to QRN_UBSAN_LOG_PATH.
 * Linked against libubsan, so that library is loaded and set up first. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>

__attribute__((constructor)) static void qrn_ubsan_report_path(void) {
    const char* path = getenv("QRN_UBSAN_LOG_PATH");
    if (!path || !*path) return;
    /* A function only libubsan defines (libasan has no __ubsan_ entries)
     * tells which loaded library it is. */
    void* probe = dlsym(RTLD_DEFAULT, "__ubsan_handle_add_overflow");
    Dl_info info;
    if (!probe || !dladdr(probe, &info) || !info.dli_fname) return;
    void* ubsan = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (!ubsan) return;
    void (*set_path)(const char*) = (void (*)(const char*))dlsym(ubsan, "__sanitizer_set_report_path");
    if (set_path) set_path(path);
    dlclose(ubsan);
}
