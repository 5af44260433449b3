/*
 * Supplies the host tests with scoped helpers and fixture lookups. TempDir, OutputCapture and
 * ScopedEnv each change process state in the constructor and undo the change in the destructor, so
 * each must live exactly as long as the scenario that needs the change. read_log reads the
 * wrapper's call log as one chain: read_file gives the text, split_lines cuts it into lines, and
 * split_fields cuts each line at tabs. The fixture paths come from macros set by the build.
 * claim_process keeps one static flag per process, so only the first runtime scenario of a process
 * gets to run.
 */
#include "test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qrn_test {

namespace {

// Uses lstat, so a symbolic link is unlinked itself and never followed into its target; a folder
// is emptied depth-first before rmdir. Any failure is ignored and the rest of the removal goes on.
void remove_tree(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        if (DIR* dir = ::opendir(path.c_str())) {
            while (const dirent* entry = ::readdir(dir)) {
                std::string name = entry->d_name;
                if (name == "." || name == "..") continue;
                remove_tree(path + "/" + name);
            }
            ::closedir(dir);
        }
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
}

// An empty TMPDIR counts as unset.
std::string temp_root() {
    const char* tmp = ::getenv("TMPDIR");
    return (tmp && *tmp) ? tmp : "/tmp";
}

}  // namespace

// mkdtemp rewrites the XXXXXX in place, so it needs a writable, null-terminated copy of the
// pattern rather than the string's own buffer.
TempDir::TempDir() {
    std::string pattern = temp_root() + "/qrn_host_test.XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    // realpath gives path_ with any symbolic links in the temporary root resolved; when it fails,
    // the unresolved name is kept.
    char* resolved = ::realpath(buffer.data(), nullptr);
    path_ = resolved ? resolved : buffer.data();
    ::free(resolved);
}

TempDir::~TempDir() { remove_tree(path_); }

// Builds the path one component at a time, like mkdir -p. Empty components from leading, doubled
// or trailing slashes are skipped, and a failing mkdir (such as on an existing folder) is ignored;
// for example, "a//b/" creates path_/a and then path_/a/b.
std::string TempDir::make_dir(const std::string& relative) const {
    std::string full = path_;
    std::stringstream parts(relative);
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (part.empty()) continue;
        full += "/" + part;
        ::mkdir(full.c_str(), 0755);
    }
    return full;
}

// The parent folders must already exist, and a failed open writes nothing without any error. The
// temporary stream closes at the end of the statement, so the file is complete once the path is
// returned.
std::string TempDir::make_file(const std::string& relative, const std::string& content) const {
    std::string full = path_ + "/" + relative;
    std::ofstream(full, std::ios::binary) << content;
    return full;
}

// target is stored as given, so it may be relative to the link's folder or may point at nothing.
std::string TempDir::make_link(const std::string& relative, const std::string& target) const {
    std::string full = path_ + "/" + relative;
    if (::symlink(target.c_str(), full.c_str()) != 0) throw std::runtime_error("symlink failed");
    return full;
}

// Flushing first keeps text already buffered by stdio out of the capture. dup keeps the original
// descriptor for stop(), and the file's own descriptor is closed once fd_ refers to the file.
OutputCapture::OutputCapture(int fd) : fd_(fd) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::string pattern = temp_root() + "/qrn_host_output.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int file = ::mkstemp(name.data());
    if (file < 0) throw std::runtime_error("mkstemp failed");
    file_ = name.data();
    saved_fd_ = ::dup(fd_);
    ::dup2(file, fd_);
    ::close(file);
}

// A second call returns an empty string. The flush pushes text still buffered by printf into the
// file before the descriptor is restored.
std::string OutputCapture::stop() {
    if (stopped_) return std::string();
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(saved_fd_, fd_);
    ::close(saved_fd_);
    stopped_ = true;
    std::string text = read_file(file_);
    ::unlink(file_.c_str());
    return text;
}

