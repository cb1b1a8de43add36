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
    void Feed(const std::string& bytes) { os_.incoming.insert(os_.incoming.end(), bytes.begin(), bytes.end()); }
};

TEST_F(SerialLinkTest, OpeningAppliesTheDriversSettingsOnTheDefaultConfiguration) {
    Open();
    EXPECT_EQ(os_.opens, 1);
    ASSERT_EQ(os_.appliedTimeouts.size(), 1u);
    const CommTimeouts& t = os_.appliedTimeouts[0];
    EXPECT_EQ(t.readInterval, 400u);
    EXPECT_EQ(t.readTotalMultiplier, 4u);
    EXPECT_EQ(t.readTotalConstant, 2000u);
    EXPECT_EQ(t.writeTotalMultiplier, 8u);
    EXPECT_EQ(t.writeTotalConstant, 2000u);
    ASSERT_GE(os_.portCalls.size(), 2u);
    EXPECT_EQ(os_.portCalls[0], "configure");
    EXPECT_EQ(os_.portCalls[1], "DTR");
    EXPECT_EQ(os_.dtrRaised, 1);
    EXPECT_EQ(Link().open, 1);
}

TEST_F(SerialLinkTest, ModelOneWaitsLongerForItsReplies) {
    Open(1);
    EXPECT_EQ(os_.appliedTimeouts.at(0).readTotalConstant, 7000u);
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
        port.port.setTimeoutsWorks = c.timeoutsWork;
        port.port.setStateWorks = c.stateWorks;
        port.port.refusedStateApplied = c.refusedStateApplied;
        const LineSettings before = port.port.current;
        const CommTimeouts timeoutsBefore = port.port.timeouts;
        const uint32_t maskBefore = port.port.eventMask;
        Driver d(port, IdentityFor(c.model));

        EXPECT_EQ(EnsureReady(d), 8) << c.refused;
        EXPECT_FALSE(port.portOpen) << c.refused;
        EXPECT_EQ(d.Link().open, 0);
        EXPECT_EQ(port.port.current.baudRate, before.baudRate) << c.refused;
        EXPECT_EQ(port.port.current.flags, before.flags) << c.refused;
        EXPECT_EQ(port.port.timeouts.readTotalConstant, timeoutsBefore.readTotalConstant) << c.refused;
        EXPECT_EQ(port.port.eventMask, maskBefore);
        if (!c.timeoutsWork) {
            EXPECT_TRUE(port.appliedSettings.empty()) << "nothing more is tried";
        }
        EXPECT_TRUE(port.printer.written.empty()) << c.refused;

        EXPECT_EQ(EnsureReady(d), c.later) << c.refused;
        EXPECT_EQ(port.opens, 1) << "no new attempt before the release";
        port.port.setTimeoutsWorks = port.port.setStateWorks = true;
        d.ReleasePort();
        EXPECT_EQ(EnsureReady(d), 0) << c.refused;
        EXPECT_EQ(port.opens, 2);
    }
}

TEST_F(SerialLinkTest, ReleaseRestoresWhatCouldBeSavedAndCloses) {
    os_.port.getMaskWorks = false;  // the mask could not be saved: it is not set back
    const LineSettings before = os_.port.current;
    const CommTimeouts timeoutsBefore = os_.port.timeouts;
    Open();
    os_.portCalls.clear();
    EXPECT_EQ(Link().ReleasePort(), 0);
    EXPECT_FALSE(os_.portOpen);
    EXPECT_THAT(os_.portCalls, ElementsAre("restore"));
    EXPECT_TRUE(os_.appliedMasks.empty());
    EXPECT_EQ(os_.port.current.baudRate, before.baudRate);
    EXPECT_EQ(os_.port.current.flags, before.flags);
    EXPECT_EQ(os_.port.timeouts.readTotalConstant, timeoutsBefore.readTotalConstant);
    EXPECT_EQ(Link().initialised, 0);
    EXPECT_EQ(Link().settingsLoaded, 0);
    EXPECT_EQ(Link().txBuffer, nullptr);
    EXPECT_EQ(os_.liveBlocks, 11);  // the text buffers stay
}

TEST_F(SerialLinkTest, ReleaseBeforeAnythingAndTwiceDoesNothing) {
    MakeDriver();
    EXPECT_EQ(Link().ReleasePort(), 0);
    Open();
    EXPECT_EQ(Link().ReleasePort(), 0);
    EXPECT_EQ(Link().ReleasePort(), 0);
    EXPECT_EQ(os_.opens, 1);
}

