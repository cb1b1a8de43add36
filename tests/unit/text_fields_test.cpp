/*
 * Checks the driver's text-field helpers against fixed cases. These cover the length bound on host
 * text, the byte conversion to the printer's character set, space-filled and CR-ended fields,
 * amounts read and written as the C locale's strtod and printf do, and day/month/year dates.
 * Output buffers are filled with a sentinel byte first, so a write past the bytes a field owns
 * shows up. The amount tests compare with strtod and snprintf at run time, and a decimal-comma
 * fixture shows that the helpers ignore the host locale. The date tests pass a counting platform,
 * so each copy ParseDate allocates must be released.
 */
#include "core/text_fields.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "decimal_comma_locale.h"
#include "platform/null_platform.h"
#include "platform/platform.h"

namespace tarvik {
namespace {

using namespace std::string_literals;
using testing::DecimalCommaLocale;

// Fill byte for sentinel buffers: a byte still equal to it after a call was not written by that
// call.
constexpr char kUntouched = '\x7E';

// Only allocation matters here; it can be refused and it counts what is still held.
class AllocationPlatform : public NullPlatform {
public:
    // Counts every request, refused or not, but adds to held only for blocks it hands out. held is
    // back at zero only when each granted block was released.
    void* Allocate(std::size_t size) override {
        ++allocations;
        if (refuse) return nullptr;
        ++held;
        return Platform::Allocate(size);
    }
    void Release(void* block) override {
        // A null block leaves held unchanged, so releasing null cannot offset a block that is
        // still held.
        if (block != nullptr) --held;
        Platform::Release(block);
    }

