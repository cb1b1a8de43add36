/*
 * Tests GetStatus, which builds a 32-bit status word from the printer's DLE and ENQ answers and
 * from the error number returned by an error query. Live runs the driver through an opening and,
 * for Past::Closed, a close, so the word can reflect what the driver remembers of its receipts.
 * ReportsPendingClose then resets the fake printer, releases the port and takes one more reading
 * to see whether a pending close survived. Every expected word contains 0x04520000; each case adds
 * or leaves out bits on top of that. Each MakeDriver starts a new driver on the fixture's os_, so
 * the answers set in one case are replaced before the next one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/readiness.h"
#include "core/status_word.h"
#include "driver_fixture.h"
#include "receipt/closing.h"
#include "receipt/opening.h"

namespace tarvik::testing {
namespace {

using ::testing::ElementsAre;

// What the driver remembers of its receipts, brought about by the calls that leave it.
enum class Past { Nothing, Opened, Closed };

class StatusWordTest : public DriverTest {
protected:
    // Thin wrapper; word may be null (see ANullWordRunsTheSameExchanges).
    ResultCode Status(uint32_t* word) { return GetStatus(D(), word); }

    // A healthy printer takes an opening (and, for Closed, the plain close after it); the printer's
    // answers for the reading are set afterwards.
    void Live(Past past) {
        // Even Past::Nothing opens the port here, so a reading never includes the first open.
        ASSERT_EQ(EnsureReady(D()), 0);
        if (past == Past::Nothing) return;
        os_.printer.enqAnswers = {0x64, 0x64, 0x66};  // no receipt yet; opening carried out, receipt open
        ASSERT_EQ(OpenReceipt(D(), 1, "A", 0, nullptr, 0, nullptr), 0);
        if (past == Past::Closed) {
            ASSERT_EQ(CloseReceipt(D(), 1, "1", 0, nullptr, 0, nullptr, 0, nullptr), 0);
        }
        ClearLine();
    }
    // Whether the driver still holds a close to report: a healthy reading whose ENQ answer has bit
    // 0 clear shows it as bit 0x2.
    bool ReportsPendingClose() {
        // A default FakePrinter drops any scripted replies or silences from the case.
        // existingPorts is restored because "port missing" clears it. A pending close is driver
        // state, so it survives the release.
        os_.printer = FakePrinter{};
        os_.printer.enqAnswer = 0x64;
        os_.existingPorts = {"COM1"};
        D().ReleasePort();  // FP_RELEASEPORT: the next reading opens the port afresh
        uint32_t word = 0;
        EXPECT_EQ(Status(&word), 0);
        // Example: after Past::Closed, an ENQ answer of 0x64 has bit 0 clear, and the pending
        // close appears as 0x2.
        return (word & status_bits::TransactionError) != 0;
    }
};

TEST_F(StatusWordTest, ControlByteAnswersAndFlags) {
    struct Case {
        int32_t model;
        Past past;
        uint8_t dle, enq;
        uint32_t word;
    };
    // Past::Opened adds 0x1 on top of the Past::Nothing word for the same answers (0x...81 against
    // 0x...80). After Past::Closed, ENQ 0x64 gives 0x2, 0x65 gives nothing and 0x60 gives 0x3.
    // With model 1 the DLE answer 0x70 adds nothing, while model 0 adds 0x200 for it.
    const Case cases[] = {
        {0, Past::Nothing, 0x74, 0x6D, 0x05520000},  // only ENQ bit 3 adds a bit
        {0, Past::Nothing, 0x74, 0x66, 0x04520080},
        {0, Past::Opened, 0x74, 0x62, 0x04520081},
        {0, Past::Nothing, 0x74, 0x62, 0x04520080},
        {0, Past::Closed, 0x74, 0x64, 0x04520002},
        {0, Past::Closed, 0x74, 0x65, 0x04520000},
        {0, Past::Closed, 0x74, 0x60, 0x04520003},
        {0, Past::Nothing, 0x70, 0x65, 0x04520200},
        {0, Past::Nothing, 0x77, 0x65, 0x04520C00},
        {5, Past::Closed, 0x73, 0x6F, 0x05520E80},
        {1, Past::Nothing, 0x70, 0x65, 0x04520000},  // no DLE with model 1
        {1, Past::Closed, 0x77, 0x60, 0x04520003},
    };
    for (const Case& c : cases) {
        MakeDriver(c.model);
        Live(c.past);
        os_.printer.dleAnswer = c.dle;
        os_.printer.enqAnswer = c.enq;
        // Seeded with a nonzero pattern, so a stale bit left in the word would show.
        uint32_t word = 0xDEADBEEF;
        EXPECT_EQ(Status(&word), 0);
        EXPECT_EQ(word, c.word) << std::hex << "model " << c.model << " DLE " << int(c.dle) << " ENQ " << int(c.enq);
        // A healthy reading uses up the pending close, so none is left for the next reading.
        EXPECT_FALSE(ReportsPendingClose()) << "model " << c.model;
        driver_.reset();
    }
}

TEST_F(StatusWordTest, ModelOneSendsNoDle) {
    MakeDriver(1);
    uint32_t word = 0;
    ASSERT_EQ(Status(&word), 0);
    // Without DLE, the exchanges are the error frame, two ENQs and the closing frame.
    EXPECT_THAT(os_.printer.events, ElementsAre("F:1#e88", "ENQ", "ENQ", "F:0#s"));
}

TEST_F(StatusWordTest, PrinterErrorNumbers) {
    struct Case {
        const char* reply;  // after ESC P 1 # X
        uint32_t bits;
        bool clearsClosePending;
        ResultCode result;
    };
    // Mapped numbers set their bit, return 0 and end the pending close. "14;" with a trailing
    // separator is still read as 14. Numbers without a mapping, a negative one, and one just past
    // 32 bits all return 1, leave only the base word and keep the close pending.
    const Case cases[] = {
        {"0\x1b\\", 0, true, 0},          {"1\x1b\\", 0x2000, true, 0},    {"5\x1b\\", 0x2000, true, 0},
        {"40\x1b\\", 0x2000, true, 0},    {"2\x1b\\", 0x100, true, 0},     {"9\x1b\\", 0x100, true, 0},
        {"3\x1b\\", 0x1, true, 0},        {"4\x1b\\", 0x1, true, 0},       {"7\x1b\\", 0x1, true, 0},
        {"15\x1b\\", 0x1, true, 0},       {"16\x1b\\", 0x1, true, 0},      {"6\x1b\\", 0x2, true, 0},
        {"8\x1b\\", 0x2, true, 0},        {"11\x1b\\", 0x2, true, 0},      {"13\x1b\\", 0x2, true, 0},
        {"17\x1b\\", 0x2, true, 0},       {"23\x1b\\", 0x2, true, 0},      {"25\x1b\\", 0x2, true, 0},
        {"27\x1b\\", 0x2, true, 0},       {"29\x1b\\", 0x2, true, 0},      {"39\x1b\\", 0x2, true, 0},
        {"41\x1b\\", 0x2, true, 0},       {"51\x1b\\", 0x2, true, 0},      {"141\x1b\\", 0x2, true, 0},
        {"14;\x1b\\", 0x20, true, 0},     {"24\x1b\\", 0x4000, true, 0},   {"28\x1b\\", 0x4000, true, 0},
        {"10\x1b\\", 0, false, 1},        {"12\x1b\\", 0, false, 1},       {"52\x1b\\", 0, false, 1},
        {"140\x1b\\", 0, false, 1},       {"200\x1b\\", 0, false, 1},      {"-3\x1b\\", 0, false, 1},
        {"4294967296\x1b\\", 0, false, 1},
    };
    for (const Case& c : cases) {
        MakeDriver();
        Live(Past::Closed);
        os_.printer.errorReplies = {ErrorReply(c.reply)};
        // With the ENQ answer's bit 0 set, any 0x2 in the word can only come from the error
        // number.
        os_.printer.enqAnswer = 0x65;  // bit 0 set: the pending close adds nothing here
        uint32_t word = 0;
        EXPECT_EQ(Status(&word), c.result) << c.reply;
        EXPECT_EQ(word, 0x04520000u | c.bits) << c.reply;
        EXPECT_EQ(ReportsPendingClose(), !c.clearsClosePending) << c.reply;
    }
}

TEST_F(StatusWordTest, ClosePendingEndsWithAMappedNumber) {
    Live(Past::Closed);
    os_.printer.enqAnswer = 0x64;
    uint32_t word = 0;
    // The first reading reports the pending close as 0x2, and its mapped error number ends it. The
    // second reading therefore has no 0x2.
    ASSERT_EQ(Status(&word), 0);
    EXPECT_EQ(word, 0x04520002u);
    ASSERT_EQ(Status(&word), 0);
    EXPECT_EQ(word, 0x04520000u);
}

TEST_F(StatusWordTest, ReadingsThatStopEarly) {
    struct Case {
        const char* what;
        void (*arrange)(FakePlatform&, Driver&);
        uint32_t word;
        ResultCode result;
    };
    // Every early stop leaves 0x100 in the word and keeps the close pending. Silence gives 5 and a
    // missing port gives 8. Answers that have the wrong form, a wrong head or letters still give
    // 0.
    const Case cases[] = {
        {"DLE 0x00", [](FakePlatform& os, Driver&) { os.printer.dleAnswers = {0x74, 0x00}; }, 0x04520100, 0},
        {"no ENQ answer", [](FakePlatform& os, Driver&) { os.printer.silentEnq = true; }, 0x04520100, 5},
        {"ENQ of the wrong form", [](FakePlatform& os, Driver&) { os.printer.enqAnswers = {0x74}; }, 0x04520100, 0},
        {"no error reply", [](FakePlatform& os, Driver&) { os.printer.silentErrorQuery = true; }, 0x04520100, 5},
        {"wrong reply head", [](FakePlatform& os, Driver&) { os.printer.errorReplies = {"\x1bP0#X0\x1b\\"}; },
         0x04520100, 0},
        {"letters", [](FakePlatform& os, Driver&) { os.printer.errorReplies = {ErrorReply("E1\x1b\\")}; },
         0x04520100, 0},
        {"endless reply", [](FakePlatform& os, Driver&) { os.printer.errorReplies = {std::string(6000, 'A')}; },
         0x04520100, 5},
        {"port missing",
         [](FakePlatform& os, Driver& d) {
             // The release makes the next reading reopen the port, and with no ports left that
             // open fails.
             os.existingPorts.clear();
             d.ReleasePort();
         },
         0x04520100, 8},
    };
    for (const Case& c : cases) {
        MakeDriver();
        Live(Past::Closed);
        os_.printer.enqAnswer = 0x65;  // bit 0 set: the pending close adds nothing
        c.arrange(os_, D());
        uint32_t word = 0;
        EXPECT_EQ(Status(&word), c.result) << c.what;
        EXPECT_EQ(word, c.word) << c.what;
        EXPECT_TRUE(ReportsPendingClose()) << c.what;
    }
}

TEST_F(StatusWordTest, DleAndEnqBitsStayWhenTheErrorQueryFails) {
    os_.printer.dleAnswer = 0x77;
    os_.printer.enqAnswer = 0x6A;
    os_.printer.silentErrorQuery = true;
    uint32_t word = 0;
    EXPECT_EQ(Status(&word), 5);
    // The DLE and ENQ bits found before the failure stay in the word: 0xC00 from DLE 0x77, 0x80
    // and 0x1000000 from ENQ 0x6A, and 0x100 from the failed error query.
    EXPECT_EQ(word, 0x04520000u | 0xC00 | 0x80 | 0x1000000 | 0x100);
}

TEST_F(StatusWordTest, ANullWordRunsTheSameExchanges) {
    os_.printer.errorNumber = 12;
    // 12 has no mapping, so the result is 1 even though there is no word to fill.
    EXPECT_EQ(Status(nullptr), 1);
    // DLE is sent again before the second ENQ; the closing frame comes last whatever the result.
    EXPECT_THAT(os_.printer.events, ElementsAre("DLE", "F:1#e88", "ENQ", "DLE", "ENQ", "F:0#s"));
    EXPECT_EQ(os_.traceLines.front(), "FP_GETSTATUS");
}

}  // namespace
}  // namespace tarvik::testing
