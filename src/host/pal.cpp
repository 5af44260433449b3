/*
 * Implements the host's platform layer on Linux: environment and path helpers, folder listings,
 * the dynamic loader and console output, plus two low-level tools. MappingQuery finds which
 * mapping holds an address. It first tries the kernel's per-mapping ioctl on /proc/self/maps; if
 * that is unavailable, it parses the file once into a sorted Grown list, and way_ remembers which
 * method was chosen. Copier reads memory that may be unmapped by writing it into its own
 * non-blocking pipe with the raw writev system call and reading it back, so faults come back as
 * EFAULT. Copier::copy drives write_back and replaces the pipe after each short write. The folder
 * helpers share for_each_folder, which visits only folders and links.
 */
#include "host/pal.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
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
    // An empty parent gives "/name"; ("/opt", "x") and ("/opt/", "x") both give "/opt/x".
    if (!parent.empty() && parent.back() == '/') return parent + name;
    return parent + "/" + name;
}

struct DirCloser {
    // Deleter for DirHandle, so the stream is closed on every exit from for_each_folder, early
    // returns included.
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Accepts folders and symbolic links; an entry whose type the listing does not
// report is asked for it directly.
bool is_folder_or_link(const std::string& parent, const dirent& entry) {
    // Links are accepted without looking at their target, so a link to a file is visited too.
    if (entry.d_type == DT_DIR || entry.d_type == DT_LNK) return true;
    // Only an unset d_type costs an lstat; lstat rather than stat, so a link is still seen as a
    // link.
    if (entry.d_type != DT_UNKNOWN) return false;
    struct stat st;
    // An entry that vanished or cannot be examined is skipped instead of failing the listing.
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
    // Only an unopenable folder gives false; an empty folder, or one whose listing stops early,
    // still gives true.
    if (!dir) return false;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (is_dot_entry(entry->d_name)) continue;
        if (!is_folder_or_link(parent, *entry)) continue;
        // The name is copied before the next readdir, which may reuse the entry's storage.
        visit(std::string(entry->d_name));
    }
    return true;
}

}  // namespace

bool getenv(const char* name, std::string& out) {
    // A null name is treated as an absent variable instead of being passed to ::getenv.
    const char* value = name ? ::getenv(name) : nullptr;
    if (!value) {
        out.clear();
        return false;
    }
    out = value;
    // A variable set to the empty string gives false, like an absent one, with out left empty.
    return !out.empty();
}

// No error is reported: "12abc" gives 12, and "abc" gives 0 just as "0" does.
int to_int(const std::string& text) { return std::atoi(text.c_str()); }

std::string get_entry_point_exe() {
    // The link's target may be longer than any fixed buffer: grow until the
    // answer is shorter than the buffer, so that it cannot have been cut.
    std::string path;
    // Sizes run 1024, 2048, and so on. readlink writes no terminator and returns at most size
    // bytes, so a result equal to size may have been cut.
    for (size_t size = 1024;; size *= 2) {
        std::unique_ptr<char[]> buffer(new char[size]);
        ssize_t length = ::readlink("/proc/self/exe", buffer.get(), size);
        if (length < 0) return std::string();
        if (static_cast<size_t>(length) < size) {
            path.assign(buffer.get(), static_cast<size_t>(length));
            break;
        }
        // Doubling stops once a buffer larger than 16 MiB has still been filled, so the loop
        // cannot grow forever.
        if (size > (size_t(1) << 24)) return std::string();
    }
    // On failure of realpath, the readlink answer is kept as it is.
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        path = resolved;
        std::free(resolved);
    }
    return path;
}

std::string path_get_directory(const std::string& path) {
    size_t slash = path.rfind('/');
    // "a/b/c" gives "a/b"; "/bin" and "bin" both give "", so the root is never returned.
    if (slash == std::string::npos || slash == 0) return std::string();
    return path.substr(0, slash);
}

