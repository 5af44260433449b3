// Start paths of the runtime host against the real runtime through the wrapper
// library and its variants. Every test starts (or fails to start) the host of
// its own process.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/host_environment.h"
#include "host/pal.h"
#include "test_support.h"

namespace {

using qrn_test::OutputCapture;
using qrn_test::ScopedEnv;
using qrn_test::TempDir;
using Log = std::vector<std::vector<std::string>>;

// Managed type whose static method "LiveHandles" the tests turn into a delegate; calling it must
// return a non-negative number.
constexpr const char kHooks[] = "StandIn.Testing.Hooks";
// Value expected for the AppDomainCompatSwitch property, both in the wrapper's initialize log line
// and in the initialize failure message.
constexpr const char kCompatValue[] = "UseLatestBehaviorWhenTFMNotSpecified";

// First-start call: the debug flag, the host name "quorin" and null folder arguments, so the
// runtime and assembly folders come from the environment variables that SetUp sets.
HostEnvironment* start_host(bool debug = false) {
    return HostEnvironment::instance(nullptr, debug, "quorin", nullptr, nullptr, nullptr);
}

// A later binder's call: every pointer null.
HostEnvironment* existing_host() {
    // The tests make this call only after a start attempt, and it must return the same host
    // without loading or initializing anything again.
    return HostEnvironment::instance(nullptr, false, nullptr, nullptr, nullptr, nullptr);
}

// What a host start throws: its dynamic type's check and its message.
template <typename Exception>
std::string start_failure(bool debug = false, const char* netcore_dir = nullptr,
                          const char* assembly_dir = nullptr) {
    // The Exception handler comes first, so a matching throw returns its bare message. Any other
    // std::exception gets a prefix that makes the comparison fail with a readable message.
    // Returning normally yields "nothing thrown".
    try {
        HostEnvironment::instance(nullptr, debug, "quorin", nullptr, netcore_dir, assembly_dir);
    } catch (const Exception& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("unexpected exception type: ") + e.what();
    }
    return "nothing thrown";
}

// App path lists are compared as ':'-separated strings, the same form the host reports through
// app_paths().
std::string joined(const std::vector<std::string>& folders) { return pal::join(folders, ':', false); }

// The initialize line the wrapper logs for this host's start.
std::vector<std::string> initialize_entry(const std::string& app_paths, const std::string& rc) {
    // Fields are the executable path, the domain name, the property count "5" and the five
    // key=value properties. The trusted platform assemblies value is empty, and the three path
    // properties share one list. rc is the result the wrapper logged: "0" for success, "-1" when
    // forced to fail.
    return {"initialize",
            qrn_test::self_exe(),
            "QuorinCLRHostDomain",
            "5",
            "TRUSTED_PLATFORM_ASSEMBLIES=",
            "APP_PATHS=" + app_paths,
            "APP_NI_PATHS=" + app_paths,
            "NATIVE_DLL_SEARCH_DIRECTORIES=" + app_paths,
            std::string("AppDomainCompatSwitch=") + kCompatValue,
            rc};
}

// Each test gets a fresh process, a private call log, no forced wrapper
// results and tracing on.
class Start : public testing::Test {
 protected:
    // Sets up the environment before any test body can start the host.
    void SetUp() override {
        // The host is a process-wide singleton, so each test needs a process where no start has
        // happened yet.
        QRN_REQUIRE_FRESH_PROCESS();
        runtime_ = qrn_test::runtime_folder();
        // Without a runtime fixture no start path can be exercised, so the test stops here.
        ASSERT_FALSE(runtime_.empty()) << "no runtime fixture under " << qrn_test::runtime_parent();
        log_ = tmp_.path() + "/wrap.log";
        // A log file inside the test's own temporary folder keeps each test's wrapper calls
        // separate. Tracing is turned on so the host's trace lines can be compared.
        env_.emplace_back(new ScopedEnv("QRN_WRAP_LOG", log_.c_str()));
        env_.emplace_back(new ScopedEnv("COREHOST_TRACE", "1"));
        // Clearing every force variable means the wrapper returns its real results unless a test
        // sets one of them itself.
        for (const char* name : {"QRN_WRAP_FORCE_LOAD", "QRN_WRAP_FORCE_INIT",
                                 "QRN_WRAP_FORCE_DOMAIN", "QRN_WRAP_FORCE_DELEGATE"}) {
            env_.emplace_back(new ScopedEnv(name, nullptr));
        }
        // Default folders are the fixture parents. A test can override them with later set_env or
        // set_folders calls.
        set_folders(qrn_test::runtime_parent(), qrn_test::assembly_parent());
    }

