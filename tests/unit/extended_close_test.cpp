#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/readiness.h"
#include "driver_fixture.h"
#include "receipt/extended_close.h"
#include "receipt/payments.h"

namespace tarvik::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

const std::string kNine(9, '\r');

// A receipt open on a printer that reports it in progress (ENQ bit 1), with three sale lines.
class ExtendedCloseTest : public DriverTest {
protected:
    void Open(int32_t model) {
        MakeDriver(model);
        ASSERT_EQ(EnsureReady(D()), 0);
        os.Printer.EnqAnswer = 0x66;
        D().Receipt.LineCounter = 4;
    }
    void Pay(int form, const char* amount, const char* name = nullptr) {
        ASSERT_EQ(AddPayment(D(), form, 64, amount, 64, name), 0);
    }
    void Sell(int code, int quantity, const char* price) {
        ASSERT_EQ(AddPack(D(), PackKind::Sold, code, quantity, 64, price), 0);
    }
    void TakeBack(int code, int quantity, const char* price) {
        ASSERT_EQ(AddPack(D(), PackKind::Returned, code, quantity, 64, price), 0);
    }
    ResultCode Close(const char* total) {
        ClearLine();
        return CloseReceiptEx(D(), 64, total);
    }
    // The frames the printer received, without the error queries of the confirmations.
    std::vector<std::string> Commands() const {
        std::vector<std::string> frames;
        for (const std::string& event : os.Printer.Events) {
            if (event.rfind("F:", 0) == 0 && event != "F:0#s") frames.push_back(event.substr(2));
        }
        return frames;
    }
    // Printer error numbers for the next commands, one per confirmation.
    void Answer(std::initializer_list<int> numbers) {
        for (int n : numbers) os.Printer.ErrorReplies.push_back(ErrorReply(std::to_string(n) + "\x1b\\"));
    }
};

TEST_F(ExtendedCloseTest, WorkedExamplesOfEachDialect) {
    Open(2);
    Pay(0, "50");
    EXPECT_EQ(Close("50"), 0);
    EXPECT_THAT(Commands(), ElementsAre("0;0;1;0;1;0;0;0;1;1;0$x" + kNine +
                                        "50.00/0/50.00/0.00/0.00/0.00/0.00/0.00/0.00/81"));

    Open(0);
    Pay(0, "120", "Gotowka");
    EXPECT_EQ(Close("100"), 0);
    EXPECT_THAT(Commands(), ElementsAre("1;0$b120.00/Gotowka        \rF2",
                                        "0;3;1;0;0;0;0;0;0;1;1;0$y\r\r\r100.00/20.00/0/120.00/20.00/8B", "12$zA2",
                                        "28;0$zA0"));
    EXPECT_EQ(D().Receipt.PaymentsAdded, 1);
    EXPECT_EQ(D().Receipt.LineCounter, 4) << "the extended close leaves the line counter alone";

    Open(5);
    Pay(0, "60.50", "Gotowka");
    Pay(2, "40", "Karta");
    Sell(7, 1, "0.50");
    EXPECT_EQ(Close("100"), 0);
    EXPECT_THAT(Commands(), ElementsAre("1;0$b60.50/Gotowka        \rC2", "1;2$b40.00/Karta          \rC4",
                                        "0;3;1;0;0;1;0;0;2;0;0;0;2;0$y\r\r\r\r\r\r\r"
                                        "100.00/0.00/0.00/0.00/60.50/40.00/0.00/0.50/94",
                                        "4$z7\r1\r0.50/A7", "12$zA2", "28;0$zA0"));
    EXPECT_EQ(D().Receipt.PaymentsAdded, 2) << "model 5 keeps its count";
}

