// The soak through the real libraries on a pseudo-terminal, with the faults that cost little real
// time (no silence and no cut reply: the driver would wait out its time-outs in real seconds).
// Seeded; after every fault the port is released and the status read again, and it must be
// complete. A second soak puts receipts between the status readings: a receipt whose calls all
// gave 0 is on the paper with its total, a close the printer refused never gives 0, and after
// every fault a new receipt prints whole. Both soaks run again with the printer on a TCP port of
// loopback, over the driver's network transport.
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/integration/printer_fixture.h"

namespace tarvik::integration {
namespace {

constexpr int kCalls = 400;
constexpr uint32_t kIncomplete = 0x100;
constexpr uint32_t kNotReady = 0x200;
constexpr uint32_t kDleBit0 = 0x400;
constexpr uint32_t kDleBit1 = 0x800;

const char* const kCheapFaults[] = {
    "garbage 41 1b 50", "dle-answer 3f", "enq-answer 60", "error 16 next 2", "error 999 next 1",
    "error 16 family #e", "busy on", "paper-out on", "mechanism on", "hangup on",
};

// The receipt calls of a loaded deliverable, looked up by name.
struct ReceiptCalls {
    explicit ReceiptCalls(const DriverLibrary& lib)
        : open(reinterpret_cast<decltype(open)>(lib.Find("FP_OPENRECEIPT"))),
          add(reinterpret_cast<decltype(add)>(lib.Find("FP_ADDTORECEIPT"))),
          close(reinterpret_cast<decltype(close)>(lib.Find("FP_CLOSERECEIPT"))),
          cancel(reinterpret_cast<decltype(cancel)>(lib.Find("FP_CANCELRECEIPT"))) {}

    bool Complete() const { return open && add && close && cancel; }
    int Header(const std::string& line1) const {
        return open(static_cast<int>(line1.size()), line1.c_str(), 0, nullptr, 0, nullptr);
    }
    int Line(const std::string& name, const std::string& quantity, const std::string& price, const std::string& rate,
             const std::string& value) const {
        return add(Length(name), name.c_str(), Length(quantity), quantity.c_str(), 0, nullptr, Length(price),
                   price.c_str(), Length(rate), rate.c_str(), Length(value), value.c_str());
    }
    int Total(const std::string& total) const {
        return close(Length(total), total.c_str(), 0, nullptr, 0, nullptr, 0, nullptr);
    }

    int (*open)(int, const char*, int, const char*, int, const char*);
    int (*add)(int, const char*, int, const char*, int, const char*, int, const char*, int, const char*, int,
               const char*);
    int (*close)(int, const char*, int, const char*, int, const char*, int, const char*);
    int (*cancel)();

private:
    static int Length(const std::string& text) { return static_cast<int>(text.size()); }
};

// An amount in grosze as the host writes it ("12.05") and as the printer prints it ("12,05").
std::string Amount(long grosze, char separator) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld%c%02ld", grosze / 100, separator, grosze % 100);
    return text;
}

// "SUMA PLN" and the total on one 40-column line of the roll.
std::string TotalRow(long grosze) {
    const std::string value = Amount(grosze, ',');
    return "SUMA PLN" + std::string(40 - 8 - value.size(), ' ') + value + "\n";
}

// A deliverable, and the printer's line: the pseudo-terminal, or a TCP port of loopback (the same
// soak over the network transport). Reads as the deliverable where a test asks for one.
struct SoakLine {
    const Deliverable* deliverable;
    bool overTcp;
    const Deliverable* operator->() const { return deliverable; }
    const Deliverable& operator*() const { return *deliverable; }
};

class PtySoak : public PrinterTest, public ::testing::WithParamInterface<SoakLine> {
protected:
    PtySoak() { overTcp_ = GetParam().overTcp; }
};

TEST_P(PtySoak, EveryFaultEndsAndTheStatusReadsCompleteAgain) {
    DriverLibrary& lib = Load(*GetParam());
    std::mt19937 random(20261212);
    int faults = 0;
    for (int call = 0; call < kCalls; ++call) {
        SCOPED_TRACE("call " + std::to_string(call));
        const bool fault = random() % 8 == 0;
        std::string line;
        if (fault) {
            line = kCheapFaults[random() % std::size(kCheapFaults)];
            ++faults;
            ASSERT_NO_FATAL_FAILURE(Fault(line));
            if (line == "hangup on") {
                ASSERT_NO_FATAL_FAILURE(AwaitDevice(false));
            }
        }
        uint32_t word = 0;
        const int result = lib.GetStatus(&word);
        ASSERT_GE(result, 0);
        ASSERT_LE(result, 255);
        const bool statusBitsOnly = line == "busy on" || line == "paper-out on" || line == "mechanism on";
        if (fault && statusBitsOnly && GetParam()->modelCode != 1 && result == 0 && !(word & kIncomplete)) {
            // A complete reading shows the printer's DLE bits as the printer has them.
            EXPECT_EQ(bool(word & kNotReady), line == "busy on") << word;
            EXPECT_EQ(bool(word & kDleBit1), line == "paper-out on") << word;
            EXPECT_EQ(bool(word & kDleBit0), line == "mechanism on") << word;
        }
        if (!fault) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(word & kIncomplete, 0u) << word;
            continue;
        }
        ASSERT_NO_FATAL_FAILURE(Fault("clear"));
        if (line == "hangup on") {
            ASSERT_NO_FATAL_FAILURE(Fault("hangup off"));
            ASSERT_NO_FATAL_FAILURE(AwaitDevice(true));
        }
        ASSERT_EQ(lib.ReleasePort(), 0);
        word = 0;
        // A refused command's error number stays the printer's last error until the next command
        // (the start command after the opening) clears it.
        const int again = lib.GetStatus(&word);
        EXPECT_EQ(again, 0) << "after " << line;
        EXPECT_EQ(word & kIncomplete, 0u) << "after " << line << ": " << word;
    }
    EXPECT_GT(faults, kCalls / 16);
}

