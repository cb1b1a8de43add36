// The typed Printer: the port it is given (and no setting), and the receipt state read as data.
#include <gtest/gtest.h>

#include <string>

#include "driver_fixture.h"
#include "printer/printer.h"

namespace tarvik::testing {
namespace {

// The Printer is given the port name directly, so the platform's port setting does not take part.
class PrinterTest : public ::testing::Test {
protected:
    FakePlatform os_;
};

TEST_F(PrinterTest, OpensThePortItWasGivenWhateverTheSettingsSay) {
    os_.existingPorts = {"COM7"};
    os_.SetPort("COM1");  // would fail to open
    // COM1 from the settings does not exist, so the port can only open if the name passed here is
    // used.
    Printer printer(os_, model::Quenda, "COM7");
    os_.printer.enqAnswers = {0x60};  // whatever the status reading asks after the start command
    uint32_t word = 0;
    printer.GetStatus(word);
    EXPECT_TRUE(os_.portOpen);
    // The driver looked up no setting: no "name: Port=>..." trace line.
    for (const std::string& line : os_.traceLines) EXPECT_EQ(line.rfind("name:", 0), std::string::npos) << line;
}

TEST_F(PrinterTest, WithoutAPortNothingIsOpened) {
    os_.SetPort("COM1");
    for (const char* port : {"", "COM9"}) {
        Printer printer(os_, model::Quenda, port);
        // An empty name gives NotPossible and an unknown COM9 gives PortUnavailable; neither opens
        // a port or sends a byte.
        EXPECT_EQ(printer.OpenDrawer(), std::string(port).empty() ? Result::NotPossible : Result::PortUnavailable)
            << port;
        EXPECT_EQ(os_.portOpen, false) << port;
    }
    EXPECT_EQ(os_.printer.events.size(), 0u);
}

TEST_F(PrinterTest, ReceiptStateFromTheEnqAnswer) {
    struct Case {
        uint8_t enq;
        bool held;
        bool transactionOk;
    };
    const Case cases[] = {
        {0x60, false, false}, {0x61, false, true}, {0x62, true, false}, {0x63, true, true}, {0x6F, true, true},
    };
    for (const Case& c : cases) {
        FakePlatform line;
        Printer printer(line, model::Quenda, "COM1");
        // The first answer goes to the start command's exchange. In the cases, the reading's
        // second bit gives receiptHeld and its low bit lastTransactionOk.
        line.printer.enqAnswers = {0x64, c.enq};  // the start command's exchange, then the reading
        const ReceiptReading reading = printer.ReadReceiptState();
        EXPECT_EQ(reading.outcome, Result::Ok) << std::hex << int(c.enq);
        EXPECT_EQ(reading.receiptHeld, c.held) << std::hex << int(c.enq);
        EXPECT_EQ(reading.lastTransactionOk, c.transactionOk) << std::hex << int(c.enq);
        EXPECT_EQ(line.printer.events.back(), "ENQ");
    }
}

TEST_F(PrinterTest, ReceiptStateWithoutASensibleAnswerSaysWhy) {
    FakePlatform line;
    Printer printer(line, model::Quenda, "COM1");
    // A DLE-form byte where an ENQ answer belongs counts as an I/O error, not as a receipt state.
    line.printer.enqAnswers = {0x64, 0x74};  // a DLE answer where the ENQ answer belongs
    ReceiptReading reading = printer.ReadReceiptState();
    EXPECT_FALSE(reading.Answered());
    EXPECT_EQ(reading.outcome, Result::IoError);

    line.printer.silentEnq = true;
    reading = printer.ReadReceiptState();
    EXPECT_EQ(reading.outcome, Result::IoError);
    // A failed reading leaves receiptHeld false, so a caller that skips the outcome check sees no
    // receipt.
    EXPECT_FALSE(reading.receiptHeld);

    Printer nowhere(line, model::Quenda, "");
    EXPECT_EQ(nowhere.ReadReceiptState().outcome, Result::NotPossible);
}

TEST_F(PrinterTest, ResultsKeepTheNumbersOfTheResultCodes) {
    EXPECT_EQ(CodeOf(Result::WrongSequence), 1);
    EXPECT_EQ(CodeOf(Result::IoError), 5);
    EXPECT_EQ(CodeOf(Result::PortUnavailable), 8);
    EXPECT_EQ(CodeOf(Result::NotPossible), 9);
    EXPECT_EQ(CodeOf(Result::TotalMismatch), 22);
    EXPECT_EQ(CodeOf(Result::WrongTaxRate), 35);
    EXPECT_EQ(CodeOf(Result::Unspecified), 255);
    EXPECT_STREQ(Printer::Message(22), Printer::Message(CodeOf(Result::TotalMismatch)));
    // Codes without a message of their own, such as 300, share the text of 255.
    EXPECT_STREQ(Printer::Message(300), Printer::Message(255));
}

}  // namespace
}  // namespace tarvik::testing
