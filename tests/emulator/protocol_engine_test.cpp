/*
 * Feeds bytes straight into ProtocolEngine against a FakeFiscalBackend and checks three things:
 * the bytes it answers, the payloads that reach the model, and what it records in Observed().
 * Frames run from ESC 'P' to ESC '\' and carry a two-hex-digit checksum. Outside a frame, DLE, ENQ
 * and CAN are one-byte requests, and the "0#s" error query frame is sent without a checksum. The
 * FaultPlan reached through Faults() changes, silences or garbles answers and injects refusals,
 * and LastError holds the outcome of the last frame other than a query. Each EngineTest case
 * starts with a fresh model and engine, so every count begins at zero.
 */
#include "emulator/protocol_engine.h"

#include <gtest/gtest.h>

#include "fake_fiscal_backend.h"

namespace tarvik::emu {
namespace {

using testing::FakeFiscalBackend;
using testing::Frame;
using testing::QueryReply;

// One-byte requests, meaningful only outside a frame.
const std::string kDle(1, '\x10');
const std::string kEnq(1, '\x05');
const std::string kCan(1, '\x18');
// The error query goes without a checksum; the same query with one is refused, as the last case of
// RefusesFramesWithoutAGoodChecksum shows.
const std::string kQuery = "\x1bP0#s\x1b\\";

class EngineTest : public ::testing::Test {
protected:
    std::string Feed(const std::string& bytes) { return engine_.Feed(bytes); }
    std::string Enq() { return Feed(kEnq); }

    FakeFiscalBackend model_;
    // model_ must be declared first: members are initialized in declaration order, and engine_ is
    // built from model_.
    ProtocolEngine engine_{model_};
};

TEST(Checksum, MatchesTheKnownFrames) {
    EXPECT_EQ(Checksum("1#e"), "88");
    EXPECT_EQ(Checksum("0$e"), "8E");
    // The checksum is always two upper-case hex digits, zero-padded.
    EXPECT_EQ(Checksum("\xF5"), "0A");        // below 0x10: leading zero
    EXPECT_EQ(Checksum("\xA5\x86"), "DC");    // Mazovia letters count as unsigned bytes
    EXPECT_EQ(Frame("1#e"), std::string("\x1b\x50\x31\x23\x65\x38\x38\x1b\x5c"));
}

TEST(CommandFamily, TakesTheLettersAfterTheParameters) {
    EXPECT_EQ(CommandFamily("1#e"), "#e");
    // The family is the first '#' or '$' after the parameters plus the letter after it. A later
    // '$' in text is ignored; without a marker, or with no letter after it, the family is empty.
    EXPECT_EQ(CommandFamily("0;2$hHEADER\r"), "$h");
    EXPECT_EQ(CommandFamily("3$lBULKA$x/1/A/"), "$l");  // a '$' in the name does not count
    EXPECT_EQ(CommandFamily("1;0;2;0;0;1$e   \r"), "$e");
    EXPECT_EQ(CommandFamily("#r"), "#r");
    EXPECT_EQ(CommandFamily("2$d\fA\r\nB"), "$d");
    EXPECT_EQ(CommandFamily("12"), "");
    EXPECT_EQ(CommandFamily("0$"), "");
}

TEST_F(EngineTest, CarriesOutAFrameWithChecksumAndRecordsIt) {
    EXPECT_EQ(Feed(Frame("1#e")), "");
    EXPECT_EQ(model_.Executed(), std::vector<std::string>{"1#e"});
    const Observation& seen = engine_.Observed();
    ASSERT_EQ(seen.frames.size(), 1u);
    // `body` keeps the checksum and `payload` drops it; `raw` holds every byte fed.
    EXPECT_EQ(seen.frames[0].body, "1#e88");
    EXPECT_EQ(seen.frames[0].payload, "1#e");
    EXPECT_EQ(seen.familyCounts.at("#e"), 1);
    EXPECT_EQ(seen.payloadCounts.at("1#e"), 1);
    EXPECT_EQ(seen.raw, Frame("1#e"));
}

TEST_F(EngineTest, AFrameSplitIntoSingleBytesIsTheSameFrame) {
    std::string out;
    // One byte per call: the engine keeps a partial frame between Feed calls, and the trailing ENQ
    // answers 0x64, a frame carried out.
    for (char c : Frame("0;1$hNAGLOWEK\r") + kEnq) out += Feed(std::string(1, c));
    EXPECT_EQ(model_.Executed(), std::vector<std::string>{"0;1$hNAGLOWEK\r"});
    EXPECT_EQ(out, "\x64");
}

TEST_F(EngineTest, RefusesFramesWithoutAGoodChecksum) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"missing", Frame("0$e", false)},
        {"wrong", "\x1bP0$e8F\x1b\\"},
        {"no digits at the end", "\x1bP0;1$hA\rx\x1b\\"},
        {"lower-case digits", "\x1bP0$e8e\x1b\\"},
        {"empty frame", "\x1bP\x1b\\"},
        {"checksum only", "\x1bP88\x1b\\"},
        {"error query with checksum", Frame("0#s")},
    };
    // Each case gets its own engine and model, so one refusal cannot leak into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFiscalBackend fresh;
        ProtocolEngine engine(fresh);
        EXPECT_EQ(engine.Feed(c.bytes), "");
        EXPECT_TRUE(fresh.Executed().empty());
        EXPECT_EQ(engine.LastError(), kFrameNotCarriedOut);
        // Every refusal shows the same way: bit 2 clear in ENQ, and error 2 in the error query.
        EXPECT_EQ(engine.Feed(kEnq), "\x60");  // bit 2: not carried out
        EXPECT_EQ(engine.Feed(kQuery), QueryReply(2));
    }
}

