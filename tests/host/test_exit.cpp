// At process exit the host stops the runtime only when it started it. Each case
// runs the helper executable as a child process and reads its trace output and
// the wrapper's call log.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "test_support.h"

// The parent's environment is read from here and copied into the child's.
extern char** environ;

namespace {

using qrn_test::TempDir;

// `exit_code` stays -1 when the spawn itself fails, with `err` holding the reason.
struct ChildResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs `args` with the current environment changed by `env` (an empty value
// removes the variable); stdout and stderr are collected through files.
ChildResult run_child(const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, const TempDir& tmp) {
    // The map sorts the variables by name; entries without '=' are dropped.
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        size_t eq = entry.find('=');
        if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& kv : env) {
        // An empty value unsets the variable in the child even if the test runner has it set,
        // which is how "" for QRN_WRAP_FORCE_INIT means none.
        if (kv.second.empty()) {
            merged.erase(kv.first);
        } else {
            merged[kv.first] = kv.second;
        }
    }
    // env_text and argv_text must outlive the char* arrays pointing into them until posix_spawn
    // returns; &s[0] gives the writable pointers spawn takes.
    std::vector<std::string> env_text;
    for (const auto& kv : merged) env_text.push_back(kv.first + "=" + kv.second);
    std::vector<char*> envp;
    for (std::string& s : env_text) envp.push_back(&s[0]);
    envp.push_back(nullptr);
    std::vector<std::string> argv_text(args);
    std::vector<char*> argv;
    for (std::string& s : argv_text) argv.push_back(&s[0]);
    argv.push_back(nullptr);

    const std::string out_file = tmp.path() + "/child.out";
    const std::string err_file = tmp.path() + "/child.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ChildResult result;
    pid_t pid = 0;
    // argv[0] is used as a path with no PATH search, so the helper must be named by its path.
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        result.err = "posix_spawn failed";
        return result;
    }
    int status = 0;
    // Retries until waitpid succeeds, so an interrupted wait does not lose the child's status.
    while (waitpid(pid, &status, 0) < 0) {
    }
    // A signal death maps to 128 plus the signal number, as shells report it: SIGKILL (9) gives
    // 137.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = qrn_test::read_file(out_file);
    result.err = qrn_test::read_file(err_file);
    return result;
}

struct ExitCase {
    const char* label;
    const char* mode;          // "start" or "join"
    const char* force_init;    // QRN_WRAP_FORCE_INIT, "" for none
    int exit_code;             // of the helper
    bool stops_runtime;        // the host calls coreclr_wrap_shutdown at exit
};

class ExitShutdown : public testing::TestWithParam<ExitCase> {};

TEST_P(ExitShutdown, OnlyTheStarterStopsTheRuntime) {
    const ExitCase& c = GetParam();
    TempDir tmp;
    const std::string log = tmp.path() + "/wrap.log";
    const std::string runtime = qrn_test::runtime_folder();
    ASSERT_FALSE(runtime.empty()) << "no runtime fixture under " << qrn_test::runtime_parent();

    std::vector<std::string> args = {qrn_test::exit_helper(), c.mode};
    if (std::string(c.mode) == "join") {
        args.push_back(runtime + "/" + qrn_test::kWrapperName);
        args.push_back(runtime + "/" + qrn_test::kRuntimeLibraryName);
        // The sibling's app paths: the "ormelplexo" assembly folder and the runtime folder,
        // separated by ':'.
        args.push_back(qrn_test::assembly_parent() + "/ormelplexo:" + runtime);
    }
    // COREHOST_TRACE turns on the trace text checked in `out`; the wrapper logs each call to
    // `log`, and the empty values remove the other forcing variables.
    ChildResult child = run_child(args,
                                  {{"COREHOST_TRACE", "1"},
                                   {"QRN_WRAP_LOG", log},
                                   {"QRN_WRAP_FORCE_INIT", c.force_init},
                                   {"QRN_WRAP_FORCE_LOAD", ""},
                                   {"QRN_WRAP_FORCE_DOMAIN", ""},
                                   {qrn_test::kNetcoreVar, qrn_test::runtime_parent()},
                                   {qrn_test::kAssemblyVar, qrn_test::assembly_parent()}},
                                  tmp);
    ASSERT_EQ(child.exit_code, c.exit_code) << child.err;

    // Each log entry starts with the call's name and ends with its result.
    auto entries = qrn_test::read_log(log);
    ASSERT_FALSE(entries.empty());
    std::vector<std::string> calls;
    for (const auto& e : entries) calls.push_back(e.front());
    // The host's trace lines for stopping, which must be the very end of stdout, followed by the
    // shutdown result.
    const std::string tail = "Shutdowning .NET Core host...\r\n.NET Core host is down: ";
    if (c.stops_runtime) {
        EXPECT_EQ(calls, (std::vector<std::string>{"load", "initialize", "shutdown"}));
        const std::string result = entries.back().back();
        EXPECT_EQ(entries.back().back(), "0") << "the runtime stopped cleanly";
        const std::string expected_end = tail + result + "\r\n";
        ASSERT_GE(child.out.size(), expected_end.size());
        EXPECT_EQ(child.out.substr(child.out.size() - expected_end.size()), expected_end);
    } else {
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "shutdown"), 0) << child.out;
        EXPECT_EQ(child.out.find("Shutdowning"), std::string::npos) << child.out;
    }
    // In join mode the sibling did the load and initialize, the host only queried
    // is_domain_initialized, which answered 1, and the trace shows it reused the loaded module.
    if (std::string(c.mode) == "join") {
        // The sibling loaded and started; the host only asked.
        EXPECT_EQ(calls, (std::vector<std::string>{"load", "initialize", "is_domain_initialized"}));
        EXPECT_EQ(entries.back().back(), "1");
        EXPECT_NE(child.out.find("Using existed module...\r\n"), std::string::npos) << child.out;
    }
}

// In refused_domain, QRN_WRAP_FORCE_INIT set to -1 must make the helper exit 3, the host-refused
// code, with no shutdown logged.
INSTANTIATE_TEST_SUITE_P(Exit, ExitShutdown,
                         testing::Values(ExitCase{"starter", "start", "", 0, true},
                                         ExitCase{"joiner", "join", "", 0, false},
                                         ExitCase{"refused_domain", "start", "-1", 3, false}),
                         [](const testing::TestParamInfo<ExitCase>& info) {
                             return std::string(info.param.label);
                         });

}  // namespace
