#include "host/pal.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/host_utils.h"

namespace pal {

namespace {

constexpr const char kPinterraFolder[] = "pinterra";
constexpr const char kDebugFolder[] = "debug";

// Joins a folder and an entry with one '/', adding none when the folder already
// ends with one.
std::string join_entry(const std::string& parent, const std::string& name) {
    if (!parent.empty() && parent.back() == '/') return parent + name;
    return parent + "/" + name;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Accepts folders and symbolic links; an entry whose type the listing does not
// report is asked for it directly.
bool is_folder_or_link(const std::string& parent, const dirent& entry) {
    if (entry.d_type == DT_DIR || entry.d_type == DT_LNK) return true;
    if (entry.d_type != DT_UNKNOWN) return false;
    struct stat st;
    if (::lstat(join_entry(parent, entry.d_name).c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode);
}

bool is_dot_entry(const char* name) {
    return std::string(name) == "." || std::string(name) == "..";
}

// Calls `visit(name)` for every folder or link of `parent` in listing order;
// false when `parent` cannot be opened as a folder.
template <typename Visit>
bool for_each_folder(const std::string& parent, Visit visit) {
    DirHandle dir(::opendir(parent.c_str()));
    if (!dir) return false;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (is_dot_entry(entry->d_name)) continue;
        if (!is_folder_or_link(parent, *entry)) continue;
        visit(std::string(entry->d_name));
    }
    return true;
}

}  // namespace

bool getenv(const char* name, std::string& out) {
    const char* value = name ? ::getenv(name) : nullptr;
    if (!value) {
        out.clear();
        return false;
    }
    out = value;
    return !out.empty();
}

int to_int(const std::string& text) { return std::atoi(text.c_str()); }

std::string get_entry_point_exe() {
    // The link's target may be longer than any fixed buffer: grow until the
    // answer is shorter than the buffer, so that it cannot have been cut.
    std::string path;
    for (size_t size = 1024;; size *= 2) {
        std::unique_ptr<char[]> buffer(new char[size]);
        ssize_t length = ::readlink("/proc/self/exe", buffer.get(), size);
        if (length < 0) return std::string();
        if (static_cast<size_t>(length) < size) {
            path.assign(buffer.get(), static_cast<size_t>(length));
            break;
        }
        if (size > (size_t(1) << 24)) return std::string();
    }
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        path = resolved;
        std::free(resolved);
    }
    return path;
}

std::string path_get_directory(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return std::string();
    return path.substr(0, slash);
}

bool path_in_folder(const char* path, const char* folder) {
    const size_t length = std::strlen(folder);
    return length > 0 && std::strncmp(path, folder, length) == 0 && path[length] == '/' &&
           path[length + 1] != '\0' && std::strchr(path + length + 1, '/') == nullptr;
}

bool path_is_relative(const std::string& path) { return path.empty() || path[0] != '/'; }

void path_append(std::string& path, const std::string& part) {
    if (path.empty()) {
        path = part;
    } else {
        path += '/';
        path += part;
    }
}

bool is_file_exists(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

std::string join(const std::vector<std::string>& items, char sep, bool unique) {
    std::string joined;
    std::vector<std::string> seen;
    bool first = true;
    for (const std::string& item : items) {
        if (unique) {
            if (std::find(seen.begin(), seen.end(), item) != seen.end()) continue;
            seen.push_back(item);
        }
        if (!first) joined += sep;
        joined += item;
        first = false;
    }
    return joined;
}

std::string join_unique(const std::vector<std::string>& items, char sep) {
    return join(items, sep, true);
}

std::string join_to_full_path(const std::string& base, const std::vector<std::string>& items,
                              char sep) {
    std::string joined;
    for (const std::string& item : items) {
        joined += path_is_relative(item) ? build_path(base, item) : item;
        joined += sep;
    }
    while (!joined.empty() && joined.back() == sep) joined.pop_back();
    return joined;
}

bool get_major_netcore_path(const std::string& parent, const std::string& marker_file,
                            std::string& out) {
    std::vector<NetcoreFolder> folders;
    bool listed = for_each_folder(parent, [&](const std::string& name) {
        NetcoreFolder folder;
        if (try_parse(name, folder.version)) {
            folder.name = name;
            folders.push_back(std::move(folder));
        }
    });
    if (!listed) return false;
    std::sort(folders.begin(), folders.end(),
              [](const NetcoreFolder& a, const NetcoreFolder& b) { return a.version < b.version; });
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        std::string candidate = join_entry(parent, it->name);
        if (is_file_exists(join_entry(candidate, marker_file))) {
            out = candidate;
            return true;
        }
    }
    return false;
}

void get_app_folders(const std::string& parent, bool debug, std::vector<std::string>& out) {
    for_each_folder(parent, [&](const std::string& name) {
        std::string path = join_entry(parent, name);
        if (debug) {
            path = join_entry(path, kDebugFolder);
            if (!is_file_exists(path)) return;
        }
        if (name == kPinterraFolder) {
            out.push_back(std::move(path));
        } else {
            out.insert(out.begin(), std::move(path));
        }
    });
}

void* load_library(const std::string& path) {
    return ::dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
}

void* get_module(const std::string& path) {
    return ::dlopen(path.c_str(), RTLD_NOLOAD | RTLD_NOW);
}

void* get_symbol(void* handle, const char* name) { return ::dlsym(handle, name); }

bool free_library(void* handle) { return handle && ::dlclose(handle) == 0; }

void out_vprintf(const char* format, va_list args) {
    std::vfprintf(stdout, format, args);
    std::fputs("\r\n", stdout);
    std::fflush(stdout);
}

void err_vprintf(const char* format, va_list args) {
    std::vfprintf(stderr, format, args);
    std::fputs("\r\n", stderr);
    std::fflush(stderr);
}

bool thread_stack(uintptr_t& low, uintptr_t& high) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
    void* address = nullptr;
    size_t size = 0;
    const bool read = pthread_attr_getstack(&attr, &address, &size) == 0 && address && size;
    pthread_attr_destroy(&attr);
    if (!read) return false;
    low = reinterpret_cast<uintptr_t>(address);
    high = low + size;
    return true;
}

