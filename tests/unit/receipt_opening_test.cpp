/*
 * Checks OpenReceipt and OpenReceiptNum. Both trace the header and clear any receipt the printer
 * still holds, through the status reading and a cancel when needed. They then send the header
 * frame and count the receipt opened once the printer confirms it with a receipt in progress. The
 * tests cover how the three header lines are chosen, cut, converted to Mazovia and freed of ESC
 * bytes, and what the trace shows. They also show that payments and packs are forgotten even when
 * the opening fails, and that an unconfirmed opening leaves no receipt for sale lines.
 * PrinterHoldsNoReceipt sets up the ENQ answers an opening consumes, so it is called again before
 * each one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "receipt/opening.h"
#include "receipt/sale_line.h"
#include "receipt_fixture.h"

namespace tarvik::testing {
namespace {

using ::testing::ElementsAre;

// The status reading of FT_CLEARRECEIPT, with the readiness check's DLE before it.
#define STATUS_READ "DLE", "DLE", "ENQ", "F:0#s"

class OpenTest : public ReceiptTest {
protected:
    void SetUp() override {
        Ready();
        PrinterHoldsNoReceipt();
    }
    // The status reading finds no receipt; after the opening the printer reports one in progress.
    void PrinterHoldsNoReceipt() {
        // The queued 0x64 answers the status reading. Later ENQs get 0x66, the answer that
        // confirms the opening.
        os_.printer.enqAnswers = {0x64};
        os_.printer.enqAnswer = 0x66;
    }
    // Unpacks the three header Texts into the length and pointer pairs of the entry point.
    ResultCode Open(Text line1, Text line2 = kAbsent, Text line3 = kAbsent) {
        return OpenReceipt(D(), line1.length, line1.data, line2.length, line2.data, line3.length, line3.data);
    }
};

TEST_F(OpenTest, HeaderLinesAreTakenStrictlyInOrder) {
    const std::string fifty(50, 'B');
    struct Case {
        const char* what;
        Text line1, line2, line3;
        const char* frame;
    };
    const Case cases[] = {
        {"no lines", kAbsent, kAbsent, kAbsent, "F:0$h83"},
        {"line 1 absent", kAbsent, T("ABC"), T("XYZ"), "F:0$h83"},
        {"line 1 empty", T(""), T("ABC"), T("XYZ"), "F:0$h83"},
        {"line 1 of negative length", {-3, "ABC"}, T("XYZ"), kAbsent, "F:0$h83"},
        {"lines 1 and 3, line 2 empty", T("ABC"), T(""), T("XYZ"), "F:0;1$hABC\rC4"},
        {"two lines", T("ABC"), T("XYZ"), kAbsent, "F:0;2$hABC\rXYZ\r91"},
        {"three lines", T("ABC"), T("XYZ"), T("123"), "F:0;3$hABC\rXYZ\r123\rAD"},
        {"50 characters cut to 40", T(fifty.c_str()), kAbsent, kAbsent,
         "F:0;1$hBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB\r84"},
        {"Polish letters in Mazovia", T("\xAF\xF3\xB3\xE6"), kAbsent, kAbsent, "F:0;1$h\xA1\xA2\x92\x8D\r98"},
        {"length 10, zero byte after 4", {10, "ABCD\0EFGHI"}, kAbsent, kAbsent, "F:0;1$hABCD\r80"},
        {"a frame end and a close in the line", T("A\x1b\\\x1bP0$e8E"), kAbsent, kAbsent,
         "F:0;1$hA \\ P0$e8E\rC5"},
    };
    // The counter goes back to -1 and the ENQ answers are set up again on each pass, because the
    // previous opening set the counter to 1 and consumed the queued answer.
    for (const Case& c : cases) {
        Receipt().lineCounter = -1;
        PrinterHoldsNoReceipt();
        ClearLine();
        EXPECT_EQ(Open(c.line1, c.line2, c.line3), 0) << c.what;
        EXPECT_THAT(os_.printer.events, ElementsAre(STATUS_READ, c.frame, CONFIRMED)) << c.what;
        EXPECT_EQ(Receipt().lineCounter, 1) << c.what;
        EXPECT_EQ(Receipt().receiptOpened, 1) << c.what;
    }
}

TEST_F(OpenTest, TraceShowsLineOneUpToItsEffectiveLength) {
    const std::string long_line(2000, 'x');
    struct Case {
        Text line1;
        std::string trace;
    };
    const Case cases[] = {
        {T("Sklep"), "FP_OPENRECEIPT: Sklep"},
        {{3, "ABCDEF"}, "FP_OPENRECEIPT: ABC"},  // no zero byte within the length: read no further
        {kAbsent, "FP_OPENRECEIPT: (null)"},
        {{-1, "ABC"}, "FP_OPENRECEIPT: "},
        {T(long_line.c_str()), "FP_OPENRECEIPT: " + std::string(1023 - 16, 'x')},
    };
    for (const Case& c : cases) {
        PrinterHoldsNoReceipt();
        os_.traceLines.clear();
        ASSERT_EQ(Open(c.line1), 0);
        EXPECT_THAT(os_.traceLines, ElementsAre(c.trace, "FT_CLEARRECEIPT", "FP_GETSTATUS"));
    }
}

// The events show the status reading, then a full cancel with its confirmation, and only then the
// header frame with its own confirmation.
TEST_F(OpenTest, AReceiptThePrinterStillHoldsIsCancelledFirst) {
    os_.printer.enqAnswers = {0x66};  // the status reading: a receipt in progress
    EXPECT_EQ(Open(T("ABC")), 0);
    EXPECT_THAT(os_.traceLines, ElementsAre("FP_OPENRECEIPT: ABC", "FT_CLEARRECEIPT", "FP_GETSTATUS",
                                           "FP_CANCELRECEIPT"));
    EXPECT_THAT(os_.printer.events, ElementsAre(STATUS_READ, "DLE", "CAN", "F:0$e8E", CONFIRMED, "F:0;1$hABC\rC4",
                                               CONFIRMED));
    EXPECT_EQ(Receipt().lineCounter, 1);
}

// A counter left at 12 while the printer holds no receipt is simply overwritten. Nothing is
// cancelled, and the new receipt starts at 1.
TEST_F(OpenTest, ALeftoverCountOnlyIsForgotten) {
    Receipt().lineCounter = 12;
    EXPECT_EQ(Open(kAbsent), 0);
    EXPECT_THAT(os_.printer.events, ElementsAre(STATUS_READ, "F:0$h83", CONFIRMED));
    EXPECT_EQ(Receipt().lineCounter, 1);
}

// A silent ENQ makes the opening fail with 5. The payment table, the payment count and both pack
// counts are reset all the same.
TEST_F(OpenTest, PaymentsAndPacksAreGoneEvenWhenTheOpeningFails) {
    ReceiptState& r = Receipt();
    r.paymentTable[0].formIndex = 2;
    r.paymentTable[7].formIndex = 5;
    r.paymentsAdded = 2;
    r.packCount = 3;
    r.returnPackCount = 1;
    os_.printer.silentEnq = true;
    EXPECT_EQ(Open(T("ABC")), 5);
    for (const PaymentSlot& slot : r.paymentTable) EXPECT_EQ(slot.formIndex, -1);
    EXPECT_EQ(r.paymentsAdded, 0);
    EXPECT_EQ(r.packCount, 0);
    EXPECT_EQ(r.returnPackCount, 0);
}

// The first error reply answers the status reading's query and the second the opening's. A printer
// error, or a confirmation without a receipt in progress, leaves the counter at -1 and
// receiptOpened at 0. A sale line that follows is then refused before the port is used.
TEST_F(OpenTest, AnUnconfirmedOpeningCountsNoReceipt) {
    struct Case {
        const char* what;
        int errorNumber;
        std::deque<uint8_t> enq;  // status reading, then the confirmation's two answers
        ResultCode result;
    };
    const Case cases[] = {
        {"printer error 29", 29, {0x64}, 11},
        {"no receipt in progress afterwards", 0, {0x64, 0x64, 0x64}, 9},
    };
    for (const Case& c : cases) {
        os_.printer.errorReplies = {ErrorReply("0\x1b\\"), ErrorReply(std::to_string(c.errorNumber) + "\x1b\\")};
        os_.printer.enqAnswers = c.enq;
        EXPECT_EQ(Open(T("ABC")), c.result) << c.what;
        EXPECT_EQ(Receipt().lineCounter, -1) << c.what;
        EXPECT_EQ(Receipt().receiptOpened, 0) << c.what;
        ClearLine();
        EXPECT_EQ(AddToReceipt(D(), 1, "X", 1, "1", 0, nullptr, 1, "1", 1, "A", 1, "1"), 11) << c.what;
        EXPECT_TRUE(os_.printer.events.empty()) << c.what;
    }
}

// OpenReceiptNum sends a single header line of '#' and the number, cut to 40 characters in all, so
// the 45-digit number keeps its first 39 digits. ESC bytes are replaced in the frame but kept as
// they are in the trace. An empty or absent number sends no line and traces (null). The trace also
// shows OpenReceiptNum going through the OpenReceipt path.
TEST_F(OpenTest, ByNumber) {
    const std::string long_number = std::string("123456789012345678901234567890123456789") + "012345";
    struct Case {
        Text number;
        const char* frame;
        const char* trace;
    };
    const Case cases[] = {
        {T("123"), "F:0;1$h#123\r97", "FP_OPENRECEIPT: #123"},
        {T("1\x1b\\\x1bP0$e8E"), "F:0;1$h#1 \\ P0$e8E\r96", "FP_OPENRECEIPT: #1\x1b\\\x1bP0$e8E"},
        {T(long_number.c_str()), "F:0;1$h#123456789012345678901234567890123456789\r97",
         "FP_OPENRECEIPT: #123456789012345678901234567890123456789"},
        {T(""), "F:0$h83", "FP_OPENRECEIPT: (null)"},
        {kAbsent, "F:0$h83", "FP_OPENRECEIPT: (null)"},
    };
    for (const Case& c : cases) {
        PrinterHoldsNoReceipt();
        ClearLine();
        os_.traceLines.clear();
        EXPECT_EQ(OpenReceiptNum(D(), c.number.length, c.number.data), 0) << c.frame;
        EXPECT_THAT(os_.printer.events, ElementsAre(STATUS_READ, c.frame, CONFIRMED));
        EXPECT_THAT(os_.traceLines, ElementsAre("FP_OPENRECEIPTNUM", c.trace, "FT_CLEARRECEIPT", "FP_GETSTATUS"));
    }
}

}  // namespace
}  // namespace tarvik::testing
