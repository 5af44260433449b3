/*
 * Brings up one CoreCLR host per process and keeps its entry points. When the wrapper library is
 * not held, instance runs initialize, which resolves the runtime folder and the assembly search
 * path, loads the wrapper and takes four entry points by name. On a first load only, initialize
 * also calls the wrapper's load entry for libcoreclr.so, and instance then starts the default
 * domain; a wrapper found already loaded is instead asked whether its domain runs.
 * try_create_delegate and try_shutdown_default_app_domain refuse when runtime_forked_away reports,
 * and the destructor stops the runtime only if this host first loaded the wrapper.
 */
#include "host/host_environment.h"

#include <cinttypes>
#include <cstdio>
#include <stdexcept>

#include "host/pal.h"
#include "host/process_fork.h"
#include "host/stack_walk.h"
#include "host/trace.h"

extern "C" {
// The extern "C" block and default visibility let other modules of the process read these texts by
// their plain names.
QRN_EXPORT_CXX const char* QuorinDomainName = "QuorinCLRHostDomain";
QRN_EXPORT_CXX const char* HostNotReady = "CLR Host is not ready";
}

namespace {

// get_libcoreclr_wrap_name picks the debug name from debug_, but the folder search in initialize
// always looks for the release name.
constexpr const char kWrapperLibrary[] = "libquorin.embed.coreclrwrap.so";
constexpr const char kWrapperLibraryDebug[] = "libquorin.embed.coreclrwrap.debug.so";
constexpr const char kRuntimeLibrary[] = "libcoreclr.so";

// These are base names only: with a vendor X, the variable read is NETCORE_WRAPPER_NETCORE_DIR_X.
constexpr const char kNetcoreDirVariable[] = "NETCORE_WRAPPER_NETCORE_DIR";
constexpr const char kAssemblyDirVariable[] = "NETCORE_WRAPPER_ASSEMBLY_DIR";

constexpr int kPropertyCount = 5;

// "<base>_<vendor>"; false when there is no vendor word or the variable is
// unset or empty.
bool get_vendor_variable(const char* base, const char* vendor, std::string& value) {
    value.clear();
    // A null vendor reads no variable, so both folders fall back to the given argument or the
    // executable's folder.
    if (!vendor) return false;
    std::string name = std::string(base) + "_" + vendor;
    return pal::getenv(name.c_str(), value);
}

}  // namespace

CoreClrInitException::CoreClrInitException(int code, const std::string& host_exe_path,
                                           const char* domain_name, int property_count,
                                           const char* const* keys, const char* const* values) {
    // The eight hex digits of any 32-bit code plus the terminator fit in these sixteen bytes; the
    // unsigned cast prints a negative code as its bits, so -1 gives ffffffff.
    char hex[16];
    std::snprintf(hex, sizeof(hex), "%" PRIx32, static_cast<uint32_t>(code));
    message_ = "coreclr_initialize failed (0x";
    message_ += hex;
    message_ += ")";
    message_ += " [<APP_DOMAIN_NAME>='";
    message_ += domain_name ? domain_name : "";
    message_ += "',<HOST_EXE_PATH>='";
    message_ += host_exe_path;
    message_ += "'";
    // keys and values must each hold property_count strings.
    for (int i = 0; i < property_count; ++i) {
        message_ += ",<";
        message_ += keys[i];
        message_ += ">='";
        message_ += values[i];
        message_ += "'";
    }
    message_ += "]";
}

const char* CoreClrInitException::what() const noexcept { return message_.c_str(); }

