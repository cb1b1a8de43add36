// The quick number writer and reader against the C library's own "%.*f" and strtod: the quick
// paths must never give another text or another double.
#include "core/fixed_decimal.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace tarvik {
namespace {

std::string Printf(double value, int decimals) {
    char text[512];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string Written(double value, int decimals) {
    char text[512];
    const int length = WriteFixed(value, decimals, text, sizeof text);
    EXPECT_EQ(length, static_cast<int>(std::strlen(text)));
    return text;
}

double FromBits(uint64_t bits) {
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

TEST(WriteFixed, WritesWhatPrintfWrites) {
    ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    // Exact ties go to the even digit; near-ties by the exact binary value; the edges of the
    // quick path (2^49 and the subnormals) and what lies beyond it.
    const double values[] = {0,
                             -0.0,
                             0.125,
                             0.375,
                             -0.125,
                             2.5,
                             3.5,
                             1.0625,
                             0.00005,
                             0.005,
                             1.005,
                             2.675,
                             -0.001,
                             0.5,
                             1.5,
                             99999999.99,
                             99999999.995,
                             0.3333333333333333,
                             562949953421311.9,
                             562949953421312.0,
                             562949953421312.5,
                             1125899906842623.5,
                             4503599627370497.5,
                             1e300,
                             -1e300,
                             5e-324,
                             2.2250738585072014e-308,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    for (double value : values) {
        for (int decimals = 0; decimals <= 6; ++decimals) {
            EXPECT_EQ(Written(value, decimals), Printf(value, decimals)) << value << " with " << decimals;
        }
    }
}

TEST(WriteFixed, AgreesWithPrintfOnManyValues) {
    std::mt19937_64 random(20261213);
    std::uniform_int_distribution<uint64_t> cents(0, 9999999999ULL);
    std::uniform_int_distribution<int> nudge(-3, 3);
    std::uniform_int_distribution<uint64_t> anyBits;
    for (int i = 0; i < 40000; ++i) {
        // Amounts as hosts write them, a few units in the last place either side (where a tie
        // decided the wrong way would show), and doubles of any bit pattern.
        double amount = static_cast<double>(cents(random)) / 1000.0;
        for (int n = nudge(random); n != 0; n += n > 0 ? -1 : 1)
            amount = std::nextafter(amount, n > 0 ? HUGE_VAL : -HUGE_VAL);
        const double any = FromBits(anyBits(random));
        for (double value : {amount, -amount, any}) {
            const int decimals = i % 5;
            ASSERT_EQ(Written(value, decimals), Printf(value, decimals)) << value << " with " << decimals;
        }
    }
}

TEST(WriteFixed, CutsLikeSnprintf) {
    char text[8];
    std::memset(text, '~', sizeof text);
    EXPECT_EQ(WriteFixed(-12.5, 2, text, 4), 6);
    EXPECT_EQ(std::string(text, 5), std::string("-12\0~", 5));
    std::memset(text, '~', sizeof text);
    EXPECT_EQ(WriteFixed(12.5, 2, text, 0), 5);
    EXPECT_EQ(text[0], '~');
    EXPECT_EQ(WriteFixed(12.5, 2, nullptr, 0), 5);
}

TEST(ReadPlainDecimal, GivesStrtodsDoubleOrLeavesTheText) {
    const bool quickPath = FLT_EVAL_METHOD == 0;  // the x87 builds always take the long way
    struct Case {
        const char* text;
        bool plain;
    } cases[] = {
        {"1.50", true},
        {"0", true},
        {"007", true},
        {".5", true},
        {"5.", true},
        {"99999999.99", true},
        {"0.1", true},
        {"9007199254740991", true},
        {"900719925474099.1", true},
        {"0.0000000000000000000001", true},
        {"9007199254740992", false},  // 2^53: not every such whole number is a double
        {"0.00000000000000000000001", false},
        {"", false},
        {".", false},
        {"1.2.3", false},
        {"-1", false},
        {"+1", false},
        {" 1", false},
        {"1e5", false},
        {"0x10", false},
        {"1,5", false},
        {"inf", false},
    };
    for (const Case& c : cases) {
        double value = -7;
        const bool read = ReadPlainDecimal(c.text, std::strlen(c.text), &value);
        EXPECT_EQ(read, quickPath && c.plain) << c.text;
        EXPECT_EQ(value, read ? std::strtod(c.text, nullptr) : -7) << c.text;
    }
}

TEST(ReadPlainDecimal, AgreesWithStrtodOnManyTexts) {
    const bool quickPath = FLT_EVAL_METHOD == 0;
    std::mt19937_64 random(20261214);
    std::uniform_int_distribution<int> digitCount(1, 16);
    std::uniform_int_distribution<int> digit(0, 9);
    int read = 0;
    for (int i = 0; i < 100000; ++i) {
        std::string text;
        const int count = digitCount(random);
        for (int d = 0; d < count; ++d) text += static_cast<char>('0' + digit(random));
        text.insert(static_cast<std::size_t>(i % (count + 1)), ".");
        double value = 0;
        if (!ReadPlainDecimal(text.data(), text.size(), &value)) continue;
        ++read;
        const double expected = std::strtod(text.c_str(), nullptr);
        ASSERT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << text;
    }
    if (quickPath) {
        EXPECT_GT(read, 90000);  // only sixteen-digit wholes past 2^53 are left to the long way
    } else {
        EXPECT_EQ(read, 0);
    }
}

}  // namespace
}  // namespace tarvik
