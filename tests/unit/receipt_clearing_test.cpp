/*
 * Checks the two ways of ending a receipt. CancelReceipt sends the cancel command even when no
 * receipt is counted, and resets the receipt record only when the printer confirms it.
 * ClearReceipt first reads the printer's status and cancels only when that reading shows a receipt
 * in progress. Each test starts from a driver already brought to readiness. That way the recorded
 * printer events and trace lines hold only the exchanges of the call under test, and lineCounter
 * and closePending, set before a call, show afterwards which outcomes reset them.
 */
#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "receipt/receipt_clearing.h"
#include "receipt_fixture.h"

namespace tarvik::testing {
namespace {

using ::testing::ElementsAre;

class CancelTest : public ReceiptTest {
protected:
    void SetUp() override { Ready(); }
};

TEST_F(CancelTest, SendsCanAndTheCancelCommandEvenWithNoReceiptCounted) {
    // -1 is the record's no-receipt counter. The cancel still goes out, and the counter is left at
    // -1.
    ASSERT_EQ(Receipt().lineCounter, -1);
    EXPECT_EQ(CancelReceipt(D()), 0);
    EXPECT_THAT(os_.printer.events, ElementsAre("DLE", "CAN", "F:0$e8E", CONFIRMED));
    EXPECT_EQ(Receipt().lineCounter, -1);
    EXPECT_THAT(os_.traceLines, ElementsAre("FP_CANCELRECEIPT"));
}

// Every case starts from counter 7 and a pending close. Only the confirmed cancel brings them to
// -1 and 0. A printer error or a silent DLE leaves both untouched, and the result code tells the
// causes apart.
TEST_F(CancelTest, ResetsTheRecordOnlyOnceThePrinterConfirmed) {
    struct Case {
        const char* what;
        int errorNumber;
        bool silentDle;
        ResultCode result;
        int32_t lineCounter, closePending;  // afterwards, from 7 and 1
    };
    const Case cases[] = {
        {"confirmed", 0, false, 0, -1, 0},
        {"printer error 1", 1, false, 3, 7, 1},
        {"printer error 21", 21, false, 11, 7, 1},
        {"silent printer", 0, true, 5, 7, 1},
    };
    // The record is set again on each pass because the confirmed case changes it. Both printer
    // flags are overwritten each pass, so no case inherits the previous one's failure.
    for (const Case& c : cases) {
        Receipt().lineCounter = 7;
        Receipt().closePending = 1;
        os_.printer.errorNumber = c.errorNumber;
        os_.printer.silentDle = c.silentDle;
        EXPECT_EQ(CancelReceipt(D()), c.result) << c.what;
        EXPECT_EQ(Receipt().lineCounter, c.lineCounter) << c.what;
        EXPECT_EQ(Receipt().closePending, c.closePending) << c.what;
    }
}

// Starts every test from a counted receipt with a pending close, so that any reset shows in both
// fields.
class ClearTest : public ReceiptTest {
protected:
    void SetUp() override {
        Ready();
        Receipt().lineCounter = 12;
        Receipt().closePending = 1;
    }
};

TEST_F(ClearTest, APrinterHoldingAReceiptHasItCancelled) {
    os_.printer.enqAnswers = {0x66};  // the status reading: a receipt in progress
    EXPECT_EQ(ClearReceipt(D()), 0);
    // The trace order shows ClearReceipt running the status reading and then the cancel as calls
    // of their own.
    EXPECT_THAT(os_.traceLines, ElementsAre("FT_CLEARRECEIPT", "FP_GETSTATUS", "FP_CANCELRECEIPT"));
    // The readiness DLE comes first. Then come the reading's DLE, ENQ and status query, and
    // finally the cancel's DLE, CAN and frame with its confirmation.
    EXPECT_THAT(os_.printer.events, ElementsAre("DLE", "DLE", "ENQ", "F:0#s", "DLE", "CAN", "F:0$e8E", CONFIRMED));
    EXPECT_EQ(Receipt().lineCounter, -1);
    EXPECT_EQ(Receipt().closePending, 0);
}

// With no receipt in progress, ClearReceipt still resets the local record but sends no cancel.
TEST_F(ClearTest, APrinterHoldingNoneOnlyResetsTheRecord) {
    struct Case {
        const char* what;
        uint8_t enq;  // answer to the status reading's ENQ
    };
    // A malformed ENQ answer ends the reading early with result 0 and the receipt bit clear.
    for (const Case& c : {Case{"no receipt", 0x64}, Case{"malformed ENQ answer", 0x74}}) {
        Receipt().lineCounter = 12;
        Receipt().closePending = 1;
        os_.traceLines.clear();
        os_.printer.enqAnswers = {c.enq};
        EXPECT_EQ(ClearReceipt(D()), 0) << c.what;
        EXPECT_THAT(os_.traceLines, ElementsAre("FT_CLEARRECEIPT", "FP_GETSTATUS")) << c.what;
        // A valid answer lets the reading run on to its status query. The malformed one stops it
        // right after ENQ. In both cases nothing follows.
        EXPECT_EQ(os_.printer.events.back(), c.enq == 0x64 ? "F:0#s" : "ENQ") << "nothing after the reading";
        EXPECT_EQ(Receipt().lineCounter, -1) << c.what;
        EXPECT_EQ(Receipt().closePending, 0) << c.what;
    }
}

// When the status reading itself fails, its code becomes ClearReceipt's result, no CAN is sent and
// the record keeps its counted receipt and pending close.
TEST_F(ClearTest, AFailedStatusReadingChangesNothing) {
    struct Case {
        const char* what;
        bool silentEnq;
        int errorNumber;  // 12 is one the status word does not map
        ResultCode result;
    };
    for (const Case& c : {Case{"silent ENQ", true, 0, 5}, Case{"unmapped error 12", false, 12, 1}}) {
        os_.printer.silentEnq = c.silentEnq;
        os_.printer.errorNumber = c.errorNumber;
        os_.printer.enqAnswers = {0x66};
        ClearLine();
        EXPECT_EQ(ClearReceipt(D()), c.result) << c.what;
        EXPECT_EQ(std::count(os_.printer.events.begin(), os_.printer.events.end(), "CAN"), 0) << c.what;
        EXPECT_EQ(Receipt().lineCounter, 12) << c.what;
        EXPECT_EQ(Receipt().closePending, 1) << c.what;
    }
}

// The two queued error replies answer the reading's query with 0 and the cancel's with 1. So the
// reading succeeds, the cancel fails, and the cancel's code is what ClearReceipt returns.
TEST_F(ClearTest, AFailedCancelIsTheResult) {
    os_.printer.enqAnswers = {0x66};
    os_.printer.errorReplies = {ErrorReply("0\x1b\\"), ErrorReply("1\x1b\\")};  // reading, then the cancel
    EXPECT_EQ(ClearReceipt(D()), 3);
    EXPECT_EQ(Receipt().lineCounter, 12);
    EXPECT_EQ(Receipt().closePending, 0) << "the reading's error number 0 ended the pending close";
}

}  // namespace
}  // namespace tarvik::testing
