/*
 * Tests QuantityDigits, which counts a quantity's integer digits and decimal places, and
 * BuildQuantityText, which writes it for the printer: padded on the left, one to four decimals,
 * the unit after it, and a CR at the end. The padding is worked out from the counted digits before
 * rounding: 9.99999 counts one digit and gets six spaces, then rounds to 10.0000. showsZero is set
 * when a nonzero quantity is written as 0.0000.
 */
#include <gtest/gtest.h>

#include <string>

#include "receipt/quantity_text.h"

namespace tarvik::testing {
namespace {

TEST(QuantityText, LaysTheQuantityOutForThePrinter) {
    struct Case {
        double quantity;
        const char* unitField;  // null: no unit
        int digits, decimals;
        const char* text;
    };
    const Case cases[] = {
        {1, nullptr, 1, 0, "      1.0\r"},
        {1, "szt\r", 1, 0, "      1.0   szt\r"},
        {0.125, "kg\r", 0, 3, "      0.125 kg\r"},
        {100, "op\r", 3, 0, "    100.0   op\r"},
        {1.23456, nullptr, 1, 5, "      1.2346\r"},
        {3.14159265, "m\r", 1, 8, "      3.1416m\r"},
        {12345678.5, "szt\r", 8, 1, "12345678.5  szt\r"},
        {99999999.99, "szt\r", 8, 2, "99999999.99 szt\r"},
        {9.99999, "szt\r", 1, 5, "      10.0000szt\r"},   // 17 characters: the longest accepted
        {9.99999, "litr\r", 1, 5, "      10.0000litr\r"},  // 18: refused by the sale line
        {12345678.12, "litr\r", 8, 2, "12345678.12 litr\r"},
        // The representation error of an eight-digit quantity counts as eight decimal places.
        {87654321.01, "litr\r", 8, 8, "87654321.0100litr\r"},
        {87654321.01, nullptr, 8, 8, "87654321.0100\r"},
    };
    for (const Case& c : cases) {
        const QuantityCounts counts = QuantityDigits(c.quantity);
        EXPECT_EQ(counts.integerDigits, c.digits) << c.text;
        EXPECT_EQ(counts.decimalPlaces, c.decimals) << c.text;
        char out[64];
        const QuantityText text = BuildQuantityText(c.quantity, c.unitField, out, sizeof out);
        EXPECT_EQ(std::string(out), c.text);
        EXPECT_EQ(text.length, static_cast<int>(std::string(c.text).size())) << c.text;
        EXPECT_FALSE(text.showsZero) << c.text;
    }
}

TEST(QuantityText, AQuantityTooSmallToShowIsWrittenAsZero) {
    char out[64];
    const QuantityText text = BuildQuantityText(0.00001, nullptr, out, sizeof out);
    EXPECT_STREQ(out, "      0.0000\r");
    EXPECT_TRUE(text.showsZero);
    // 0.00005 rounds up to 0.0001, so it is not shown as zero.
    EXPECT_FALSE(BuildQuantityText(0.00005, nullptr, out, sizeof out).showsZero);  // written 0.0001
}

TEST(QuantityText, NeverWritesPastItsBuffer) {
    char out[8] = "#######";
    // A 5-byte buffer takes 4 characters and a closing zero; the length still counts the full 16
    // characters, and the bytes after the limit are left as they were.
    const QuantityText text = BuildQuantityText(1, "szt\r", out, 5);
    EXPECT_EQ(text.length, 16);
    EXPECT_EQ(std::string(out, 8), std::string("    \0##", 8));
}

}  // namespace
}  // namespace tarvik::testing