bool path_in_folder(const char* path, const char* folder) {
    const size_t length = std::strlen(folder);
    // With folder "/opt/rt", "/opt/rt/libx.so" is true, while "/opt/rt/sub/libx.so", "/opt/rt/"
    // and "/opt/rtx/lib" are false; an empty folder never matches.
    return length > 0 && std::strncmp(path, folder, length) == 0 && path[length] == '/' &&
           path[length + 1] != '\0' && std::strchr(path + length + 1, '/') == nullptr;
}

bool path_is_relative(const std::string& path) { return path.empty() || path[0] != '/'; }

// Unlike join_entry, a trailing '/' is not checked here, so "a/" with "b" gives "a//b".
void path_append(std::string& path, const std::string& part) {
    if (path.empty()) {
        path = part;
    } else {
        path += '/';
        path += part;
    }
}

bool is_file_exists(const std::string& path) {
    // Any openable entry counts, folders included; an existing file without read permission gives
    // false.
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
        // The separator goes before each kept item except the first, so skipped duplicates leave
        // no doubled separator: {a, b, a} with ':' and unique gives "a:b".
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
        // With base "/app", items {"lib", "/usr/lib"} and ':', the result is "/app/lib:/usr/lib".
        // An empty item counts as relative and becomes "/app/".
        joined += path_is_relative(item) ? build_path(base, item) : item;
        joined += sep;
    }
    while (!joined.empty() && joined.back() == sep) joined.pop_back();
    return joined;
}

bool get_major_netcore_path(const std::string& parent, const std::string& marker_file,
                            std::string& out) {
    std::vector<NetcoreFolder> folders;
    // Only subfolders whose names try_parse accepts as a version are kept; all others are skipped
    // silently.
    bool listed = for_each_folder(parent, [&](const std::string& name) {
        NetcoreFolder folder;
        if (try_parse(name, folder.version)) {
            folder.name = name;
            folders.push_back(std::move(folder));
        }
    });
    // An unopenable parent gives false with out untouched, the same as finding no match.
    if (!listed) return false;
    // The list is sorted ascending and walked from the end, so the highest version holding
    // marker_file wins.
    std::sort(folders.begin(), folders.end(),
              [](const NetcoreFolder& a, const NetcoreFolder& b) { return a.version < b.version; });
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        std::string candidate = join_entry(parent, it->name);
        // The marker only needs to be openable, so a folder with that name also qualifies.
        if (is_file_exists(join_entry(candidate, marker_file))) {
            out = candidate;
            return true;
        }
    }
    return false;
}