// Receipts between status readings, on a printer of the library's own family, with a cheap fault
// before some of their calls. Faults that make the printer refuse a receipt command are added to
// the list: a refused line, a refused close.
constexpr int kReadings = 600;
constexpr int kReceiptEvery = 3;  // a receipt after every third reading on average

const char* const kReceiptFaults[] = {
    "garbage 41 1b 50", "dle-answer 3f", "enq-answer 60", "error 16 next 2", "error 999 next 1",
    "error 16 family #e", "error 16 family $l", "error 16 family $e", "busy on", "paper-out on",
    "mechanism on", "hangup on",
};

class PtySoakReceipts : public PtySoak {
protected:
    // The latest printed document, or empty when nothing new was printed since `before` documents.
    std::string NewDocument(std::size_t before) const {
        const std::vector<std::string> documents = printer_->Documents();
        return documents.size() > before ? documents.back() : std::string();
    }
};

TEST_P(PtySoakReceipts, ReceiptsWithFaultsPrintWholeOrNotAtAllAndTheNextOnePrints) {
    using ::testing::HasSubstr;
    using ::testing::Not;
    ASSERT_NO_FATAL_FAILURE(StartPrinter(GetParam()->modelCode));
    DriverLibrary& lib = Load(*GetParam());
    const ReceiptCalls calls(lib);
    ASSERT_TRUE(calls.Complete()) << GetParam()->name;
    std::mt19937 random(20261212);
    int receipts = 0, printed = 0, cancelled = 0, faults = 0, refusedCloses = 0, recovered = 0;
    for (int reading = 0; reading < kReadings; ++reading) {
        SCOPED_TRACE("reading " + std::to_string(reading));
        uint32_t word = 0;
        ASSERT_EQ(lib.GetStatus(&word), 0);
        ASSERT_EQ(word & kIncomplete, 0u) << word;
        if (random() % kReceiptEvery != 0) continue;

        const int receipt = receipts++;
        SCOPED_TRACE("receipt " + std::to_string(receipt));
        const int lines = 1 + random() % 4;
        const bool cancel = random() % 6 == 0;
        // Steps: 0 the opening, 1..lines the sale lines, lines + 1 the close or cancel.
        const int faultStep = random() % 3 == 0 ? static_cast<int>(random() % (lines + 2)) : -1;
        std::string fault;
        const std::string header = "Paragon " + std::to_string(receipt);
        const std::size_t documentsBefore = printer_->Documents().size();
        bool allZero = true;
        long total = 0;
        std::vector<std::string> names;
        for (int step = 0; step <= lines + 1; ++step) {
            if (step == faultStep) {
                fault = kReceiptFaults[random() % std::size(kReceiptFaults)];
                ++faults;
                ASSERT_NO_FATAL_FAILURE(Fault(fault));
                if (fault == "hangup on") {
                    ASSERT_NO_FATAL_FAILURE(AwaitDevice(false));
                }
            }
            SCOPED_TRACE("step " + std::to_string(step) + (fault.empty() ? "" : ", fault " + fault));
            int result = 0;
            if (step == 0) {
                result = calls.Header(header);
            } else if (step <= lines) {
                const long quantity = 1 + random() % 3;
                const long price = 1 + random() % 9999;
                const std::string name = "Towar " + std::to_string(receipt) + "-" + std::to_string(step);
                result = calls.Line(name, std::to_string(quantity), Amount(price, '.'), random() % 2 ? "A" : "B",
                                    Amount(quantity * price, '.'));
                if (result == 0) {
                    total += quantity * price;
                    names.push_back(name);
                }
            } else if (cancel) {
                result = calls.cancel();
            } else {
                result = calls.Total(Amount(total, '.'));
                // The printer's own last error after the close tells whether it refused it.
                if (printer_->LastError() != 0) {
                    ++refusedCloses;
                    EXPECT_NE(result, 0) << "a close the printer refused with error " << printer_->LastError();
                }
            }
            ASSERT_GE(result, 0);
            ASSERT_LE(result, 255);
            if (fault.empty()) {
                EXPECT_EQ(result, 0);
            }
            allZero = allZero && result == 0;
        }
        const std::string document = NewDocument(documentsBefore);
        if (allZero && !cancel) {
            ++printed;
            EXPECT_THAT(document, HasSubstr(header)) << document;
            EXPECT_THAT(document, HasSubstr(TotalRow(total))) << document;
            for (const std::string& name : names) {
                EXPECT_THAT(document, HasSubstr(name + "\n")) << document;
            }
        } else if (allZero) {
            ++cancelled;
            EXPECT_THAT(document, Not(HasSubstr("SUMA PLN"))) << document;
        }
        if (!document.empty() && !allZero) {
            // Whatever the fault left, no receipt of this header printed with a total the host did
            // not see accepted.
            EXPECT_FALSE(document.find(header) != std::string::npos && document.find("SUMA PLN") != std::string::npos &&
                         document.find(TotalRow(total)) == std::string::npos)
                << document;
        }
        if (fault.empty()) continue;

        SCOPED_TRACE("after " + fault);
        ASSERT_NO_FATAL_FAILURE(Fault("clear"));
        if (fault == "hangup on") {
            ASSERT_NO_FATAL_FAILURE(Fault("hangup off"));
            ASSERT_NO_FATAL_FAILURE(AwaitDevice(true));
        }
        ASSERT_EQ(lib.ReleasePort(), 0);
        const std::string next = "Nastepny " + std::to_string(receipt);
        const std::size_t nextBefore = printer_->Documents().size();
        EXPECT_EQ(calls.Header(next), 0);
        EXPECT_EQ(calls.Line("Chleb", "2", "4.50", "A", "9.00"), 0);
        EXPECT_EQ(calls.Total("9.00"), 0);
        const std::string document2 = NewDocument(nextBefore);
        EXPECT_THAT(document2, HasSubstr(next)) << document2;
        EXPECT_THAT(document2, HasSubstr(TotalRow(900))) << document2;
        ++recovered;
    }
    // The seed gives a spread of outcomes; each kind must occur for the soak to mean anything.
    EXPECT_GT(printed, receipts / 2);
    EXPECT_GT(cancelled, 0);
    EXPECT_GT(faults, receipts / 8);
    EXPECT_GT(refusedCloses, 0);
    EXPECT_EQ(recovered, faults);
    std::printf("[ soak     ] %s: %d readings, %d receipts (%d printed whole, %d cancelled), %d faults, %d closes "
                "refused, %d receipts after a fault\n",
                GetParam()->name, kReadings, receipts, printed, cancelled, faults, refusedCloses, recovered);
}

const auto kOnPty = ::testing::Values(SoakLine{&Quenda(), false}, SoakLine{&Marbel(), false},
                                      SoakLine{&Ostryk(), false});
const auto kOverTcp = ::testing::Values(SoakLine{&Quenda(), true}, SoakLine{&Marbel(), true},
                                        SoakLine{&Ostryk(), true});
std::string SoakName(const ::testing::TestParamInfo<SoakLine>& info) { return info.param->name; }

INSTANTIATE_TEST_SUITE_P(Deliverables, PtySoakReceipts, kOnPty, SoakName);
INSTANTIATE_TEST_SUITE_P(Deliverables, PtySoak, kOnPty, SoakName);
INSTANTIATE_TEST_SUITE_P(OverTcp, PtySoakReceipts, kOverTcp, SoakName);
INSTANTIATE_TEST_SUITE_P(OverTcp, PtySoak, kOverTcp, SoakName);

}  // namespace
}  // namespace tarvik::integration
