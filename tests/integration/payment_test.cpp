// Receipts paid with several payment forms and carrying deposit packs, through each deliverable on
// the virtual printer of its own family.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/integration/printer_fixture.h"

namespace tarvik::integration {
namespace {

using ::testing::HasSubstr;

// The calls of a loaded deliverable that a paid receipt takes, looked up by name.
struct PaymentCalls {
    // Find is given each export name; a name the library lacks leaves its pointer null, which
    // Complete reports.
    explicit PaymentCalls(const DriverLibrary& lib)
        : open(reinterpret_cast<decltype(open)>(lib.Find("FP_OPENRECEIPT"))),
          add(reinterpret_cast<decltype(add)>(lib.Find("FP_ADDTORECEIPT"))),
          pay(reinterpret_cast<decltype(pay)>(lib.Find("FP_ADDPAYMENT"))),
          pack(reinterpret_cast<decltype(pack)>(lib.Find("FP_ADDPACK"))),
          returnPack(reinterpret_cast<decltype(returnPack)>(lib.Find("FP_RETURNPACK"))),
          closeEx(reinterpret_cast<decltype(closeEx)>(lib.Find("FP_CLOSERECEIPTEX"))) {}

    bool Complete() const { return open && add && pay && pack && returnPack && closeEx; }

    // The third text pair is always sent empty, as length 0 and nullptr.
    int Line(const char* name, const char* quantity, const char* price, const char* rate, const char* value) const {
        return add(Length(name), name, Length(quantity), quantity, 0, nullptr, Length(price), price, Length(rate), rate,
                   Length(value), value);
    }
    int Payment(int form, const char* amount, const char* name) const {
        return pay(form, Length(amount), amount, Length(name), name);
    }
    int Close(const char* total) const { return closeEx(Length(total), total); }

    int (*open)(int, const char*, int, const char*, int, const char*);
    int (*add)(int, const char*, int, const char*, int, const char*, int, const char*, int, const char*, int,
               const char*);
    int (*pay)(int, int, const char*, int, const char*);
    int (*pack)(int, int, int, const char*);
    int (*returnPack)(int, int, int, const char*);
    int (*closeEx)(int, const char*);

