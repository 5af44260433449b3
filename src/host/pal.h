// Thin platform layer of the runtime host: environment, paths, directory
// listings, file probes, the dynamic loader and the two console streams.
#pragma once
#include <sys/uio.h>

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace pal {

// Reads an environment variable. Present: `out` receives its value and the
// result tells whether that value is non-empty. Absent: `out` is cleared,
// false.
bool getenv(const char* name, std::string& out);

// Standard decimal text-to-integer conversion (leading white space and sign,
// then digits); text that does not start with a number gives 0.
int to_int(const std::string& text);

// Absolute, canonical path of the running executable; the unresolved path when
// it cannot be canonicalised; the empty string when the platform cannot tell.
std::string get_entry_point_exe();

// The text before the last '/'; empty when there is none or when the only '/'
// is the first character.
std::string path_get_directory(const std::string& path);

// True for the empty path and for any path not starting with '/'.
bool path_is_relative(const std::string& path);

// Appends one component: an empty path becomes `part`, otherwise exactly one
// '/' is inserted between them.
void path_append(std::string& path, const std::string& part);

inline void build_path_parts(std::string&) {}
template <typename Part, typename... Rest>
void build_path_parts(std::string& path, const Part& part, const Rest&... rest) {
    path_append(path, std::string(part));
    build_path_parts(path, rest...);
}

// `base` with each part appended in order by path_append.
template <typename... Parts>
std::string build_path(const std::string& base, const Parts&... parts) {
    std::string path(base);
    build_path_parts(path, parts...);
    return path;
}

// Whether `path` names an entry of `folder` itself (not of a folder below
// it): `folder` (given without a trailing '/'), a '/', and a name without one.
bool path_in_folder(const char* path, const char* folder);

// True when the path can be opened for reading (a regular file or a folder).
bool is_file_exists(const std::string& path);

// The items separated by `sep`; with `unique`, an item equal to an earlier one
// is left out. An empty list gives the empty string.
std::string join(const std::vector<std::string>& items, char sep, bool unique);
std::string join_unique(const std::vector<std::string>& items, char sep);

// Each item, made absolute against `base` when relative, followed by `sep`;
// the trailing separators are then removed.
std::string join_to_full_path(const std::string& base, const std::vector<std::string>& items,
                              char sep);

// Finds the highest-versioned "netcore<major>.<minor>" folder of `parent` that
// holds `marker_file`. False (and `out` untouched) when there is none.
bool get_major_netcore_path(const std::string& parent, const std::string& marker_file,
                            std::string& out);

// Collects the assembly folders under `parent`: every subfolder (or symbolic
// link) in reverse listing order, with the "pinterra" folder last. In debug
// mode each folder is replaced by its "debug" subfolder and kept only when
// that exists.
void get_app_folders(const std::string& parent, bool debug, std::vector<std::string>& out);

// Dynamic loader. load_library loads with immediate binding and global symbol
// visibility; get_module only probes whether the library is already loaded.
void* load_library(const std::string& path);
void* get_module(const std::string& path);
void* get_symbol(void* handle, const char* name);
bool free_library(void* handle);

// The calling thread's stack, [low, high), as the C library holds it
// (pthread_getattr_np: for the main thread read from /proc/self/maps under its
// stack limit now); false when it cannot be read.
bool thread_stack(uintptr_t& low, uintptr_t& high);

// An array in memory of its own (malloc), grown as needed; for items that
// need no construction (plain data). Never throws: a push that finds no
// memory answers false.
template <typename T>
class Grown {
public:
    Grown() = default;
    ~Grown() { std::free(items_); }
    Grown(const Grown&) = delete;
    Grown& operator=(const Grown&) = delete;

    bool push(const T& item) noexcept {
        if (count_ == room_ && !reserve(room_ ? 2 * room_ : 64)) return false;
        items_[count_++] = item;
        return true;
    }
    bool reserve(size_t room) noexcept {
        if (room <= room_) return true;
        auto* grown = static_cast<T*>(std::realloc(items_, room * sizeof(T)));
        if (!grown) return false;
        items_ = grown;
        room_ = room;
        return true;
    }
    void clear() noexcept { count_ = 0; }
    // Zeroes all its memory, as far as reserved (explicit_bzero: never left
    // out as a store that nothing reads).
    void wipe() noexcept {
        if (items_) explicit_bzero(items_, room_ * sizeof(T));
    }
    T* begin() noexcept { return items_; }
    T* end() noexcept { return items_ + count_; }
    const T* begin() const noexcept { return items_; }
    const T* end() const noexcept { return items_ + count_; }
    size_t size() const noexcept { return count_; }

private:
    T* items_ = nullptr;
    size_t count_ = 0, room_ = 0;
};

// A mapping of the process's address space, as /proc/self/maps lists it.
struct Mapping {
    uintptr_t from = 0;  // its first byte
    uintptr_t to = 0;    // the byte after its last
    int protection = 0;  // PROT_READ, PROT_WRITE and PROT_EXEC bits
    bool file = false;   // backed by a file (a loaded object, a memfd), not anonymous
};

// Which mapping holds an address, asked as often as needed while the process's
// mappings stay as they are: through the kernel's query of /proc/self/maps
// (the PROCMAP_QUERY ioctl, Linux 6.11 on), one system call a question, where
// the kernel has it; else from the list read once, at the first question, into
// memory of its own (malloc). Never throws; opens the list at the first
// question and closes it when it goes.
class MappingQuery {
public:
    // With `kernel_query` false, the list is read even where the kernel
    // answers questions itself (for the tests).
    explicit MappingQuery(bool kernel_query = true) noexcept;
    ~MappingQuery();
    MappingQuery(const MappingQuery&) = delete;
    MappingQuery& operator=(const MappingQuery&) = delete;

    // The mapping that holds `address`, else the first one above it, of
    // those whose protection has every bit of `protection` (PROT_READ,
    // PROT_WRITE, PROT_EXEC); false when there is none or the list cannot be
    // read.
    bool at_or_after(uintptr_t address, Mapping& out, int protection = 0) noexcept;

    // Whether a question could not be answered (the list could not be read,
    // the kernel refused the query): "none" then meant "unknown".
    bool failed() const noexcept { return failed_; }

    // The mapping that holds `address`; false when none does.
    bool holding(uintptr_t address, Mapping& out) noexcept {
        return at_or_after(address, out) && out.from <= address;
    }

private:
    bool load() noexcept;
    bool fail() noexcept {
        failed_ = true;
        return false;
    }

    static constexpr int kNotOpen = -2;
    int fd_ = kNotOpen;  // opened at the first question
    bool failed_ = false;
    enum class Way { kUnknown, kQuery, kList, kNone } way_ = Way::kUnknown;
    Grown<Mapping> list_;  // kList: every mapping, in address order
};

// The mapping that holds `address`; false when the list cannot be read or no
// mapping holds it.
bool mapping_of(uintptr_t address, Mapping& out);

// Copies memory of the process that another thread may unmap meanwhile, or
// that may not be readable at all: the kernel copies it through a pipe of the
// copier's own (writev(), then read() back) and answers a fault with EFAULT
// instead of raising SIGSEGV. It calls only pipe2, writev, read and close,
// none of which a sandbox's filter of system calls refuses or punishes, as
// some do process_vm_readv.
//
// A copy ends exactly at the first byte that cannot be read: every byte before
// it is copied, none after it. A pipe takes a write in whole pages of its own
// and tells a fault only for such a page as a whole, so a write that meets an
// unreadable byte may drop readable bytes before it and leave a page behind in
// the pipe. So after a short write the copier takes a new pipe, and writes the
// bytes from where it stopped up to the next page boundary of the source on
// their own: all of them, or none.
//
// Never throws; opens the pipe at the first copy and closes it when it goes.
// docs/design/thread_exit.md, "The copier", says where the walk uses it.
class Copier {
public:
    Copier() = default;
    ~Copier();
    Copier(const Copier&) = delete;
    Copier& operator=(const Copier&) = delete;

    // Copies the `count` pieces `from` one after another into `to`, up to
    // the first byte that cannot be read: the bytes copied (0 where the first
    // cannot), or -1 where no copy can be made (no pipe).
    long copy(const iovec* from, int count, void* to) noexcept;

    static constexpr int kPieces = 64;  // the most pieces a copy takes

private:
    // One write of the pieces and the read of what it took: the bytes, -2
    // where the first page the pipe fills meets a byte that cannot be read,
    // -1 where no copy can be made.
    long write_back(const iovec* from, int count, unsigned char* to) noexcept;
    void close_pipe() noexcept;

    int read_end_ = -1, write_end_ = -1;
};

// Formats to standard output / standard error, then ends the line with "\r\n".
void out_vprintf(const char* format, va_list args);
void err_vprintf(const char* format, va_list args);

}  // namespace pal
