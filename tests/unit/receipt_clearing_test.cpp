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
    ASSERT_EQ(Receipt().LineCounter, -1);
    EXPECT_EQ(CancelReceipt(D()), 0);
    EXPECT_THAT(os.Printer.Events, ElementsAre("DLE", "CAN", "F:0$e8E", CONFIRMED));
    EXPECT_EQ(Receipt().LineCounter, -1);
    EXPECT_THAT(os.TraceLines, ElementsAre("FP_CANCELRECEIPT"));
}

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
    for (const Case& c : cases) {
        Receipt().LineCounter = 7;
        Receipt().ClosePending = 1;
        os.Printer.ErrorNumber = c.errorNumber;
        os.Printer.SilentDle = c.silentDle;
        EXPECT_EQ(CancelReceipt(D()), c.result) << c.what;
        EXPECT_EQ(Receipt().LineCounter, c.lineCounter) << c.what;
        EXPECT_EQ(Receipt().ClosePending, c.closePending) << c.what;
    }
}

class ClearTest : public ReceiptTest {
protected:
    void SetUp() override {
        Ready();
        Receipt().LineCounter = 12;
        Receipt().ClosePending = 1;
    }
};

TEST_F(ClearTest, APrinterHoldingAReceiptHasItCancelled) {
    os.Printer.EnqAnswers = {0x66};  // the status reading: a receipt in progress
    EXPECT_EQ(ClearReceipt(D()), 0);
    EXPECT_THAT(os.TraceLines, ElementsAre("FT_CLEARRECEIPT", "FP_GETSTATUS", "FP_CANCELRECEIPT"));
    EXPECT_THAT(os.Printer.Events, ElementsAre("DLE", "DLE", "ENQ", "F:0#s", "DLE", "CAN", "F:0$e8E", CONFIRMED));
    EXPECT_EQ(Receipt().LineCounter, -1);
    EXPECT_EQ(Receipt().ClosePending, 0);
}

TEST_F(ClearTest, APrinterHoldingNoneOnlyResetsTheRecord) {
    struct Case {
        const char* what;
        uint8_t enq;  // answer to the status reading's ENQ
    };
    // A malformed ENQ answer ends the reading early with result 0 and the receipt bit clear.
    for (const Case& c : {Case{"no receipt", 0x64}, Case{"malformed ENQ answer", 0x74}}) {
        Receipt().LineCounter = 12;
        Receipt().ClosePending = 1;
        os.TraceLines.clear();
        os.Printer.EnqAnswers = {c.enq};
        EXPECT_EQ(ClearReceipt(D()), 0) << c.what;
        EXPECT_THAT(os.TraceLines, ElementsAre("FT_CLEARRECEIPT", "FP_GETSTATUS")) << c.what;
        EXPECT_EQ(os.Printer.Events.back(), c.enq == 0x64 ? "F:0#s" : "ENQ") << "nothing after the reading";
        EXPECT_EQ(Receipt().LineCounter, -1) << c.what;
        EXPECT_EQ(Receipt().ClosePending, 0) << c.what;
    }
}

TEST_F(ClearTest, AFailedStatusReadingChangesNothing) {
    struct Case {
        const char* what;
        bool silentEnq;
        int errorNumber;  // 12 is one the status word does not map
        ResultCode result;
    };
    for (const Case& c : {Case{"silent ENQ", true, 0, 5}, Case{"unmapped error 12", false, 12, 1}}) {
        os.Printer.SilentEnq = c.silentEnq;
        os.Printer.ErrorNumber = c.errorNumber;
        os.Printer.EnqAnswers = {0x66};
        ClearLine();
        EXPECT_EQ(ClearReceipt(D()), c.result) << c.what;
        EXPECT_EQ(std::count(os.Printer.Events.begin(), os.Printer.Events.end(), "CAN"), 0) << c.what;
        EXPECT_EQ(Receipt().LineCounter, 12) << c.what;
        EXPECT_EQ(Receipt().ClosePending, 1) << c.what;
    }
}

TEST_F(ClearTest, AFailedCancelIsTheResult) {
    os.Printer.EnqAnswers = {0x66};
    os.Printer.ErrorReplies = {ErrorReply("0\x1b\\"), ErrorReply("1\x1b\\")};  // reading, then the cancel
    EXPECT_EQ(ClearReceipt(D()), 3);
    EXPECT_EQ(Receipt().LineCounter, 12);
    EXPECT_EQ(Receipt().ClosePending, 0) << "the reading's error number 0 ended the pending close";
}

}  // namespace
}  // namespace tarvik::testing