TEST_F(ExtendedCloseTest, FixedSummaryLayoutsByPacksSoldAndReturned) {
    struct Case {
        int32_t model;
        bool pay, sell, takeBack;
        std::vector<std::string> frames;
    };
    const Case cases[] = {
        {0, true, false, false,
         {"1;0$b20.00/               \rAD", "0;3;1;0;0;0;0;0;0;1;1;0$y\r\r\r10.00/10.00/0/20.00/10.00/8A", "12$zA2",
          "28;0$zA0"}},
        {0, true, true, false,
         {"1;0$b20.00/               \rAD", "0;3;1;0;0;1;0;0;0;1;1;0$y\r\r\r\r\r10.00/9.00/0/20.00/9.00/1.00/BB",
          "4$z1\r2\r0.50/A2", "12$zA2", "28;0$zA0"}},
        {1, true, false, true,
         {"1;0$b20.00/               \rAD",
          "0;3;1;0;0;0;1;0;0;1;1;0$y\r\r\r\r\r10.00/10.50/0/20.00/10.50/0.50/BF", "8$z2\r1\r0.50/AE", "12$zA2",
          "28;0$zA0"}},
        {0, true, true, true,
         {"1;0$b20.00/               \rAD",
          "0;3;1;0;0;1;1;0;0;1;1;0$y\r\r\r\r\r\r\r10.00/9.50/0/20.00/9.50/1.00/0.50/8E", "4$z1\r2\r0.50/A2",
          "8$z2\r1\r0.50/AE", "12$zA2", "28;0$zA0"}},
        // Model 4: the second flag is 0, the deposit lines carry price x quantity, and the form
        // name ends with CR.
        {4, true, true, true,
         {"1;0$b20.00/\r\r80", "0;3;1;0;0;1;1;0;0;1;0;0$y\r\r\r\r\r\r\r10.00/9.50/0/20.00/9.50/1.00/0.50/8F",
          "4$z1\r2\r1.00/A6", "8$z2\r1\r0.50/AE", "12$zA2", "28;0$zA0"}},
        // Packs without payment: no "$b", payment flag 0, nothing paid and no change.
        {0, false, true, false,
         {"0;3;1;0;0;1;0;0;0;0;1;0$y\r\r\r\r\r10.00/0.00/0/0.00/0.00/1.00/88", "4$z1\r2\r0.50/A2", "12$zA2",
          "28;0$zA0"}},
    };
    for (const Case& c : cases) {
        Open(c.model);
        if (c.pay) Pay(0, "20");
        if (c.sell) Sell(1, 2, "0.50");
        if (c.takeBack) TakeBack(2, 1, "0.50");
        EXPECT_EQ(Close("10"), 0) << "model " << c.model;
        EXPECT_THAT(Commands(), ElementsAreArray(c.frames)) << "model " << c.model;
    }
}

TEST_F(ExtendedCloseTest, ModelFiveListsTheSlotsInUseAndAnnouncesTheirNumber) {
    // Three payments on two forms: the command lists two forms and says two.
    Open(5);
    Pay(1, "5", "Karta");
    Pay(1, "5");
    Pay(3, "1.5", "Bon");
    Sell(1, 2, "0.50");
    TakeBack(2, 1, "0.50");
    EXPECT_EQ(Close("10"), 0);
    const std::vector<std::string> frames = Commands();
    ASSERT_EQ(frames.size(), 7u);
    EXPECT_EQ(frames[2], "0;3;1;0;0;1;1;0;2;0;0;1;3;0$y" + kNine +
                             "10.00/0.00/0.00/0.00/10.00/1.50/0.00/1.00/0.50/A7");
    EXPECT_EQ(D().Receipt.PaymentsAdded, 3);
}

TEST_F(ExtendedCloseTest, ChangeAndShortfallThresholds) {
    struct Case {
        const char* total;
        const char* paid;
        ResultCode result;
        std::string summary;  // the "$y" frame; none when nothing is sent
    };
    const Case cases[] = {
        {"10.0005", "10", 0, "0;3;1;0;0;0;0;0;0;1;1;0$y\r\r\r10.00/0.00/0/10.00/0.00/89"},  // short by 0.0005
        {"10.002", "10", 22, ""},                                                             // short by 0.002
        {"10", "10.004", 0, "0;3;1;0;0;0;0;0;0;1;1;0$y\r\r\r10.00/0.00/0/10.00/0.00/89"},   // over by 0.004
        {"10", "10.01", 0, "0;3;1;0;0;0;0;0;0;1;1;0$y\r\r\r10.00/0.01/0/10.01/0.01/88"},
    };
    for (const Case& c : cases) {
        Open(0);
        Pay(0, c.paid);
        EXPECT_EQ(Close(c.total), c.result) << c.total << " paid " << c.paid;
        const std::vector<std::string> frames = Commands();
        if (c.summary.empty()) {
            EXPECT_THAT(frames, IsEmpty()) << "payments that fall short send no payment line";
        } else {
            ASSERT_EQ(frames.size(), 4u);
            EXPECT_EQ(frames[1], c.summary);
        }
    }
}

TEST_F(ExtendedCloseTest, TotalsOutsideTheirRangeSendNothing) {
    struct Case {
        int length;
        const char* total;
        ResultCode result;
    };
    const Case cases[] = {
        {64, "9999999.99", 0}, {64, "12,5", 0}, {64, "10000000", 22}, {64, "-1", 22},
        {64, "12345678,90", 1}, {64, "", 1}, {64, nullptr, 1}, {-1, "10", 1},
    };
    for (const Case& c : cases) {
        Open(0);
        Pay(0, "9999999.99");
        ClearLine();
        EXPECT_EQ(CloseReceiptEx(D(), c.length, c.total), c.result) << (c.total ? c.total : "(null)");
        if (c.result) {
            EXPECT_THAT(Commands(), IsEmpty());
        }
    }
}

