// The process-wide runtime host: finds the runtime and assembly folders, loads
// the native wrapper library, starts the CoreCLR default application domain (or
// joins the one another module started) and creates native entry points for
// managed static methods.
#pragma once
#include <exception>
#include <string>
#include <vector>

#include "host/abi.h"
#include "host/dynamic_library.h"

// The application-domain name and the text of a host that did not come up.
QRN_EXPORT const char* QuorinDomainName;  // "QuorinCLRHostDomain"
QRN_EXPORT const char* HostNotReady;      // "CLR Host is not ready"

// Thrown when the runtime refuses to start its default application domain.
class CoreClrInitException : public std::exception {
 public:
    CoreClrInitException(int code, const std::string& host_exe_path, const char* domain_name,
                         int property_count, const char* const* keys,
                         const char* const* values);
    const char* what() const noexcept override;

 private:
    std::string message_;
};

class HostEnvironment {
 public:
    // Entry points of the wrapper library.
    using wrap_load_fn = int (*)(const char* runtime_library_path);
    using wrap_initialize_fn = int (*)(const char* host_exe_path, const char* app_domain_name,
                                       int property_count, const char** keys,
                                       const char** values);
    using wrap_create_delegate_fn = int (*)(const char* assembly, const char* type,
                                            const char* method, void** out_function);
    using wrap_shutdown_fn = int (*)();
    using wrap_is_domain_initialized_fn = int (*)();

    // Answer of try_create_delegate when the wrapper has no create-delegate
    // entry (a start that failed after the library was taken).
    static constexpr int kNoDelegateEntry = -1;

    // The singleton. Starts the host whenever the wrapper library is not held
    // yet (first call, or a call after a start that failed before taking it);
    // throws what the start throws. `vendor` completes the names of the folder
    // variables (null: no variables are read); `netcore_dir` and `assembly_dir`,
    // when given, replace the folder discovery. The first and fourth arguments
    // are not read.
    static HostEnvironment* instance(const char* unused_name, bool debug, const char* vendor,
                                     const char* unused_product, const char* netcore_dir,
                                     const char* assembly_dir);

    // Passes the arguments to the wrapper's create-delegate entry: 0 means
    // `out` holds a callable pointer, anything else is the wrapper's error code
    // (kNoDelegateEntry when the entry is missing).
    int try_create_delegate(const char* assembly, const char* type, const char* method,
                            void** out) const;

    // The default application domain runs (started here or found running).
    bool is_domain_ready() const { return domain_ready_; }

    // Stops the runtime now when this host started it: 0 when stopped, -1 when
    // there is nothing to stop here.
    int try_shutdown_default_app_domain();

    // The wrapper library's file name for the current debug setting.
    const char* get_libcoreclr_wrap_name() const;

    const std::string& host_exe_path() const { return host_exe_path_; }
    const std::string& netcore_dir() const { return netcore_dir_; }
    const std::string& app_paths() const { return app_paths_; }
    bool is_debug() const { return debug_; }
    const DynamicLibrary& library() const { return library_; }

    // Appends the runtime folder to the assembly folders unless one of them is
    // exactly that folder.
    static void complete_app_folders(std::vector<std::string>& folders,
                                     const std::string& netcore_dir);

    ~HostEnvironment();
    HostEnvironment(const HostEnvironment&) = delete;
    HostEnvironment& operator=(const HostEnvironment&) = delete;

 private:
    HostEnvironment() = default;

    void initialize(const char* unused_name, bool debug, const char* vendor,
                    const char* unused_product, const char* netcore_dir,
                    const char* assembly_dir);
    bool create_default_app_domain();

    std::string host_exe_path_;
    std::string netcore_dir_;
    std::string app_paths_;
    DynamicLibrary library_;
    wrap_initialize_fn initialize_ = nullptr;
    wrap_create_delegate_fn create_delegate_ = nullptr;
    wrap_shutdown_fn shutdown_ = nullptr;
    wrap_is_domain_initialized_fn is_domain_initialized_ = nullptr;
    bool domain_ready_ = false;
    bool debug_ = false;
};
