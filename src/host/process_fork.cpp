// host/process_fork.cpp: marking a child forked from a process whose runtime
// runs, and taking the runtime's signal handlers out of it.
#include "host/process_fork.h"

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstring>
#include <string>

#include "host/pal.h"

const char* const kForkedRuntimeText =
    "the .NET runtime cannot be used in a process forked from the one that started it (the runtime does not "
    "survive fork()): start worker processes with the 'spawn' or 'forkserver' method of multiprocessing, or "
    "import quorin.ormelplexo only in the child process";

std::atomic<bool> g_forked_away{false};

namespace {

bool skipped(int sig) { return sig == SIGKILL || sig == SIGSTOP; }

// The dispositions before this process started the runtime (index: signal
// number), and the runtime's folder, whose libraries' handlers a child drops.
struct SignalState {
    struct sigaction before[NSIG];
    bool before_taken = false;
    std::string runtime_dir;             // written once, before the handlers are installed
    struct sigaction in_child[NSIG];     // what the child puts in place, decided at each fork
    bool replace[NSIG] = {};
};
SignalState g_signals;

// Whether `address` lies in a library of the runtime's folder.
bool from_runtime(const void* address) {
    Dl_info info;
    if (!address || dladdr(address, &info) == 0 || !info.dli_fname) return false;
    return pal::path_in_folder(info.dli_fname, g_signals.runtime_dir.c_str());
}

const void* handler_address(const struct sigaction& action) {
    if (action.sa_flags & SA_SIGINFO) return reinterpret_cast<const void*>(action.sa_sigaction);
    if (action.sa_handler == SIG_DFL || action.sa_handler == SIG_IGN) return nullptr;
    return reinterpret_cast<const void*>(action.sa_handler);
}

// Before fork(), in the parent: which signals the runtime handles now, and
// what a child gets in their place (the disposition from before the runtime,
// when this process started it and it was not the runtime's; else the default).
void before_fork() {
    for (int sig = 1; sig < NSIG; ++sig) {
        g_signals.replace[sig] = false;
        struct sigaction now;
        if (skipped(sig) || sigaction(sig, nullptr, &now) != 0 || !from_runtime(handler_address(now))) continue;
        const bool keep_before =
            g_signals.before_taken && !from_runtime(handler_address(g_signals.before[sig]));
        if (keep_before) {
            g_signals.in_child[sig] = g_signals.before[sig];
        } else {
            std::memset(&g_signals.in_child[sig], 0, sizeof(struct sigaction));
            g_signals.in_child[sig].sa_handler = SIG_DFL;
            sigemptyset(&g_signals.in_child[sig].sa_mask);
        }
        g_signals.replace[sig] = true;
    }
}

// In the child, on its only thread (sigaction is async-signal-safe).
void in_child() {
    g_forked_away.store(true, std::memory_order_relaxed);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (g_signals.replace[sig]) sigaction(sig, &g_signals.in_child[sig], nullptr);
    }
}

}  // namespace

void note_signals_before_runtime() noexcept {
    for (int sig = 1; sig < NSIG; ++sig) {
        if (!skipped(sig)) sigaction(sig, nullptr, &g_signals.before[sig]);
    }
    g_signals.before_taken = true;
}

void watch_for_fork(const std::string& runtime_dir) noexcept {
    static const bool installed = [&] {
        try {
            g_signals.runtime_dir = runtime_dir;
            while (g_signals.runtime_dir.size() > 1 && g_signals.runtime_dir.back() == '/')
                g_signals.runtime_dir.pop_back();
        } catch (...) {
            g_signals.runtime_dir.clear();  // the child is still marked; its handlers stay
        }
        return pthread_atfork(&before_fork, nullptr, &in_child) == 0;
    }();
    (void)installed;
}
