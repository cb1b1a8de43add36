/*
 * Checks CloseReceipt, which sends the receipt total and up to three footer lines in one frame.
 * Once the printer confirms it, the receipt counter goes to -1 and a close is left pending for the
 * next status reading. The tests cover how the total is parsed and written, how footer lines are
 * chosen and cut, and which arguments are refused and at which stage. They also show that an
 * unconfirmed close leaves the receipt open for another attempt. Every case reaches its receipt
 * through ReceiptAt, so each begins from the same driver state.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "receipt/closing.h"
#include "receipt_fixture.h"
#include "core/status_word.h"

namespace tarvik::testing {
namespace {

using ::testing::ElementsAre;

class CloseTest : public ReceiptTest {
protected:
    void SetUp() override { ReceiptAt(3); }
    // Unpacks each Text into the length and pointer pair the entry point takes. The footer lines
    // default to absent.
    ResultCode Close(Text total, Text line1 = kAbsent, Text line2 = kAbsent, Text line3 = kAbsent) {
        return CloseReceipt(D(), total.length, total.data, line1.length, line1.data, line2.length, line2.data,
                            line3.length, line3.data);
    }
};

TEST_F(CloseTest, TotalAndFooterLinesInOneCommand) {
    const std::string fifty(50, 'A');
    struct Case {
        const char* what;
        Text total, line1, line2, line3;
        const char* frame;
    };
    // Footer lines count only up to the first absent, empty or negative-length one, so a gap drops
    // every later line. The number taken shows as the third field of the frame header. A comma in
    // the total is read as a point, and the total is written with two decimals. 1e56 is written
    // from its double value, so its digits are those of the nearest double, not a 1 and zeros.
    const Case cases[] = {
        {"no footer", T("12.5"), kAbsent, kAbsent, kAbsent, "F:1;0;0;0;0;1$e   \r0/12.50/B0"},
        {"comma", T("12,5"), kAbsent, kAbsent, kAbsent, "F:1;0;0;0;0;1$e   \r0/12.50/B0"},
        {"negative total sent as it is", T("-5"), kAbsent, kAbsent, kAbsent, "F:1;0;0;0;0;1$e   \r0/-5.00/AE"},
        {"two lines, Polish letter in Mazovia", T("7"), T("Dzi\xEAkujemy"), T("Zapraszamy"), kAbsent,
         "F:1;0;2;0;0;1$e   \rDzi\x91kujemy\rZapraszamy\r0/7.00/64"},
        {"three one-letter lines", T("0"), T("A"), T("B"), T("C"), "F:1;0;3;0;0;1$e   \rA\rB\rC\r0/0.00/C8"},
        {"lines 1 and 3, line 2 empty", T("12.50"), T("ABC"), T(""), T("XYZ"),
         "F:1;0;1;0;0;1$e   \rABC\r0/12.50/FC"},
        {"lines 2 and 3 only", T("12.50"), kAbsent, T("ABC"), T("XYZ"), "F:1;0;0;0;0;1$e   \r0/12.50/B0"},
        {"line 1 of negative length", T("12.50"), {-4, "ABC"}, T("XYZ"), kAbsent,
         "F:1;0;0;0;0;1$e   \r0/12.50/B0"},
        {"line 1 ends at its zero byte", T("12.50"), {10, "ABC\0XYZ"}, kAbsent, kAbsent,
         "F:1;0;1;0;0;1$e   \rABC\r0/12.50/FC"},
        {"50 characters cut to 40", T("1"), T(fifty.c_str()), kAbsent, kAbsent,
         "F:1;0;1;0;0;1$e   \rAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\r0/1.00/8B"},
        {"the largest total written in full", T("1e56"), kAbsent, kAbsent, kAbsent,
         "F:1;0;0;0;0;1$e   \r0/100000000000000009190283508143378238084034459715684532224.00/8B"},
    };
    // The receipt is reopened on each pass because a confirmed close resets the counter to -1.
    for (const Case& c : cases) {
        ReceiptAt(3);
        EXPECT_EQ(Close(c.total, c.line1, c.line2, c.line3), 0) << c.what;
        EXPECT_THAT(os_.printer.events, ElementsAre("DLE", c.frame, CONFIRMED)) << c.what;
        EXPECT_EQ(Receipt().lineCounter, -1) << c.what;
        // A confirmed close leaves closePending set to 1, for the next status reading to report.
        EXPECT_EQ(Receipt().closePending, 1) << c.what;
        EXPECT_THAT(os_.traceLines, ElementsAre("FP_CLOSERECEIPT")) << c.what;
    }
}

// The receipt-state guards run before the readiness check, so those refusals send nothing. The
// checks on the total come after it, so only the readiness DLE goes out. Both leave the record as
// it was. 1e57 is refused because its full decimal form is too long, while 1e56 above still fits.
TEST_F(CloseTest, RefusedBeforeAnythingIsSent) {
    struct Case {
        const char* what;
        int32_t lineCounter;
        Text total;
        ResultCode result;
        bool readinessChecked;  // the DLE of the readiness check went out
    };
    const Case cases[] = {
        {"no receipt", -1, T("1"), 11, false},
        {"stray counter 0", 0, T("1"), 11, false},
        {"counter past a full receipt", 257, T("1"), 12, false},
        {"total absent", 3, kAbsent, 1, true},
        {"total empty", 3, T(""), 1, true},
        {"total of negative length", 3, {-5, "12.50"}, 1, true},
        {"total of 12 characters", 3, T("000000012.50"), 1, true},
        {"total not a number", 3, T("abc"), 1, true},
        {"total not a number (nan)", 3, T("nan"), 1, true},
        {"total too long to write in full", 3, T("1e57"), 1, true},
    };
    for (const Case& c : cases) {
        // Counters 0 and 257 are set directly by ReceiptAt, since no call reaches them.
        ReceiptAt(c.lineCounter);
        EXPECT_EQ(Close(c.total), c.result) << c.what;
        if (c.readinessChecked) {
            EXPECT_THAT(os_.printer.events, ElementsAre("DLE")) << c.what;
        } else {
            EXPECT_TRUE(os_.printer.events.empty()) << c.what;
        }
        EXPECT_EQ(Receipt().lineCounter, c.lineCounter) << c.what;
        EXPECT_EQ(Receipt().closePending, 0) << c.what;
    }
}

// Counter 256 is a receipt of 255 lines, the largest that can still be closed. 257 above is
// refused.
TEST_F(CloseTest, AReceiptHolding255LinesCanBeClosed) {
    ReceiptAt(256);
    EXPECT_EQ(Close(T("1")), 0);
    EXPECT_THAT(os_.printer.events, ElementsAre("DLE", "F:1;0;0;0;0;1$e   \r0/1.00/87", CONFIRMED));
    EXPECT_EQ(Receipt().lineCounter, -1);
}

// An error 27 reply keeps the counter at 3 with no pending close, so the same close can simply be
// sent again. Once it is confirmed, the counter is -1 and a third close is refused before the port
// is used.
TEST_F(CloseTest, AnUnconfirmedCloseKeepsTheReceiptAndCanBeSentAgain) {
    os_.printer.errorNumber = 27;  // total differs from the receipt's sum
    EXPECT_EQ(Close(T("12.50")), 22);
    EXPECT_EQ(Receipt().lineCounter, 3);
    EXPECT_EQ(Receipt().closePending, 0);
    os_.printer.errorNumber = 0;
    ClearLine();
    EXPECT_EQ(Close(T("12.50")), 0);
    EXPECT_THAT(os_.printer.events, ElementsAre("DLE", "F:1;0;0;0;0;1$e   \r0/12.50/B0", CONFIRMED));
    // Closed now: a second close finds no receipt.
    ClearLine();
    EXPECT_EQ(Close(T("12.50")), 11);
    EXPECT_TRUE(os_.printer.events.empty());
}

// The pending close is used up by the first GetStatus, which reports TransactionError and clears
// closePending. The second reading, with the same ENQ answer, no longer shows the bit.
TEST_F(CloseTest, ThePendingCloseShowsInTheNextStatusReadingOnly) {
    ASSERT_EQ(Close(T("1")), 0);
    os_.printer.enqAnswer = 0x60;  // last transaction not (yet) reported as done
    uint32_t word = 0;
    ASSERT_EQ(GetStatus(D(), &word), 0);
    EXPECT_EQ(word & status_bits::TransactionError, status_bits::TransactionError);
    EXPECT_EQ(Receipt().closePending, 0);
    ASSERT_EQ(GetStatus(D(), &word), 0);
    EXPECT_EQ(word & status_bits::TransactionError, 0u);
}

}  // namespace
}  // namespace tarvik::testing
