// A printer whose last error is a number the status mapping does not hold: FP_OPENRECEIPT and
// FP_LOGIN keep giving 1 until a command clears that error, and the way out a host has.
#include <memory>

#include <gtest/gtest.h>

#include "exports/library_state.h"
#include "fake_platform.h"
#include "tarvik/fp.h"

namespace tarvik::testing {
namespace {

TEST(UnmappedPrinterError, CancelThenOpenAgainIsTheWayOut) {
    auto platform = std::make_unique<FakePlatform>();
    platform->SetPort("COM1");
    FakePlatform& os = *platform;
    LoadLibraryState(std::move(platform));
    ASSERT_NE(LoadedPrinter(), nullptr);

    // The printer answers the error query with its last error, 60, until it carries out another
    // command: the status readings before the opening and the login see 60 each time, the cancel's
    // confirmation sees the cancel's own 0.
    os.printer.errorReplies = {ErrorReply("60\x1b\\"), ErrorReply("60\x1b\\"), ErrorReply("60\x1b\\"),
                               ErrorReply("0\x1b\\")};
    EXPECT_EQ(FP_OPENRECEIPT(3, "ABC", 0, nullptr, 0, nullptr), 1);
    EXPECT_EQ(FP_LOGIN(2, "12", 4, "Anna"), 1);
    EXPECT_EQ(FP_OPENRECEIPT(3, "ABC", 0, nullptr, 0, nullptr), 1);
    EXPECT_EQ(FP_CANCELRECEIPT(), 0);

    os.printer.enqAnswers = {0x64};  // the status reading finds no receipt
    os.printer.enqAnswer = 0x66;     // after the opening the printer holds one
    os.printer.events.clear();
    EXPECT_EQ(FP_OPENRECEIPT(3, "ABC", 0, nullptr, 0, nullptr), 0);
    EXPECT_EQ(os.printer.events.at(4), "F:0;1$hABC\rC4");
    UnloadLibraryState();
}

}  // namespace
}  // namespace tarvik::testing
