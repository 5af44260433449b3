// Binding of the two managed services, against the managed assembly and its
// variants. Every test starts the runtime of its own process.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/abi.h"
#include "host/host_environment.h"
#include "host/services.h"
#include "test_support.h"

namespace {

using qrn_test::ScopedEnv;
using qrn_test::TempDir;
using Log = std::vector<std::vector<std::string>>;

constexpr const char kExchange[] = "Quorin.Shimlab.Interop.ExchangeHost";
constexpr const char kObject[] = "Quorin.Shimlab.Interop.ObjectHost";
constexpr const char kHooks[] = "StandIn.Testing.Hooks";

const std::vector<std::string> kExchangeOrder = {
    "GetTypeName",           "SetExceptionCallback",    "SetCatchAndClearErrorCallback",
    "SetU16StrBuilderCallback", "SetPyUnraisableStrBuilderCallback", "SetPyStrBuilderCallback",
    "SetPyBytesBuilderCallback", "SetPyObjApiCallbacks", "SetPyStaticCallbacks",
    "SetPyGenericCallbacks", "SetPyToCsReglTpFx",       "FreeInstance",
    "FreeInstance",          "InitServices",            "BoxStcTarget",
};

const std::vector<std::string> kObjectOrder = {
    "ToStringOfObj", "ToStringOfStc", "GetHashOfObj", "GetHashOfStc", "IsEqualsOfObj", "IsEqualsOfStc",
    "IsTypeOf",      "GetTypeName",   "GetObjType",   "GetStcType",   "Dispose",
};

// The create-delegate calls of the log from entry `from` on, as (type, method, rc).
Log delegate_calls(const Log& log, size_t from = 0) {
    Log calls;
    for (size_t i = from; i < log.size(); ++i) {
        const auto& e = log[i];
        if (e.front() != "create_delegate") continue;
        EXPECT_EQ(e.size(), 5u);
        EXPECT_EQ(e.at(1), qrn_test::kAssembly);
        calls.push_back({e.at(2), e.at(3), e.at(4)});
    }
    return calls;
}

// The calls binding `methods[0..count)` of `type` would log, all successful
// except that the last one answers `last_rc`.
Log expected_calls(const char* type, const std::vector<std::string>& methods, size_t count,
                   const std::string& last_rc = "0") {
    Log calls;
    for (size_t i = 0; i < count; ++i) {
        calls.push_back({type, methods[i], i + 1 == count ? last_rc : "0"});
    }
    return calls;
}

// A fresh process with the runtime started from the product fixtures (or from
// the assembly variant the test names) and a private call log.
class Services : public testing::Test {
 protected:
    void SetUp() override {
        QRN_REQUIRE_FRESH_PROCESS();
        log_ = tmp_.path() + "/wrap.log";
        set_env("QRN_WRAP_LOG", log_.c_str());
        set_env("COREHOST_TRACE", nullptr);
        set_env("QRN_WRAP_FORCE_DELEGATE", nullptr);
        set_env(qrn_test::kNetcoreVar, qrn_test::runtime_parent().c_str());
        set_env(qrn_test::kAssemblyVar, qrn_test::assembly_parent().c_str());
    }

    void start(const std::string& assembly_parent = qrn_test::assembly_parent()) {
        set_env(qrn_test::kAssemblyVar, assembly_parent.c_str());
        host_ = HostEnvironment::instance(nullptr, false, "quorin", nullptr, nullptr, nullptr);
        ASSERT_TRUE(host_->is_domain_ready());
        started_entries_ = log().size();
    }
    void set_env(const char* name, const char* value) {
        env_.emplace_back(new ScopedEnv(name, value));
    }
    Log log() const { return qrn_test::read_log(log_); }
    Log new_calls() const { return delegate_calls(log(), started_entries_); }
    void mark() { started_entries_ = log().size(); }

    template <typename F>
    F hook(const char* method) {
        void* fn = nullptr;
        EXPECT_EQ(host_->try_create_delegate(qrn_test::kAssembly, kHooks, method, &fn), 0) << method;
        return reinterpret_cast<F>(fn);
    }

