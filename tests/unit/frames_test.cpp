// What reaches the printer for a command: ESC 'P', the payload, the checksum where the command has
// one, ESC '\'; and the control bytes between the frames.
#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/frames.h"
#include "core/readiness.h"
#include "driver_fixture.h"

namespace tarvik::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// SetUp requires the readiness check to succeed before ClearLine, so each test starts with a ready
// driver.
class FramesTest : public DriverTest {
protected:
    void SetUp() override {
        ASSERT_EQ(EnsureReady(D()), 0);
        ClearLine();
    }
    // The bytes of the first frame the printer received since the line was cleared.
    std::vector<uint8_t> FirstFrame() const {
        // Returns everything up to and including the first ESC '\'. This relies on written
        // starting with the frame.
        const std::vector<uint8_t>& w = os_.printer.written;
        for (std::size_t end = 1; end < w.size(); ++end) {
            if (w[end - 1] == 0x1B && w[end] == '\\') return std::vector<uint8_t>(w.begin(), w.begin() + end + 1);
        }
        return {};
    }
    ResultCode Run(const char* payload, bool withChecksum = true) {
        return ResultOf(RunCommand(D(), Command{payload, withChecksum, false, 0}));
    }
};

TEST_F(FramesTest, FramesOnTheWire) {
    // Worked checksum for "1#e": 0xFF ^ 0x31 = 0xCE, then ^ 0x23 = 0xED, then ^ 0x65 = 0x88, which
    // is sent as '8','8'.
    struct Case {
        const char* payload;
        bool withChecksum;
        std::vector<uint8_t> frame;
    };
    // Checksums: 0xFF XOR every payload byte, two upper-case digits. 0xFF ^ 0xF0 = 0x0F keeps its
    // leading zero; Mazovia letters above 0x7F count as unsigned: 0xFF ^ 0x86 ^ 0x92 = 0xEB.
    const Case cases[] = {
        {"1#e", true, {0x1B, 'P', '1', '#', 'e', '8', '8', 0x1B, '\\'}},
        {"1$d", true, {0x1B, 'P', '1', '$', 'd', '8', 'E', 0x1B, '\\'}},
        {"0$e", true, {0x1B, 'P', '0', '$', 'e', '8', 'E', 0x1B, '\\'}},
        {"\xF0", true, {0x1B, 'P', 0xF0, '0', 'F', 0x1B, '\\'}},
        {"\x86\x92", true, {0x1B, 'P', 0x86, 0x92, 'E', 'B', 0x1B, '\\'}},
        {"2$d\f", false, {0x1B, 'P', '2', '$', 'd', '\f', 0x1B, '\\'}},
    };
    for (const Case& c : cases) {
        // The line is cleared for each case so FirstFrame sees only that command's frame.
        ClearLine();
        EXPECT_EQ(Run(c.payload, c.withChecksum), 0) << c.payload;
        EXPECT_THAT(FirstFrame(), ElementsAreArray(c.frame)) << c.payload;
    }
}

TEST_F(FramesTest, TheErrorQueryGoesWithoutChecksum) {
    ASSERT_EQ(Run("3$d"), 0);
    // The driver sends the command frame, then DLE and ENQ, then the error query, then a final
    // ENQ. The fake printer answers the query with errorNumber.
    EXPECT_THAT(os_.printer.events, ElementsAre("F:3$d8C", "DLE", "ENQ", "F:0#s", "ENQ"));
    const std::vector<uint8_t> query = {0x1B, 'P', '0', '#', 's', 0x1B, '\\'};
    EXPECT_NE(std::search(os_.printer.written.begin(), os_.printer.written.end(), query.begin(), query.end()),
              os_.printer.written.end());
}

