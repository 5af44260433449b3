// host/process_fork.h: the .NET runtime does not survive fork(). The runtime's
// threads are not copied into a child, so any call into it there can crash or
// wait for ever. Once a runtime runs in this process (started here or
// joined), a child forked from it is marked, and nothing in the child calls
// into the runtime: entries answer as if unbound, binding fails, and the
// runtime is never shut down from there.
#pragma once
#include <atomic>
#include <string>

// Called once a runtime runs in the process (its libraries in `runtime_dir`);
// installs the fork handlers once. The runtime handles signals itself and
// hands them to its threads through a pipe that a forked child shares with
// its parent, so a signal sent to the child would reach the parent: a child
// puts every handler that lies in a library of the runtime's folder back to
// what it was before this process started the runtime, or to the default.
void watch_for_fork(const std::string& runtime_dir) noexcept;

// Just before this process starts the runtime: the dispositions a child
// returns to.
void note_signals_before_runtime() noexcept;

// In a child forked after the runtime came up in its parent. Asked before
// every managed call, so it is a flag read in place.
extern std::atomic<bool> g_forked_away;
inline bool runtime_forked_away() noexcept { return g_forked_away.load(std::memory_order_relaxed); }

// What every refused call reports, naming the cause and the way out.
extern const char* const kForkedRuntimeText;
