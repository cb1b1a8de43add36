// The typed Printer: the port it is given (and no setting), and the receipt state read as data.
#include <gtest/gtest.h>

#include <string>

#include "driver_fixture.h"
#include "printer/printer.h"

namespace tarvik::testing {
namespace {

class PrinterTest : public ::testing::Test {
protected:
    FakePlatform os;
};

TEST_F(PrinterTest, OpensThePortItWasGivenWhateverTheSettingsSay) {
    os.ExistingPorts = {"COM7"};
    os.SetPort("COM1");  // would fail to open
    Printer printer(os, model::Quenda, "COM7");
    os.Printer.EnqAnswers = {0x60};  // whatever the status reading asks after the start command
    uint32_t word = 0;
    printer.GetStatus(word);
    EXPECT_TRUE(os.PortOpen);
    // The driver looked up no setting: no "name: Port=>..." trace line.
    for (const std::string& line : os.TraceLines) EXPECT_EQ(line.rfind("name:", 0), std::string::npos) << line;
}

TEST_F(PrinterTest, WithoutAPortNothingIsOpened) {
    os.SetPort("COM1");
    for (const char* port : {"", "COM9"}) {
        Printer printer(os, model::Quenda, port);
        EXPECT_EQ(printer.OpenDrawer(), std::string(port).empty() ? Result::NotPossible : Result::PortUnavailable)
            << port;
        EXPECT_EQ(os.PortOpen, false) << port;
    }
    EXPECT_EQ(os.Printer.Events.size(), 0u);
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
        line.Printer.EnqAnswers = {0x64, c.enq};  // the start command's exchange, then the reading
        const ReceiptReading reading = printer.ReadReceiptState();
        EXPECT_EQ(reading.Outcome, Result::Ok) << std::hex << int(c.enq);
        EXPECT_EQ(reading.ReceiptHeld, c.held) << std::hex << int(c.enq);
        EXPECT_EQ(reading.LastTransactionOk, c.transactionOk) << std::hex << int(c.enq);
        EXPECT_EQ(line.Printer.Events.back(), "ENQ");
    }
}

TEST_F(PrinterTest, ReceiptStateWithoutASensibleAnswerSaysWhy) {
    FakePlatform line;
    Printer printer(line, model::Quenda, "COM1");
    line.Printer.EnqAnswers = {0x64, 0x74};  // a DLE answer where the ENQ answer belongs
    ReceiptReading reading = printer.ReadReceiptState();
    EXPECT_FALSE(reading.Answered());
    EXPECT_EQ(reading.Outcome, Result::IoError);

    line.Printer.SilentEnq = true;
    reading = printer.ReadReceiptState();
    EXPECT_EQ(reading.Outcome, Result::IoError);
    EXPECT_FALSE(reading.ReceiptHeld);

    Printer nowhere(line, model::Quenda, "");
    EXPECT_EQ(nowhere.ReadReceiptState().Outcome, Result::NotPossible);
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
    EXPECT_STREQ(Printer::Message(300), Printer::Message(255));
}

}  // namespace
}  // namespace tarvik::testing
