#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/readiness.h"
#include "driver_fixture.h"
#include "receipt/opening.h"
#include "receipt/sale_line.h"
#include "services/cashier_login.h"

namespace tarvik::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The status reading of FT_CLEARRECEIPT with the port already open.
const std::vector<std::string> kStatus = {"DLE", "DLE", "ENQ", "F:0#s"};

class LoginTest : public DriverTest {
protected:
    void SetUp() override {
        ASSERT_EQ(EnsureReady(D()), 0);
        ClearLine();
        os_.sleeps.clear();
        os_.traceLines.clear();
    }
    // The login frame that reached the printer: the first frame after the status reading.
    std::string LoginFrame() const {
        return os_.printer.events.size() > kStatus.size() ? os_.printer.events[kStatus.size()] : "";
    }
    std::string TillCode() { return std::string(D().tillCode, 3); }
};

TEST_F(LoginTest, FieldsAndTillCodeOneLoginAfterAnother) {
    struct Case {
        int32_t numberLength;
        const char* number;
        int32_t nameLength;
        const char* name;
        std::string frame;  // payload and checksum
        std::string tillCode;
    };
    const std::string fortyLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";
    // Each row starts from the TillCode the previous one left.
    const Case cases[] = {
        {2, "12", 4, "Anna", "0#pAnna\r12\r" "BF", "12A"},
        {1, "5", 0, "", "0#p\r5\r" "A9", "52A"},
        {6, "K-01/2", 12, "\xA3ukasz Nowak", "0#pukaszNowak\rK012\r" "CE", "K0u"},
        {11, "1-2-3-4-5-6", 0, nullptr, "0#p\r1234\r" "98", "12u"},
        {-1, "99", 40, fortyLetters.c_str(), "0#pabcdefghijklmnopqrstuvwxyzABCDEF\r\r" "80", "12a"},
        {8, nullptr, 20, nullptr, "0#p\r\r" "9C", "12a"},  // nothing to take: the TillCode stays
        {20, "-.-", 20, "\xB9\xEA ", "0#p\r\r" "9C", "12a"},
    };
    EXPECT_EQ(TillCode(), "   ");
    for (const Case& c : cases) {
        ClearLine();
        os_.sleeps.clear();
        EXPECT_EQ(Login(D(), c.numberLength, c.number, c.nameLength, c.name), 0) << c.frame;
        EXPECT_EQ(LoginFrame(), "F:" + c.frame);
        EXPECT_EQ(TillCode(), c.tillCode) << c.frame;
        EXPECT_EQ(os_.sleeps, std::vector<uint32_t>{1000}) << c.frame;
    }
    EXPECT_EQ(D().tillCode[3], '\0');
}

TEST_F(LoginTest, ClearsTheReceiptFirstAndConfirms) {
    os_.printer.enqAnswers = {0x64, 0x64, 0x66};  // no receipt yet; the opening carried out, receipt open
    ASSERT_EQ(OpenReceipt(D(), 1, "A", 0, nullptr, 0, nullptr), 0);
    ClearLine();
    os_.traceLines.clear();
    os_.printer.enqAnswers = {0x66};  // the printer holds the receipt: it is cancelled first
    EXPECT_EQ(Login(D(), 2, "12", 4, "Anna"), 0);
    EXPECT_THAT(os_.printer.events,
                ElementsAre("DLE", "DLE", "ENQ", "F:0#s", "DLE", "CAN", "F:0$e8E", "DLE", "ENQ", "F:0#s", "ENQ",
                            "F:0#pAnna\r12\rBF", "DLE", "ENQ", "F:0#s", "ENQ"));
    EXPECT_THAT(os_.traceLines, ElementsAre("FP_LOGIN", "FT_CLEARRECEIPT", "FP_GETSTATUS", "FP_CANCELRECEIPT"));
    // The driver counts no receipt any more: a sale line is refused before anything is sent.
    ClearLine();
    EXPECT_EQ(AddToReceipt(D(), 1, "X", 1, "1", 0, nullptr, 1, "1", 1, "A", 1, "1"), 11);
    EXPECT_THAT(os_.printer.events, IsEmpty());
}

TEST_F(LoginTest, FailuresAndThePause) {
    // A status reading that fails: nothing sent, the TillCode untouched, no pause.
    os_.printer.silentEnq = true;
    EXPECT_EQ(Login(D(), 2, "12", 4, "Anna"), 5);
    EXPECT_EQ(TillCode(), "   ");
    EXPECT_EQ(os_.printer.events.back(), "ENQ");
    EXPECT_THAT(os_.sleeps, ::testing::Each(200u));  // only the read retries
    os_.printer.silentEnq = false;

    // The printer refuses the login: its result, after the pause, and the new TillCode stays.
    os_.sleeps.clear();
    os_.printer.errorReplies = {ErrorReply("0\x1b\\"), ErrorReply("25\x1b\\")};
    EXPECT_EQ(Login(D(), 2, "12", 4, "Anna"), 1);
    EXPECT_EQ(os_.sleeps, std::vector<uint32_t>{1000});
    EXPECT_EQ(TillCode(), "12A");
}

TEST_F(LoginTest, AWriteThatFailsStillPauses) {
    os_.port.writesBeforeFailure = 4;  // the status reading's four bytes and frames, then the login
    EXPECT_EQ(Login(D(), 1, "7", 3, "Ewa"), 5);
    EXPECT_EQ(os_.printer.events, kStatus) << "nothing after the failed write";
    EXPECT_EQ(os_.sleeps, std::vector<uint32_t>{1000});
    EXPECT_EQ(TillCode(), "7 E");
}

TEST(KeepAlphanumeric, KeepsAsciiLettersAndDigitsOnly) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"K-01/2\r", "K012"}, {"", ""}, {"\r", ""}, {" a\tB\x7F" "9\x80\xFF~z", "aB9z"}, {"Zz09Aa", "Zz09Aa"},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        KeepAlphanumeric(text.data());
        EXPECT_STREQ(text.c_str(), c.out.c_str()) << c.in;
    }
}

}  // namespace
}  // namespace tarvik::testing