    // When set, Allocate returns null without asking the base platform, as the refused-copy test
    // needs.
    bool refuse = false;
    // Every request seen, refused ones included.
    int allocations = 0;
    // Granted blocks not yet released: nonzero after a call means a copy stayed allocated.
    int held = 0;
};

// A buffer whose bytes beyond what an operation may write can be checked afterwards.
std::vector<char> Sentinel(std::size_t size = 64) { return std::vector<char>(size, kUntouched); }

// BoundedLength stops at the first zero byte or at limit, whichever comes first. A null text gives
// 0, and a negative limit comes back as it is (-3 gives -3). The four-byte array has no zero byte,
// so a correct 4 shows that nothing past limit is read.
TEST(BoundedLength, FollowsLimitAndZeroByte) {
    const char fourNoZero[4] = {'a', 'b', 'c', 'd'};
    struct Case {
        const char* text;
        int limit;
        int expected;
    } cases[] = {
        {nullptr, 5, 0}, {"abc", -3, -3}, {"abc", 0, 0}, {"ab\0cd", 5, 2}, {"abcdef", 4, 4}, {fourNoZero, 4, 4},
    };
    for (const Case& c : cases) EXPECT_EQ(BoundedLength(c.text, c.limit), c.expected) << c.limit;
}

TEST(ToPrinterText, ConvertsPolishLettersOnly) {
    const std::string windows = "\xAF\xF3\xB3\xE6";  // the word Zolc with its Polish letters
    std::vector<char> out = Sentinel();
    // Arguments are count, destination, source. Exactly count bytes are converted and 0 is
    // returned.
    ASSERT_EQ(ToPrinterText(4, out.data(), windows.data()), 0);
    EXPECT_EQ(std::string(out.data(), 4), "\xA1\xA2\x92\x8D");
    EXPECT_EQ(out[4], kUntouched) << "no zero byte is added";

    // Pairs of host byte and printer byte. Every byte missing from this table, apart from the two
    // control bytes set below, must come through unchanged.
    const uint8_t letters[][2] = {
        {0xB9, 0x86}, {0xE6, 0x8D}, {0xEA, 0x91}, {0xB3, 0x92}, {0xF1, 0xA4}, {0xF3, 0xA2},
        {0x9C, 0x9E}, {0xBF, 0xA7}, {0x9F, 0xA6}, {0xA5, 0x8F}, {0xC6, 0x95}, {0xCA, 0x90},
        {0xA3, 0x9C}, {0xD1, 0xA5}, {0xD3, 0xA3}, {0x8C, 0x98}, {0xAF, 0xA1}, {0x8F, 0xA0},
    };
    uint8_t expected[256];
    // expected starts as the identity map so that the whole 256-byte range is checked, then the
    // table overwrites its slots.
    for (int b = 0; b < 256; ++b) expected[b] = static_cast<uint8_t>(b);
    for (const auto& letter : letters) expected[letter[0]] = letter[1];
    // ESC and CAN would end, start or drop a frame on the printer: a host text carries neither.
    expected[0x1B] = ' ';
    expected[0x18] = ' ';
    char all[256];
    for (int b = 0; b < 256; ++b) all[b] = static_cast<char>(b);
    char converted[256];
    // All 256 values in one call also show that a zero byte in the source does not stop the
    // conversion, since bytes after index 0 are compared too.
    ASSERT_EQ(ToPrinterText(256, converted, all), 0);
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(static_cast<uint8_t>(converted[b]), expected[b]) << "byte " << b;
        // The single-byte form must agree with the buffer form for every value.
        EXPECT_EQ(ToPrinterByte(static_cast<uint8_t>(b)), expected[b]) << "byte " << b;
    }
}

// A zero count or a null buffer gives 9. A negative count is taken as nothing to do and gives 0.
// In all four calls the sentinel buffer must stay as it was.
TEST(ToPrinterText, RefusesMissingBuffersAndZeroCountAndIgnoresNegativeCount) {
    std::vector<char> out = Sentinel();
    EXPECT_EQ(ToPrinterText(0, out.data(), "abc"), 9);
    EXPECT_EQ(ToPrinterText(3, nullptr, "abc"), 9);
    EXPECT_EQ(ToPrinterText(3, out.data(), nullptr), 9);
    EXPECT_EQ(ToPrinterText(-2, out.data(), "abc"), 0);
    EXPECT_EQ(out, Sentinel()) << "nothing may be written";
}

// CR-ended fields are not padded: the text, cut to width and at its first zero byte, is followed
// by CR and a zero byte. Other fields are padded with spaces to width before the zero byte, so a
// null text gives width spaces.
TEST(FormatTextField, BuildsSpaceFilledAndCrEndedFields) {
    struct Case {
        const char* name;
        int length;
        int width;
        const char* text;
        bool crEnded;
        std::string expected;  // the bytes the field owns, zero byte included
    } cases[] = {
        {"zero byte ends the text", 10, 20, "ABC\0EFGHIJ", false, "ABC" + std::string(17, ' ') + "\0"s},
        {"short unit", 2, 4, "kg", true, "kg\r\0"s},
        {"long unit is cut", 5, 4, "litry", true, "litr\r\0"s},
        {"exact width", 4, 4, "sztk", false, "sztk\0"s},
        {"null text, spaces", 7, 6, nullptr, false, "      \0"s},
        {"null text, CR alone", 7, 6, nullptr, true, "\r\0"s},
        {"empty text, CR alone", 0, 6, "abc", true, "\r\0"s},
        {"negative length is empty", -1, 3, "abc", false, "   \0"s},
        {"negative length is empty, CR", -5, 3, "abc", true, "\r\0"s},
        {"Polish letter converted", 2, 3, "\xA3\xF3", false, "\x9C\xA2 \0"s},
    };
    for (const Case& c : cases) {
        std::vector<char> out = Sentinel();
        EXPECT_EQ(FormatTextField(c.length, c.width, out.data(), c.text, c.crEnded), 0) << c.name;
        EXPECT_EQ(std::string(out.data(), c.expected.size()), c.expected) << c.name;
        // owned is the most a field of this width may use, for example width 4 and CR-ended gives
        // 6. Every sentinel byte from there to the end must remain.
        std::size_t owned = static_cast<std::size_t>(c.width) + (c.crEnded ? 2 : 1);
        for (std::size_t i = owned; i < out.size(); ++i) ASSERT_EQ(out[i], kUntouched) << c.name << " byte " << i;
    }
}

// A name field always holds 40 bytes, padded with spaces even though it ends in CR. So exactly 42
// bytes are written, and byte 42 must keep the sentinel.
TEST(FormatNameField, AlwaysFortyCharactersAndCr) {
    // Fifty characters, ten more than the field holds, so only the first 40 must appear.
    const std::string fifty = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";
    struct Case {
        const char* name;
        int length;
        const char* text;
        std::string expected;
    } cases[] = {
        {"long name is cut", 50, fifty.c_str(), fifty.substr(0, 40) + "\r\0"s},
        {"empty name", 0, "x", std::string(40, ' ') + "\r\0"s},
        {"null name", 3, nullptr, std::string(40, ' ') + "\r\0"s},
        {"negative length", -40, "abc", std::string(40, ' ') + "\r\0"s},
        {"short Polish name", 4, "\x8C" "liw", "\x98liw" + std::string(36, ' ') + "\r\0"s},
    };
    for (const Case& c : cases) {
        std::vector<char> out = Sentinel();
        EXPECT_EQ(FormatNameField(c.length, out.data(), c.text), 0) << c.name;
        EXPECT_EQ(std::string(out.data(), 42), c.expected) << c.name;
        EXPECT_EQ(out[42], kUntouched) << c.name;
    }
}

struct AmountCase {
    const char* text;
    int length;  // -100: the whole text
    int maxChars;
    int result;
    double value;
};

// Turns the -100 marker into the text's strlen so that most cases need not count their characters.
// Any other length, negative ones included, is passed on unchanged.
ResultCode Parse(const AmountCase& c, char* work, double* value) {
    int length = c.length == -100 ? static_cast<int>(std::strlen(c.text)) : c.length;
    return ParseAmount(length, c.text, c.maxChars, work, value);
}

// A comma reads as the decimal point, and reading stops at the first character that cannot
// continue the number, so '12abc' gives 12. A text longer than maxChars is refused before any
// reading (11 characters against 10). So are texts with no number, a negative length, a null text
// and non-finite results such as 1e999.
TEST(ParseAmount, ReadsCommaOrPointAndRefusesTheRest) {
    const AmountCase cases[] = {
        {"12,50", -100, 11, 0, 12.5},
        {" 7", -100, 11, 0, 7},
        {"1,234.50", -100, 11, 0, 1.234},  // the second point ends the number
        {"-2,5", -100, 11, 0, -2.5},
        {"+3", -100, 11, 0, 3},
        {"12abc", -100, 11, 0, 12},
        {"1,5e+2", -100, 11, 0, 150},
        {"12,5", 2, 11, 0, 12},  // the length ends the text
        {"1234567890", -100, 10, 0, 1234567890},
        {"12345678901", -100, 10, 1, 0},  // too long before any reading
        {"abc", -100, 11, 1, 0},
        {"", -100, 11, 1, 0},
        {"7", -1, 11, 1, 0},
        {nullptr, 5, 11, 1, 0},
        {"inf", -100, 11, 1, 0},
        {"-infinity", -100, 11, 1, 0},
        {"nan", -100, 11, 1, 0},
        {"1e999", -100, 11, 1, 0},
    };
    for (const AmountCase& c : cases) {
        char work[32];
        // -77 is a marker: on a refusal the output must not be written.
        double value = -77.0;
        EXPECT_EQ(Parse(c, work, &value), c.result) << (c.text ? c.text : "(null)");
        EXPECT_EQ(value, c.result == 0 ? c.value : -77.0) << (c.text ? c.text : "(null)");
    }
}

TEST(ParseAmount, KeepsTheCopyWithPointsInTheWorkBuffer) {
    char work[16];
    double value = 0;
    // Even when the parse fails, work receives the text with each comma turned into a point and a
    // zero byte after it. work must therefore hold length plus one bytes.
    EXPECT_EQ(ParseAmount(3, "a,b", 11, work, &value), 1);
    EXPECT_STREQ(work, "a.b");
}

// The C locale's strtod is the reference ("%lf" reads the same numbers): hexadecimal numbers,
// exponents, signs, white space, and the longest number at the start. NaN and the infinities are
// the only numbers it reads that the driver refuses.
TEST(ParseAmount, MatchesStrtodInTheCLocale) {
    // The expected values come from strtod, which follows the numeric locale, so the test stops if
    // another locale was left in force.
    ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    const char* inputs[] = {
        "0",       "-0",      "007",    ".5",      "5.",          ".",           "-.5",       "1e3",
        "1e",      "1e+",     "2E-2x",  "\t\n 3",  "+-5",         "- 5",         "--5",       "0x1p3",
        "0X1.8",   "0x.8p1",  "0x1p",   "0x",      "0xg",         "-0x10",       "0x-1",      "0xinf",
        "0x.p1",   "-0x",     "1e-400", "4e-320",  "0x1p-2000",   "1e308",       "1.8e308",   "INF",
        "nan(1)",  "e5",      "0.1",    "+.e1",    "1234567.891", "99999999.995",
    };
    for (const char* input : inputs) {
        char* end = nullptr;
        double expected = std::strtod(input, &end);
        // Accepted when strtod read at least one character and gave a finite value. For example,
        // '1e' reads 1 and stops at 'e', '.' reads nothing, '1e-400' underflows to a finite 0 and
        // is accepted, and '1.8e308' becomes infinity and is refused.
        bool accepted = end != input && std::isfinite(expected);
        char work[32];
        double value = -77.0;
        // maxChars 20 exceeds every input's length, so only the reading decides the result.
        ResultCode result = ParseAmount(static_cast<int>(std::strlen(input)), input, 20, work, &value);
        EXPECT_EQ(result, accepted ? 0 : 1) << input;
        if (accepted) {
            EXPECT_EQ(value, expected) << input;
            // signbit tells -0 from 0, which EXPECT_EQ on doubles cannot.
            EXPECT_EQ(std::signbit(value), std::signbit(expected)) << input;
        }
    }
}

// The return must equal snprintf's length for '%.2f' and the text must match byte for byte,
// including how binary values such as 2.675 round. 1e300 prints 301 digits before '.00', hence the
// 400-byte buffers.
TEST(FormatAmount, WritesAsPrintfInTheCLocale) {
    ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    const double values[] = {0,      -0.0,       12.5,          0.125,      0.375,              2.675, 1.005,  -1.005,
                             0.005,  0.015,      -0.001,        999999.995, 123456789.125,      1e15 + 0.5,
                             4503599627370497.5, 1e300, -1e-300};
    for (double value : values) {
        char expected[400];
        std::snprintf(expected, sizeof expected, "%.2f", value);
        char text[400];
        EXPECT_EQ(FormatAmount(value, text, sizeof text), static_cast<int>(std::strlen(expected))) << expected;
        EXPECT_STREQ(text, expected);
    }
}

TEST(FormatAmount, CutsLikeSnprintf) {
    std::vector<char> out = Sentinel(8);
    // With room for 4 bytes, '12.50' is cut to three characters and a zero byte, while the return
    // is still the full length 5.
    EXPECT_EQ(FormatAmount(12.5, out.data(), 4), 5);
    EXPECT_EQ(std::string(out.data(), 5), "12.\0~"s);
    out = Sentinel(8);
    // With size 0 nothing at all is written, yet the length is still reported.
    EXPECT_EQ(FormatAmount(12.5, out.data(), 0), 5);
    EXPECT_EQ(out, Sentinel(8));
}

// The fixture puts a locale with a decimal comma in force, and the snprintf check proves it took
// effect. ParseAmount must still take comma or point, and FormatAmount must still write a point.
TEST_F(DecimalCommaLocale, AmountsKeepThePoint) {
    char printed[16];
    std::snprintf(printed, sizeof printed, "%.2f", 12.5);
    ASSERT_STREQ(printed, "12,50") << "the host's locale is not in force";

    struct Case {
        const char* text;
        double value;
    } cases[] = {{"12,50", 12.5}, {"1,234.50", 1.234}, {"3.25", 3.25}, {" -0,5e1", -5}};
    for (const Case& c : cases) {
        char work[32];
        double value = 0;
        EXPECT_EQ(ParseAmount(static_cast<int>(std::strlen(c.text)), c.text, 11, work, &value), 0) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }

    char text[32];
    FormatAmount(12.5, text, sizeof text);
    EXPECT_STREQ(text, "12.50");
    FormatAmount(-1234.567, text, sizeof text);
    EXPECT_STREQ(text, "-1234.57");
}

struct DateCase {
    const char* text;
    int result;
    int day, month, year;
};

// Read as three %d numbers split by slashes: white space before a number and a leading plus are
// taken, and trailing text is ignored. Day must be 1 to 31, month 1 to 12 and year 1950 to 2049,
// and an overlong number is refused.
TEST(ParseDate, ReadsDayMonthYearAsPercentD) {
    const DateCase cases[] = {
        {"31/12/1999", 0, 31, 12, 1999},
        {"31/2/2000", 0, 31, 2, 2000},  // the length of the month is not checked
        {"1/1/1950", 0, 1, 1, 1950},
        {"1/12/2049", 0, 1, 12, 2049},
        {"1/1/1949", 1, 0, 0, 0},
        {"1/1/2050", 1, 0, 0, 0},
        {"0/1/2000", 1, 0, 0, 0},
        {"32/1/2000", 1, 0, 0, 0},
        {"1/0/2000", 1, 0, 0, 0},
        {"1/13/2000", 1, 0, 0, 0},
        {" 5/ 6/ 2000", 0, 5, 6, 2000},  // white space after a slash is skipped
        {"5 /6/2000", 1, 0, 0, 0},                // but not before one
        {"5/6 /2000", 1, 0, 0, 0},
        {"+5/+6/+2000", 0, 5, 6, 2000},
        {"-5/6/2000", 1, 0, 0, 0},
        {"05/06/2000 and more", 0, 5, 6, 2000},
        {"5/6", 1, 0, 0, 0},
        {"5-6-2000", 1, 0, 0, 0},
        {"5/6/", 1, 0, 0, 0},
        {"", 1, 0, 0, 0},
        {"99999999999/1/2000", 1, 0, 0, 0},
        {"1/1/-99999999999999999999", 1, 0, 0, 0},
    };
    for (const DateCase& c : cases) {
        // A fresh platform per case, so held shows that each parse releases its copy whether it
        // succeeds or fails.
        AllocationPlatform platform;
        int day = -1, month = -1, year = -1;
        EXPECT_EQ(ParseDate(platform, static_cast<int>(std::strlen(c.text)), c.text, &day, &month, &year), c.result)
            << c.text;
        if (c.result == 0) {
            EXPECT_EQ(day, c.day) << c.text;
            EXPECT_EQ(month, c.month) << c.text;
            EXPECT_EQ(year, c.year) << c.text;
        }
        EXPECT_EQ(platform.held, 0) << c.text;
    }
}

TEST(ParseDate, HonoursLengthAndRefusesAbsentText) {
    AllocationPlatform platform;
    int day = 0, month = 0, year = 0;
    // length cuts the text before reading: 7 bytes of '12/11/2000' leave '12/11/2'. year is still
    // written as 2, and then the range check refuses it.
    EXPECT_EQ(ParseDate(platform, 7, "12/11/2000", &day, &month, &year), 1) << "the year is cut to 2";
    EXPECT_EQ(year, 2);
    EXPECT_EQ(ParseDate(platform, 10, nullptr, &day, &month, &year), 1);
    EXPECT_EQ(ParseDate(platform, -10, "12/11/2000", &day, &month, &year), 1);
    EXPECT_EQ(ParseDate(platform, 0, "12/11/2000", &day, &month, &year), 1);
    // Only the first call allocates: a null text and a negative or zero length are refused without
    // a copy.
    EXPECT_EQ(platform.allocations, 1) << "absent and empty texts need no copy";
    EXPECT_EQ(platform.held, 0);
}

TEST(ParseDate, RefusedCopyGivesNine) {
    AllocationPlatform platform;
    platform.refuse = true;
    int day = 0, month = 0, year = 0;
    // When the platform refuses the copy, ParseDate gives 9 after a single attempt.
    EXPECT_EQ(ParseDate(platform, 10, "12/11/2000", &day, &month, &year), 9);
    EXPECT_EQ(platform.allocations, 1);
}

}  // namespace
}  // namespace tarvik
