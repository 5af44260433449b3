// Helpers shared by the runtime host tests: temporary folders, stdout capture,
// the wrapper's call log, environment settings and the fixture paths.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qrn_test {

// A fresh folder under the system's temporary folder, removed with its content.
class TempDir {
 public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // Creates `relative` (and its parents) as a folder; returns its full path.
    std::string make_dir(const std::string& relative) const;
    // Creates `relative` as a file with `content`; returns its full path.
    std::string make_file(const std::string& relative, const std::string& content = "") const;
    // Creates `relative` as a symbolic link to `target`; returns its full path.
    std::string make_link(const std::string& relative, const std::string& target) const;

 private:
    std::string path_;
};

// Sends everything written to a file descriptor (1: stdout, 2: stderr) into a
// temporary file until stop(), which returns what was written.
class OutputCapture {
 public:
    explicit OutputCapture(int fd = 1);
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;
    std::string stop();

 private:
    int fd_;
    int saved_fd_ = -1;
    std::string file_;
    bool stopped_ = false;
};

// Sets (or, with a null value, removes) an environment variable for the scope.
class ScopedEnv {
 public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
    std::string name_;
    bool had_value_ = false;
    std::string old_value_;
};

std::string read_file(const std::string& path);
std::vector<std::string> split_lines(const std::string& text, const std::string& eol = "\n");
std::vector<std::string> split_fields(const std::string& line, char sep = '\t');
// The fields of every line of the wrapper's call log (none when it is missing).
std::vector<std::vector<std::string>> read_log(const std::string& path);

// The resolved path of the running test executable and its folder.
std::string self_exe();
std::string self_dir();

// Fixture folders of the build.
std::string runtime_parent();          // holds netcore<M>.<m>/ with the wrapper
std::string runtime_folder();          // the one netcore<M>.<m> folder of runtime_parent()
std::string wrapper_variant_parent(const std::string& entry);  // .../no_<entry>
std::string assembly_parent();         // holds ormelplexo/
std::string assembly_variant_parent(const std::string& variant);
std::string exit_helper();             // the helper executable of the exit tests

// The assembly folders the host derives from `parent`, worked out here from the
// folder's own listing order: the other folders in reverse, "pinterra" last.
std::vector<std::string> expected_app_folders(const std::string& parent);

// The folder names a runtime folder of `parent` (the only netcore* folder);
// empty when there is none.
std::string find_runtime_folder(const std::string& parent);

// The first runtime scenario of a process claims it; later ones in the same
// process are skipped (the runtime and the host start once per process: ctest
// runs each test in its own process).
bool claim_process();

constexpr const char kAssembly[] = "WrpInterop.Quorin.OrmelPlexo";
constexpr const char kWrapperName[] = "libquorin.embed.coreclrwrap.so";
constexpr const char kWrapperDebugName[] = "libquorin.embed.coreclrwrap.debug.so";
constexpr const char kRuntimeLibraryName[] = "libcoreclr.so";
constexpr const char kNetcoreVar[] = "NETCORE_WRAPPER_NETCORE_DIR_quorin";
constexpr const char kAssemblyVar[] = "NETCORE_WRAPPER_ASSEMBLY_DIR_quorin";

}  // namespace qrn_test

// Skips the current test when the process already ran a runtime scenario.
#define QRN_REQUIRE_FRESH_PROCESS()                                                        \
    do {                                                                                   \
        if (!::qrn_test::claim_process())                                                  \
            GTEST_SKIP() << "needs its own process (the runtime starts once per process)"; \
    } while (0)
