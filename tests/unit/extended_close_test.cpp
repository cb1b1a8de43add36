#include <algorithm>
#include <cstdint>
#include <random>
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
        os_.printer.enqAnswer = 0x66;
        D().receipt.lineCounter = 4;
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
        for (const std::string& event : os_.printer.events) {
            if (event.rfind("F:", 0) == 0 && event != "F:0#s") frames.push_back(event.substr(2));
        }
        return frames;
    }
    // Printer error numbers for the next commands, one per confirmation.
    void Answer(std::initializer_list<int> numbers) {
        for (int n : numbers) os_.printer.errorReplies.push_back(ErrorReply(std::to_string(n) + "\x1b\\"));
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
    EXPECT_EQ(D().receipt.paymentsAdded, 1);
    EXPECT_EQ(D().receipt.lineCounter, 4) << "the extended close leaves the line counter alone";

    Open(5);
    Pay(0, "60.50", "Gotowka");
    Pay(2, "40", "Karta");
    Sell(7, 1, "0.50");
    EXPECT_EQ(Close("100"), 0);
    EXPECT_THAT(Commands(), ElementsAre("1;0$b60.50/Gotowka        \rC2", "1;2$b40.00/Karta          \rC4",
                                        "0;3;1;0;0;1;0;0;2;0;0;0;2;0$y\r\r\r\r\r\r\r"
                                        "100.00/0.00/0.00/0.00/60.50/40.00/0.00/0.50/94",
                                        "4$z7\r1\r0.50/A7", "12$zA2", "28;0$zA0"));
    EXPECT_EQ(D().receipt.paymentsAdded, 2) << "model 5 keeps its count";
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
    EXPECT_EQ(D().receipt.paymentsAdded, 3);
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

// The change as the printer receives it: "$x" carries a change flag and the change (written
// "flag change"), the fixed "$y" layouts carry the change; model 5 sends no change at all ("").
std::string ChangeOnTheWire(int32_t model, const std::vector<std::string>& frames) {
    if (model == 5) return "";
    const bool single = model == 2 || model == 3;
    for (const std::string& frame : frames) {
        const std::size_t marker = frame.find(single ? "$x" : "$y");
        if (marker == std::string::npos) continue;
        std::vector<std::string> amounts{""};
        for (char c : frame.substr(frame.find_last_of('\r') + 1)) {
            if (c == '/') {
                amounts.emplace_back();
            } else {
                amounts.back() += c;
            }
        }
        // "$x": due/0/four forms/deposits/returns/change/; "$y": total/change/0/paid/change/...
        return single ? frame.substr(marker - 1, 1) + " " + amounts.at(8) : amounts.at(1);
    }
    return "(no summary)";
}

// What each dialect sends as change for a change text: "$x" adds the flag.
std::string ExpectedChange(int32_t model, const std::string& change) {
    if (model == 5) return "";
    if (model == 2 || model == 3) return std::string(change == "0.00" ? "0 " : "1 ") + change;
    return change;
}

// Each amount counts at its text's exact value, and the thresholds hold exactly: short by 0.001 is
// exact, over by 0.005 gives change. A ten-thousandth either side of a threshold is decided the
// other way, and the change is the balance rounded half away from zero to the grosz.
TEST_F(ExtendedCloseTest, ThresholdsHoldExactlyInEveryDialect) {
    struct Case {
        const char* total;
        const char* paid;
        ResultCode result;
        const char* change;
    };
    const Case cases[] = {
        {"10", "9.999", 0, "0.00"},    // short by exactly 0.001
        {"10", "9.9991", 0, "0.00"},
        {"10", "9.9989", 22, ""},      // short by 0.0011
        {"10", "9.9985", 22, ""},
        {"10", "9.998", 22, ""},
        {"10.001", "10", 0, "0.00"},   // the same shortfall on the total's side
        {"10.0009", "10", 0, "0.00"},
        {"10.0011", "10", 22, ""},
        {"10.002", "10", 22, ""},
        {"0.3", "0.299", 0, "0.00"},
        {"10", "10.005", 0, "0.01"},   // over by exactly 0.005: change
        {"10", "10.0051", 0, "0.01"},
        {"10", "10.0049", 0, "0.00"},  // below half a grosz: no change
        {"10", "10.0045", 0, "0.00"},
        {"10", "10.004", 0, "0.00"},
        {"9.995", "10", 0, "0.01"},    // the same on the total's side
        {"9.9949", "10", 0, "0.01"},
        {"9.9951", "10", 0, "0.00"},
        {"9.996", "10", 0, "0.00"},
        {"0.295", "0.3", 0, "0.01"},
        {"10", "10.015", 0, "0.02"},   // half a grosz rounds away from zero
        {"10", "10.025", 0, "0.03"},
        {"10", "10.0249", 0, "0.02"},
        {"10", "11.014999", 0, "1.01"},
        {"10", "1.00049e1", 0, "0.00"},  // exponents and hexadecimal texts count exactly too
        {"10", "1.0005E1", 0, "0.01"},
        {"1e1", "0x1.4p3", 0, "0.00"},
    };
    for (int32_t model = 0; model <= 5; ++model) {
        for (const Case& c : cases) {
            Open(model);
            Pay(0, c.paid);
            const ResultCode result = Close(c.total);
            const std::string what = "model " + std::to_string(model) + ", total " + c.total + ", paid " + c.paid;
            EXPECT_EQ(result, c.result) << what;
            if (c.result != 0) {
                EXPECT_THAT(Commands(), IsEmpty()) << what;
            } else {
                EXPECT_EQ(ChangeOnTheWire(model, Commands()), ExpectedChange(model, c.change)) << what;
            }
        }
    }
}

// The payload followed by its checksum: two upper-case hex digits of 0xFF XOR every payload byte.
std::string Framed(const std::string& payload) {
    unsigned sum = 0xFF;
    for (unsigned char c : payload) sum ^= c;
    const char* hex = "0123456789ABCDEF";
    return payload + hex[sum >> 4] + hex[sum & 15];
}

// Sale lines of 10.00, one payment, then the close: each amount counts at its text's exact value,
// and the change is the exact balance rounded half away from zero to the grosz.
TEST_F(ExtendedCloseTest, OnePaymentAgainstTheLineSumInEveryDialect) {
    struct Case {
        int form;
        const char* paid;
        const char* total;
        ResultCode result;
        const char* paidWritten;  // the payment as "%.2f" writes its double, as before
        const char* change;
    };
    const Case cases[] = {
        {2, "11.015", "10.00", 0, "11.02", "1.02"},  // +1.015; the double 11.015 is written 11.02
        {2, "11.015", "10.01", 0, "11.02", "1.01"},  // +1.005, against a total a grosz off the line sum
        {0, "10.0049", "10.00", 0, "10.00", "0.00"},  // +0.0049: below half a grosz
        {0, "9.9985", "10.00", 22, "", ""},          // -0.0015: short by more than 0.001
        {0, "0.999", "1.00", 0, "1.00", "0.00"},     // -0.001: within the tolerance
        {0, "1.005", "1.00", 0, "1.00", "0.01"},     // +0.005: change
    };
    for (int32_t model = 0; model <= 5; ++model) {
        for (const Case& c : cases) {
            const std::string what = "model " + std::to_string(model) + ", paid " + c.paid + ", total " + c.total;
            Open(model);
            Pay(c.form, c.paid, "Karta");
            EXPECT_EQ(Close(c.total), c.result) << what;
            if (c.result != 0) {
                EXPECT_THAT(Commands(), IsEmpty()) << what;
                continue;
            }
            const std::string name = model == 4 ? "Karta\r" : "Karta          ";
            const std::string form = std::to_string(c.form);
            const std::string paid = c.paidWritten;
            const std::string change = c.change;
            const std::string total = std::string(c.total);
            std::vector<std::string> frames;
            if (model == 2 || model == 3) {
                std::string amounts;
                for (int f = 0; f < 4; ++f) amounts += (f == c.form ? paid : "0.00") + "/";
                frames.push_back(Framed(std::string("0;0;1;0;") + (c.form == 0 ? "1" : "0") + ";0;" +
                                        (c.form == 2 ? "1" : "0") + ";0;1;1;" + (change == "0.00" ? "0" : "1") +
                                        "$x\r\r\r\r\r\r\r" + (c.form == 2 ? name : "") + "\r\r" + total + "/0/" +
                                        amounts + "0.00/0.00/" + change + "/"));
            } else {
                frames.push_back(Framed("1;" + form + "$b" + paid + "/" + name + "\r"));
                if (model == 5) {
                    frames.push_back(Framed("0;3;1;0;0;0;0;0;1;0;0;" + form + ";0$y\r\r\r\r" + total +
                                            "/0.00/0.00/0.00/" + paid + "/0.00/"));
                } else {
                    frames.push_back(Framed(std::string("0;3;1;0;0;0;0;0;0;1;") + (model == 4 ? "0" : "1") +
                                            ";0$y\r\r\r" + total + "/" + change + "/0/" + paid + "/" + change + "/"));
                }
                frames.push_back(Framed("12$z"));
                frames.push_back(Framed("28;0$z"));
            }
            EXPECT_THAT(Commands(), ElementsAreArray(frames)) << what;
        }
    }
}

// Seen in the field: the balance is exactly 0.005 (5167.305 paid, 5159.27 + 9 x 1.11 - 1.96 due).
// That is the change threshold itself, so the change is the balance, written 0.01.
TEST_F(ExtendedCloseTest, ABalanceOfExactlyHalfAGroszThroughPacks) {
    for (int32_t model : {0, 1, 3, 4}) {
        Open(model);
        Sell(5, 9, "1.11");
        TakeBack(6, 1, "1.96");
        Pay(0, "5167.305");
        EXPECT_EQ(Close("5159.27"), 0) << "model " << model;
        EXPECT_EQ(ChangeOnTheWire(model, Commands()), ExpectedChange(model, "0.01")) << "model " << model;
    }
}

// A decimal text with up to three decimals for a count of thousandths.
std::string Thousandths(int64_t value) {
    std::string digits = std::to_string(value);
    if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    digits.insert(digits.size() - 3, ".");
    return digits;
}

// Random receipts whose balance lies around both thresholds, closed by the staged dialect
// (paid - (total + deposits - returns)) and by the single one (paid - total - deposits + returns):
// both decide as the balance in thousandths says, so they never disagree.
TEST_F(ExtendedCloseTest, BothDialectsDecideRandomBalancesAlike) {
    std::mt19937 random(2026);
    auto below = [&random](int64_t limit) { return std::uniform_int_distribution<int64_t>(0, limit - 1)(random); };
    for (int round = 0; round < 300; ++round) {
        const int64_t total = below(100000000);  // thousandths, up to 99999.999
        const int sold = static_cast<int>(below(3));
        const int returned = static_cast<int>(below(2));
        std::vector<std::pair<int, int64_t>> packs;  // quantity, price in thousandths
        int64_t due = total;
        for (int i = 0; i < sold + returned; ++i) {
            packs.push_back({static_cast<int>(below(12)) + 1, (below(500) + 1) * 10});
            due += (i < sold ? 1 : -1) * packs.back().first * packs.back().second;
        }
        const int64_t balance = below(18) - 3;  // -0.003 to 0.014
        const int64_t paid = due + balance;
        if (paid < 2) continue;
        const int64_t firstForm = below(paid);
        const std::string expectedChange = balance >= 5 ? "0.01" : "0.00";
        const std::string what = "total " + Thousandths(total) + ", balance " + std::to_string(balance) + "/1000";
        for (int32_t model : {0, 3}) {
            Open(model);
            for (int i = 0; i < sold + returned; ++i) {
                const std::string price = Thousandths(packs[i].second);
                if (i < sold) {
                    Sell(i + 1, packs[i].first, price.c_str());
                } else {
                    TakeBack(i + 1, packs[i].first, price.c_str());
                }
            }
            Pay(0, Thousandths(firstForm).c_str());
            Pay(1, Thousandths(paid - firstForm).c_str());
            const ResultCode result = Close(Thousandths(total).c_str());
            EXPECT_EQ(result, balance < -1 ? 22 : 0) << what << ", model " << model;
            if (result == 0) {
                EXPECT_EQ(ChangeOnTheWire(model, Commands()), ExpectedChange(model, expectedChange))
                    << what << ", model " << model;
            }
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
        {64, "1e-40", 1},  // a value that cannot be counted exactly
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
    EXPECT_EQ(D().receipt.lineCounter, -1) << "the plain close ends the receipt";

    Open(0);
    D().receipt.lineCounter = -1;
    os_.traceLines.clear();
    EXPECT_EQ(Close("10"), 11);
    EXPECT_THAT(os_.traceLines, ElementsAre("FP_CLOSERECEIPTEX", "FP_CLOSERECEIPT"));

    Open(2);
    D().receipt.lineCounter = -1;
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
        std::copy_n("12A", 4, D().tillCode);
        Pay(0, c.paid);
        Pay(2, c.paid);
        Answer({6, 0});  // 6 maps to 9
        EXPECT_EQ(Close("100"), 0) << c.paid;
        EXPECT_THAT(Commands(), ElementsAreArray(c.frames)) << c.paid;
        EXPECT_EQ(D().receipt.paymentsAdded, 2);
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
    os_.printer.enqAnswer = 0x64;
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

// A write the port does not take: a payment line or the summary ends the close, a deposit line
// or "12$z" does not (the close goes on without confirming it).
TEST_F(ExtendedCloseTest, AFailedWriteEndsTheCloseOnlyBeforeTheDepositLines) {
    const auto writes = [this] {
        return std::count(os_.portCalls.begin(), os_.portCalls.end(), std::string("write"));
    };
    const auto prepare = [this] {
        Open(0);
        Pay(0, "20");
        Sell(1, 2, "0.50");
    };
    // A close the printer takes in full: where each command's write comes.
    prepare();
    os_.portCalls.clear();
    ASSERT_EQ(Close("10"), 0);
    const std::vector<std::string> events = os_.printer.events;
    ASSERT_EQ(writes(), static_cast<std::ptrdiff_t>(events.size())) << "one write per event";
    struct Case {
        const char* frame;  // the first command whose write fails; every later write fails too
        ResultCode result;
        int attempts;  // writes tried from that one on
    };
    const Case cases[] = {
        {"F:1;0$b20.00/               \rAD", 24, 1},
        {"F:0;3;1;0;0;1;0;0;0;1;1;0$y\r\r\r\r\r10.00/9.00/0/20.00/9.00/1.00/BB", 5, 1},
        {"F:4$z1\r2\r0.50/A2", 5, 3},  // then "12$z" and "28;0$z", whose failure ends it
        {"F:12$zA2", 5, 2},
        {"F:28;0$zA0", 5, 1},
    };
    for (const Case& c : cases) {
        const auto at = std::find(events.begin(), events.end(), c.frame);
        ASSERT_NE(at, events.end()) << c.frame;
        prepare();
        ClearLine();
        os_.portCalls.clear();
        os_.port.writesBeforeFailure = static_cast<int>(at - events.begin());
        EXPECT_EQ(CloseReceiptEx(D(), 64, "10"), c.result) << c.frame;
        EXPECT_EQ(writes(), (at - events.begin()) + c.attempts) << c.frame;
        EXPECT_THAT(os_.printer.events, ElementsAreArray(events.begin(), at)) << c.frame;
        os_.port.writesBeforeFailure = -1;
    }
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
    EXPECT_EQ(os_.opens, 0);
}

}  // namespace
}  // namespace tarvik::testing