TEST_F(EngineTest, DisplayTextKeepsTrailingHexDigits) {
    // Display commands travel without a checksum; text ending in "AB" must not lose it.
    Feed(Frame("2$d\f", false));
    Feed(Frame("2$d\fCENA\r\nSUMA 12AB", false));
    EXPECT_EQ(model_.Executed(), (std::vector<std::string>{"2$d\f", "2$d\fCENA\r\nSUMA 12AB"}));
    EXPECT_EQ(engine_.LastError(), 0);
    EXPECT_EQ(engine_.Observed().familyCounts.at("$d"), 2);
}

TEST_F(EngineTest, ErrorQueryAnswersTheLastOtherFrame) {
    // The fake refuses this exact payload with code 17.
    model_.Refuse("0$e", 17);
    EXPECT_EQ(Feed(kQuery), QueryReply(0));  // nothing carried out yet
    Feed(Frame("0$e"));
    EXPECT_EQ(Feed(kQuery), QueryReply(17));
    EXPECT_EQ(Feed(kQuery), QueryReply(17));  // asking does not change the answer
    EXPECT_EQ(Enq(), "\x60");
    Feed(Frame("1#e"));
    EXPECT_EQ(Feed(kQuery), QueryReply(0));
    EXPECT_EQ(Enq(), "\x64");
    // All four queries count under the "#s" family, although none reaches the model.
    EXPECT_EQ(engine_.Observed().familyCounts.at("#s"), 4);
    EXPECT_EQ(model_.Executed().size(), 2u);  // the queries never reach the model
}

// From the table: with no fault the answer is 0x74. Busy clears 0x04, paper out sets 0x02 and a
// mechanism error sets 0x01, so all three give 0x70 | 0x03 = 0x73.
TEST_F(EngineTest, DleAnswerCarriesTheStatusBits) {
    const struct {
        bool busy, paperOut, mechanism;
        char answer;
    } cases[] = {
        {false, false, false, '\x74'},
        {true, false, false, '\x70'},
        {false, true, false, '\x76'},
        {false, false, true, '\x75'},
        {true, true, true, '\x73'},
    };
    for (const auto& c : cases) {
        engine_.Faults().busy = c.busy;
        engine_.Faults().paperOut = c.paperOut;
        engine_.Faults().mechanismError = c.mechanism;
        EXPECT_EQ(Feed(kDle), std::string(1, c.answer)) << c.busy << c.paperOut << c.mechanism;
    }
}