// Restores the descriptor and deletes the file even when a test ends early; the captured text is
// then dropped.
OutputCapture::~OutputCapture() { stop(); }

// The old value is copied into a string because a later setenv may invalidate getenv's pointer.
ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = ::getenv(name)) {
        had_value_ = true;
        old_value_ = old;
    }
    if (value) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
}

ScopedEnv::~ScopedEnv() {
    if (had_value_) {
        ::setenv(name_.c_str(), old_value_.c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

// A file that cannot be opened gives an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A final separator adds no empty last line, but separators in the middle do: "a\n\nb\n" gives
// {"a", "", "b"}. Empty text gives no lines. An empty eol would never advance start.
std::vector<std::string> split_lines(const std::string& text, const std::string& eol) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(eol, start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + eol.size();
    }
    return lines;
}

// Always returns at least one field and keeps empty ones: "a\t\tb\t" gives {"a", "", "b", ""}. A
// count of npos makes substr take the rest of the line.
std::vector<std::string> split_fields(const std::string& line, char sep) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t end = line.find(sep, start);
        fields.push_back(line.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return fields;
}

// Blank lines are dropped, such as the one an empty line in the middle of the log would leave.
std::vector<std::vector<std::string>> read_log(const std::string& path) {
    std::vector<std::vector<std::string>> entries;
    for (const std::string& line : split_lines(read_file(path))) {
        if (!line.empty()) entries.push_back(split_fields(line));
    }
    return entries;
}

// Relies on Linux's /proc; returns empty when the link cannot be resolved.
std::string self_exe() {
    char* resolved = ::realpath("/proc/self/exe", nullptr);
    std::string path = resolved ? resolved : "";
    ::free(resolved);
    return path;
}

std::string self_dir() {
    std::string exe = self_exe();
    return exe.substr(0, exe.rfind('/'));
}

// The rfind at position 0 tests for a "netcore" prefix. Files match as well as folders, and when
// several entries match, the last one readdir returns wins.
std::string find_runtime_folder(const std::string& parent) {
    std::string found;
    if (DIR* dir = ::opendir(parent.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name.rfind("netcore", 0) == 0) found = parent + "/" + name;
        }
        ::closedir(dir);
    }
    return found;
}

// Each folder or symbolic link is inserted at the front, which reverses readdir's order;
// "pinterra" is held back and appended last. For example, readdir order a, pinterra, b gives {b,
// a, pinterra}.
std::vector<std::string> expected_app_folders(const std::string& parent) {
    std::vector<std::string> folders;
    bool pinterra = false;
    if (DIR* dir = ::opendir(parent.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            struct stat st;
            if (::lstat((parent + "/" + name).c_str(), &st) != 0) continue;
            if (!S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) continue;
            if (name == "pinterra") {
                pinterra = true;
            } else {
                folders.insert(folders.begin(), parent + "/" + name);
            }
        }
        ::closedir(dir);
    }
    if (pinterra) folders.push_back(parent + "/pinterra");
    return folders;
}

std::string runtime_parent() { return QRN_TEST_RUNTIME_PARENT; }
std::string runtime_folder() { return find_runtime_folder(runtime_parent()); }
// For example, entry "x" gives QRN_TEST_WRAPPER_VARIANTS followed by "/no_x".
std::string wrapper_variant_parent(const std::string& entry) {
    return std::string(QRN_TEST_WRAPPER_VARIANTS) + "/no_" + entry;
}
std::string assembly_parent() { return QRN_TEST_ASSEMBLY_PARENT; }
std::string assembly_variant_parent(const std::string& variant) {
    return std::string(QRN_TEST_ASSEMBLY_VARIANTS) + "/" + variant;
}
std::string exit_helper() { return QRN_TEST_EXIT_HELPER; }

// Returns true only on the first call in the process.
bool claim_process() {
    static bool claimed = false;
    if (claimed) return false;
    claimed = true;
    return true;
}

}  // namespace qrn_test