TEST_F(ExtendedCloseTest, FallsBackToThePlainCloseExceptModelThree) {
    Open(0);
    EXPECT_EQ(Close("10"), 0);
    EXPECT_THAT(Commands(), ElementsAre("1;0;0;0;0;1$e   \r0/10.00/B7"));
    EXPECT_EQ(D().Receipt.LineCounter, -1) << "the plain close ends the receipt";

    Open(0);
    D().Receipt.LineCounter = -1;
    os.TraceLines.clear();
    EXPECT_EQ(Close("10"), 11);
    EXPECT_THAT(os.TraceLines, ElementsAre("FP_CLOSERECEIPTEX", "FP_CLOSERECEIPT"));

    Open(2);
    D().Receipt.LineCounter = -1;
    EXPECT_EQ(Close("10"), 11);

    // Model 3 sends "$x" with the amount due counted as paid: no form, no change.
    Open(3);
    Sell(1, 2, "0.50");
    TakeBack(2, 1, "0.50");
    EXPECT_EQ(Close("10"), 0);
    EXPECT_THAT(Commands(), ElementsAre("0;0;1;0;0;0;0;0;1;1;0$x" + kNine +
                                        "10.50/0/0.00/0.00/0.00/0.00/1.00/0.50/0.00/B0"));
}

TEST_F(ExtendedCloseTest, SingleCloseNamesFormsOneToThreeAndRefusesTheOthers) {
    Open(3);
    Pay(0, "5", "Gotowka");
    Pay(2, "10", "Karta");
    EXPECT_EQ(Close("12"), 0);
    EXPECT_THAT(Commands(), ElementsAre("0;0;1;0;1;0;1;0;1;1;1$x\r\r\r\r\r\r\rKarta          \r\r"
                                        "12.00/0/5.00/0.00/10.00/0.00/0.00/0.00/3.00/C8"));

    for (int32_t model : {2, 3}) {
        Open(model);
        Pay(0, "5");
        Pay(5, "10");
        EXPECT_EQ(Close("12"), 24) << "model " << model;
        EXPECT_THAT(Commands(), IsEmpty());
    }
}

TEST_F(ExtendedCloseTest, PaymentLinesRefusedWith9EndInThePlainClose) {
    struct Case {
        const char* paid;
        std::vector<std::string> frames;
    };
    const Case cases[] = {
        {"60", {"1;0$b60.00/               \rA9", "1;0;0;0;0;1$e12A\r120.00/100.00/C8"}},  // change 20
        {"50", {"1;0$b50.00/               \rAA", "1;0;0;0;0;1$e12A\r0/100.00/E5"}},       // exact
    };
    for (const Case& c : cases) {
        Open(0);
        std::copy_n("12A", 4, D().TillCode);
        Pay(0, c.paid);
        Pay(2, c.paid);
        Answer({6, 0});  // 6 maps to 9
        EXPECT_EQ(Close("100"), 0) << c.paid;
        EXPECT_THAT(Commands(), ElementsAreArray(c.frames)) << c.paid;
        EXPECT_EQ(D().Receipt.PaymentsAdded, 2);
    }
}

TEST_F(ExtendedCloseTest, OtherRefusalsOfAPaymentLineGive24) {
    Open(0);
    Pay(0, "100");
    Pay(2, "5");
    Answer({1});
    EXPECT_EQ(Close("100"), 24);
    EXPECT_THAT(Commands(), ElementsAre("1;0$b100.00/               \r9E"));
    // A printer with no receipt in progress does not take a payment line either.
    Open(0);
    Pay(0, "100");
    os.Printer.EnqAnswer = 0x64;
    EXPECT_EQ(Close("100"), 0);
    EXPECT_EQ(Commands().size(), 2u) << "ENQ without a receipt answers 9: the plain close follows";
}

TEST_F(ExtendedCloseTest, RefusedDepositLinesDoNotStopTheClose) {
    Open(0);
    Pay(0, "20");
    Sell(1, 2, "0.50");
    Answer({0, 0, 19, 0, 1});  // "4$z" refused, then "28;0$z" refused with 1
    EXPECT_EQ(Close("10"), 3);
    EXPECT_THAT(Commands(), ElementsAre("1;0$b20.00/               \rAD",
                                        "0;3;1;0;0;1;0;0;0;1;1;0$y\r\r\r\r\r10.00/9.00/0/20.00/9.00/1.00/BB",
                                        "4$z1\r2\r0.50/A2", "12$zA2", "28;0$zA0"));
}

TEST_F(ExtendedCloseTest, AnAmountTooLongForItsPieceSendsNothing) {
    // 65535 packs of 99999999.99: a deposit sum of 17 characters with its '/'.
    Open(5);
    Sell(1, 65535, "99999999.99");
    EXPECT_EQ(Close("10"), 1);
    EXPECT_THAT(Commands(), IsEmpty());
}

TEST_F(ExtendedCloseTest, ModelThreeBeforeAnyReadinessCheckTouchesNoMissingBuffer) {
    MakeDriver(3);
    EXPECT_EQ(CloseReceiptEx(D(), 64, "10"), 9);
    EXPECT_EQ(os.Opens, 0);
}

}  // namespace
}  // namespace tarvik::testing
