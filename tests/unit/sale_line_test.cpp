/*
 * Checks AddToReceipt, which takes a sale line's name, quantity, unit, price, tax rate and value
 * as host texts. It refuses bad arguments in stages and sends the line as a frame numbered by the
 * receipt's line counter. The counter advances only once the printer confirms the line with a
 * receipt still in progress. The tests cover the layout of the name, quantity and unit fields, and
 * that the host's name is only read. They also cover the order of refusals, the reuse of a number
 * after a refusal and the 255-line limit. Finally, model 5 pauses every twentieth line, and
 * amounts use a point even under a decimal-comma locale.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "decimal_comma_locale.h"
#include "receipt/sale_line.h"
#include "receipt_fixture.h"

namespace tarvik::testing {
namespace {

using ::testing::ElementsAre;

// The six texts of a sale line, in the order the entry point takes them.
struct Line {
    Text name, quantity, unit, price, rate, value;
};

// Unpacks the Line into the twelve length and pointer arguments of AddToReceipt.
ResultCode Add(Driver& d, const Line& l) {
    return AddToReceipt(d, l.name.length, l.name.data, l.quantity.length, l.quantity.data, l.unit.length,
                        l.unit.data, l.price.length, l.price.data, l.rate.length, l.rate.data, l.value.length,
                        l.value.data);
}

// A line the printer accepts: one of X at 1.00, rate A.
Line Plain() { return {T("X"), T("1"), kAbsent, T("1"), T("A"), T("1")}; }

// Each test starts with a receipt opened and holding no lines, counter 1, so the first line sent
// is number 1.
class SaleLineTest : public ReceiptTest {
protected:
    void SetUp() override { Open(); }
    void Open(int32_t modelCode = 0) { ReceiptAt(1, modelCode); }
};

TEST_F(SaleLineTest, FieldsOfTheLine) {
    const std::string fifty(50, 'N');
    struct Case {
        const char* what;
        Line line;
        const char* frame;
    };
    // The name is padded with spaces or cut to 40 characters, with CR and LF turned to spaces. A
    // unit is cut to 4 characters and left out when its length is zero. The quantity and unit
    // share the second field, whose layout changes with the quantity's size, as the eight-place
    // cases show. Price and value are written with two decimals.
    const Case cases[] = {
        {"no unit", {T("Chleb"), T("1"), kAbsent, T("3.50"), T("A"), T("3.50")},
         "F:1$lChleb                                   \r      1.0\rA/3.50/3.50/A7"},
        {"Polish name, comma, unit", {T("\xAF\xF3\xB3\xE6"), T("2,5"), T("kg"), T("4"), T("B"), T("10")},
         "F:1$l\xA1\xA2\x92\x8D                                    \r      2.5   kg\rB/4.00/10.00/C7"},
        {"unit cut to 4", {T("Mleko"), T("1"), T("litry"), T("2.99"), T("A"), T("2.99")},
         "F:1$lMleko                                   \r      1.0   litr\rA/2.99/2.99/84"},
        {"unit of zero length", {T("Chleb"), T("1"), {0, "szt"}, T("3.50"), T("A"), T("3.50")},
         "F:1$lChleb                                   \r      1.0\rA/3.50/3.50/A7"},
        {"CR and LF in the name", {T("A\rB\nC"), T("1"), kAbsent, T("1"), T("A"), T("1")},
         "F:1$lA B C                                   \r      1.0\rA/1.00/1.00/A7"},
        {"name cut to 40", {T(fifty.c_str()), T("1"), kAbsent, T("1"), T("A"), T("1")},
         "F:1$lNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN\r      1.0\rA/1.00/1.00/C7"},
        {"eight places, no unit", {T("X"), T("87654321.01"), kAbsent, T("1"), T("A"), T("87654321.01")},
         "F:1$lX                                       \r87654321.0100\rA/1.00/87654321.01/8F"},
        {"eight places, szt", {T("X"), T("87654321.01"), T("szt"), T("1"), T("A"), T("87654321.01")},
         "F:1$lX                                       \r87654321.0100szt\rA/1.00/87654321.01/F2"},
        {"largest quantity", {T("X"), T("99999999.99"), T("szt"), T("1"), T("A"), T("99999999.99")},
         "F:1$lX                                       \r99999999.99 szt\rA/1.00/99999999.99/D2"},
        {"17 characters", {T("X"), T("9.99999"), T("szt"), T("1"), T("A"), T("10")},
         "F:1$lX                                       \r      10.0000szt\rA/1.00/10.00/F2"},
    };
    // The receipt is reopened on each pass because an accepted line moves the counter to 2.
    for (const Case& c : cases) {
        ReceiptAt(1);
        EXPECT_EQ(Add(D(), c.line), 0) << c.what;
        EXPECT_THAT(os_.printer.events, ElementsAre("DLE", c.frame, CONFIRMED)) << c.what;
        EXPECT_EQ(Receipt().lineCounter, 2) << c.what;
    }
}

TEST_F(SaleLineTest, TheHostsNameIsOnlyRead) {
    // A name in read-only memory: writing the spaces into it would crash.
    static const char name[] = "Kawa\r\nczarna";
    Line line = Plain();
    line.name = T(name);
    EXPECT_EQ(Add(D(), line), 0);
    EXPECT_STREQ(name, "Kawa\r\nczarna");
    // The frame shows the CR and LF as two spaces while the host's text is unchanged, so the
    // spaces were put into a copy.
    EXPECT_EQ(os_.printer.events[1].substr(0, 18), "F:1$lKawa  czarna ");
}

TEST_F(SaleLineTest, RefusalsAndTheirOrder) {
    struct Case {
        const char* what;
        int32_t lineCounter;
        Line line;
        ResultCode result;
        bool portUsed;  // the readiness check's DLE went out
    };
    // Builds a Plain line with one field replaced, chosen through a pointer to member.
    auto with = [](Text Line::*field, Text value) {
        Line l = Plain();
        l.*field = value;
        return l;
    };
    // The counter guards come first, so no receipt wins over a missing name. Absent, empty and
    // zero-led texts are refused next, still without the port. Parse and range failures come only
    // after the readiness DLE. A quantity must lie above 0 and below 100000000 as it is written,
    // so 0,00001, written 0.0000, is refused. The price must be positive after rounding to two
    // places.
    const Case cases[] = {
        {"no receipt", -1, Plain(), 11, false},
        {"stray counter 0", 0, Plain(), 11, false},
        {"receipt full", 256, Plain(), 12, false},
        {"no receipt before a missing name", -1, with(&Line::name, kAbsent), 11, false},
        {"name absent", 1, with(&Line::name, kAbsent), 1, false},
        {"name of negative length", 1, with(&Line::name, {-2, "AB"}), 1, false},
        {"quantity empty", 1, with(&Line::quantity, T("")), 1, false},
        {"price absent", 1, with(&Line::price, kAbsent), 1, false},
        {"rate absent", 1, with(&Line::rate, kAbsent), 1, false},
        {"value starting with a zero byte", 1, with(&Line::value, {3, "\0" "12"}), 1, false},
        {"quantity not a number", 1, with(&Line::quantity, T("abc")), 1, true},
        {"quantity of 12 characters", 1, with(&Line::quantity, T("0000000001.0")), 1, true},
        {"quantity 0", 1, with(&Line::quantity, T("0")), 33, true},
        {"quantity 100000000", 1, with(&Line::quantity, T("100000000")), 33, true},
        {"quantity written as 0.0000", 1, with(&Line::quantity, T("0,00001")), 33, true},
        {"quantity text of 18", 1, {T("X"), T("9.99999"), T("litr"), T("1"), T("A"), T("10")}, 33, true},
        {"eight places with litr", 1, {T("X"), T("87654321.01"), T("litr"), T("1"), T("A"), T("1")}, 33, true},
        {"price 0", 1, with(&Line::price, T("0")), 34, true},
        {"price written as 0.00", 1, with(&Line::price, T("0,001")), 34, true},
        {"price negative", 1, with(&Line::price, T("-1")), 34, true},
        {"price not a number", 1, with(&Line::price, T("x")), 1, true},
        {"value 100000000", 1, with(&Line::value, T("100000000")), 34, true},
        {"value nan", 1, with(&Line::value, T("nan")), 1, true},
    };
    for (const Case& c : cases) {
        // ReceiptAt gives each case its own counter, set directly for 0 and 256.
        ReceiptAt(c.lineCounter);
        EXPECT_EQ(Add(D(), c.line), c.result) << c.what;
        if (c.portUsed) {
            EXPECT_THAT(os_.printer.events, ElementsAre("DLE")) << c.what;
        } else {
            EXPECT_TRUE(os_.printer.events.empty()) << c.what;
        }
        EXPECT_EQ(Receipt().lineCounter, c.lineCounter) << c.what;
        // A refused line still traces the call, and only the call.
        EXPECT_THAT(os_.traceLines, ElementsAre("FP_ADDTORECEIPT")) << c.what;
    }
}

// Error 18 gives 35 and leaves the counter at 7. The retry therefore goes out under the same
// number, as the F:7 frame shows.
TEST_F(SaleLineTest, ARefusedLineKeepsItsNumberForTheNextCall) {
    ReceiptAt(7);
    Line line{T("X"), T("1"), kAbsent, T("12.50"), T("G"), T("12.50")};
    os_.printer.errorNumber = 18;  // tax rate not defined
    EXPECT_EQ(Add(D(), line), 35);
    EXPECT_EQ(Receipt().lineCounter, 7);
    os_.printer.errorNumber = 0;
    ClearLine();
    EXPECT_EQ(Add(D(), line), 0);
    EXPECT_THAT(os_.printer.events,
                ElementsAre("DLE", "F:7$lX                                       \r      1.0\rG/12.50/12.50/BF",
                            CONFIRMED));
    EXPECT_EQ(Receipt().lineCounter, 8);
}

TEST_F(SaleLineTest, ANoLongerOpenReceiptIsNotConfirmed) {
    // The first queued answer confirms the command and the second shows no receipt in progress, so
    // the line is refused with 9 and not counted.
    os_.printer.enqAnswers = {0x66, 0x64};  // carried out, but no receipt in progress afterwards
    EXPECT_EQ(Add(D(), Plain()), 9);
    EXPECT_EQ(Receipt().lineCounter, 1);
}

// Counter 255 sends line number 255 and moves to 256. From then on the receipt is full, and the
// next line is refused before the port is used.
TEST_F(SaleLineTest, The255thLineFillsTheReceipt) {
    ReceiptAt(255);
    EXPECT_EQ(Add(D(), Plain()), 0);
    EXPECT_EQ(os_.printer.events[1].substr(0, 7), "F:255$l");
    EXPECT_EQ(Receipt().lineCounter, 256);
    ClearLine();
    EXPECT_EQ(Add(D(), Plain()), 12);
    EXPECT_TRUE(os_.printer.events.empty());
}

TEST_F(SaleLineTest, MarbelPausesAfterEveryLineThatReachesAMultipleOf20) {
    struct Case {
        int32_t model;
        std::vector<int> pausedAfter;  // line numbers of a receipt opened with line 1
    };
    for (const Case& c : {Case{5, {19, 39}}, Case{0, {}}, Case{1, {}}}) {
        Open(c.model);
        std::vector<int> pausedAfter;
        for (int n = 1; n <= 40; ++n) {
            // The sleeps are cleared before each line, so a pause is counted against the line that
            // made it.
            os_.sleeps.clear();
            ASSERT_EQ(Add(D(), Plain()), 0) << "line " << n;
            if (std::count(os_.sleeps.begin(), os_.sleeps.end(), 1000u)) pausedAfter.push_back(n);
        }
        EXPECT_EQ(pausedAfter, c.pausedAfter) << "model " << c.model;
    }
}

class SaleLineInCommaLocale : public SaleLineTest {
protected:
    void SetUp() override {
        // The test is skipped rather than failed when no decimal-comma locale can be entered,
        // since the check needs one in force.
        if (!locale_.Enter()) GTEST_SKIP() << "no locale with a decimal comma could be installed or made";
        SaleLineTest::SetUp();
    }
    CommaLocale locale_;
};

TEST_F(SaleLineInCommaLocale, AmountsAreReadAndWrittenWithAPoint) {
    char printed[16];
    std::snprintf(printed, sizeof printed, "%.2f", 12.5);
    // Confirms that formatting in this process really gives a comma, before checking that the
    // driver's amounts do not.
    ASSERT_STREQ(printed, "12,50") << "the host's locale is not in force";
    // Both the comma and the point price parse to 12.50. The quantity 2,5 is read as 2.5, and
    // every amount in the frame is written with a point.
    for (const char* price : {"12,50", "12.50"}) {
        ReceiptAt(1);
        EXPECT_EQ(Add(D(), {T("X"), T("2,5"), kAbsent, T(price), T("A"), T("31.25")}), 0) << price;
        EXPECT_THAT(os_.printer.events,
                    ElementsAre("DLE", "F:1$lX                                       \r      2.5\rA/12.50/31.25/BA",
                                CONFIRMED))
            << price;
    }
}

}  // namespace
}  // namespace tarvik::testing
