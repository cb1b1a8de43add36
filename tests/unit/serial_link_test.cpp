#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/frames.h"
#include "core/readiness.h"
#include "core/settings_store.h"
#include "driver_fixture.h"

namespace tarvik::testing {
namespace {

using ::testing::ElementsAre;

class SerialLinkTest : public DriverTest {
protected:
    SerialLink& Link() { return D().Link(); }
    void Open(int32_t model = 0) {
        MakeDriver(model);
        ASSERT_EQ(EnsureReady(D()), 0);
        ClearLine();
    }
    void Feed(const std::string& bytes) { os.Incoming.insert(os.Incoming.end(), bytes.begin(), bytes.end()); }
};

TEST_F(SerialLinkTest, OpeningAppliesTheDriversSettingsOnTheDefaultConfiguration) {
    Open();
    EXPECT_EQ(os.Opens, 1);
    ASSERT_EQ(os.AppliedTimeouts.size(), 1u);
    const CommTimeouts& t = os.AppliedTimeouts[0];
    EXPECT_EQ(t.ReadInterval, 400u);
    EXPECT_EQ(t.ReadTotalMultiplier, 4u);
    EXPECT_EQ(t.ReadTotalConstant, 2000u);
    EXPECT_EQ(t.WriteTotalMultiplier, 8u);
    EXPECT_EQ(t.WriteTotalConstant, 2000u);
    ASSERT_GE(os.PortCalls.size(), 2u);
    EXPECT_EQ(os.PortCalls[0], "configure");
    EXPECT_EQ(os.PortCalls[1], "DTR");
    EXPECT_EQ(os.DtrRaised, 1);
    EXPECT_EQ(Link().Open, 1);
}

TEST_F(SerialLinkTest, ModelOneWaitsLongerForItsReplies) {
    Open(1);
    EXPECT_EQ(os.AppliedTimeouts.at(0).ReadTotalConstant, 7000u);
}

// A port that does not take the driver's time-outs or line settings gets back what was changed,
// is closed, and reports the port error like a port that cannot be opened: 8, then 5 (9 for model
// 1) until it is released. A port without the driver's read time-outs could make a read wait
// forever.
TEST_F(SerialLinkTest, APortThatCannotBeConfiguredIsPutBackClosedAndReported) {
    struct Case {
        const char* refused;
        bool timeoutsWork, stateWorks, refusedStateApplied;
        int32_t model;
        ResultCode later;
    };
    const Case cases[] = {
        {"time-outs", false, true, false, 0, 5},
        {"line settings", true, false, false, 0, 5},
        {"line settings, applied in part", true, false, true, 5, 5},
        {"line settings, model 1", true, false, true, 1, 9},
    };
    for (const Case& c : cases) {
        FakePlatform port;
        port.SetPort("COM1");
        port.Port.SetTimeoutsWorks = c.timeoutsWork;
        port.Port.SetStateWorks = c.stateWorks;
        port.Port.RefusedStateApplied = c.refusedStateApplied;
        const LineSettings before = port.Port.Current;
        const CommTimeouts timeoutsBefore = port.Port.Timeouts;
        const uint32_t maskBefore = port.Port.EventMask;
        Driver d(port, IdentityFor(c.model));

        EXPECT_EQ(EnsureReady(d), 8) << c.refused;
        EXPECT_FALSE(port.PortOpen) << c.refused;
        EXPECT_EQ(d.Link().Open, 0);
        EXPECT_EQ(port.Port.Current.BaudRate, before.BaudRate) << c.refused;
        EXPECT_EQ(port.Port.Current.Flags, before.Flags) << c.refused;
        EXPECT_EQ(port.Port.Timeouts.ReadTotalConstant, timeoutsBefore.ReadTotalConstant) << c.refused;
        EXPECT_EQ(port.Port.EventMask, maskBefore);
        if (!c.timeoutsWork) {
            EXPECT_TRUE(port.AppliedSettings.empty()) << "nothing more is tried";
        }
        EXPECT_TRUE(port.Printer.Written.empty()) << c.refused;

        EXPECT_EQ(EnsureReady(d), c.later) << c.refused;
        EXPECT_EQ(port.Opens, 1) << "no new attempt before the release";
        port.Port.SetTimeoutsWorks = port.Port.SetStateWorks = true;
        d.ReleasePort();
        EXPECT_EQ(EnsureReady(d), 0) << c.refused;
        EXPECT_EQ(port.Opens, 2);
    }
}

TEST_F(SerialLinkTest, ReleaseRestoresWhatCouldBeSavedAndCloses) {
    os.Port.GetMaskWorks = false;  // the mask could not be saved: it is not set back
    const LineSettings before = os.Port.Current;
    const CommTimeouts timeoutsBefore = os.Port.Timeouts;
    Open();
    os.PortCalls.clear();
    EXPECT_EQ(Link().ReleasePort(), 0);
    EXPECT_FALSE(os.PortOpen);
    EXPECT_THAT(os.PortCalls, ElementsAre("restore"));
    EXPECT_TRUE(os.AppliedMasks.empty());
    EXPECT_EQ(os.Port.Current.BaudRate, before.BaudRate);
    EXPECT_EQ(os.Port.Current.Flags, before.Flags);
    EXPECT_EQ(os.Port.Timeouts.ReadTotalConstant, timeoutsBefore.ReadTotalConstant);
    EXPECT_EQ(Link().Initialised, 0);
    EXPECT_EQ(Link().SettingsLoaded, 0);
    EXPECT_EQ(Link().TxBuffer, nullptr);
    EXPECT_EQ(os.LiveBlocks, 11);  // the text buffers stay
}

TEST_F(SerialLinkTest, ReleaseBeforeAnythingAndTwiceDoesNothing) {
    MakeDriver();
    EXPECT_EQ(Link().ReleasePort(), 0);
    Open();
    EXPECT_EQ(Link().ReleasePort(), 0);
    EXPECT_EQ(Link().ReleasePort(), 0);
    EXPECT_EQ(os.Opens, 1);
}

TEST_F(SerialLinkTest, AMissingByteCostsFiveWaitsAndFivePauses) {
    struct Case {
        int32_t model;
        uint64_t elapsed;
    };
    for (const Case c : {Case{0, 5 * (2004 + 200)}, Case{5, 5 * (2004 + 200)}, Case{1, 5 * (7004 + 200)}}) {
        Open(c.model);
        uint8_t byte = 0;
        const uint64_t start = os.NowMs;
        os.Sleeps.clear();
        EXPECT_EQ(Link().ReadByte(&byte), 5);
        EXPECT_EQ(os.NowMs - start, c.elapsed) << "model " << c.model;
        EXPECT_THAT(os.Sleeps, ElementsAre(200u, 200u, 200u, 200u, 200u));
        driver.reset();
    }
}

// Reading one reply has an overall limit: five read time-outs plus the time the longest reply
// takes at the line speed (4095 bytes of ten bits at 9600 bit/s: 4266 ms). A printer that sends a
// byte now and then, each within the time-out of one byte, gets 5 once the limit has passed, as a
// silent one does; a slow reply that ends within the limit is read whole.
TEST_F(SerialLinkTest, AReplyThatDripsInEndsAtTheOverallLimit) {
    struct Case {
        int32_t model;
        uint32_t dripMs;
        std::string reply;
        ResultCode result;
        uint64_t longest;  // virtual milliseconds the read may take at most
    };
    const std::string endless(4000, 'A');
    const Case cases[] = {
        {0, 1000, endless, 5, 5 * 2004 + 4266},
        {5, 1900, endless, 5, 5 * 2004 + 4266},
        {1, 6000, endless, 5, 5 * 7004 + 4266},
        {0, 1000, "\x1bP1#X0\x1b\\", 0, 8 * 1000},
    };
    for (const Case& c : cases) {
        Open(c.model);
        Feed(c.reply);
        os.Port.DripMs = c.dripMs;
        const uint64_t start = os.NowMs;
        EXPECT_EQ(Link().ReadReplyFrame(), c.result) << "model " << c.model << ", a byte every " << c.dripMs << " ms";
        EXPECT_LE(os.NowMs - start, c.longest) << "model " << c.model << ", a byte every " << c.dripMs << " ms";
        driver.reset();
        os.Incoming.clear();
        os.Port.DripMs = 0;
    }
}

TEST_F(SerialLinkTest, AByteThatArrivesLateIsTaken) {
    Open();
    uint8_t byte = 0;
    os.Port.ReadFails = true;
    EXPECT_EQ(Link().ReadByte(&byte), 5);
    os.Port.ReadFails = false;
    Feed("A");
    EXPECT_EQ(Link().ReadByte(&byte), 0);
    EXPECT_EQ(byte, 'A');
}

// What a read takes off the line and hands on: the reply's bytes as they came, no more of the line.
std::string Reply(const SerialLink& link) {
    return std::string(reinterpret_cast<const char*>(link.RxBuffer), link.ReplyLength());
}

TEST_F(SerialLinkTest, FixedCountReadIsCappedBelowTheBufferSize) {
    Open();
    Feed(std::string(4094, 'z') + "!" + std::string(905, 'y'));
    EXPECT_EQ(Link().ReadReply(4096), 0);
    EXPECT_EQ(Reply(Link()), std::string(4094, 'z') + "!");
    EXPECT_EQ(os.Incoming.size(), 905u) << "the rest stays on the line";
}

TEST_F(SerialLinkTest, FrameModeReadsUpToTheTerminator) {
    Open();
    Feed(std::string("\x1bP1#X0\x1b\\", 8) + "more");
    EXPECT_EQ(Link().ReadReplyFrame(), 0);
    EXPECT_EQ(Reply(Link()), "\x1bP1#X0\x1b\\");
    EXPECT_EQ(os.Incoming.size(), 4u);
}

TEST_F(SerialLinkTest, AFirstBackslashDoesNotEndAReply) {
    Open();
    Feed("\\\x1b\\");
    EXPECT_EQ(Link().ReadReplyFrame(), 0);
    EXPECT_EQ(Reply(Link()), "\\\x1b\\");
}

TEST_F(SerialLinkTest, AnEndlessReplyStopsAtTheBufferAndFails) {
    Open();
    Feed(std::string(10000, 'A'));
    EXPECT_EQ(Link().ReadReplyFrame(), 5);
    EXPECT_EQ(Reply(Link()), std::string(4095, 'A'));
    EXPECT_EQ(os.Incoming.size(), 10000u - 4095u);
}

TEST_F(SerialLinkTest, WritesThatFailOrFallShort) {
    Open();
    ASSERT_EQ(BuildFrame(Link(), "3$d", 1), 0);
    os.Port.WriteShortBy = 1;
    EXPECT_EQ(Link().SendTx(), 5);
    os.Port.WriteShortBy = 0;
    os.Port.WriteFails = true;
    EXPECT_EQ(Link().SendTx(), 5);
    os.Port.WriteFails = false;
    EXPECT_EQ(Link().SendTx(), 0);
    Link().TransmissionReady(0);
    EXPECT_EQ(Link().SendTx(), 9);
}

// A control byte's answer is read on a clean line: whatever waited, in the system's queue or in
// the port's own buffer, is thrown away first. A frame goes out without a discard: no answer is
// read after it.
TEST_F(SerialLinkTest, StaleBytesNeverPassForAnAnswer) {
    Open();
    Feed("stale");
    os.Port.Buffered = {'o', 'l', 'd'};
    os.PortCalls.clear();
    ASSERT_EQ(SendControlByte(Link(), control::Enq), 0);
    EXPECT_EQ(Link().RxBuffer[0], os.Printer.EnqAnswer);
    EXPECT_THAT(os.PortCalls, ElementsAre("discard input", "write"));
    EXPECT_TRUE(os.Incoming.empty());

    os.PortCalls.clear();
    ASSERT_EQ(BuildFrame(Link(), "3$d", 1), 0);
    ASSERT_EQ(Link().SendTx(), 0);
    EXPECT_THAT(os.PortCalls, ElementsAre("write"));
}

TEST_F(SerialLinkTest, BufferAllocationFailureLeavesNothingAndRetries) {
    MakeDriver();
    ASSERT_EQ(LoadPortSettings(os, Link()), 0);
    for (int failing : {1, 2}) {  // the transmit buffer, then the receive buffer
        os.FailAllocations = {os.Allocations + failing};
        const int live = os.LiveBlocks;
        EXPECT_EQ(Link().OpenPort(), 9);
        EXPECT_EQ(Link().Initialised, 0);
        EXPECT_EQ(os.LiveBlocks, live);
        EXPECT_EQ(os.Opens, 0);
    }
    os.FailAllocations.clear();
    EXPECT_EQ(Link().OpenPort(), 0);
    EXPECT_EQ(os.Opens, 1);
}

}  // namespace
}  // namespace tarvik::testing