// Base 0x64. Fiscal sets 0x08, an open receipt 0x02 and the model's lastOk 0x01, while a refused
// frame clears 0x04. So the last row is 0x60 | 0x08 | 0x02 | 0x01 = 0x6B.
TEST_F(EngineTest, EnqAnswerCarriesTheModelStateAndTheLastResult) {
    const struct {
        bool fiscal, refused, receipt, lastOk;
        char answer;
    } cases[] = {
        {false, false, false, false, '\x64'},
        {true, false, false, false, '\x6C'},
        {false, true, false, false, '\x60'},
        {false, false, true, false, '\x66'},
        {false, false, false, true, '\x65'},
        {true, false, true, true, '\x6F'},
        {true, true, true, true, '\x6B'},
    };
    model_.Refuse("9$z", 5);
    for (const auto& c : cases) {
        model_.fiscal = c.fiscal;
        model_.receipt = c.receipt;
        model_.lastOk = c.lastOk;
        // The model's flags are set first; the frame's own outcome then decides bit 2.
        Feed(Frame(c.refused ? "9$z" : "1#e"));
        EXPECT_EQ(Enq(), std::string(1, c.answer)) << c.fiscal << c.refused << c.receipt << c.lastOk;
    }
}

TEST_F(EngineTest, CanCancelsAndDropsAFrameBeingReceived) {
    // CAN outside a frame still reaches the model as a cancel and gets no answer.
    EXPECT_EQ(Feed(kCan), "");
    EXPECT_EQ(model_.cancels, 1);
    // CAN in the middle: the frame is gone, its tail is noise outside a frame.
    EXPECT_EQ(Feed("\x1bP0$e" + kCan + "8E\x1b\\"), "");
    EXPECT_EQ(model_.cancels, 2);
    EXPECT_TRUE(model_.Executed().empty());
    // The frame cut by CAN counts as dropped, and its tail "8E" ESC '\' runs nothing.
    EXPECT_EQ(engine_.Observed().droppedFrames, 1);
    Feed(Frame("0$e"));
    EXPECT_EQ(model_.Executed(), std::vector<std::string>{"0$e"});
    EXPECT_EQ(engine_.Observed().canCount, 2);
}

TEST_F(EngineTest, IgnoresNoiseOutsideFramesAndControlBytesInsideThem) {
    // Text, and an ESC not followed by 'P', are skipped outside frames; the DLE after them still
    // gets its 0x74.
    EXPECT_EQ(Feed("hello\r\n\x1b" "x\\\xff" + kDle), "\x74");
    EXPECT_TRUE(model_.Executed().empty());
    // Inside a frame DLE and ENQ are text: no answer, and they reach the model.
    const std::string payload = "0;1$hA\x10" "B\x05\r";
    EXPECT_EQ(Feed(Frame(payload)), "");
    EXPECT_EQ(model_.Executed(), std::vector<std::string>{payload});
    // Only the DLE outside the frame is counted; the DLE and ENQ inside it count for nothing.
    EXPECT_EQ(engine_.Observed().dleCount, 1);
    EXPECT_EQ(engine_.Observed().enqCount, 0);
}

TEST_F(EngineTest, EscInsideAFrame) {
    // ESC 'P' before the end starts over; ESC followed by anything else stays in the text.
    Feed("\x1bP0$hOLD\x1bP" + Checksum("1#e").insert(0, "1#e") + "\x1b\\");
    Feed(Frame("0;1$hA\x1b" "B\r"));
    // An ESC at the end of the payload is part of the text and of its checksum.
    Feed("\x1bP" + ("0$e\x1b" + Checksum("0$e\x1b")) + "\x1b\\");
    EXPECT_EQ(model_.Executed(), (std::vector<std::string>{"1#e", "0;1$hA\x1b" "B\r", "0$e\x1b"}));
    EXPECT_EQ(engine_.Observed().droppedFrames, 1);
}

TEST_F(EngineTest, OverlongFrameIsDroppedUpToItsEnd) {
    // The longest frame taken: 4096 bytes between ESC 'P' and ESC '\', checksum included.
    const std::string longest(kMaxFrame - 2, 'A');
    Feed(Frame(longest));
    ASSERT_EQ(model_.Executed().size(), 1u);
    EXPECT_EQ(model_.Executed()[0], longest);

    const std::string too_long(kMaxFrame + 1, 'B');
    // Once past the limit, everything up to ESC '\' is discarded, the DLE included, so nothing is
    // answered.
    EXPECT_EQ(Feed("\x1bP" + too_long + kDle + "tail\x1b\\"), "");  // DLE is part of the lost frame
    EXPECT_EQ(model_.Executed().size(), 1u);
    EXPECT_EQ(engine_.LastError(), kFrameNotCarriedOut);
    EXPECT_EQ(engine_.Observed().droppedFrames, 1);
    // The overlong frame reports error 2, and the next good frame runs normally.
    EXPECT_EQ(Feed(kQuery), QueryReply(2));
    Feed(Frame("1#e"));
    EXPECT_EQ(model_.Executed().size(), 2u);
}

