// What the command runner says became of a command, and the result code each outcome gives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/readiness.h"
#include "driver_fixture.h"

namespace tarvik::testing {
namespace {

using ::testing::ElementsAre;
using Kind = CommandOutcome::Kind;

// Each case starts from a fresh platform and driver, so a fault set for one case cannot carry over
// into the next.
TEST(CommandRunner, OutcomesOfACommand) {
    struct Case {
        const char* what;
        void (*arrange)(FakePlatform&);
        const char* payload;
        Kind kind;
        int64_t printerError;
        ResultCode result;
    };
    // Printer error 27 is reported as such and gives result 22. Error 300 keeps its number in the
    // outcome but gives result 9, as does a confirmed command left not carried out. Not ready, no
    // answer and not sent all give 5.
    const Case cases[] = {
        {"confirmed", [](FakePlatform&) {}, "1$d", Kind::CarriedOut, 0, 0},
        {"error number 27", [](FakePlatform& os) { os.printer.errorNumber = 27; }, "1$d", Kind::Refused, 27, 22},
        {"unmapped error number", [](FakePlatform& os) { os.printer.errorNumber = 300; }, "1$d", Kind::Refused, 300, 9},
        {"no error, not carried out", [](FakePlatform& os) { os.printer.enqAnswer = 0x60; }, "1$d",
         Kind::NotCarriedOut, 0, 9},
        {"DLE fault bit", [](FakePlatform& os) { os.printer.dleAnswers = {0x75}; }, "1$d", Kind::NotCarriedOut,
         0, 9},
        {"printer offline", [](FakePlatform& os) { os.printer.dleAnswers = {0x70}; }, "1$d", Kind::NotReady, 0,
         5},
        {"silent ENQ", [](FakePlatform& os) { os.printer.silentEnq = true; }, "1$d", Kind::NoAnswer, 0, 5},
        {"garbled error reply", [](FakePlatform& os) { os.printer.errorReplies = {"\x1bP0#X0\x1b\\"}; }, "1$d",
         Kind::NoAnswer, 0, 5},
        {"empty payload", [](FakePlatform&) {}, "", Kind::Unframed, 0, 9},
        {"write fails", [](FakePlatform& os) { os.port.writeFails = true; }, "1$d", Kind::NotSent, 0, 5},
    };
    for (const Case& c : cases) {
        FakePlatform os;
        os.SetPort("COM1");
        Driver driver(os, IdentityOf(0));
        // The driver is made ready before arrange runs, so the start-up exchange sees a healthy
        // printer and the fault hits only the command under test.
        ASSERT_EQ(EnsureReady(driver), 0);
        c.arrange(os);
        const CommandOutcome outcome = RunCommand(driver, Command{c.payload, true, false, 0});
        EXPECT_EQ(outcome.what, c.kind) << c.what;
        EXPECT_EQ(outcome.printerError, c.printerError) << c.what;
        EXPECT_EQ(ResultOf(outcome), c.result) << c.what;
    }
}

TEST(CommandRunner, PauseFollowsEveryFramedCommandButNotARefusedFrame) {
    struct Case {
        const char* payload;
        bool writeFails;
        std::size_t sleeps;
    };
    // A framed command pauses once even when its write fails; an empty payload is never framed, so
    // nothing is sent and there is no pause.
    const Case cases[] = {{"3$d", false, 1}, {"3$d", true, 1}, {"", false, 0}};
    for (const Case& c : cases) {
        FakePlatform os;
        os.SetPort("COM1");
        Driver driver(os, IdentityOf(0));
        ASSERT_EQ(EnsureReady(driver), 0);
        // Pauses from the readiness check are dropped so only the command's own pause is counted.
        os.sleeps.clear();
        os.port.writeFails = c.writeFails;
        RunCommand(driver, Command{c.payload, true, false, 1000});
        EXPECT_EQ(os.sleeps.size(), c.sleeps) << c.payload << c.writeFails;
    }
}

TEST(CommandRunner, AnUnconfirmedCommandIsFollowedByOneEnq) {
    FakePlatform os;
    os.SetPort("COM1");
    Driver driver(os, IdentityOf(0));
    ASSERT_EQ(EnsureReady(driver), 0);
    os.printer.events.clear();
    os.printer.silentEnq = true;  // nobody waits on its answer
    // RunUnconfirmed reports CarriedOut without waiting on the ENQ answer, so a silent printer
    // leaves the outcome unchanged. The line then holds only the frame with its checksum and one
    // ENQ.
    const CommandOutcome outcome = RunUnconfirmed(driver, Command{"#r", true, false, 0});
    EXPECT_EQ(outcome.what, Kind::CarriedOut);
    EXPECT_THAT(os.printer.events, ElementsAre("F:#rAE", "ENQ"));
}

}  // namespace
}  // namespace tarvik::testing