    TempDir tmp_;
    std::string log_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
    HostEnvironment* host_ = nullptr;
    size_t started_entries_ = 0;
};

TEST_F(Services, ExchangeHostBindsFifteenMethodsInOrder) {
    start();
    ExchangeHost* exchange = ExchangeHost::get_instance();
    EXPECT_EQ(new_calls(), Log{}) << "building the singleton binds nothing";
    ASSERT_TRUE(exchange->initialize(qrn_test::kAssembly)) << exchange->error_msg();
    EXPECT_STREQ(exchange->get_assembly_name(), qrn_test::kAssembly);
    EXPECT_EQ(new_calls(), expected_calls(kExchange, kExchangeOrder, 15));
    EXPECT_EQ(ExchangeHost::get_instance(), exchange);

    // The bound entries reach the managed service.
    auto init_services_calls = hook<int (*)()>("InitServicesCalls");
    ASSERT_NE(init_services_calls, nullptr);
    EXPECT_EQ(init_services_calls(), 0);
    exchange->init_services();
    EXPECT_EQ(init_services_calls(), 1);
    EXPECT_EQ(exchange->get_type_name(nullptr), nullptr);
    EXPECT_EQ(exchange->box_stc_target(nullptr), nullptr);

    auto live_handles = hook<int (*)()>("LiveHandles");
    auto new_boxed = hook<void* (*)(int)>("NewBoxedInt32Handle");
    auto new_disposable = hook<void* (*)()>("NewDisposableHandle");
    const int live = live_handles();
    void* boxed = new_boxed(42);
    void* disposable = new_disposable();
    ASSERT_NE(boxed, nullptr);
    ASSERT_NE(disposable, nullptr);
    EXPECT_EQ(live_handles(), live + 2);
    exchange->free_struct(boxed);
    exchange->free_instance(disposable);
    EXPECT_EQ(live_handles(), live) << "both slots give the handle back";
}

TEST_F(Services, ExchangeHostStopsAtTheFirstMethodThatCannotBeBound) {
    start();
    ExchangeHost* exchange = ExchangeHost::get_instance();
    struct Case {
        const char* method;
        const char* code;
        int error;
        size_t position;  // 1-based in the bind order
    } cases[] = {
        {"GetTypeName", "-2146233069", -2146233069, 1},
        {"SetPyUnraisableStrBuilderCallback", "5", 5, 5},
        {"SetPyStrBuilderCallback", "0x80131513", static_cast<int>(0x80131513u), 6},
        {"FreeInstance", "-3", -3, 12},
        {"BoxStcTarget", "7", 7, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        const std::string force = std::string(kExchange) + ":" + c.method + ":" + c.code;
        ScopedEnv forced("QRN_WRAP_FORCE_DELEGATE", force.c_str());
        mark();
        EXPECT_FALSE(exchange->initialize(qrn_test::kAssembly));
        EXPECT_EQ(exchange->error_msg(),
                  missing_method_error_message(qrn_test::kAssembly, kExchange, c.method, c.error));
        EXPECT_EQ(exchange->error_msg(),
                  std::string("While initializing the host for the '") + kExchange +
                      " (Assembly=WrpInterop.Quorin.OrmelPlexo)' type, an error occurred - Method '" +
                      c.method + "' not found (error=" + std::to_string(c.error) + ")");
        EXPECT_EQ(new_calls(),
                  expected_calls(kExchange, kExchangeOrder, c.position, std::to_string(c.error)));
    }
    // Every call binds everything anew.
    mark();
    EXPECT_TRUE(exchange->initialize(qrn_test::kAssembly));
    EXPECT_EQ(new_calls(), expected_calls(kExchange, kExchangeOrder, 15));
}

TEST_F(Services, ObjectHostBindsElevenMethodsOnce) {
    start();
    ASSERT_TRUE(ExchangeHost::get_instance()->initialize(qrn_test::kAssembly));
    mark();
    ObjectHost* object = ObjectHost::get_instance();
    EXPECT_FALSE(object->is_not_valid()) << object->error_msg();
    EXPECT_EQ(object->error_msg(), "");
    EXPECT_EQ(new_calls(), expected_calls(kObject, kObjectOrder, 11));
    mark();
    EXPECT_EQ(ObjectHost::get_instance(), object);
    EXPECT_EQ(new_calls(), Log{});

    // The bound entries reach the managed service.
    auto new_boxed = hook<void* (*)(int)>("NewBoxedInt32Handle");
    auto new_disposable = hook<void* (*)()>("NewDisposableHandle");
    auto dispose_count = hook<int (*)(void*)>("DisposeCount");
    void* a = new_boxed(42);
    void* b = new_boxed(42);
    void* c = new_boxed(7);
    EXPECT_EQ(object->get_hash_code_of_stc(a), 42);
    EXPECT_EQ(object->get_hash_code_of_obj(c), 7);
    VariantArg same{1, 0, b};
    VariantArg other{1, 0, c};
    EXPECT_NE(object->equals_of_stc(a, &same), 0);
    EXPECT_EQ(object->equals_of_obj(a, &other), 0);
    void* disposable = new_disposable();
    object->dispose(disposable);
    EXPECT_EQ(dispose_count(disposable), 1);
    void* type = nullptr;
    EXPECT_EQ(object->get_stc_type(a, &type), 1);
    EXPECT_NE(type, nullptr);
    ExchangeHost* exchange = ExchangeHost::get_instance();
    for (void* handle : {a, b, c, disposable, type}) exchange->free_instance(handle);
}

TEST_F(Services, ObjectHostBindingFailureIsFinal) {
    start();
    ASSERT_TRUE(ExchangeHost::get_instance()->initialize(qrn_test::kAssembly));
    const std::string expected =
        "While initializing the host for the 'Quorin.Shimlab.Interop.ObjectHost "
        "(Assembly=WrpInterop.Quorin.OrmelPlexo)' type, an error occurred - Method 'Dispose' "
        "not found (error=7)";
    {
        ScopedEnv forced("QRN_WRAP_FORCE_DELEGATE", "Quorin.Shimlab.Interop.ObjectHost:Dispose:7");
        mark();
        ObjectHost* object = ObjectHost::get_instance();
        EXPECT_TRUE(object->is_not_valid());
        EXPECT_EQ(object->error_msg(), expected);
        EXPECT_EQ(new_calls(), expected_calls(kObject, kObjectOrder, 11, "7"));
    }
    // Nothing is tried again, even though the method could be bound now.
    mark();
    ObjectHost* again = ObjectHost::get_instance();
    EXPECT_TRUE(again->is_not_valid());
    EXPECT_EQ(again->error_msg(), expected);
    EXPECT_EQ(new_calls(), Log{});
}

TEST_F(Services, ObjectHostStopsAtTheFirstFailure) {
    start();
    ASSERT_TRUE(ExchangeHost::get_instance()->initialize(qrn_test::kAssembly));
    ScopedEnv forced("QRN_WRAP_FORCE_DELEGATE",
                     "Quorin.Shimlab.Interop.ObjectHost:IsTypeOf:-1;"
                     "Quorin.Shimlab.Interop.ObjectHost:Dispose:7");
    mark();
    ObjectHost* object = ObjectHost::get_instance();
    EXPECT_TRUE(object->is_not_valid());
    EXPECT_EQ(object->error_msg(),
              missing_method_error_message(qrn_test::kAssembly, kObject, "IsTypeOf", -1));
    EXPECT_EQ(new_calls(), expected_calls(kObject, kObjectOrder, 7, "-1"));
}

// What the unbound-service reporter was told, call by call.
struct Reports {
    static std::vector<std::pair<std::string, std::string>>& calls() {
        static std::vector<std::pair<std::string, std::string>> seen;
        return seen;
    }
    static void record(const char* type, const char* binding_error) {
        calls().emplace_back(type, binding_error);
    }
};

TEST_F(Services, UnboundOperationsCallNothing) {
    start();
    set_unbound_service_reporter(&Reports::record);
    auto live_handles = hook<int (*)()>("LiveHandles");
    auto init_services_calls = hook<int (*)()>("InitServicesCalls");
    auto new_boxed = hook<void* (*)(int)>("NewBoxedInt32Handle");
    ExchangeHost* exchange = ExchangeHost::get_instance();
    void* handle = new_boxed(42);
    const int live = live_handles();

    // Never bound: giving back does nothing and tells no one.
    exchange->free_instance(handle);
    exchange->free_struct(handle);
    EXPECT_EQ(live_handles(), live);
    EXPECT_TRUE(Reports::calls().empty());

    // Bound up to SetPyToCsReglTpFx: the release entries and everything after
    // them are not; the others report with the binding text and answer nothing.
    {
        ScopedEnv forced("QRN_WRAP_FORCE_DELEGATE", (std::string(kExchange) + ":FreeInstance:5").c_str());
        ASSERT_FALSE(exchange->initialize(qrn_test::kAssembly));
    }
    const std::string exchange_text = exchange->error_msg();
    exchange->free_instance(handle);
    EXPECT_EQ(live_handles(), live);
    exchange->init_services();
    EXPECT_EQ(init_services_calls(), 0);
    EXPECT_EQ(exchange->box_stc_target(handle), nullptr);
    EXPECT_EQ(exchange->get_type_name(handle), nullptr) << "bound before the failure";
    using Calls = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(Reports::calls(), (Calls{{kExchange, exchange_text}, {kExchange, exchange_text}}));

    // A failed binding after a successful one leaves the later entries as they
    // were: still callable.
    ASSERT_TRUE(exchange->initialize(qrn_test::kAssembly));
    {
        ScopedEnv forced("QRN_WRAP_FORCE_DELEGATE", (std::string(kExchange) + ":SetPyToCsReglTpFx:5").c_str());
        ASSERT_FALSE(exchange->initialize(qrn_test::kAssembly));
    }
    Reports::calls().clear();
    exchange->init_services();
    EXPECT_EQ(init_services_calls(), 1);

    // ObjectHost stopped at IsEqualsOfObj: the entries before it work.
    ObjectHost* object = nullptr;
    {
        ScopedEnv forced("QRN_WRAP_FORCE_DELEGATE", (std::string(kObject) + ":IsEqualsOfObj:7").c_str());
        object = ObjectHost::get_instance();
    }
    ASSERT_TRUE(object->is_not_valid());
    EXPECT_EQ(object->get_hash_code_of_stc(handle), 42);
    EXPECT_TRUE(Reports::calls().empty());
    VariantArg none{0, 0, nullptr};
    void* type = nullptr;
    EXPECT_EQ(object->equals_of_stc(handle, &none), 0);
    EXPECT_EQ(object->get_stc_type(handle, &type), 0);
    EXPECT_EQ(type, nullptr);
    object->dispose(handle);
    EXPECT_EQ(Reports::calls(), Calls(3, {kObject, object->error_msg()}));

    exchange->free_struct(handle);
    EXPECT_EQ(live_handles(), live - 1);
}

// Assemblies built without one managed method fail for real.
struct VariantCase {
    const char* variant;
    const char* type;
    const char* method;
};

class AssemblyVariant : public Services, public testing::WithParamInterface<VariantCase> {};

TEST_P(AssemblyVariant, ReportsTheMissingMethod) {
    const VariantCase& c = GetParam();
    const std::string parent = qrn_test::assembly_variant_parent(c.variant);
    ASSERT_TRUE(qrn_test::read_file(parent + "/ormelplexo/WrpInterop.Quorin.OrmelPlexo.dll").size() > 0)
        << "no assembly variant at " << parent;
    start(parent);
    ExchangeHost* exchange = ExchangeHost::get_instance();
    bool exchange_ok = exchange->initialize(qrn_test::kAssembly);
    const bool exchange_fails = std::string(c.type) == kExchange;
    ASSERT_EQ(exchange_ok, !exchange_fails) << exchange->error_msg();
    std::string message = exchange->error_msg();
    if (!exchange_fails) {
        ObjectHost* object = ObjectHost::get_instance();
        ASSERT_TRUE(object->is_not_valid());
        message = object->error_msg();
    }
    Log calls = new_calls();
    ASSERT_FALSE(calls.empty());
    const auto& last = calls.back();
    EXPECT_EQ(last.at(0), c.type);
    EXPECT_EQ(last.at(1), c.method);
    const int error = std::stoi(last.at(2));
    EXPECT_NE(error, 0);
    EXPECT_EQ(message, missing_method_error_message(qrn_test::kAssembly, c.type, c.method, error));
}

INSTANTIATE_TEST_SUITE_P(
    Services, AssemblyVariant,
    testing::Values(
        // Both string builders are missing: the unraisable one is bound first.
        VariantCase{"no_str_builders", kExchange, "SetPyUnraisableStrBuilderCallback"},
        VariantCase{"no_box_stc_target", kExchange, "BoxStcTarget"},
        VariantCase{"no_objecthost_dispose", kObject, "Dispose"}),
    [](const testing::TestParamInfo<VariantCase>& info) {
        return std::string(info.param.variant);
    });

}  // namespace