// Faults, as the engine shows them on the line.
TEST_F(EngineTest, SilenceHoldsBackAnswersButStillCarriesOut) {
    const struct {
        const char* command;
        std::string dle, enq, query;
    } cases[] = {
        {"silent all", "", "", ""},
        {"silent dle", "", "\x64", QueryReply(0)},
        {"silent enq", "\x74", "", QueryReply(0)},
        {"silent query", "\x74", "\x64", ""},
        {"silent off", "\x74", "\x64", QueryReply(0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // The plan is reset for each case so silence settings do not pile up.
        engine_.Faults() = FaultPlan{};
        ASSERT_TRUE(engine_.Faults().Apply(c.command, nullptr));
        EXPECT_EQ(Feed(kDle), c.dle);
        EXPECT_EQ(Feed(kEnq), c.enq);
        EXPECT_EQ(Feed(kQuery), c.query);
    }
    // Even with every answer silenced, frames still reach the model.
    engine_.Faults().Apply("silent all", nullptr);
    Feed(Frame("1#e"));
    EXPECT_EQ(model_.Executed().size(), 1u);
}

TEST_F(EngineTest, WrongAnswerBytesGarbageAndCutReplies) {
    FaultPlan& faults = engine_.Faults();
    // Fixed answer bytes replace the computed DLE and ENQ answers.
    faults.dleAnswer = 0x7C;
    faults.enqAnswer = 0x00;
    EXPECT_EQ(Feed(kDle), "\x7c");
    EXPECT_EQ(Feed(kEnq), std::string(1, '\0'));
    faults = FaultPlan{};
    // The garbage bytes go in front of each answer, for DLE and for the query reply alike.
    faults.garbage = "\xff" "A";
    EXPECT_EQ(Feed(kDle), "\xff" "A\x74");
    EXPECT_EQ(Feed(kQuery), "\xff" "A" + QueryReply(0));
    faults = FaultPlan{};
    faults.truncateQueryReply = true;
    // Only a cut prefix of the query reply is sent, with no closing ESC '\'.
    EXPECT_EQ(Feed(kQuery), "\x1bP1#X0");
}

TEST_F(EngineTest, InjectedErrorsRefuseCommands) {
    FaultPlan& faults = engine_.Faults();
    ASSERT_TRUE(faults.Apply("error 17 next 2", nullptr));
    Feed(Frame("1#e"));  // the start command is not one of the next two
    EXPECT_EQ(engine_.LastError(), 0);
    // Refused with 17 and never passed to the model, as the Executed list below shows; the next $l
    // is refused too, and the third frame runs.
    Feed(Frame("0;1$hA\r"));
    EXPECT_EQ(Feed(kQuery), QueryReply(17));
    Feed(Frame("1$lX\r1\rA/1.00/1.00/"));
    EXPECT_EQ(Feed(kQuery), QueryReply(17));
    Feed(Frame("2$lX\r1\rA/1.00/1.00/"));
    EXPECT_EQ(Feed(kQuery), QueryReply(0));
    EXPECT_EQ(model_.Executed(), (std::vector<std::string>{"1#e", "2$lX\r1\rA/1.00/1.00/"}));

    // A family rule refuses every $l frame with 23, whatever comes in between, until "error off
    // $l".
    ASSERT_TRUE(faults.Apply("error 23 family $l", nullptr));
    Feed(Frame("3$lY\r1\rA/1.00/1.00/"));
    EXPECT_EQ(Feed(kQuery), QueryReply(23));
    Feed(Frame("0$e"));
    EXPECT_EQ(Feed(kQuery), QueryReply(0));
    Feed(Frame("4$lY\r1\rA/1.00/1.00/"));
    EXPECT_EQ(Feed(kQuery), QueryReply(23));
    ASSERT_TRUE(faults.Apply("error off $l", nullptr));
    Feed(Frame("5$lY\r1\rA/1.00/1.00/"));
    EXPECT_EQ(Feed(kQuery), QueryReply(0));
    // A bad checksum stays error 2 whatever is injected.
    faults.Apply("error 30 next 1", nullptr);
    Feed(Frame("0$e", false));
    EXPECT_EQ(engine_.LastError(), 2);
    EXPECT_EQ(faults.nextErrorCount, 1);
}

}  // namespace
}  // namespace tarvik::emu
