#include <algorithm>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/readiness.h"
#include "driver_fixture.h"
#include "receipt/opening.h"
#include "receipt/sale_line.h"
#include "services/display_clock_drawer.h"

namespace tarvik::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

const std::vector<std::string> kConfirmation = {"DLE", "ENQ", "F:0#s", "ENQ"};
const std::string kBlankLine(20, ' ');

std::vector<std::string> Concat(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A fresh printer and driver for each case, the port open and the start command sent; what the
// line and the trace saw so far is then forgotten.
class DevicesTest : public ::testing::Test {
protected:
    void SetUp() override { Ready(0); }
    // The display switch (model code 4) answers `displayOff` and counts how often it is asked.
    void Ready(int32_t model, bool displayOff = false) {
        d_.reset();
        os_ = std::make_unique<FakePlatform>();
        switchReads_ = 0;
        d_ = std::make_unique<Driver>(
            *os_, IdentityFor(model), [] { return std::optional<std::string>("COM1"); },
            [this, displayOff] {
                ++switchReads_;
                return displayOff;
            });
        ASSERT_EQ(EnsureReady(*d_), 0);
        ClearLine();
        os_->traceLines.clear();
        os_->sleeps.clear();
    }
    void ClearLine() {
        os_->printer.events.clear();
        os_->printer.written.clear();
    }
    ResultCode Show(const char* first, const char* second) { return ShowDisplay(*d_, 20, first, 20, second); }
    // Opens a receipt and adds `lines` sale lines, the printer accepting each; the printer then
    // answers ENQ as before and what the line, the trace and the pauses saw is forgotten.
    void OpenWithLines(int lines) {
        os_->printer.enqAnswers = {0x64};  // the status reading before the opening
        os_->printer.enqAnswer = 0x66;     // carried out, a receipt in progress
        ASSERT_EQ(OpenReceipt(*d_, 0, nullptr, 0, nullptr, 0, nullptr), 0);
        for (int n = 1; n <= lines; ++n) {
            ASSERT_EQ(AddToReceipt(*d_, 1, "X", 1, "1", 0, nullptr, 1, "1", 1, "A", 1, "1"), 0) << "line " << n;
        }
        ASSERT_EQ(d_->receipt.lineCounter, lines + 1);
        ASSERT_TRUE(os_->printer.enqAnswers.empty());
        os_->printer.enqAnswer = 0x64;
        ClearLine();
        os_->traceLines.clear();
        os_->sleeps.clear();
    }

    std::unique_ptr<FakePlatform> os_;
    int switchReads_ = 0;
    std::unique_ptr<Driver> d_;
};

TEST_F(DevicesTest, DisplayCallsSettleALeftoverReceiptFirst) {
    struct Call {
        const char* name;
        ResultCode (*run)(Driver&);
        std::string frame;
    };
    const Call calls[] = {
        {"FP_CLEARDISPLAY", ClearDisplay, "F:2$d\f"},
        {"FP_SHOWDISPLAY", [](Driver& d) { return ShowDisplay(d, 2, "AB", 0, nullptr); },
         "F:2$d\fAB" + std::string(18, ' ') + "\r\n" + kBlankLine},
        {"FP_SHOWCLOCK", ShowClock, "F:3$d8C"},
    };
    const std::vector<std::string> status = {"DLE", "DLE", "ENQ", "F:0#s"};
    const std::vector<std::string> cancel = {"DLE", "CAN", "F:0$e8E", "DLE", "ENQ", "F:0#s", "ENQ"};
    struct Receipt {
        const char* what;
        int lines;          // sale lines of the receipt opened first; -1: none opened
        uint8_t statusEnq;  // the printer's ENQ answer to the status reading
        std::vector<std::string> first;
        std::vector<std::string> trace;
    };
    const Receipt receipts[] = {
        {"no receipt", -1, 0x64, {"DLE"}, {}},
        {"printer holds none", 0, 0x64, status, {"FT_CLEARRECEIPT", "FP_GETSTATUS"}},
        {"printer holds one", 4, 0x66, Concat({status, cancel}),
         {"FT_CLEARRECEIPT", "FP_GETSTATUS", "FP_CANCELRECEIPT"}},
    };
    for (const Call& call : calls) {
        for (const Receipt& receipt : receipts) {
            Ready(0);
            if (receipt.lines >= 0) {
                OpenWithLines(receipt.lines);
                os_->printer.enqAnswers = {receipt.statusEnq};
            }
            EXPECT_EQ(call.run(*d_), 0) << call.name << ", " << receipt.what;
            EXPECT_THAT(os_->printer.events, ElementsAreArray(Concat({receipt.first, {call.frame}, kConfirmation})))
                << call.name << ", " << receipt.what;
            std::vector<std::string> trace = Concat({{call.name}, receipt.trace});
            std::vector<std::string> seen;
            for (const std::string& line : os_->traceLines) {
                if (line.rfind("F", 0) == 0) seen.push_back(line);  // the settings lines aside
            }
            EXPECT_EQ(seen, trace) << call.name << ", " << receipt.what;
            EXPECT_EQ(d_->receipt.lineCounter, -1) << call.name << ", " << receipt.what;
        }
    }
}

TEST_F(DevicesTest, WholeFramesOnTheLine) {
    struct Case {
        ResultCode (*run)(Driver&);
        std::vector<uint8_t> frame;
    };
    const Case cases[] = {
        {ClearDisplay, {0x1B, 0x50, 0x32, 0x24, 0x64, 0x0C, 0x1B, 0x5C}},
        {ShowClock, {0x1B, 0x50, 0x33, 0x24, 0x64, 0x38, 0x43, 0x1B, 0x5C}},
        {OpenDrawer, {0x1B, 0x50, 0x31, 0x24, 0x64, 0x38, 0x45, 0x1B, 0x5C}},
    };
    for (const Case& c : cases) {
        ClearLine();
        ASSERT_EQ(c.run(*d_), 0);
        // DLE of the readiness check, the frame, then the confirmation's DLE.
        const auto frameStart = os_->printer.written.begin() + 1;
        const std::vector<uint8_t> sent(frameStart, frameStart + static_cast<long>(c.frame.size()));
        EXPECT_EQ(sent, c.frame);
    }
    ClearLine();
    ASSERT_EQ(Show("A", "B"), 0);
    // DLE, the 50-byte frame, then DLE, ENQ, the 7-byte error query and ENQ.
    EXPECT_EQ(os_->printer.written.size(), 1u + 50u + 10u);
}

TEST_F(DevicesTest, DisplayLinesAreTwentyCharactersEach) {
    struct Case {
        int32_t firstLength;
        const char* first;
        int32_t secondLength;
        const char* second;
        std::string lines;  // the payload after "2$d" FF
    };
    const std::string twentyFive = "ABCDEFGHIJKLMNOPQRSTUVWXY";
    const Case cases[] = {
        {20, nullptr, 20, nullptr, kBlankLine + "\r\n" + kBlankLine},
        {0, "ABC", 0, "DEF", kBlankLine + "\r\n" + kBlankLine},
        {25, twentyFive.c_str(), 4, "SUMA", "ABCDEFGHIJKLMNOPQRST\r\nSUMA" + std::string(16, ' ')},
        {10, "ABC\0DEFGHI", 3, "XYZ", "ABC" + std::string(17, ' ') + "\r\nXYZ" + std::string(17, ' ')},
        {5, "\xAF\xF3\xB3\xE6\xE9", 40, "12,50", "\xA1\xA2\x92\x8D\xE9" + std::string(15, ' ') + "\r\n12,50" +
                                                      std::string(15, ' ')},
        {-1, "ABC", -32768, "DEF", kBlankLine + "\r\n" + kBlankLine},  // a negative length is an empty text
    };
    for (const Case& c : cases) {
        ClearLine();
        EXPECT_EQ(ShowDisplay(*d_, c.firstLength, c.first, c.secondLength, c.second), 0);
        ASSERT_GE(os_->printer.events.size(), 2u);
        EXPECT_EQ(os_->printer.events[1], "F:2$d\f" + c.lines);
    }
}

TEST_F(DevicesTest, ALineCannotEndTheFrameOrDropIt) {
    // ESC '\\' would end the display frame early and make what follows a command of its own (here
    // a cancel); CAN would make the printer drop the frame.
    ASSERT_EQ(Show("A\x1b\\\x1bP0$e8E\x1b\\", "B\x18" "C"), 0);
    EXPECT_THAT(os_->printer.events,
                ElementsAreArray(Concat({{"DLE", "F:2$d\fA \\ P0$e8E \\" + std::string(8, ' ') + "\r\nB C" +
                                                      std::string(17, ' ')},
                                         kConfirmation})));
    // The 50-byte frame after the readiness check's DLE holds no ESC but its own two and no CAN.
    const std::vector<uint8_t> frame(os_->printer.written.begin() + 1, os_->printer.written.begin() + 51);
    EXPECT_EQ(std::count(frame.begin(), frame.end(), 0x1B), 2);
    EXPECT_EQ(std::count(frame.begin(), frame.end(), 0x18), 0);
}

TEST_F(DevicesTest, ShowDisplayPausesAfterEveryAttemptToSend) {
    struct Case {
        const char* what;
        void (*arrange)(FakePlatform&);
        ResultCode result;
        std::vector<uint32_t> sleeps;
    };
    // Model code 1: once the start command has gone, the readiness check writes nothing, so a
    // failing write hits the display frame itself.
    const Case cases[] = {
        {"confirmed", [](FakePlatform&) {}, 0, {1000}},
        {"printer refuses", [](FakePlatform& p) { p.printer.errorNumber = 4; }, 1, {1000}},
        {"write fails", [](FakePlatform& p) { p.port.writeFails = true; }, 5, {1000}},
    };
    for (const Case& c : cases) {
        Ready(1);
        c.arrange(*os_);
        EXPECT_EQ(Show("A", "B"), c.result) << c.what;
        EXPECT_EQ(os_->sleeps, c.sleeps) << c.what;
    }
    Ready(0);
    os_->printer.dleAnswer = 0x00;
    EXPECT_EQ(Show("A", "B"), 5) << "not ready: no pause";
    EXPECT_THAT(os_->sleeps, IsEmpty());
}

TEST_F(DevicesTest, ModelFourDisplaySwitch) {
    for (const bool off : {false, true}) {
        Ready(4, off);
        OpenWithLines(2);
        os_->printer.enqAnswers = {0x64};
        EXPECT_EQ(Show("A", "B"), 0) << off;
        EXPECT_EQ(os_->printer.events.empty(), off) << off;
        EXPECT_EQ(os_->sleeps.size(), off ? 0u : 1u) << off;
        EXPECT_EQ(d_->receipt.lineCounter, off ? 3 : -1) << off;
        EXPECT_EQ(Show("A", "B"), 0) << off;
        EXPECT_EQ(switchReads_, 2) << "asked afresh at every call";
    }
    // The other display calls ignore the switch.
    Ready(4, true);
    EXPECT_EQ(ClearDisplay(*d_), 0);
    EXPECT_EQ(ShowClock(*d_), 0);
    EXPECT_EQ(switchReads_, 0);
    EXPECT_THAT(os_->printer.events, ElementsAre("DLE", "F:2$d\f", "DLE", "ENQ", "F:0#s", "ENQ", "DLE", "F:3$d8C",
                                               "DLE", "ENQ", "F:0#s", "ENQ"));
}

TEST_F(DevicesTest, OtherModelsNeverAskTheSwitch) {
    for (int32_t model : {0, 1, 5}) {
        Ready(model, true);
        EXPECT_EQ(Show("A", "B"), 0);
        EXPECT_EQ(os_->printer.events.size(), model == 1 ? 4u : 6u) << model;
        EXPECT_EQ(switchReads_, 0) << model;
    }
}

TEST_F(DevicesTest, DrawerOpensWithoutLookingAtTheReceipt) {
    os_->printer.enqAnswers = {0x64, 0x64};  // no receipt yet; the opening carried out
    os_->printer.enqAnswer = 0x66;           // and from then on a receipt in progress
    ASSERT_EQ(OpenReceipt(*d_, 1, "A", 0, nullptr, 0, nullptr), 0);
    ClearLine();
    os_->traceLines.clear();
    EXPECT_EQ(OpenDrawer(*d_), 0);
    EXPECT_THAT(os_->printer.events, ElementsAre("DLE", "F:1$d8E", "DLE", "ENQ", "F:0#s", "ENQ"));
    // The sale goes on: the next line is number 1.
    ClearLine();
    EXPECT_EQ(AddToReceipt(*d_, 1, "X", 1, "1", 0, nullptr, 1, "1", 1, "A", 1, "1"), 0);
    EXPECT_EQ(os_->printer.events[1].rfind("F:1$lX", 0), 0u) << os_->printer.events[1];
    EXPECT_EQ(os_->traceLines.front(), "FP_OPENDRAWER");
    EXPECT_THAT(os_->sleeps, IsEmpty());
}

TEST_F(DevicesTest, FailuresEndTheCall) {
    os_->printer.errorNumber = 9;
    EXPECT_EQ(OpenDrawer(*d_), 5);
    EXPECT_EQ(ShowClock(*d_), 5);
    os_->printer.errorNumber = 0;
    // A status reading that fails leaves the receipt counted open and sends nothing more.
    OpenWithLines(3);
    os_->printer.silentEnq = true;
    EXPECT_EQ(ClearDisplay(*d_), 5);
    EXPECT_EQ(d_->receipt.lineCounter, 4);
    EXPECT_EQ(os_->printer.events.back(), "ENQ");
    os_->printer.silentEnq = false;
    os_->printer.dleAnswer = 0x00;
    ClearLine();
    EXPECT_EQ(OpenDrawer(*d_), 5);
    EXPECT_THAT(os_->printer.events, ElementsAre("DLE"));
}

}  // namespace
}  // namespace tarvik::testing