TEST_F(FramesTest, ACommandWithoutChecksumIsConfirmedAsAnyOther) {
    ASSERT_EQ(Run("3$d", false), 0);
    EXPECT_THAT(os_.printer.events, ElementsAre("F:3$d", "DLE", "ENQ", "F:0#s", "ENQ"));
    EXPECT_THAT(FirstFrame(), ElementsAre(0x1B, 'P', '3', '$', 'd', 0x1B, '\\'));
}

TEST_F(FramesTest, AShortFrameAfterALongOneCarriesNothingOfIt) {
    const std::string longPayload(300, 'x');
    ASSERT_EQ(Run(longPayload.c_str()), 0);
    ClearLine();
    ASSERT_EQ(Run("3$d"), 0);
    // The short frame must hold exactly its own payload and checksum, with no bytes left over from
    // the 300-byte frame.
    EXPECT_THAT(FirstFrame(), ElementsAre(0x1B, 'P', '3', '$', 'd', '8', 'C', 0x1B, '\\'));
    EXPECT_EQ(os_.printer.events.front(), "F:3$d8C");
}

TEST_F(FramesTest, RefusesWhatCannotBeFramedBeforeSendingAnything) {
    // The frame adds 6 bytes to the payload (ESC P, two checksum digits, ESC '\'), so kBufferSize
    // - 7 gives a frame of kBufferSize - 1 bytes, while one more byte no longer fits.
    const std::string longest(SerialLink::kBufferSize - 7, 'x');  // its frame of 4095 bytes still fits
    const std::string tooLong(SerialLink::kBufferSize - 6, 'x');
    for (const char* payload : {static_cast<const char*>(nullptr), "", tooLong.c_str()}) {
        // Null, empty and oversized payloads all fail with 9 before any byte reaches the line.
        EXPECT_EQ(Run(payload), 9);
        EXPECT_TRUE(os_.printer.written.empty());
    }
    os_.printer.errorNumber = 0;
    EXPECT_EQ(Run(longest.c_str()), 0);
    EXPECT_EQ(FirstFrame().size(), SerialLink::kBufferSize - 1);
}

TEST_F(FramesTest, NothingIsSentAfterRelease) {
    D().ReleasePort();
    ClearLine();
    // After ReleasePort, frames and control bytes fail alike with 9 and write nothing.
    EXPECT_EQ(Run("1#e"), 9);
    EXPECT_EQ(AskDle(D()).failed, 9);
    EXPECT_TRUE(os_.printer.written.empty());
}

TEST_F(FramesTest, ControlByteExchangeGivesTheAnswer) {
    os_.printer.enqAnswer = 0x6C;
    const StatusByte answer = AskEnq(D());
    EXPECT_EQ(answer.failed, 0);
    EXPECT_TRUE(answer.wellFormed);
    EXPECT_EQ(answer.byte, 0x6C);
    EXPECT_THAT(os_.printer.written, ElementsAre(0x05));
    // The default ENQ answer, returned to DLE, is not accepted as well-formed.
    os_.printer.dleAnswer = 0x64;  // an ENQ-shaped answer to DLE
    EXPECT_FALSE(AskDle(D()).wellFormed);
}

TEST_F(FramesTest, ControlByteFailures) {
    os_.port.purgeWorks = false;
    // A failed purge, a failed write and a silent printer all give 5. The silent case times out on
    // the virtual clock.
    EXPECT_EQ(AskEnq(D()).failed, 5);
    os_.port.purgeWorks = true;
    os_.port.writeFails = true;
    EXPECT_EQ(AskEnq(D()).failed, 5);
    os_.port.writeFails = false;
    os_.printer.silentEnq = true;
    EXPECT_EQ(AskEnq(D()).failed, 5);
}

TEST_F(FramesTest, CanIsSentAloneAndNotAnswered) {
    ASSERT_EQ(SendCan(D().Link()), 0);
    EXPECT_THAT(os_.printer.events, ElementsAre("CAN"));
    // Nothing is queued in reply to CAN.
    EXPECT_TRUE(os_.incoming.empty());
}

}  // namespace
}  // namespace tarvik::testing