namespace {

// A file descriptor closed when it goes.
struct OpenFile {
    const int fd;
    explicit OpenFile(const char* path) : fd(open(path, O_RDONLY | O_CLOEXEC)) {}
    ~OpenFile() {
        if (fd >= 0) close(fd);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

bool mapping_of(uintptr_t address, Mapping& out) {
    // Lines of "from-to rwxp ...", the bounds in hexadecimal, read as they
    // come: the rest of a line is passed over.
    OpenFile maps("/proc/self/maps");
    if (maps.fd < 0) return false;
    enum { kFrom, kTo, kProtection, kRest } field = kFrom;
    Mapping line;
    int column = 0;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(maps.fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        for (ssize_t i = 0; i < count; ++i) {
            const char c = buffer[i];
            const int digit = hex_digit(c);
            if (c == '\n') {
                field = kFrom;
                line = Mapping{};
            } else if (field == kFrom) {
                if (digit >= 0)
                    line.from = line.from * 16 + digit;
                else
                    field = c == '-' ? kTo : kRest;
            } else if (field == kTo) {
                if (digit >= 0) {
                    line.to = line.to * 16 + digit;
                } else {
                    field = line.from <= address && address < line.to ? kProtection : kRest;
                    column = 0;
                }
            } else if (field == kProtection) {
                if (column == 0 && c == 'r') line.protection |= PROT_READ;
                if (column == 1 && c == 'w') line.protection |= PROT_WRITE;
                if (column == 2 && c == 'x') line.protection |= PROT_EXEC;
                if (++column == 3) {
                    out = line;
                    return true;
                }
            }
        }
    }
}

}  // namespace pal
