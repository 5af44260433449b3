// COREHOST_TRACE decides whether the host writes trace lines.
#include <gtest/gtest.h>

#include <string>

#include "host/trace.h"
#include "test_support.h"

namespace {

using qrn_test::OutputCapture;
using qrn_test::ScopedEnv;

// One row of the table: label names the test instance, value is what COREHOST_TRACE is set to, and
// enabled is the state the host is expected to reach.
struct TraceSetting {
    const char* label;
    const char* value;  // null: the variable is not set
    bool enabled;
};

class TraceVariable : public testing::TestWithParam<TraceSetting> {};

TEST_P(TraceVariable, DecidesWhetherLinesAreWritten) {
    const TraceSetting& setting = GetParam();
    // The tracing state outlives a test within one process, and initialize does not read the
    // variable again once tracing is on, so each test starts from off.
    trace::disable();
    ScopedEnv env("COREHOST_TRACE", setting.value);

    // Capture starts before initialize so that the "CLR host tracing enabled" announcement is
    // captured too.
    OutputCapture out(1);
    trace::initialize();
    trace::info("Initializing .NET Core host...");
    trace::verbose("NETCORE_DIR: '%s'", "/r");
    trace::warning("%d", 7);
    std::string text = out.stop();

    EXPECT_EQ(trace::is_enabled(), setting.enabled);
    if (setting.enabled) {
        EXPECT_EQ(text,
                  "CLR host tracing enabled\r\n"
                  "Initializing .NET Core host...\r\n"
                  "NETCORE_DIR: '/r'\r\n"
                  "7\r\n");
    } else {
        EXPECT_EQ(text, "");
    }
    trace::disable();
}

// The rows show that a leading space or trailing text still turns tracing on, while "0", "-1",
// empty, plain text and unset leave it off.
INSTANTIATE_TEST_SUITE_P(Trace, TraceVariable,
                         testing::Values(TraceSetting{"one", "1", true},
                                         TraceSetting{"two", "2", true},
                                         TraceSetting{"spaced", " 3", true},
                                         TraceSetting{"trailing_text", "4x", true},
                                         TraceSetting{"zero", "0", false},
                                         TraceSetting{"empty", "", false},
                                         TraceSetting{"text", "abc", false},
                                         TraceSetting{"negative", "-1", false},
                                         TraceSetting{"unset", nullptr, false}),
                         [](const testing::TestParamInfo<TraceSetting>& info) {
                             // The label becomes the suffix of the test's name, so each row needs
                             // a distinct label that is a valid identifier.
                             return std::string(info.param.label);
                         });

// A second initialize with "0" neither turns tracing off nor writes the announcement again.
TEST(Trace, StaysOnOnceEnabledAndAnnouncesItOnce) {
    trace::disable();
    OutputCapture out(1);
    {
        ScopedEnv on("COREHOST_TRACE", "1");
        trace::initialize();
    }
    {
        ScopedEnv off("COREHOST_TRACE", "0");
        trace::initialize();  // the variable is not read again
        trace::info("after");
    }
    std::string text = out.stop();
    EXPECT_TRUE(trace::is_enabled());
    EXPECT_EQ(text, "CLR host tracing enabled\r\nafter\r\n");
    trace::disable();
}

// Tracing is off, so the info line is dropped, while the error still reaches descriptor 2 with its
// \r\n ending.
TEST(Trace, ErrorsGoToStandardErrorEvenWhenOff) {
    trace::disable();
    OutputCapture err(2);
    OutputCapture out(1);
    trace::error("failed: %s", "why");
    trace::info("hidden");
    std::string out_text = out.stop();
    std::string err_text = err.stop();
    EXPECT_EQ(out_text, "");
    EXPECT_EQ(err_text, "failed: why\r\n");
}

}  // namespace