    // Each call adds a guard that lives until teardown. A null value clears the variable, as the
    // refused-library test does to stop forcing a result.
    void set_env(const char* name, const char* value) {
        env_.emplace_back(new ScopedEnv(name, value));
    }
    void set_folders(const std::string& netcore_parent, const std::string& assembly_parent) {
        set_env(qrn_test::kNetcoreVar, netcore_parent.c_str());
        set_env(qrn_test::kAssemblyVar, assembly_parent.c_str());
    }
    // Each log line comes back as its fields, with the wrapper call's name first.
    Log log() const { return qrn_test::read_log(log_); }
    // The expected list has the assembly folders first and the runtime folder last. For example,
    // folders a and b with runtime r give "a:b:r".
    std::string product_app_paths() const {
        std::vector<std::string> folders = qrn_test::expected_app_folders(qrn_test::assembly_parent());
        folders.push_back(runtime_);
        return joined(folders);
    }

    TempDir tmp_;
    std::string runtime_;
    std::string log_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

TEST_F(Start, StartsTheRuntimeWithTheFiveProperties) {
    const std::string app_paths = product_app_paths();
    const std::string exe = qrn_test::self_exe();
    const std::string wrapper = runtime_ + "/" + qrn_test::kWrapperName;
    const std::string coreclr = runtime_ + "/" + qrn_test::kRuntimeLibraryName;

    // Everything the host prints until stop() is captured, so the trace can be checked line by
    // line.
    OutputCapture out;
    HostEnvironment* host = start_host();
    std::string trace = out.stop();

    EXPECT_TRUE(host->is_domain_ready());
    // Nothing loaded the wrapper before this start, so the host reports a first load.
    EXPECT_TRUE(host->library().is_first_load());
    EXPECT_EQ(host->app_paths(), app_paths);
    EXPECT_EQ(host->netcore_dir(), runtime_);
    EXPECT_STREQ(host->get_libcoreclr_wrap_name(), qrn_test::kWrapperName);
    // Exactly two wrapper calls are expected: load of the runtime library, which reports "1", then
    // initialize, which returns "0".
    EXPECT_EQ(log(), (Log{{"load", coreclr, "1"}, initialize_entry(app_paths, "0")}));
    EXPECT_EQ(qrn_test::split_lines(trace, "\r\n"),
              (std::vector<std::string>{
                  "CLR host tracing enabled",
                  "Initializing .NET Core host...",
                  "NETCORE_DIR: '" + runtime_ + "'",
                  "PRODUCT_ASSEMBLY_DIR: '" + app_paths + "'",
                  "Loading: '" + wrapper + "'",
                  "Try get module...",
                  "No existed module...",
                  "wrap dll loaded",
                  "Loading2: '" + coreclr + "'",
                  ".NET Core host ready.",
                  "Creating default AppDomain...",
                  "APP_PATH: '" + app_paths + "'",
                  "APP_NI_PATHS: '" + app_paths + "'",
                  "NATIVE_DLL_SEARCH_DIRECTORIES: '" + app_paths + "'",
                  "HOST_EXE_PATH: '" + exe + "'",
                  "Default AppDomain ready.",
              }));
    // Splitting on "\r\n" cannot show whether the last line was terminated, so the final two
    // characters are checked separately.
    EXPECT_EQ(trace.substr(trace.size() - 2), "\r\n");

    // A delegate for a managed static method is callable.
    void* fn = nullptr;
    // A zero return means the delegate was created. Calling it through a plain function pointer
    // shows it runs managed code.
    ASSERT_EQ(host->try_create_delegate(qrn_test::kAssembly, kHooks, "LiveHandles", &fn), 0);
    ASSERT_NE(fn, nullptr);
    EXPECT_GE(reinterpret_cast<int (*)()>(fn)(), 0);

    // Later calls only hand back the singleton.
    const size_t entries = log().size();
    OutputCapture quiet;
    // Both the all-null call and a repeated full start return the same pointer, print nothing and
    // add nothing to the log.
    EXPECT_EQ(existing_host(), host);
    EXPECT_EQ(start_host(), host);
    EXPECT_EQ(quiet.stop(), "");
    EXPECT_EQ(log().size(), entries);
}

TEST_F(Start, DebugModeLoadsTheDebugWrapper) {
    HostEnvironment* host = start_host(/*debug=*/true);
    EXPECT_TRUE(host->is_domain_ready());
    EXPECT_STREQ(host->get_libcoreclr_wrap_name(), qrn_test::kWrapperDebugName);
    const std::string debug_wrapper = runtime_ + "/" + qrn_test::kWrapperDebugName;
    const std::string normal_wrapper = runtime_ + "/" + qrn_test::kWrapperName;
    // RTLD_NOLOAD returns a handle only when the library is already in the process, so these
    // checks show which wrapper build was loaded.
    void* debug_handle = ::dlopen(debug_wrapper.c_str(), RTLD_NOLOAD | RTLD_NOW);
    EXPECT_NE(debug_handle, nullptr) << "the debug build is loaded";
    EXPECT_EQ(::dlopen(normal_wrapper.c_str(), RTLD_NOLOAD | RTLD_NOW), nullptr)
        << "the normal build is not";
    // Only assembly folders with a debug build count in debug mode.
    std::vector<std::string> folders;
    // A folder with a "debug" subfolder contributes that subfolder. A folder without one is
    // dropped, and the runtime folder stays last.
    for (const std::string& folder : qrn_test::expected_app_folders(qrn_test::assembly_parent())) {
        if (pal::is_file_exists(folder + "/debug")) folders.push_back(folder + "/debug");
    }
    folders.push_back(runtime_);
    EXPECT_EQ(host->app_paths(), joined(folders));
    // The second log entry is the initialize call, made with the debug folder list.
    EXPECT_EQ(log().at(1), initialize_entry(joined(folders), "0"));
}

// The parameter is the suffix of the coreclr_wrap_ entry point that the wrapper variant lacks.
class MissingEntry : public Start, public testing::WithParamInterface<const char*> {};

TEST_P(MissingEntry, FailsTheStartAndKeepsTheLibrary) {
    const std::string entry = GetParam();
    // The variant parent holds a wrapper that is missing the named entry point. The assembly
    // folders stay the usual ones.
    set_folders(qrn_test::wrapper_variant_parent(entry), qrn_test::assembly_parent());
    // A runtime folder must be found under the variant parent, so the failure comes from symbol
    // lookup and not from folder choice.
    ASSERT_FALSE(qrn_test::find_runtime_folder(qrn_test::wrapper_variant_parent(entry)).empty());

    EXPECT_EQ(start_failure<std::runtime_error>(), "No such symbol: coreclr_wrap_" + entry);
    EXPECT_EQ(log(), Log{}) << "every entry is looked up before any is called";

    // The library stays held: no later call starts anything again.
    HostEnvironment* host = nullptr;
    // After a failed symbol lookup the held library makes a host exist, so this call must not
    // throw.
    ASSERT_NO_THROW(host = existing_host());
    EXPECT_TRUE(host->library().is_loaded());
    EXPECT_FALSE(host->is_domain_ready());
    // With no ready domain, shutdown on demand returns -1.
    EXPECT_EQ(host->try_shutdown_default_app_domain(), -1);
    // fn starts non-null, pointing at itself, so a reset to nullptr by the wrapper can be seen.
    void* fn = reinterpret_cast<void*>(&fn);
    int rc = host->try_create_delegate(qrn_test::kAssembly, kHooks, "LiveHandles", &fn);
    EXPECT_NE(rc, 0);
    // The entries are looked up in the order initialize, create_delegate,
    // shutdown, is_domain_initialized (then load): a failure up to the
    // create-delegate entry leaves the host without it.
    if (entry == "initialize" || entry == "create_delegate") {
        EXPECT_EQ(rc, HostEnvironment::kNoDelegateEntry);
        EXPECT_EQ(log(), Log{});
    } else {
        EXPECT_EQ(fn, nullptr) << "the wrapper refuses: no runtime runs";
    }
    // Whatever happened above, no load of the runtime library was ever logged.
    for (const auto& line : log()) EXPECT_NE(line.front(), "load");
}

// Test names become "no_load", "no_initialize" and so on.
INSTANTIATE_TEST_SUITE_P(Start, MissingEntry,
                         testing::Values("load", "initialize", "is_domain_initialized",
                                         "create_delegate", "shutdown"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string("no_") + info.param;
                         });

// Forcing load to report 0 makes the host throw before any initialize call. The log holds only
// that load with result "0".
TEST_F(Start, RefusedRuntimeLibrary) {
    set_env("QRN_WRAP_FORCE_LOAD", "0");
    EXPECT_EQ(start_failure<std::runtime_error>(), "init coreclr wap");
    EXPECT_EQ(log(), (Log{{"load", runtime_ + "/" + qrn_test::kRuntimeLibraryName, "0"}}));

    // Clearing the force variable changes nothing: the existing host does not try the load again,
    // so the log keeps one entry.
    set_env("QRN_WRAP_FORCE_LOAD", nullptr);
    HostEnvironment* host = existing_host();
    EXPECT_FALSE(host->is_domain_ready());
    EXPECT_EQ(log().size(), 1u) << "a held library is not started again";
    void* fn = nullptr;
    EXPECT_NE(host->try_create_delegate(qrn_test::kAssembly, kHooks, "LiveHandles", &fn), 0);
}

// A forced initialize result of -1 becomes the CoreClrInitException message.
TEST_F(Start, RefusedDomainThrowsCoreClrInitException) {
    set_env("QRN_WRAP_FORCE_INIT", "-1");
    const std::string app_paths = product_app_paths();
    std::string message = start_failure<CoreClrInitException>();
    // The code -1 is shown as a 32-bit hex value, 0xffffffff. The domain name and executable path
    // come first, then the five properties in the order they were passed.
    EXPECT_EQ(message, "coreclr_initialize failed (0xffffffff) [<APP_DOMAIN_NAME>='QuorinCLRHostDomain'"
                       ",<HOST_EXE_PATH>='" + qrn_test::self_exe() + "'"
                       ",<TRUSTED_PLATFORM_ASSEMBLIES>=''"
                       ",<APP_PATHS>='" + app_paths + "'"
                       ",<APP_NI_PATHS>='" + app_paths + "'"
                       ",<NATIVE_DLL_SEARCH_DIRECTORIES>='" + app_paths + "'"
                       ",<AppDomainCompatSwitch>='UseLatestBehaviorWhenTFMNotSpecified']");
    EXPECT_EQ(log(), (Log{{"load", runtime_ + "/" + qrn_test::kRuntimeLibraryName, "1"},
                          initialize_entry(app_paths, "-1")}));

    // The failed initialize is not retried: the log keeps its two entries.
    HostEnvironment* host = existing_host();
    EXPECT_FALSE(host->is_domain_ready());
    EXPECT_EQ(log().size(), 2u);
}

// Shows that a start which fails before the wrapper is held leaves no host behind, so a later
// start tries again.
TEST_F(Start, FailureBeforeTheLibraryIsHeldIsRetried) {
    // Explicit folders win over the variables; an empty runtime folder has no
    // wrapper library.
    const std::string empty = tmp_.make_dir("empty-runtime");
    const std::string wrapper = empty + "/" + qrn_test::kWrapperName;
    OutputCapture out;
    // The explicit assembly folder is reported as given, followed by the explicit runtime folder,
    // even though the assembly folder does not exist.
    EXPECT_EQ(start_failure<std::runtime_error>(false, empty.c_str(), "/explicit/assemblies"),
              "DynamicLibrary::load");
    std::string trace = out.stop();
    EXPECT_EQ(qrn_test::split_lines(trace, "\r\n"),
              (std::vector<std::string>{
                  "CLR host tracing enabled",
                  "Initializing .NET Core host...",
                  "NETCORE_DIR: '" + empty + "'",
                  "PRODUCT_ASSEMBLY_DIR: '/explicit/assemblies:" + empty + "'",
                  "Loading: '" + wrapper + "'",
                  "Try get module...",
                  "No existed module...",
                  "No module...",
                  "No: '" + wrapper + "'",
              }));
    // The wrapper never loaded, so it logged nothing.
    EXPECT_EQ(log(), Log{});

    // This second start uses the environment folders and must fully succeed.
    HostEnvironment* host = start_host();
    EXPECT_TRUE(host->is_domain_ready());
    const std::string app_paths = product_app_paths();
    EXPECT_EQ(log(), (Log{{"load", runtime_ + "/" + qrn_test::kRuntimeLibraryName, "1"},
                          initialize_entry(app_paths, "0")}));
}

TEST_F(Start, JoinsTheRuntimeASiblingStarted) {
    // Act as a sibling module: load the same wrapper and start the runtime.
    const std::string wrapper = runtime_ + "/" + qrn_test::kWrapperName;
    // RTLD_GLOBAL loads the same wrapper the host will later look for. The sibling's load and
    // initialize calls go into the same log.
    void* sibling = ::dlopen(wrapper.c_str(), RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(sibling, nullptr) << ::dlerror();
    auto load = reinterpret_cast<HostEnvironment::wrap_load_fn>(::dlsym(sibling, "coreclr_wrap_load"));
    auto initialize = reinterpret_cast<HostEnvironment::wrap_initialize_fn>(
        ::dlsym(sibling, "coreclr_wrap_initialize"));
    ASSERT_TRUE(load && initialize);
    const std::string app_paths = product_app_paths();
    const char* keys[] = {"TRUSTED_PLATFORM_ASSEMBLIES", "APP_PATHS"};
    const char* values[] = {"", app_paths.c_str()};
    ASSERT_NE(load((runtime_ + "/" + qrn_test::kRuntimeLibraryName).c_str()), 0);
    // The sibling's domain is created with only two properties, under its own domain name.
    ASSERT_EQ(initialize(qrn_test::self_exe().c_str(), "SiblingDomain", 2, keys, values), 0);
    const size_t sibling_entries = log().size();
    // The sibling made two wrapper calls, load and initialize.
    ASSERT_EQ(sibling_entries, 2u);

    OutputCapture out;
    HostEnvironment* host = start_host();
    std::string trace = out.stop();
    EXPECT_TRUE(host->is_domain_ready());
    // The wrapper was already in the process, so the host did not load it first.
    EXPECT_FALSE(host->library().is_first_load());
    Log entries = log();
    // After the sibling's calls, the host makes one call: is_domain_initialized, which answers
    // "1".
    EXPECT_EQ(Log(entries.begin() + sibling_entries, entries.end()),
              (Log{{"is_domain_initialized", "1"}}))
        << "the host neither loads nor initializes a runtime it joins";
    EXPECT_NE(trace.find("Try get module...\r\nUsing existed module...\r\nwrap dll loaded\r\n"),
              std::string::npos)
        << trace;
    // The host creates no domain of its own when it joins one.
    EXPECT_EQ(trace.find("Creating default AppDomain"), std::string::npos);

    void* fn = nullptr;
    ASSERT_EQ(host->try_create_delegate(qrn_test::kAssembly, kHooks, "LiveHandles", &fn), 0);
    EXPECT_GE(reinterpret_cast<int (*)()>(fn)(), 0);

    // Stopping on demand is refused for a joined runtime.
    EXPECT_EQ(host->try_shutdown_default_app_domain(), -1);
    EXPECT_FALSE(host->is_domain_ready());
    for (const auto& line : log()) EXPECT_NE(line.front(), "shutdown");
}

// The wrapper is loaded but no runtime has been initialized, so the host finds no running domain.
TEST_F(Start, JoinedDomainThatIsNotRunningLeavesTheHostNotReady) {
    const std::string wrapper = runtime_ + "/" + qrn_test::kWrapperName;
    void* sibling = ::dlopen(wrapper.c_str(), RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(sibling, nullptr) << ::dlerror();
    HostEnvironment* host = start_host();
    EXPECT_FALSE(host->is_domain_ready());
    // The host asks only is_domain_initialized, which answers "0", and neither loads nor
    // initializes a runtime itself.
    EXPECT_EQ(log(), (Log{{"is_domain_initialized", "0"}}));
    EXPECT_EQ(existing_host(), host) << "a held library is not started again";
    EXPECT_EQ(log().size(), 1u);
}

// Checks that a runtime the host started can be stopped on demand, and that a second stop is
// refused.
TEST_F(Start, ShutdownOnDemandStopsAStartedRuntimeOnce) {
    HostEnvironment* host = start_host();
    ASSERT_TRUE(host->is_domain_ready());
    OutputCapture out;
    EXPECT_EQ(host->try_shutdown_default_app_domain(), 0);
    std::string trace = out.stop();
    EXPECT_FALSE(host->is_domain_ready());
    // Three entries are expected: load, initialize and shutdown.
    ASSERT_EQ(log().size(), 3u);
    // The shutdown result is taken from the log and must match the result in the trace.
    const std::string result = log().back().back();
    EXPECT_EQ(log().back(), (std::vector<std::string>{"shutdown", result}));
    EXPECT_EQ(trace, "Shutdowning .NET Core host...\r\n.NET Core host is down: " + result + "\r\n");
    // A second stop returns -1 and makes no further wrapper call.
    EXPECT_EQ(host->try_shutdown_default_app_domain(), -1);
    EXPECT_EQ(log().size(), 3u);
}

// ------------------------------------------------------------ folder choice

struct FolderCase {
    // Selects which folder layout the test builds.
    const char* label;
    // Passed to the start as its debug flag, which also picks the expected wrapper name.
    bool debug;
};

// Each case builds its folders, then fails to load the (fake) wrapper, and is
// judged by the host's trace lines.
class FolderChoice : public Start, public testing::WithParamInterface<FolderCase> {};

// netcore_dir and product are the folders the trace is expected to report for each case.
TEST_P(FolderChoice, ShowsInTheTrace) {
    const std::string label = GetParam().label;
    const std::string exe_dir = qrn_test::self_dir();
    std::string netcore_dir;
    std::string product;
    // Unset and empty variables behave alike: both folders fall back to the executable's folder.
    if (label == "unset" || label == "empty") {
        const char* value = label == "unset" ? nullptr : "";
        set_env(qrn_test::kNetcoreVar, value);
        set_env(qrn_test::kAssemblyVar, value);
        netcore_dir = exe_dir;
        product = exe_dir;  // one folder, not two
    } else if (label == "trailing_slash") {
        tmp_.make_dir("rt/netcore8.0");
        tmp_.make_file(std::string("rt/netcore8.0/") + qrn_test::kWrapperName);
        tmp_.make_dir("rt/netcore9.0");
        set_env(qrn_test::kNetcoreVar, (tmp_.path() + "/rt/").c_str());
        set_env(qrn_test::kAssemblyVar, (tmp_.path() + "/missing").c_str());
        netcore_dir = tmp_.path() + "/rt/netcore8.0";
        product = netcore_dir;  // a missing assembly parent gives no folder
    } else if (label == "assembly_listing") {
        // A candidate runtime folder without a wrapper is skipped in favour of the executable's
        // folder. The assertion pins the listing order the helper reports, with pinterra last.
        tmp_.make_dir("rt/netcore8.0");  // no wrapper: the executable's folder is used
        for (const char* name : {"a", "pinterra", "b"}) tmp_.make_dir(std::string("asm/") + name);
        set_env(qrn_test::kNetcoreVar, (tmp_.path() + "/rt").c_str());
        set_env(qrn_test::kAssemblyVar, (tmp_.path() + "/asm").c_str());
        netcore_dir = exe_dir;
        std::vector<std::string> folders = qrn_test::expected_app_folders(tmp_.path() + "/asm");
        ASSERT_EQ(folders.back(), tmp_.path() + "/asm/pinterra");
        folders.push_back(exe_dir);
        product = joined(folders);
    } else if (label == "debug") {
        // The runtime folder is still recognised by the normal wrapper name.
        tmp_.make_dir("rt/netcore8.0");
        tmp_.make_file(std::string("rt/netcore8.0/") + qrn_test::kWrapperName);
        tmp_.make_dir("asm/a/debug");
        tmp_.make_dir("asm/b");
        set_env(qrn_test::kNetcoreVar, (tmp_.path() + "/rt").c_str());
        set_env(qrn_test::kAssemblyVar, (tmp_.path() + "/asm").c_str());
        netcore_dir = tmp_.path() + "/rt/netcore8.0";
        product = tmp_.path() + "/asm/a/debug:" + netcore_dir;
    }
    // The trace names the wrapper that matches the debug flag, inside the chosen runtime folder.
    const std::string wrapper = netcore_dir + "/" +
                                (GetParam().debug ? qrn_test::kWrapperDebugName : qrn_test::kWrapperName);

    OutputCapture out;
    // The wrapper is either an empty file or absent, so loading it fails with
    // "DynamicLibrary::load" after the folder lines are traced.
    EXPECT_EQ(start_failure<std::runtime_error>(GetParam().debug), "DynamicLibrary::load");
    std::string trace = out.stop();
    EXPECT_EQ(qrn_test::split_lines(trace, "\r\n"),
              (std::vector<std::string>{
                  "CLR host tracing enabled",
                  "Initializing .NET Core host...",
                  "NETCORE_DIR: '" + netcore_dir + "'",
                  "PRODUCT_ASSEMBLY_DIR: '" + product + "'",
                  "Loading: '" + wrapper + "'",
                  "Try get module...",
                  "No existed module...",
                  "No module...",
                  "No: '" + wrapper + "'",
              }));
}

// Each case is named by its label.
INSTANTIATE_TEST_SUITE_P(Start, FolderChoice,
                         testing::Values(FolderCase{"unset", false}, FolderCase{"empty", false},
                                         FolderCase{"trailing_slash", false},
                                         FolderCase{"assembly_listing", false},
                                         FolderCase{"debug", true}),
                         [](const testing::TestParamInfo<FolderCase>& info) {
                             return std::string(info.param.label);
                         });

}  // namespace