    // A null text counts as length 0, matching the null pointers the calls pass.
    static int Length(const char* text) { return text ? static_cast<int>(std::strlen(text)) : 0; }
};

// A label and a value on one 40-column line of the roll (labels here are ASCII or Polish letters
// counted one each).
std::string Row(const std::string& label, const std::string& value, std::size_t labelLetters) {
    // The label's letter count is given rather than its size, so a letter stored in more than one
    // byte counts once. For "SUMA PLN" (8) and "12,20" (5) the padding is 40 - 8 - 5 = 27 spaces.
    return label + std::string(40 - labelLetters - value.size(), ' ') + value + "\n";
}

class PaidReceiptTest : public PrinterTest {
protected:
    // The deliverable against a printer of its own family, with a receipt of 12.20 open.
    PaymentCalls OpenReceipt(const Deliverable& deliverable) {
        // Each call restarts the printer in the deliverable's family, so its documents and
        // observations begin empty.
        StartPrinter(deliverable.modelCode);
        PaymentCalls calls(Load(deliverable));
        EXPECT_TRUE(calls.Complete()) << deliverable.name;
        EXPECT_EQ(calls.open(5, "Sklep", 0, nullptr, 0, nullptr), 0) << deliverable.name;
        // One price uses a comma and one a dot; the line values sum to 9.00 + 3.20 = 12.20.
        EXPECT_EQ(calls.Line("Chleb", "2", "4,50", "A", "9,00"), 0) << deliverable.name;
        EXPECT_EQ(calls.Line("Mleko", "1", "3.20", "B", "3.20"), 0) << deliverable.name;
        return calls;
    }
    std::string Receipt() const {
        const std::vector<std::string> documents = printer_->Documents();
        return documents.empty() ? std::string() : documents.back();
    }
};

TEST_F(PaidReceiptTest, CashAndCardWithChangeOnEachDeliverable) {
    // driver_.reset() at the end of each pass unloads the library before the next deliverable's
    // printer starts.
    for (const Deliverable* deliverable : {&Quenda(), &Marbel(), &Ostryk()}) {
        const PaymentCalls calls = OpenReceipt(*deliverable);
        // "Gotówka" in Windows-1250; the card is paid in two parts under its first name.
        EXPECT_EQ(calls.Payment(0, "10", "Got\xF3wka"), 0);
        // The card parts add to 3.00 + 2 = 5.00; with 10 in cash, 15.00 paid against 12.20 leaves
        // 2.80 change.
        EXPECT_EQ(calls.Payment(2, "3,00", "Karta"), 0);
        EXPECT_EQ(calls.Payment(2, "2", "ignored"), 0);
        EXPECT_EQ(calls.Close("12.20"), 0) << deliverable->name;
        EXPECT_EQ(printer_->LastError(), 0) << deliverable->name;
        const std::string receipt = Receipt();
        EXPECT_THAT(receipt, HasSubstr(Row("SUMA PLN", "12,20", 8))) << deliverable->name << "\n" << receipt;
        EXPECT_THAT(receipt, HasSubstr(Row("Gotówka", "10,00", 7))) << deliverable->name;
        EXPECT_THAT(receipt, HasSubstr(Row("Karta", "5,00", 5))) << deliverable->name;
        EXPECT_THAT(receipt, HasSubstr(Row("RESZTA", "2,80", 6))) << deliverable->name;
        uint32_t word = 0;
        EXPECT_EQ(driver_->GetStatus(&word), 0) << deliverable->name;
        EXPECT_EQ(word & 0x80u, 0u) << "no receipt left in progress on " << deliverable->name;
        driver_.reset();
    }
}

TEST_F(PaidReceiptTest, TwoPacksSoldAndOneReturnedOnEachDeliverable) {
    for (const Deliverable* deliverable : {&Quenda(), &Marbel(), &Ostryk()}) {
        const PaymentCalls calls = OpenReceipt(*deliverable);
        // Two packs at 0.50 and one at 1.00 make 2.00 taken; one 0.50 pack under code 7 comes
        // back.
        EXPECT_EQ(calls.pack(7, 2, 4, "0,50"), 0) << deliverable->name;
        EXPECT_EQ(calls.pack(8, 1, 4, "1.00"), 0) << deliverable->name;
        EXPECT_EQ(calls.returnPack(7, 1, 4, "0.50"), 0) << deliverable->name;
        EXPECT_EQ(calls.Payment(0, "20", "Got\xF3wka"), 0);
        // Amount due: 12.20 + 2.00 - 0.50 = 13.70.
        EXPECT_EQ(calls.Close("12.20"), 0) << deliverable->name;
        EXPECT_EQ(printer_->LastError(), 0) << deliverable->name;
        const std::string receipt = Receipt();
        EXPECT_THAT(receipt, HasSubstr(Row("SUMA PLN", "12,20", 8))) << deliverable->name << "\n" << receipt;
        EXPECT_THAT(receipt, HasSubstr(Row("KAUCJE POBRANE", "2,00", 14))) << deliverable->name;
        EXPECT_THAT(receipt, HasSubstr(Row("KAUCJE ZWRÓCONE", "-0,50", 15))) << deliverable->name;
        EXPECT_THAT(receipt, HasSubstr(Row("DO ZAPŁATY", "13,70", 10))) << deliverable->name;
        EXPECT_THAT(receipt, HasSubstr(Row("Gotówka", "20,00", 7))) << deliverable->name;
        // 20.00 paid against 13.70 due leaves 6.30.
        EXPECT_THAT(receipt, HasSubstr(Row("RESZTA", "6,30", 6))) << deliverable->name;
        EXPECT_THAT(receipt, HasSubstr("KAUCJA ZWRÓCONA KOD 7\n")) << deliverable->name;
        driver_.reset();
    }
}

// Sale lines of 10.00 (1.00), one card payment, then the close, through each deliverable on the
// printer of its family: each amount counts at its text's exact value, and the change sent is the
// exact balance rounded half away from zero to the grosz.
TEST_F(PaidReceiptTest, OnePaymentAgainstTheLineSumOnEachDeliverable) {
    struct Case {
        const char* line;
        const char* paid;
        const char* total;
        int result;
        const char* change;  // in the fixed "$y" layout; the listing family sends none
    };
    // Each comment gives paid minus total; the expected change is that balance at the fourth
    // decimal, and only the -0.0015 case is refused with 22.
    const Case cases[] = {
        {"10.00", "11.015", "10.00", 0, "1.02"},   // +1.015
        {"10.00", "11.015", "10.01", 0, "1.01"},   // +1.005, the total a grosz off the line sum
        {"10.00", "10.0049", "10.00", 0, "0.00"},  // +0.0049
        {"10.00", "9.9985", "10.00", 22, ""},      // -0.0015
        {"1.00", "0.999", "1.00", 0, "0.00"},      // -0.001
        {"1.00", "1.005", "1.00", 0, "0.01"},      // +0.005
    };
    for (const Deliverable* deliverable : {&Quenda(), &Marbel(), &Ostryk()}) {
        for (const Case& c : cases) {
            const std::string what = std::string(deliverable->name) + ", paid " + c.paid + ", total " + c.total;
            // A fresh printer and a fresh load per case keep one case's receipt and counts out of
            // the next.
            StartPrinter(deliverable->modelCode);
            const PaymentCalls calls(Load(*deliverable));
            ASSERT_TRUE(calls.Complete()) << what;
            ASSERT_EQ(calls.open(5, "Sklep", 0, nullptr, 0, nullptr), 0) << what;
            ASSERT_EQ(calls.Line("Chleb", "1", c.line, "A", c.line), 0) << what;
            // From here the observation holds only the payment and the close.
            printer_->ClearObserved();
            ASSERT_EQ(calls.Payment(2, c.paid, "Karta"), 0) << what;
            EXPECT_EQ(calls.Close(c.total), c.result) << what;
            const emu::Observation seen = printer_->Observed();
            uint32_t word = 0;
            EXPECT_EQ(driver_->GetStatus(&word), 0) << what;
            // A refused close must leave the receipt open, and nothing of the "$b" family may
            // reach the printer.
            if (c.result != 0) {
                EXPECT_EQ(seen.familyCounts.count("$b"), 0u) << "a shortfall sends nothing: " << what;
                EXPECT_NE(word & 0x80u, 0u) << "the receipt stays open: " << what;
                driver_.reset();
                continue;
            }
            EXPECT_EQ(printer_->LastError(), 0) << what;
            EXPECT_EQ(word & 0x80u, 0u) << "no receipt left in progress: " << what;
            const auto summaries = seen.familyCounts.find("$y");
            // Exactly one "$y" frame is expected per accepted close.
            EXPECT_TRUE(summaries != seen.familyCounts.end() && summaries->second == 1) << what;
            for (const emu::FrameRecord& frame : seen.frames) {
                EXPECT_EQ(frame.error, 0) << frame.payload << ": " << what;
                const std::size_t marker = frame.payload.find("$y");
                // Model code 5 is skipped, as that family sends no change in this layout.
                if (marker == std::string::npos || deliverable->modelCode == 5) continue;
                // total/change/0/paid/change/ after the CR group
                const std::string amounts = frame.payload.substr(frame.payload.find_last_of('\r') + 1);
                const std::string change = amounts.substr(amounts.find('/') + 1);
                EXPECT_EQ(change.substr(0, change.find('/')), c.change) << frame.payload << ": " << what;
            }
            driver_.reset();
        }
    }
}

}  // namespace
}  // namespace tarvik::integration