HostEnvironment* HostEnvironment::instance(const char* unused_name, bool debug,
                                           const char* vendor, const char* unused_product,
                                           const char* netcore_dir, const char* assembly_dir) {
    // A function-local static: it is built on the first call and destroyed at process exit, when
    // its destructor may shut the runtime down.
    static HostEnvironment host;
    // A start that threw before the wrapper was loaded is retried on the next call; one that threw
    // after loading is never retried, because the library is then held.
    if (!host.library_.is_loaded()) {
        trace::initialize();
        host.initialize(unused_name, debug, vendor, unused_product, netcore_dir, assembly_dir);
        // Only the module that loaded the wrapper starts the domain; a module that found the
        // wrapper loaded takes the domain state from the wrapper.
        if (host.library_.is_first_load()) {
            host.create_default_app_domain();
        } else {
            host.domain_ready_ = host.is_domain_initialized_() != 0;
        }
        if (host.domain_ready_) {
            watch_for_fork(host.netcore_dir_);
            // The wrapper's and the runtime's native frames are never unwound
            // by a thread's end (interop/interpreter_exit.h): the wrapper, and
            // the runtime's libraries whose code calls or compiles managed
            // code (each found by its name: the runtime's folder may hold
            // other libraries too, the interpreter's among them).
            static const bool marked = stack_walk::mark_object(reinterpret_cast<const void*>(host.initialize_)) &&
                                       stack_walk::mark_name("libcoreclr.") && stack_walk::mark_name("libclrjit.");
            (void)marked;
        }
    }
    return &host;
}

void HostEnvironment::initialize(const char* /*unused_name*/, bool debug, const char* vendor,
                                 const char* /*unused_product*/, const char* netcore_dir,
                                 const char* assembly_dir) {
    trace::info("Initializing .NET Core host...");

    host_exe_path_ = pal::get_entry_point_exe();
    debug_ = debug;
    const char* wrapper_name = get_libcoreclr_wrap_name();
    const std::string exe_dir = pal::path_get_directory(host_exe_path_);

    std::string variable;
    // An explicit netcore_dir comes first. Otherwise the vendor variable is passed with the
    // wrapper name to get_major_netcore_path, and if either step fails, the executable's own
    // folder is used.
    if (netcore_dir) {
        netcore_dir_ = netcore_dir;
    } else {
        std::string found;
        if (get_vendor_variable(kNetcoreDirVariable, vendor, variable) &&
            pal::get_major_netcore_path(variable, kWrapperLibrary, found)) {
            netcore_dir_ = found;
        } else {
            netcore_dir_ = exe_dir;
        }
    }
    trace::info("NETCORE_DIR: '%s'", netcore_dir_.c_str());

    std::vector<std::string> folders;
    // Assembly folders follow the same order: the explicit argument, then the vendor variable
    // expanded by get_app_folders with the debug flag, then the executable's folder.
    if (assembly_dir) {
        folders.push_back(assembly_dir);
    } else if (get_vendor_variable(kAssemblyDirVariable, vendor, variable)) {
        pal::get_app_folders(variable, debug_, folders);
    } else {
        folders.push_back(exe_dir);
    }
    // This puts the runtime folder on the search path in every case, appended last unless it is
    // already there.
    complete_app_folders(folders, netcore_dir_);
    // This one string becomes APP_PATHS, APP_NI_PATHS and NATIVE_DLL_SEARCH_DIRECTORIES.
    app_paths_ = pal::join(folders, ':', false);
    trace::info("PRODUCT_ASSEMBLY_DIR: '%s'", app_paths_.c_str());

    const std::string wrapper_path = pal::build_path(netcore_dir_, wrapper_name);
    trace::verbose("Loading: '%s'", wrapper_path.c_str());
    // load throws on failure before the assignment, so a missing wrapper ends the start with
    // library_ still empty.
    library_ = DynamicLibrary::load(wrapper_path, wrapper_name);
    trace::info("wrap dll loaded");
    // This is set after the move assignment, which keeps the target's own setting; from here on
    // the wrapper is never closed, not even by the destructor.
    library_.set_can_free(false);

    // Each lookup throws when its symbol is missing, leaving the library held but the start
    // unfinished.
    initialize_ = library_.get_symbol<wrap_initialize_fn>("coreclr_wrap_initialize");
    create_delegate_ =
        library_.get_symbol<wrap_create_delegate_fn>("coreclr_wrap_create_delegate");
    shutdown_ = library_.get_symbol<wrap_shutdown_fn>("coreclr_wrap_shutdown");
    is_domain_initialized_ =
        library_.get_symbol<wrap_is_domain_initialized_fn>("coreclr_wrap_is_domain_initialized");

    // Only the first loader has the wrapper load libcoreclr.so from the runtime folder; a zero
    // answer from load counts as failure.
    if (library_.is_first_load()) {
        auto load = library_.get_symbol<wrap_load_fn>("coreclr_wrap_load");
        const std::string runtime_path = pal::build_path(netcore_dir_, kRuntimeLibrary);
        trace::verbose("Loading2: '%s'", runtime_path.c_str());
        if (load(runtime_path.c_str()) == 0) throw std::runtime_error("init coreclr wap");
    }
    trace::info(".NET Core host ready.");
}

