// Stops the runtime from a process-exit static destructor, the way a host
// singleton built on first use does. `exit_probe_arm()` builds the singleton (and
// so registers its destructor) at the moment it is called; the destructor finds
// coreclr_wrap_shutdown among the process's global symbols, calls it and reports
// the result on standard error as "exit-probe: shutdown=<rc>".
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

namespace {

using shutdown_fn = int (*)();

struct ExitStopper {
    ExitStopper() = default;
    ExitStopper(const ExitStopper&) = delete;
    ExitStopper& operator=(const ExitStopper&) = delete;
    ~ExitStopper() {
        auto stop = reinterpret_cast<shutdown_fn>(dlsym(RTLD_DEFAULT, "coreclr_wrap_shutdown"));
        char text[64];
        int n = stop ? std::snprintf(text, sizeof text, "exit-probe: shutdown=%d\n", stop())
                     : std::snprintf(text, sizeof text, "exit-probe: no shutdown entry\n");
        if (n > 0) (void)!write(2, text, static_cast<size_t>(n));
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int exit_probe_arm() {
    static ExitStopper stopper;
    return 1;
}