void get_app_folders(const std::string& parent, bool debug, std::vector<std::string>& out) {
    // Whether the listing succeeded is ignored: an unopenable parent adds nothing.
    for_each_folder(parent, [&](const std::string& name) {
        std::string path = join_entry(parent, name);
        if (debug) {
            // In debug mode the candidate becomes its kDebugFolder child, and the entry is dropped
            // when that child cannot be opened.
            path = join_entry(path, kDebugFolder);
            if (!is_file_exists(path)) return;
        }
        // The kPinterraFolder entry is appended while the others are inserted at the front. A
        // listing of a, kPinterraFolder, b gives b, a, kPinterraFolder.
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
    // RTLD_NOLOAD returns a handle only for an already loaded library; a non-null handle still
    // adds a reference that free_library must drop.
    return ::dlopen(path.c_str(), RTLD_NOLOAD | RTLD_NOW);
}

void* get_symbol(void* handle, const char* name) { return ::dlsym(handle, name); }

// A null handle counts as a failure and is never passed to dlclose.
bool free_library(void* handle) { return handle && ::dlclose(handle) == 0; }

void out_vprintf(const char* format, va_list args) {
    std::vfprintf(stdout, format, args);
    // Each call ends its line with "\r\n" and flushes, so the output appears at once even on a
    // buffered stream.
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
    // attr may be destroyed only after a successful pthread_getattr_np, hence the early return
    // before it.
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
    void* address = nullptr;
    size_t size = 0;
    const bool read = pthread_attr_getstack(&attr, &address, &size) == 0 && address && size;
    pthread_attr_destroy(&attr);
    if (!read) return false;
    low = reinterpret_cast<uintptr_t>(address);
    // The stack address is its lowest byte, so address 0x7000 with size 0x2000 gives [0x7000,
    // 0x9000).
    high = low + size;
    return true;
}

namespace {

// Lowercase only, as /proc/self/maps writes its numbers; an uppercase letter returns -1 and ends
// the number.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The kernel's query of one mapping (linux/fs.h, Linux 6.11 on), spelt out
// here: the C library's headers may predate it.
struct ProcmapQuery {
    uint64_t size;
    uint64_t query_flags;
    uint64_t query_addr;
    uint64_t vma_start;
    uint64_t vma_end;
    uint64_t vma_flags;
    uint64_t vma_page_size;
    uint64_t vma_offset;
    uint64_t inode;
    uint32_t dev_major;
    uint32_t dev_minor;
    uint32_t vma_name_size;
    uint32_t build_id_size;
    uint64_t vma_name_addr;
    uint64_t build_id_addr;
};
// Guards the hand-written layout, since the ioctl's size field and code both depend on it.
static_assert(sizeof(ProcmapQuery) == 104, "struct procmap_query");
constexpr unsigned long kProcmapQuery = 0xC0686611;  // _IOWR('f', 17, struct procmap_query)
constexpr uint64_t kVmaReadable = 0x01, kVmaWritable = 0x02, kVmaExecutable = 0x04;
// Asks for the mapping that covers the address or, if none does, the next one above it.
constexpr uint64_t kCoveringOrNextVma = 0x10;

}  // namespace

// With the kernel query off, way_ starts at kList, so the first question loads the list instead of
// trying the ioctl.
MappingQuery::MappingQuery(bool kernel_query) noexcept : way_(kernel_query ? Way::kUnknown : Way::kList) {}

MappingQuery::~MappingQuery() {
    if (fd_ >= 0) close(fd_);
}

bool MappingQuery::at_or_after(uintptr_t address, Mapping& out, int protection) noexcept {
    // The file is opened at the first question only. A failed open leaves fd_ at -1 rather than
    // kNotOpen, so later questions fail at once without retrying.
    if (fd_ == kNotOpen) {
        fd_ = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
        // If the forced list read fails, way_ becomes kNone and every later question fails.
        if (fd_ >= 0 && way_ == Way::kList && !load()) way_ = Way::kNone;
    }
    if (fd_ < 0) return fail();
    if (way_ == Way::kUnknown || way_ == Way::kQuery) {
        ProcmapQuery query{};
        query.size = sizeof query;
        // The protection bits are translated into the query's own flags; a protection of 0 lets
        // any mapping match.
        query.query_flags = kCoveringOrNextVma | (protection & PROT_READ ? kVmaReadable : 0) |
                            (protection & PROT_WRITE ? kVmaWritable : 0) |
                            (protection & PROT_EXEC ? kVmaExecutable : 0);
        query.query_addr = address;
        if (ioctl(fd_, kProcmapQuery, &query) == 0) {
            way_ = Way::kQuery;
            out.from = query.vma_start;
            out.to = query.vma_end;
            out.protection = (query.vma_flags & kVmaReadable ? PROT_READ : 0) |
                             (query.vma_flags & kVmaWritable ? PROT_WRITE : 0) |
                             (query.vma_flags & kVmaExecutable ? PROT_EXEC : 0);
            // A device or inode number marks a mapping as file-backed, the same rule that load
            // applies.
            out.file = query.inode != 0 || query.dev_major != 0 || query.dev_minor != 0;
            return true;
        }
        // ENOENT also shows that the kernel supports the query, so the method is fixed as kQuery.
        if (errno == ENOENT) {
            way_ = Way::kQuery;
            return false;  // nothing at or above the address
        }
        // Once the query has worked, a later error is reported through failed() instead of
        // switching to the list.
        if (way_ == Way::kQuery) return fail();
        // On the first try, any other error is taken to mean there is no kernel query, so the list
        // is loaded once and used from then on.
        way_ = load() ? Way::kList : Way::kNone;
    }
    if (way_ != Way::kList) return fail();
    // The search finds the first mapping that ends after the address. With [0x1000,0x2000) and
    // [0x3000,0x4000), address 0x2000 gives the second.
    const Mapping* found =
        std::upper_bound(list_.begin(), list_.end(), address, [](uintptr_t at, const Mapping& m) { return at < m.to; });
    while (found != list_.end() && (found->protection & protection) != protection) ++found;
    if (found == list_.end()) return false;
    out = *found;
    return true;
}

// Lines of "from-to rwxp offset major:minor inode name", the numbers in
// hexadecimal but the inode, read as they come.
bool MappingQuery::load() noexcept {
    if (lseek(fd_, 0, SEEK_SET) != 0) return false;
    // The state machine advances one character at a time, so a line split across two reads
    // continues where it stopped.
    enum { kFrom, kTo, kProtection, kOffset, kDevice, kInode, kRest } field = kFrom;
    Mapping line;
    int column = 0;
    uint64_t inode = 0;
    bool device = false;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd_, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        // EINTR retries the read, any other error fails the whole load, and end of file ends it
        // successfully.
        if (count < 0) return false;
        if (count == 0) return true;
        for (ssize_t i = 0; i < count; ++i) {
            const char c = buffer[i];
            const int digit = hex_digit(c);
            if (c == '\n') {
                // Only lines that reached the inode field are stored. A failed push for lack of
                // memory fails the load.
                if (field >= kInode) {
                    line.file = inode != 0 || device;
                    if (!list_.push(line)) return false;
                }
                field = kFrom;
                line = Mapping{};
                inode = 0;
                device = false;
            } else if (field == kFrom) {
                if (digit >= 0)
                    line.from = line.from * 16 + digit;
                else
                    field = c == '-' ? kTo : kRest;
            } else if (field == kTo) {
                if (digit >= 0) {
                    line.to = line.to * 16 + digit;
                } else {
                    field = kProtection;
                    column = 0;
                }
            } else if (field == kProtection) {
                // Columns 0 to 2 are checked for r, w and x; the fourth letter is ignored.
                if (column == 0 && c == 'r') line.protection |= PROT_READ;
                if (column == 1 && c == 'w') line.protection |= PROT_WRITE;
                if (column == 2 && c == 'x') line.protection |= PROT_EXEC;
                if (c == ' ') field = kOffset;
                ++column;
            } else if (field == kOffset) {
                if (c == ' ') field = kDevice;
            } else if (field == kDevice) {
                // Any nonzero hex digit in major:minor marks a device, and the colon is passed
                // over.
                if (c == ' ')
                    field = kInode;
                else if (digit > 0)
                    device = true;
            } else if (field == kInode) {
                // The inode is read in decimal; the character after it sends the rest of the line,
                // the name included, to kRest.
                if (c >= '0' && c <= '9')
                    inode = inode * 10 + static_cast<uint64_t>(c - '0');
                else
                    field = kRest;
            }
        }
    }
}

// A fresh query each call means every call opens /proc/self/maps again.
bool mapping_of(uintptr_t address, Mapping& out) { return MappingQuery().holding(address, out); }

Copier::~Copier() { close_pipe(); }

void Copier::close_pipe() noexcept {
    if (read_end_ >= 0) close(read_end_);
    if (write_end_ >= 0) close(write_end_);
    read_end_ = write_end_ = -1;
}

long Copier::write_back(const iovec* from, int count, unsigned char* to) noexcept {
    if (write_end_ < 0) {
        int ends[2];
        // The pipe is non-blocking, so a write larger than its free room returns short; this
        // thread is the pipe's only reader.
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
        read_end_ = ends[0];
        write_end_ = ends[1];
    }
    // The system call itself: a sanitizer's writev() would check the bytes it
    // copies, which are anybody's, red zones included.
    const long wrote = syscall(SYS_writev, write_end_, from, count);
    // EFAULT means nothing was taken, but the pipe may hold a stray page, so it is discarded.
    if (wrote < 0 && errno == EFAULT) {
        close_pipe();  // it may hold an empty page now
        return -2;
    }
    if (wrote < 0) return -1;
    // Drains exactly what was written, looping on short reads; a read of 0 or an error loses
    // bytes, so the result is -1.
    for (size_t got = 0; got < static_cast<size_t>(wrote);) {
        const ssize_t n = read(read_end_, to + got, static_cast<size_t>(wrote) - got);
        if (n <= 0) return -1;
        got += static_cast<size_t>(n);
    }
    return wrote;
}

long Copier::copy(const iovec* from, int count, void* to) noexcept {
    // rest has room for kPieces entries, so a larger count is refused outright.
    if (count < 0 || count > kPieces) return -1;
    const uintptr_t page = static_cast<uintptr_t>(getpagesize());
    auto* const out = static_cast<unsigned char*>(to);
    size_t done = 0;
    int first = 0;      // the piece the next write begins in
    size_t within = 0;  // and how far into it
    const auto move_on = [&](size_t moved) {
        done += moved;
        // Pieces of 10, 0 and 5 bytes with moved 12 end with first 2 and within 2, since the empty
        // piece is stepped past.
        while (first < count && (moved > 0 || within == from[first].iov_len)) {
            const size_t step = std::min(moved, from[first].iov_len - within);
            moved -= step;
            within += step;
            if (within == from[first].iov_len) {
                ++first;
                within = 0;
            }
        }
    };
    // Skips leading empty pieces, so a copy made only of empty pieces does no write and returns 0.
    move_on(0);
    while (first < count) {
        // The rest, written at once: the pipe takes what it has room for, in
        // whole pages of its own, up to the first of them that meets a byte
        // that cannot be read.
        iovec rest[kPieces];
        int rest_count = 0;
        size_t left = 0;
        for (int i = first; i < count; ++i) {
            const size_t skip = i == first ? within : 0;
            rest[rest_count++] = iovec{static_cast<char*>(from[i].iov_base) + skip, from[i].iov_len - skip};
            left += from[i].iov_len - skip;
        }
        // The bytes land at out + done, right after those already copied.
        const long wrote = write_back(rest, rest_count, out + done);
        if (wrote == -1) return -1;
        if (wrote > 0) move_on(static_cast<size_t>(wrote));
        if (wrote >= 0 && static_cast<size_t>(wrote) == left) break;
        // Short: a write that met such a byte may leave an empty page in the
        // pipe, so a new one is taken. The bytes from here to the next page
        // boundary of the memory read are written alone, into one page of the
        // new pipe: all of them, or none where that page cannot be read.
        close_pipe();
        const auto at = reinterpret_cast<uintptr_t>(from[first].iov_base) + within;
        const iovec alone{reinterpret_cast<void*>(at),
                          std::min<size_t>(from[first].iov_len - within, page - (at & (page - 1)))};
        const long probed = write_back(&alone, 1, out + done);
        // That page cannot be read at all, so the copy ends with done bytes.
        if (probed == -2) break;
        // Anything short of the whole span is treated as a failure.
        if (probed < 0 || static_cast<size_t>(probed) != alone.iov_len) return -1;
        // After a full span, the loop again tries the rest in one write, starting from the page
        // boundary.
        move_on(static_cast<size_t>(probed));
    }
    return static_cast<long>(done);
}

}  // namespace pal