TEST_F(SerialLinkTest, AMissingByteCostsFiveWaitsAndFivePauses) {
    struct Case {
        int32_t model;
        uint64_t elapsed;
    };
    for (const Case c : {Case{0, 5 * (2004 + 200)}, Case{5, 5 * (2004 + 200)}, Case{1, 5 * (7004 + 200)}}) {
        Open(c.model);
        uint8_t byte = 0;
        const uint64_t start = os_.nowMs;
        os_.sleeps.clear();
        EXPECT_EQ(Link().ReadByte(&byte), 5);
        EXPECT_EQ(os_.nowMs - start, c.elapsed) << "model " << c.model;
        EXPECT_THAT(os_.sleeps, ElementsAre(200u, 200u, 200u, 200u, 200u));
        driver_.reset();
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
        os_.port.dripMs = c.dripMs;
        const uint64_t start = os_.nowMs;
        EXPECT_EQ(Link().ReadReplyFrame(), c.result) << "model " << c.model << ", a byte every " << c.dripMs << " ms";
        EXPECT_LE(os_.nowMs - start, c.longest) << "model " << c.model << ", a byte every " << c.dripMs << " ms";
        driver_.reset();
        os_.incoming.clear();
        os_.port.dripMs = 0;
    }
}

TEST_F(SerialLinkTest, AByteThatArrivesLateIsTaken) {
    Open();
    uint8_t byte = 0;
    os_.port.readFails = true;
    EXPECT_EQ(Link().ReadByte(&byte), 5);
    os_.port.readFails = false;
    Feed("A");
    EXPECT_EQ(Link().ReadByte(&byte), 0);
    EXPECT_EQ(byte, 'A');
}

// What a read takes off the line and hands on: the reply's bytes as they came, no more of the line.
std::string Reply(const SerialLink& link) {
    return std::string(reinterpret_cast<const char*>(link.rxBuffer), link.ReplyLength());
}

TEST_F(SerialLinkTest, FixedCountReadIsCappedBelowTheBufferSize) {
    Open();
    Feed(std::string(4094, 'z') + "!" + std::string(905, 'y'));
    EXPECT_EQ(Link().ReadReply(4096), 0);
    EXPECT_EQ(Reply(Link()), std::string(4094, 'z') + "!");
    EXPECT_EQ(os_.incoming.size(), 905u) << "the rest stays on the line";
}

TEST_F(SerialLinkTest, FrameModeReadsUpToTheTerminator) {
    Open();
    Feed(std::string("\x1bP1#X0\x1b\\", 8) + "more");
    EXPECT_EQ(Link().ReadReplyFrame(), 0);
    EXPECT_EQ(Reply(Link()), "\x1bP1#X0\x1b\\");
    EXPECT_EQ(os_.incoming.size(), 4u);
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
    EXPECT_EQ(os_.incoming.size(), 10000u - 4095u);
}

TEST_F(SerialLinkTest, WritesThatFailOrFallShort) {
    Open();
    ASSERT_EQ(BuildFrame(Link(), "3$d", 1), 0);
    os_.port.writeShortBy = 1;
    EXPECT_EQ(Link().SendTx(), 5);
    os_.port.writeShortBy = 0;
    os_.port.writeFails = true;
    EXPECT_EQ(Link().SendTx(), 5);
    os_.port.writeFails = false;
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
    os_.port.buffered = {'o', 'l', 'd'};
    os_.portCalls.clear();
    ASSERT_EQ(SendControlByte(Link(), control::Enq), 0);
    EXPECT_EQ(Link().rxBuffer[0], os_.printer.enqAnswer);
    EXPECT_THAT(os_.portCalls, ElementsAre("discard input", "write"));
    EXPECT_TRUE(os_.incoming.empty());

    os_.portCalls.clear();
    ASSERT_EQ(BuildFrame(Link(), "3$d", 1), 0);
    ASSERT_EQ(Link().SendTx(), 0);
    EXPECT_THAT(os_.portCalls, ElementsAre("write"));
}

TEST_F(SerialLinkTest, BufferAllocationFailureLeavesNothingAndRetries) {
    MakeDriver();
    ASSERT_EQ(LoadPortSettings(os_, Link()), 0);
    for (int failing : {1, 2}) {  // the transmit buffer, then the receive buffer
        os_.failAllocations = {os_.allocations + failing};
        const int live = os_.liveBlocks;
        EXPECT_EQ(Link().OpenPort(), 9);
        EXPECT_EQ(Link().initialised, 0);
        EXPECT_EQ(os_.liveBlocks, live);
        EXPECT_EQ(os_.opens, 0);
    }
    os_.failAllocations.clear();
    EXPECT_EQ(Link().OpenPort(), 0);
    EXPECT_EQ(os_.opens, 1);
}

}  // namespace
}  // namespace tarvik::testing
