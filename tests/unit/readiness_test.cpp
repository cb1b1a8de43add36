/*
 * Tests EnsureReady, which opens the set port and sends the printer's start command, and Confirm,
 * which reads the answers after a command frame and maps them to result codes. The fake printer
 * records each exchange as "DLE", "ENQ" or an "F:" frame, and ClearLine empties the record so a
 * test sees only the step it checks. Link().startSent records that the start command went out;
 * ReleasePort clears it, so the next check sends it again. Model 1 sends no DLE query, at
 * readiness or at confirmation.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/frames.h"
#include "core/readiness.h"
#include "driver_fixture.h"

namespace tarvik::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ReadinessTest : public DriverTest {};

TEST_F(ReadinessTest, FirstCheckAsksDleAndSendsTheStartCommandOnce) {
    EXPECT_EQ(EnsureReady(D()), 0);
    EXPECT_EQ(EnsureReady(D()), 0);
    // The second check only sends a DLE: the start command and its ENQ go out once per opening.
    EXPECT_THAT(os_.printer.events, ElementsAre("DLE", "F:1#e88", "ENQ", "DLE"));
}

TEST_F(ReadinessTest, StartCommandIsSentAgainAfterRelease) {
    ASSERT_EQ(EnsureReady(D()), 0);
    D().ReleasePort();
    ClearLine();
    ASSERT_EQ(EnsureReady(D()), 0);
    EXPECT_EQ(os_.opens, 2);
    EXPECT_THAT(os_.printer.events, ElementsAre("DLE", "F:1#e88", "ENQ"));
}

TEST_F(ReadinessTest, ModelOneSkipsDleAndIgnoresASilentEnq) {
    MakeDriver(1);
    os_.printer.silentEnq = true;
    EXPECT_EQ(EnsureReady(D()), 0);
    EXPECT_THAT(os_.printer.events, ElementsAre("F:1#e88", "ENQ"));
    EXPECT_EQ(D().Link().startSent, 1);
}

TEST_F(ReadinessTest, DleAnswerMustHaveItsFixedBits) {
    // The eight answers 0x70 to 0x77 are accepted; any other answer gives 5 and the start command
    // is not sent.
    for (uint8_t answer = 0x70; answer <= 0x77; ++answer) {
        MakeDriver();
        os_.printer.dleAnswer = answer;
        EXPECT_EQ(EnsureReady(D()), 0) << int(answer);
        driver_.reset();
    }
    for (uint8_t answer : {0x00, 0x78, 0x7C, 0x64, 0xF4}) {
        MakeDriver();
        os_.printer.dleAnswer = answer;
        EXPECT_EQ(EnsureReady(D()), 5) << int(answer);
        EXPECT_EQ(D().Link().startSent, 0);
        driver_.reset();
    }
}

TEST_F(ReadinessTest, SilentPrinterAndMissingSettings) {
    os_.printer.silentDle = true;
    EXPECT_EQ(EnsureReady(D()), 5);
    driver_.reset();
    FakePlatform unconfigured;
    // A platform with no port set gives 9 without trying to open anything.
    Driver bare(unconfigured, IdentityFor(0));
    EXPECT_EQ(EnsureReady(bare), 9);
    EXPECT_EQ(unconfigured.opens, 0);
}

TEST_F(ReadinessTest, AStartCommandThatCannotBeWrittenIsTriedAgain) {
    MakeDriver(1);  // no DLE first, so the start command is the first write
    // The write comes up one byte short, so the start command counts as unsent and the next check
    // sends it again.
    os_.port.writeShortBy = 1;
    EXPECT_EQ(EnsureReady(D()), 5);
    EXPECT_EQ(D().Link().startSent, 0);
    os_.port.writeShortBy = 0;
    ClearLine();
    EXPECT_EQ(EnsureReady(D()), 0);
    EXPECT_THAT(os_.printer.events, ElementsAre("F:1#e88", "ENQ"));
}

TEST_F(ReadinessTest, APortThatCannotBeOpenedGives8ThenFailsUntilReleased) {
    struct Case {
        int32_t model;
        ResultCode later;
    };
    // After a failed open, models 0 and 5 give 5 and model 1 gives 9, and none of them tries to
    // open again until ReleasePort resets the driver.
    for (const Case c : {Case{0, 5}, Case{5, 5}, Case{1, 9}}) {
        FakePlatform missing;
        missing.SetPort("COM7");
        Driver d(missing, IdentityFor(c.model));
        EXPECT_EQ(EnsureReady(d), 8);
        EXPECT_EQ(EnsureReady(d), c.later) << "model " << c.model;
        EXPECT_EQ(EnsureReady(d), c.later);
        EXPECT_EQ(missing.opens, 0);
        missing.existingPorts.insert("COM7");
        d.ReleasePort();
        EXPECT_EQ(EnsureReady(d), 0);
        EXPECT_EQ(missing.opens, 1);
    }
}

TEST_F(ReadinessTest, APortHeldByAnotherProcessCannotBeOpened) {
    os_.heldByOthers.insert("COM1");
    EXPECT_EQ(EnsureReady(D()), 8);
}

// The confirmation after a command frame; the printer's first ENQ answer says the command was
// carried out unless a case says otherwise.
class ConfirmTest : public DriverTest {
protected:
    void SetUp() override {
        ASSERT_EQ(EnsureReady(D()), 0);
        ClearLine();
    }
    // expectOpenReceipt asks Confirm to check that the command left a receipt open.
    ResultCode Confirmed(bool expectOpenReceipt = false) { return ResultOf(Confirm(D(), expectOpenReceipt)); }
};

TEST_F(ConfirmTest, ExchangesOfASuccessfulConfirmation) {
    EXPECT_EQ(Confirmed(), 0);
    // A DLE, an ENQ saying the command was carried out, the error query, then a second ENQ.
    EXPECT_THAT(os_.printer.events, ElementsAre("DLE", "ENQ", "F:0#s", "ENQ"));
}

TEST_F(ConfirmTest, ModelOneStartsWithEnq) {
    driver_.reset();
    MakeDriver(1);
    ASSERT_EQ(EnsureReady(D()), 0);
    ClearLine();
    EXPECT_EQ(Confirmed(), 0);
    EXPECT_THAT(os_.printer.events, ElementsAre("ENQ", "F:0#s", "ENQ"));
}

TEST_F(ConfirmTest, DleAnswers) {
    struct Case {
        uint8_t dle;
        ResultCode result;
    };
    // Only 0x74 lets the confirmation go on; 0x75 to 0x77 give 9 and other bytes 5.
    const Case cases[] = {{0x74, 0}, {0x70, 5}, {0x75, 9}, {0x76, 9}, {0x77, 9}, {0x7C, 5}, {0x34, 5}};
    for (const Case& c : cases) {
        os_.printer.dleAnswers = {c.dle};
        EXPECT_EQ(Confirmed(), c.result) << std::hex << int(c.dle);
    }
}

TEST_F(ConfirmTest, PrinterErrorNumbersMapToResultCodes) {
    struct Case {
        int number;
        ResultCode result;
    };
    const Case cases[] = {
        {1, 3},   {2, 1},   {3, 1},   {4, 1},   {5, 5},   {6, 9},   {7, 9},   {8, 9},   {9, 5},   {10, 9},
        {11, 35}, {12, 9},  {13, 9},  {14, 9},  {15, 9},  {16, 31}, {17, 33}, {18, 35}, {19, 34}, {20, 23},
        {21, 11}, {22, 36}, {23, 12}, {24, 41}, {25, 1},  {26, 1},  {27, 22}, {28, 41}, {29, 11}, {30, 1},
        {31, 9},  {32, 36}, {33, 1},  {34, 31}, {35, 22}, {36, 1},  {37, 9},  {38, 31}, {39, 35}, {40, 4},
        {41, 1},  {45, 1},  {50, 1},  {51, 23}, {52, 9},  {100, 9}, {140, 9}, {141, 35}, {142, 9}, {-1, 9},
    };
    for (const Case& c : cases) {
        os_.printer.errorNumber = c.number;
        EXPECT_EQ(Confirmed(), c.result) << "printer error " << c.number;
        EXPECT_EQ(os_.printer.events.back(), "F:0#s") << "no second ENQ after an error";
    }
}

TEST_F(ConfirmTest, ErrorQueryReplies) {
    struct Case {
        std::string reply;
        ResultCode result;
    };
    // The number is read as "%d" reads it; a value outside 32 bits gives 9 rather than wrapping to
    // a mapped number.
    const Case cases[] = {
        {ErrorReply("17;\x1b\\"), 33},
        {ErrorReply("141\x1b\\"), 35},          // terminator right after the digits
        {ErrorReply("\\17\x1b\\"), 5},          // no digits before the end of the number
        {ErrorReply(";\x1b\\"), 5},
        {ErrorReply("12ab\x1b\\"), 9},          // read as 12
        {ErrorReply(" \t+17\x1b\\"), 33},       // blanks and a sign, as "%d" reads them
        {ErrorReply("-3\x1b\\"), 9},
        {ErrorReply("99999999999999999999\x1b\\"), 9},  // does not fit 32 bits: unmapped
        {ErrorReply("4294967313\x1b\\"), 9},    // 2^32 + 17 must not wrap around to 17
        {ErrorReply("-2147483648\x1b\\"), 9},
        {"\x1bP0#X0\x1b\\", 5},                 // '0' where '1' belongs
        {"\x1b\\", 5},
    };
    for (const Case& c : cases) {
        os_.printer.errorReplies = {c.reply};
        EXPECT_EQ(Confirmed(), c.result) << c.reply;
    }
}

TEST_F(ConfirmTest, NoErrorButNotCarriedOut) {
    // The error query reports no error, yet the ENQ answer says the command was not carried out,
    // so the result is 9.
    os_.printer.enqAnswers = {0x60};
    EXPECT_EQ(Confirmed(), 9);
    EXPECT_EQ(os_.printer.events.back(), "F:0#s");
}

TEST_F(ConfirmTest, ExpectedOpenReceipt) {
    struct Case {
        bool expectOpen;
        uint8_t secondEnq;
        ResultCode result;
    };
    // When an open receipt is expected, 0x64 gives 9 and 0x66 gives 0; answers outside the ENQ
    // form, such as 0x56 or 0x44, give 5.
    const Case cases[] = {{true, 0x64, 9},  {true, 0x66, 0},  {false, 0x64, 0},
                          {false, 0x66, 0}, {true, 0x56, 5}, {false, 0x44, 5}};
    for (const Case& c : cases) {
        os_.printer.enqAnswers = {0x64, c.secondEnq};
        EXPECT_EQ(Confirmed(c.expectOpen), c.result)
            << "expect " << c.expectOpen << " second ENQ " << std::hex << int(c.secondEnq);
    }
}

TEST_F(ConfirmTest, BrokenExchanges) {
    os_.printer.enqAnswers = {0x74};  // a DLE-form byte answering ENQ
    EXPECT_EQ(Confirmed(), 5);
    os_.printer.silentErrorQuery = true;
    EXPECT_EQ(Confirmed(), 5);
    os_.printer.silentErrorQuery = false;
    os_.printer.errorReplies = {std::string(5000, 'x')};
    EXPECT_EQ(Confirmed(), 5);
    // The 5000-byte reply leaves bytes unread; clearing them keeps them from answering the next
    // case's ENQ.
    os_.incoming.clear();
    os_.printer.silentEnq = true;
    EXPECT_EQ(Confirmed(), 5);
}

TEST_F(ConfirmTest, AReleasedPortCannotConfirm) {
    D().ReleasePort();
    // With the port released, Confirm gives 9 and does not reopen it to ask.
    EXPECT_EQ(Confirmed(), 9);
    EXPECT_THAT(os_.printer.events, IsEmpty());
}

}  // namespace
}  // namespace tarvik::testing
