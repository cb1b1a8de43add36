/*
 * Tests the receipt's payment table, its deposit packs and the exact decimal amounts kept beside
 * their doubles, on a driver over the fake platform that DriverTest provides. AddPayment only
 * records into D().receipt and sends nothing, so its tests check the table and that no port was
 * opened. AddPack needs an open port: it stores the pack in the sold or the returned table and
 * sends one frame whose text depends on the model. The ExactAmount tests check how amount text is
 * read, how cents are rounded and how sums and products stay exact.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/readiness.h"
#include "driver_fixture.h"
#include "receipt/exact_money.h"
#include "receipt/payments.h"

namespace tarvik::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The frames the printer received, without the error queries of the confirmations.
std::vector<std::string> Commands(const FakePrinter& printer) {
    std::vector<std::string> frames;
    for (const std::string& event : printer.events) {
        // A prefix test: only "F:" frame events count, the prefix is cut off, and the "F:0#s"
        // error query that each confirmation sends is dropped, so "F:6$d..." becomes "6$d...".
        if (event.rfind("F:", 0) == 0 && event != "F:0#s") frames.push_back(event.substr(2));
    }
    return frames;
}

class PaymentTest : public DriverTest {
protected:
    // Both lengths are 64, longer than any text here, so only the form, the amount and the name
    // vary.
    ResultCode Pay(int form, const char* amount, const char* name = nullptr) {
        return AddPayment(D(), form, 64, amount, 64, name);
    }
};

TEST_F(PaymentTest, RefusedFormsAndAmountsRecordNothing) {
    struct Case {
        int form;
        int length;
        const char* amount;
        ResultCode result;
    };
    // Form 8 or -1 lies outside the eight forms 0..7 and gives 24; an amount that cannot be read,
    // is negative, has too many characters or too many integer digits, or has a negative length
    // gives 1.
    const Case cases[] = {
        {8, 64, "1", 24},          {-1, 64, "1", 24},         {0, 64, "10000000", 1},  {0, 64, "-0.01", 1},
        {0, 64, "12345678,90", 1},  // 11 characters
        {0, 64, "", 1},            {0, 64, nullptr, 1},       {0, 64, "abc", 1},       {0, -3, "5", 1},
        {0, 64, "nan", 1},
        {0, 64, "1e-40", 1},  // a value the close could not count exactly
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AddPayment(D(), c.form, c.length, c.amount, 0, nullptr), c.result)
            << c.form << " " << (c.amount ? c.amount : "(null)");
    }
    EXPECT_EQ(D().receipt.paymentsAdded, 0);
    // A negative formIndex marks a slot that no payment has used.
    for (const PaymentSlot& slot : D().receipt.paymentTable) EXPECT_LT(slot.formIndex, 0);
    EXPECT_EQ(os_.opens, 0) << "a payment sends nothing";
}

// Amounts of one form are summed: 10 plus 5,50 gives 15.5. The comma is read as a decimal point.
TEST_F(PaymentTest, AmountsOfOneFormAddUpUnderTheFirstName) {
    ASSERT_EQ(Pay(2, "10", "Karta"), 0);
    ASSERT_EQ(Pay(2, "5,50", "Bon"), 0);
    ASSERT_EQ(Pay(0, "0"), 0);  // an amount of 0 is accepted
    ASSERT_EQ(Pay(7, "9999999.99", "Bon towarowy z pieczatka"), 0);
    const ReceiptState& r = D().receipt;
    EXPECT_EQ(r.paymentsAdded, 4);
    EXPECT_EQ(r.paymentTable[2].formIndex, 2);
    EXPECT_DOUBLE_EQ(r.paymentTable[2].amount, 15.5);
    EXPECT_TRUE(ExactAmount(r.paymentTable[2].exact) == ExactAmount::Scaled(155, -1)) << "the exact sum too";
    // The name is padded with spaces to 15 characters; the form's first name stays, so "Bon" does
    // not replace "Karta", and a longer name is cut at 15.
    EXPECT_STREQ(r.paymentTable[2].name, "Karta          ");
    EXPECT_STREQ(r.paymentTable[0].name, "               ");
    EXPECT_STREQ(r.paymentTable[7].name, "Bon towarowy z ");
    EXPECT_LT(r.paymentTable[1].formIndex, 0);
}

TEST_F(PaymentTest, ModelFourEndsTheNameWithCrInsideItsSlot) {
    MakeDriver(4);
    ASSERT_EQ(Pay(3, "1", "Bon"), 0);
    // The 18-character name is cut to 15; the expectation below shows its one non-ASCII byte
    // rewritten to another byte.
    ASSERT_EQ(Pay(4, "1", "Karta p\xb3" "atnicza XL"), 0);  // 18 characters, l stroke in Windows-1250
    ASSERT_EQ(Pay(5, "1"), 0);
    const ReceiptState& r = D().receipt;
    EXPECT_STREQ(r.paymentTable[3].name, "Bon\r");
    EXPECT_STREQ(r.paymentTable[4].name, "Karta p\x92" "atnicza\r");
    EXPECT_STREQ(r.paymentTable[5].name, "\r");
    // 15 name bytes, the CR and the closing zero make 17 bytes, and none of them reaches slot 5's
    // formIndex.
    EXPECT_EQ(r.paymentTable[5].formIndex, 5) << "the 17 bytes of a full name stay in their slot";
}

// No readiness check runs here, so no port is open; the payment still needs the text buffers, and
// with every allocation failing it gives 9 and records nothing.
TEST_F(PaymentTest, WorksBeforeAnyReadinessCheckAndRefusesWhenNoBufferCanBeHad) {
    os_.failAllAllocations = true;
    EXPECT_EQ(Pay(0, "5"), 9);
    EXPECT_EQ(D().receipt.paymentsAdded, 0);
    os_.failAllAllocations = false;
    EXPECT_EQ(Pay(0, "5"), 0);
    EXPECT_EQ(D().receipt.paymentsAdded, 1);
    EXPECT_EQ(D().Text().buffersReady, 1);
    EXPECT_EQ(os_.opens, 0);
}

class PackTest : public DriverTest {
protected:
    // ClearLine empties the recorded exchanges of the readiness check, so each test sees only the
    // pack frames.
    void Ready(int32_t model) {
        MakeDriver(model);
        ASSERT_EQ(EnsureReady(D()), 0);
        ClearLine();
    }
    ResultCode Sell(int code, int quantity, const char* price) {
        return AddPack(D(), PackKind::Sold, code, quantity, 64, price);
    }
    ResultCode TakeBack(int code, int quantity, const char* price) {
        return AddPack(D(), PackKind::Returned, code, quantity, 64, price);
    }
};

TEST_F(PackTest, EachModelSendsItsOwnPackCommands) {
    struct Case {
        int32_t model;
        ResultCode result;
        std::vector<std::string> frames;  // a pack sold, then one returned
    };
    // Models 0, 1 and 5 send the same frames; model 4 sends the price times the quantity, 0.50 x 3
    // = 1.50; model 2 refuses both calls with 1, sending and storing nothing.
    const Case cases[] = {
        {0, 0, {"6$d0.50/7\r3\rB9", "10$d0.50/7\r3\r8E"}},
        {1, 0, {"6$d0.50/7\r3\rB9", "10$d0.50/7\r3\r8E"}},
        {5, 0, {"6$d0.50/7\r3\rB9", "10$d0.50/7\r3\r8E"}},
        {4, 0, {"6$d1.50/7\r3\rB8", "10$d1.50/7\r3\r8F"}},  // price x quantity
        {2, 1, {}},
    };
    for (const Case& c : cases) {
        Ready(c.model);
        EXPECT_EQ(Sell(7, 3, "0,50"), c.result) << "model " << c.model;
        EXPECT_EQ(TakeBack(7, 3, "0.50"), c.result) << "model " << c.model;
        EXPECT_EQ(Commands(os_.printer), c.frames) << "model " << c.model;
        const int stored = c.result ? 0 : 1;
        EXPECT_EQ(D().receipt.packCount, stored);
        EXPECT_EQ(D().receipt.returnPackCount, stored);
        if (stored) {
            // The unit price is stored, never multiplied by the quantity.
            EXPECT_DOUBLE_EQ(D().receipt.packTable[0].price, 0.5);
            EXPECT_TRUE(ExactAmount(D().receipt.packTable[0].exactPrice) == ExactAmount::Scaled(5, -1));
            EXPECT_EQ(D().receipt.returnPackTable[0].quantity, 3);
        }
    }
}

// On model 3 each pack, sold or returned, adds one to lineCounter: 4 becomes 5, then 6.
TEST_F(PackTest, ModelThreeSendsSaleLinesAndCountsTheirLines) {
    Ready(3);
    D().receipt.lineCounter = 4;
    ASSERT_EQ(Sell(9, 2, "0.50"), 0);
    EXPECT_EQ(D().receipt.lineCounter, 5);
    ASSERT_EQ(TakeBack(9, 2, "0.50"), 0);
    EXPECT_EQ(D().receipt.lineCounter, 6);
    ASSERT_EQ(Sell(9, 2, "0.50"), 0);
    EXPECT_THAT(Commands(os_.printer),
                ElementsAre("4$l1\r2\rP/0.50/1.00/FB", "0$l1\r2\rP/0.50/1.00/FF", "6$l2\r2\rP/0.50/1.00/FA"));
}

// With no receipt open the counter stands at -1, which the frame carries, and one pack brings it
// to 0.
TEST_F(PackTest, ModelThreeWithoutAReceiptCountsFromMinusOne) {
    Ready(3);
    ASSERT_EQ(Sell(9, 2, "0.50"), 0);
    EXPECT_EQ(D().receipt.lineCounter, 0);
    EXPECT_THAT(Commands(os_.printer), ElementsAre("-1$l1\r2\rP/0.50/1.00/D3"));
}

TEST_F(PackTest, RefusedPricesStoreAndSendNothing) {
    struct Case {
        const char* price;
        ResultCode result;
    };
    // Prices that are zero or negative, round to 0.00, or exceed 99999999.99 are refused with 34;
    // text that cannot be read, or is too long, with 1.
    const Case cases[] = {
        {"0", 34}, {"-1", 34}, {"0,004", 34},  // written 0.00
        {"100000000", 34}, {"123456789,01", 1}, {"", 1}, {"x", 1},
    };
    Ready(0);
    for (const Case& c : cases) {
        EXPECT_EQ(Sell(1, 1, c.price), c.result) << c.price;
        EXPECT_EQ(TakeBack(1, 1, c.price), c.result) << c.price;
    }
    // 99999999.99 is the largest price accepted, and it goes into the sold table only.
    EXPECT_EQ(Sell(1, 1, "99999999.99"), 0);
    EXPECT_EQ(D().receipt.packCount, 1);
    EXPECT_EQ(D().receipt.returnPackCount, 0);
}

// Each table holds 20 packs. The 21st gives 9 before anything is sent, and the first 20 stay as
// they were.
TEST_F(PackTest, TheTwentyFirstPackOfATableIsRefusedUnsent) {
    Ready(0);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(Sell(i, 1, "2"), 0);
    ClearLine();
    EXPECT_EQ(Sell(99, 1, "2"), 9);
    EXPECT_THAT(os_.printer.events, IsEmpty());
    EXPECT_EQ(D().receipt.packCount, 20);
    EXPECT_EQ(TakeBack(1, 1, "2"), 0) << "the returned packs have a table of their own";
    EXPECT_EQ(D().receipt.packTable[19].code, 19);
}

TEST_F(PackTest, APackThePrinterRefusesStaysStored) {
    Ready(0);
    os_.printer.errorNumber = 19;
    // Printer error 19 maps to result 34, as in ConfirmTest, yet the pack was already counted.
    EXPECT_EQ(Sell(1, 1, "2"), 34);
    EXPECT_EQ(D().receipt.packCount, 1);
    EXPECT_THAT(Commands(os_.printer), ElementsAre("6$d2.00/1\r1\rBA"));
}

TEST_F(PackTest, NoPortNoPack) {
    // Before any readiness check, and after the port was let go: nothing to send with.
    MakeDriver(0);
    EXPECT_EQ(Sell(1, 1, "2"), 9);
    ASSERT_EQ(EnsureReady(D()), 0);
    D().ReleasePort();
    ClearLine();
    // After ReleasePort a pack gives 9 too: it does not open the port again by itself.
    EXPECT_EQ(TakeBack(1, 1, "2"), 9);
    EXPECT_EQ(D().receipt.packCount, 0);
    EXPECT_EQ(D().receipt.returnPackCount, 0);
    EXPECT_THAT(os_.printer.events, IsEmpty());
}

// An amount's text at its exact value, read as ParseAmount reads it.
ExactAmount Exact(const char* text) {
    // Text that cannot be read fails the test, and a default amount is returned.
    ExactAmount amount;
    EXPECT_TRUE(ExactAmount::Read(text, &amount)) << text;
    return amount;
}

std::string Cents(const ExactAmount& amount) {
    // The buffer is kCentsTextSize long, enough for the longest rounded text such as
    // "1000000000000000.00".
    char text[ExactAmount::kCentsTextSize];
    amount.WriteCents(text);
    return text;
}

TEST(ExactAmountTest, ReadsEveryFormOfNumberAtItsExactValue) {
    struct Case {
        const char* text;
        ExactAmount value;
    };
    // Hex forms are exact: 0X1.8P1 is 1.5 x 2 = 3 and 0x1p-3 is 1/8 = 0.125. A number with no
    // digits, such as "0x" or "1e", stops before the letter.
    const Case cases[] = {
        {"12.5", ExactAmount::Scaled(125, -1)},
        {" \t+1.5e-3xyz", ExactAmount::Scaled(15, -4)},  // white space, sign, exponent, text after it
        {"1.", ExactAmount::Scaled(1, 0)},
        {".5", ExactAmount::Scaled(5, -1)},
        {"1e", ExactAmount::Scaled(1, 0)},    // an exponent needs a digit: the letter is text after it
        {"1e+", ExactAmount::Scaled(1, 0)},
        {"-0", ExactAmount()},
        {"-0.25", ExactAmount::Scaled(-25, -2)},
        {"0x", ExactAmount()},                // 0 followed by the letter x
        {"0x.8", ExactAmount::Scaled(5, -1)},
        {"0X1.8P1", ExactAmount::Scaled(3, 0)},
        {"0x1p-3", ExactAmount::Scaled(125, -3)},
        {"0x.0000001", Exact("0.0000000037252902984619140625")},  // 2^-28, 28 decimals
        {"0x1p-36", Exact("0.000000000014551915228366851806640625")},
        {"1e-36", ExactAmount::Scaled(1, -36)},
        {"999999999999999999", Exact("999999999.999999999e9")},
        {"0.0000000001", ExactAmount::Scaled(1, -10)},
    };
    for (const Case& c : cases) EXPECT_TRUE(Exact(c.text) == c.value) << c.text;
    // In binary 0.1 + 0.2 is not 0.3; here it is.
    EXPECT_TRUE(Exact("0.1") + Exact("0.2") == Exact("0.3"));
    EXPECT_TRUE(Exact("0.1").Times(3) == Exact("0.3"));
}

TEST(ExactAmountTest, RefusesWhatItCannotHoldExactly) {
    ExactAmount amount;
    // The cases refuse more than 36 decimal places, values of 1e18 and above, 2^64, and text with
    // no digit at all.
    for (const char* text : {"1e-37", "0x1p-37", "0x1p-1074", "1e18", "abc", "", ".", "-", "0x1p64"}) {
        EXPECT_FALSE(ExactAmount::Read(text, &amount)) << text;
    }
}

TEST(ExactAmountTest, CentsAreRoundedHalfAwayFromZero) {
    struct Case {
        const char* text;
        const char* cents;
    };
    // 1.005 is held exactly, so it rounds up to 1.01, where a double would fall just below. -0.004
    // gives "0.00" with no minus sign.
    const Case cases[] = {
        {"1.005", "1.01"},  {"1.015", "1.02"},    {"1.0049999", "1.00"}, {"0.0049", "0.00"},
        {"0.005", "0.01"},  {"-1.005", "-1.01"},  {"-0.004", "0.00"},    {"999999999999999.995", "1000000000000000.00"},
        {"0.995", "1.00"},  {"17", "17.00"},
    };
    for (const Case& c : cases) EXPECT_EQ(Cents(Exact(c.text)), c.cents) << c.text;
}

TEST(ExactAmountTest, SumsKeepTheirSignAndStopAtTheLargestAmount) {
    EXPECT_TRUE(Exact("10") - Exact("10.001") == Exact("-0.001"));
    EXPECT_TRUE(Exact("-0.001") < Exact("0"));
    EXPECT_TRUE(Exact("-0.002") < Exact("-0.001"));
    EXPECT_TRUE(Exact("-0.001") - Exact("-0.001") == ExactAmount());
    EXPECT_FALSE((Exact("-0.001") - Exact("-0.001")).Negative()) << "zero has no sign";
    // The largest price times the largest 16-bit quantity stays exact: 99999999.99 x 65535 =
    // 6553499999344.65.
    EXPECT_TRUE(Exact("99999999.99").Times(65535) == Exact("6553499999344.65"));
    ExactAmount large = Exact("999999999999999999");
    large += Exact("1");
    // Adding 1 to the largest amount does not wrap around: the sum stops at 18 integer nines with
    // 36 decimal nines.
    EXPECT_TRUE(large == Exact("999999999999999999.999999999999999999999999999999999999"));
}

}  // namespace
}  // namespace tarvik::testing
