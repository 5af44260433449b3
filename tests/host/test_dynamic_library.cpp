// The owned library handle: loading, the already-loaded probe, symbols, moves.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "host/dynamic_library.h"
#include "host/trace.h"
#include "test_support.h"

namespace {

using AnswerFn = int (*)();

// The message of the exception `action` throws, checking its type.
template <typename Exception, typename Action>
std::string thrown_message(Action action) {
    // A different std::exception turns into a marked string and no exception into "nothing
    // thrown", so a comparison against the expected message fails with a readable cause in every
    // wrong case; anything not derived from std::exception still propagates.
    try {
        action();
    } catch (const Exception& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("unexpected exception type: ") + e.what();
    }
    return "nothing thrown";
}

// The probe library's qrn_probe_answer returns 42; the first load must mark itself the first, and
// the second must reach the already-loaded copy through the no-load probe.
TEST(DynamicLibrary, LoadsOnceThenFindsTheLoadedLibrary) {
    const std::string path = QRN_TEST_PROBE_LIBRARY;
    DynamicLibrary first;
    ASSERT_TRUE(DynamicLibrary::try_load(path, "probe", first));
    EXPECT_TRUE(first.is_loaded());
    EXPECT_TRUE(first.is_first_load()) << "this process had not loaded it yet";
    EXPECT_EQ(first.get_symbol<AnswerFn>("qrn_probe_answer")(), 42);

    DynamicLibrary second = DynamicLibrary::load(path, "probe");
    EXPECT_TRUE(second.is_loaded());
    EXPECT_FALSE(second.is_first_load()) << "the no-load probe finds the loaded copy";
    EXPECT_EQ(second.get_symbol<AnswerFn>("qrn_probe_answer")(), 42);

    EXPECT_EQ(thrown_message<std::runtime_error>(
                  [&] { first.get_symbol<AnswerFn>("qrn_probe_missing"); }),
              "No such symbol: qrn_probe_missing");

    // Moving hands over the handle and the first-load mark.
    DynamicLibrary moved(std::move(first));
    // The moved-from object no longer holds a handle.
    EXPECT_FALSE(first.is_loaded());
    EXPECT_TRUE(moved.is_loaded());
    EXPECT_TRUE(moved.is_first_load());
    EXPECT_TRUE(moved.can_free()) << "a move-constructed object may free its handle";

    // A handle that may not be freed is kept by free().
    second.set_can_free(false);
    // free() reports success while keeping the handle when freeing is forbidden; once allowed it
    // releases it, and a further call returns false.
    EXPECT_TRUE(second.free());
    EXPECT_TRUE(second.is_loaded());
    second.set_can_free(true);
    EXPECT_TRUE(second.free());
    EXPECT_FALSE(second.is_loaded());
    EXPECT_FALSE(second.free()) << "nothing held any more";
}

// A failed load throws with only "DynamicLibrary::load" as its text; with tracing on, try_load
// writes four CRLF-ended lines, the last naming the path, and leaves `out` unloaded.
TEST(DynamicLibrary, FailuresCarryTheirTexts) {
    qrn_test::TempDir tmp;
    const std::string missing = tmp.path() + "/libmissing.so";
    EXPECT_EQ(thrown_message<std::runtime_error>([&] { DynamicLibrary::load(missing, "x"); }),
              "DynamicLibrary::load");

    DynamicLibrary empty;
    EXPECT_EQ(thrown_message<std::logic_error>([&] { empty.get_symbol<AnswerFn>("anything"); }),
              "Library was not opened!");
    EXPECT_FALSE(empty.free());

    // With tracing on, a failed load names the path it tried.
    trace::enable();
    qrn_test::OutputCapture capture;
    DynamicLibrary out;
    EXPECT_FALSE(DynamicLibrary::try_load(missing, "x", out));
    std::string text = capture.stop();
    trace::disable();
    EXPECT_EQ(text, "Try get module...\r\nNo existed module...\r\nNo module...\r\nNo: '" + missing +
                        "'\r\n");
    EXPECT_FALSE(out.is_loaded());
}

}  // namespace
