// Whole receipts through each deliverable on the virtual printer, and the failures shops meet in
// the middle of one: a refused line, a printer gone silent, a line hung up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "tests/integration/printer_fixture.h"

namespace tarvik::integration {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The receipt calls of a loaded deliverable, looked up by name.
struct ReceiptCalls {
    explicit ReceiptCalls(const DriverLibrary& lib)
        : open(reinterpret_cast<decltype(open)>(lib.Find("FP_OPENRECEIPT"))),
          openNum(reinterpret_cast<decltype(openNum)>(lib.Find("FP_OPENRECEIPTNUM"))),
          add(reinterpret_cast<decltype(add)>(lib.Find("FP_ADDTORECEIPT"))),
          close(reinterpret_cast<decltype(close)>(lib.Find("FP_CLOSERECEIPT"))),
          cancel(reinterpret_cast<decltype(cancel)>(lib.Find("FP_CANCELRECEIPT"))) {}

    bool Complete() const { return open && openNum && add && close && cancel; }

    int Header(const char* line1, const char* line2 = nullptr) const {
        return open(Length(line1), line1, Length(line2), line2, 0, nullptr);
    }
    int Line(const char* name, const char* quantity, const char* unit, const char* price, const char* rate,
             const char* value) const {
        return add(Length(name), name, Length(quantity), quantity, Length(unit), unit, Length(price), price,
                   Length(rate), rate, Length(value), value);
    }
    int Total(const char* total, const char* footer1 = nullptr, const char* footer2 = nullptr) const {
        return close(Length(total), total, Length(footer1), footer1, Length(footer2), footer2, 0, nullptr);
    }

