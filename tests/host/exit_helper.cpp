// Child process of the exit-time tests: starts the runtime through the host (or,
// in "join" mode, first starts it through the wrapper library itself, the way a
// sibling module would) and then leaves main, so that the host's exit-time
// destructor decides whether to stop the runtime.
//
//   qrn_host_exit_helper start
//   qrn_host_exit_helper join <wrapper path> <runtime library path> <app paths>
//
// Exit code: 0 started (or joined) with the domain ready, 2 bad arguments or the
// sibling start failed, 3 the host refused to start (message on stderr), 4 the
// domain is not ready.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "host/host_environment.h"
#include "host/pal.h"

namespace {

int start_as_sibling(const char* wrapper_path, const char* runtime_path, const char* app_paths) {
    void* wrapper = ::dlopen(wrapper_path, RTLD_NOW | RTLD_GLOBAL);
    if (!wrapper) {
        std::fprintf(stderr, "sibling: cannot load %s: %s\n", wrapper_path, ::dlerror());
        return 2;
    }
    auto load = reinterpret_cast<HostEnvironment::wrap_load_fn>(::dlsym(wrapper, "coreclr_wrap_load"));
    auto initialize = reinterpret_cast<HostEnvironment::wrap_initialize_fn>(
        ::dlsym(wrapper, "coreclr_wrap_initialize"));
    if (!load || !initialize || load(runtime_path) == 0) {
        std::fprintf(stderr, "sibling: cannot load the runtime\n");
        return 2;
    }
    const char* keys[] = {"TRUSTED_PLATFORM_ASSEMBLIES", "APP_PATHS"};
    const char* values[] = {"", app_paths};
    std::string exe = pal::get_entry_point_exe();
    int rc = initialize(exe.c_str(), QuorinDomainName, 2, keys, values);
    if (rc != 0) {
        std::fprintf(stderr, "sibling: the runtime refused to start: %d\n", rc);
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    if (std::strcmp(argv[1], "join") == 0) {
        if (argc != 5) return 2;
        if (int rc = start_as_sibling(argv[2], argv[3], argv[4])) return rc;
    } else if (std::strcmp(argv[1], "start") != 0) {
        return 2;
    }
    try {
        HostEnvironment* host =
            HostEnvironment::instance(nullptr, false, "quorin", nullptr, nullptr, nullptr);
        return host->is_domain_ready() ? 0 : 4;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "host: %s\n", e.what());
        return 3;
    }
}