bool HostEnvironment::create_default_app_domain() {
    // A second call does nothing and answers false.
    if (domain_ready_) return false;
    trace::info("Creating default AppDomain...");
    trace::verbose("APP_PATH: '%s'", app_paths_.c_str());
    trace::verbose("APP_NI_PATHS: '%s'", app_paths_.c_str());
    trace::verbose("NATIVE_DLL_SEARCH_DIRECTORIES: '%s'", app_paths_.c_str());
    trace::verbose("HOST_EXE_PATH: '%s'", host_exe_path_.c_str());

    // TRUSTED_PLATFORM_ASSEMBLIES is passed as an empty string, and the three path properties all
    // carry app_paths_.
    const char* keys[kPropertyCount] = {
        "TRUSTED_PLATFORM_ASSEMBLIES", "APP_PATHS", "APP_NI_PATHS",
        "NATIVE_DLL_SEARCH_DIRECTORIES", "AppDomainCompatSwitch",
    };
    const char* values[kPropertyCount] = {
        "", app_paths_.c_str(), app_paths_.c_str(), app_paths_.c_str(),
        "UseLatestBehaviorWhenTFMNotSpecified",
    };
    note_signals_before_runtime();
    // A nonzero code leaves domain_ready_ false and throws with every property in the message;
    // instance will not try again, because the wrapper stays held.
    int code = initialize_(host_exe_path_.c_str(), QuorinDomainName, kPropertyCount, keys, values);
    if (code != 0) {
        throw CoreClrInitException(code, host_exe_path_, QuorinDomainName, kPropertyCount, keys,
                                   values);
    }
    domain_ready_ = true;
    trace::info("Default AppDomain ready.");
    return true;
}

int HostEnvironment::try_create_delegate(const char* assembly, const char* type,
                                         const char* method, void** out) const {
    // A missing entry or a forked child answers kNoDelegateEntry without calling into the wrapper.
    if (!create_delegate_ || runtime_forked_away()) return kNoDelegateEntry;
    return create_delegate_(assembly, type, method, out);
}

int HostEnvironment::try_shutdown_default_app_domain() {
    if (!shutdown_ || !domain_ready_ || runtime_forked_away()) return -1;
    // A host that only joined a domain started elsewhere does not stop it, but it clears
    // domain_ready_ so it stops treating the domain as its own.
    if (!library_.is_loaded() || !library_.is_first_load()) {
        domain_ready_ = false;
        return -1;
    }
    trace::info("Shutdowning .NET Core host...");
    // The wrapper's result is only traced; 0 is returned whenever shutdown_ was called.
    int result = shutdown_();
    trace::info(".NET Core host is down: %d", result);
    domain_ready_ = false;
    return 0;
}

const char* HostEnvironment::get_libcoreclr_wrap_name() const {
    return debug_ ? kWrapperLibraryDebug : kWrapperLibrary;
}

void HostEnvironment::complete_app_folders(std::vector<std::string>& folders,
                                           const std::string& netcore_dir) {
    for (const std::string& folder : folders) {
        // The match is on exact text, so the same folder spelled differently is still appended.
        if (folder == netcore_dir) return;
    }
    folders.push_back(netcore_dir);
}

HostEnvironment::~HostEnvironment() {
    // The wrapper library stays loaded: other modules of the process may share
    // it. A forked child leaves the runtime alone: it is its parent's.
    if (!shutdown_ || !domain_ready_ || runtime_forked_away()) return;
    // Only the host that first loaded the wrapper stops the runtime; a host that found it running
    // leaves it to the module that started it.
    if (library_.is_loaded() && library_.is_first_load()) {
        trace::info("Shutdowning .NET Core host...");
        int result = shutdown_();
        trace::info(".NET Core host is down: %d", result);
    }
    domain_ready_ = false;
}