    int (*open)(int, const char*, int, const char*, int, const char*);
    int (*openNum)(int, const char*);
    int (*add)(int, const char*, int, const char*, int, const char*, int, const char*, int, const char*, int,
               const char*);
    int (*close)(int, const char*, int, const char*, int, const char*, int, const char*);
    int (*cancel)();

private:
    static int Length(const char* text) { return text ? static_cast<int>(std::strlen(text)) : 0; }
};

class ReceiptTest : public PrinterTest {
protected:
    ReceiptCalls Calls(const Deliverable& deliverable = Quenda()) {
        ReceiptCalls calls(Load(deliverable));
        EXPECT_TRUE(calls.Complete()) << deliverable.name;
        return calls;
    }
    int Count(const std::string& family) const { return printer_->FamilyCount(family); }
    // The number of every sale line the printer received, in order.
    std::vector<std::string> LineNumbers() const {
        std::vector<std::string> numbers;
        for (const std::string& payload : printer_->Observed().Payloads()) {
            const std::size_t at = payload.find("$l");
            if (at != std::string::npos) numbers.push_back(payload.substr(0, at));
        }
        return numbers;
    }
};

// What the printer prints of the receipt below, after its own header lines.
constexpr char kPrintedReceipt[] =
    "               Sklep Żółć\n"
    "                 Kasa 2\n"
    "            PARAGON FISKALNY\n"
    "Chleb żytni\n"
    "1 szt x 4,50                      4,50 A\n"
    "Ser gouda\n"
    "0,25 kg x 32,00                   8,00 B\n"
    "Woda\n"
    "2 x 1,99                          3,98 A\n"
    "SPRZEDAŻ OPODATKOWANA A             8,48\n"
    "PTU A 23 %                          1,59\n"
    "SPRZEDAŻ OPODATKOWANA B             8,00\n"
    "PTU B 8 %                           0,59\n"
    "SUMA PTU                            2,18\n"
    "SUMA PLN                           16,48\n"
    "GOTÓWKA                            16,48\n"
    "               Dziękujemy\n"
    "               Zapraszamy\n"
    "----------------------------------------\n";

TEST_F(ReceiptTest, AWholeReceiptOnEachDeliverable) {
    for (const Deliverable* deliverable : {&Quenda(), &Marbel(), &Ostryk()}) {
        const std::size_t paperBefore = printer_->Paper().size();
        const ReceiptCalls receipt = Calls(*deliverable);
        // Windows-1250 from the host: "Sklep Żółć", "Chleb żytni", "Dziękujemy".
        EXPECT_EQ(receipt.Header("Sklep \xAF\xF3\xB3\xE6", "Kasa 2"), 0) << deliverable->name;
        EXPECT_EQ(receipt.Line("Chleb \xBFytni", "1", "szt", "4,50", "A", "4.50"), 0) << deliverable->name;
        EXPECT_EQ(receipt.Line("Ser gouda", "0,25", "kg", "32.00", "B", "8"), 0) << deliverable->name;
        EXPECT_EQ(receipt.Line("Woda", "2", nullptr, "1.99", "A", "3.98"), 0) << deliverable->name;
        // The printer checks the total against its own sum of the lines (error 27 otherwise).
        EXPECT_EQ(receipt.Total("16.48", "Dzi\xEAkujemy", "Zapraszamy"), 0) << deliverable->name;
        const std::string paper = printer_->Paper().substr(paperBefore);
        EXPECT_THAT(paper, ::testing::EndsWith(kPrintedReceipt)) << deliverable->name;
        EXPECT_EQ(printer_->LastError(), 0);
        driver_.reset();
    }
}

TEST_F(ReceiptTest, ARefusedLineIsNotCountedAndTheReceiptStillCloses) {
    const ReceiptCalls receipt = Calls();
    ASSERT_EQ(receipt.Header("Sklep"), 0);
    ASSERT_EQ(receipt.Line("Chleb", "1", "szt", "4.50", "A", "4.50"), 0);
    // A value that is not quantity times price: the printer's error 20, the driver's 23.
    EXPECT_EQ(receipt.Line("Ser", "2", "szt", "3.00", "A", "5.00"), 23);
    EXPECT_EQ(printer_->LastError(), 20);
    // An undefined tax rate: error 18, result 35.
    EXPECT_EQ(receipt.Line("Ser", "2", "szt", "3.00", "E", "6.00"), 35);
    EXPECT_EQ(receipt.Line("Ser", "2", "szt", "3.00", "A", "6.00"), 0);
    EXPECT_EQ(receipt.Total("10.50"), 0);
    // The refused lines and the accepted one after them all carried number 2.
    EXPECT_THAT(LineNumbers(), ::testing::ElementsAre("1", "2", "2", "2"));
    EXPECT_THAT(printer_->Paper(), HasSubstr("SUMA PLN                           10,50\n"));
}

TEST_F(ReceiptTest, LengthsCountByTheirLow16Bits) {
    const ReceiptCalls receipt = Calls(Marbel());
    ASSERT_EQ(receipt.open(0x10003, "ABCDEF", 0, nullptr, 0, nullptr), 0);  // 3 characters
    // 0xFFFF reads as -1: an empty name, refused before anything is sent.
    const int framesBefore = Count("$l");
    EXPECT_EQ(receipt.add(0xFFFF, "Chleb", 1, "1", 0, nullptr, 1, "1", 1, "A", 1, "1"), 1);
    EXPECT_EQ(Count("$l"), framesBefore);
    EXPECT_EQ(receipt.add(0x20005, "Chleb", 0x10001, "1", 0, nullptr, 1, "1", 1, "A", 1, "1"), 0);
    EXPECT_EQ(receipt.close(0x30001, "1", 0x10004, "Stop", 0, nullptr, 0, nullptr), 0);
    const std::string paper = printer_->Paper();
    EXPECT_THAT(paper, HasSubstr("\n                  ABC\n"));
    EXPECT_THAT(paper, HasSubstr("\nChleb\n"));
    EXPECT_THAT(paper, HasSubstr("\n                  Stop\n"));
}

// The one slow case: each of five reads waits out the 2 s read time-out.
TEST_F(ReceiptTest, APrinterGoneSilentMidReceipt) {
    const ReceiptCalls receipt = Calls();
    ASSERT_EQ(receipt.Header("Sklep"), 0);
    ASSERT_EQ(receipt.Line("Chleb", "1", nullptr, "4.50", "A", "4.50"), 0);
    const int linesBefore = Count("$l");
    Fault("silent all");
    const auto start = steady_clock::now();
    EXPECT_EQ(receipt.Line("Ser", "1", nullptr, "3.00", "A", "3.00"), 5);
    const auto elapsed = std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
    EXPECT_GE(elapsed, milliseconds(5 * 2204 - 100));
    EXPECT_EQ(Count("$l"), linesBefore) << "nothing sent after an unanswered DLE";
    Fault("silent off");
    // Nothing was counted as done: the line goes again with the same number, and the total of
    // two lines closes the receipt.
    EXPECT_EQ(receipt.Line("Ser", "1", nullptr, "3.00", "A", "3.00"), 0);
    EXPECT_THAT(LineNumbers(), ::testing::ElementsAre("1", "2"));
    EXPECT_EQ(receipt.Total("7.50"), 0);
    EXPECT_THAT(printer_->Paper(), HasSubstr("SUMA PLN                            7,50\n"));
}

TEST_F(ReceiptTest, AfterAHangUpTheLeftoverReceiptIsCancelledAndANewOnePrintsWhole) {
    const ReceiptCalls receipt = Calls();
    ASSERT_EQ(receipt.Header("Pierwszy"), 0);
    ASSERT_EQ(receipt.Line("Chleb", "1", nullptr, "4.50", "A", "4.50"), 0);
    Fault("hangup on");
    AwaitDevice(false);
    EXPECT_EQ(receipt.Line("Ser", "1", nullptr, "3.00", "A", "3.00"), 5);
    Fault("hangup off");
    AwaitDevice(true);
    ASSERT_EQ(driver_->ReleasePort(), 0);
    const std::size_t paperBefore = printer_->Paper().size();
    EXPECT_EQ(receipt.Header("Drugi"), 0);
    EXPECT_EQ(printer_->PayloadCount("0$e"), 1) << "the leftover receipt cancelled";
    EXPECT_EQ(receipt.Line("Ser", "1", nullptr, "3.00", "A", "3.00"), 0);
    EXPECT_EQ(receipt.Total("3"), 0);
    const std::string paper = printer_->Paper().substr(paperBefore);
    EXPECT_THAT(paper, ::testing::StartsWith("           PARAGON ANULOWANY\n"));
    EXPECT_THAT(paper, HasSubstr("Drugi"));
    EXPECT_THAT(paper, HasSubstr("SUMA PLN                            3,00\n"));
    EXPECT_THAT(paper, Not(HasSubstr("Chleb")));
}

TEST_F(ReceiptTest, ANameCannotEndItsFrameNorCancelTheReceipt) {
    const ReceiptCalls receipt = Calls();
    ASSERT_EQ(receipt.Header("Sklep"), 0);
    // ESC '\\' and a cancel frame after it, then CAN, which the printer takes as "drop everything".
    EXPECT_EQ(receipt.Line("Kawa\x1b\\\x1bP0$e8E\x1b\\", "1", nullptr, "4.50", "A", "4.50"), 0);
    EXPECT_EQ(receipt.Line("Herbata\x18", "1", nullptr, "3.00", "A", "3.00"), 0);
    EXPECT_EQ(receipt.Total("7.50"), 0);
    EXPECT_EQ(printer_->PayloadCount("0$e"), 0) << "no cancel reached the printer";
    EXPECT_THAT(printer_->Paper(), HasSubstr("SUMA PLN                            7,50\n"));
}

}  // namespace
}  // namespace tarvik::integration
