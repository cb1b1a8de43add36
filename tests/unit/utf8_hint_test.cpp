// The UTF-8 hint: which byte sequences count as UTF-8, and the warning the driver traces when a
// text given in UTF-8 goes to the printer (and none for the same text in Windows-1250).
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/readiness.h"
#include "core/utf8_hint.h"
#include "driver_fixture.h"
#include "services/display_clock_drawer.h"

namespace tarvik::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

int Find(const std::string& bytes) {
    return FindUtf8Sequence(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(Utf8Hint, FindsTheFirstWellFormedSequence) {
    struct Case {
        const char* what;
        std::string bytes;
        int at;
    };
    const std::vector<Case> cases = {
        {"plain ASCII", "Chleb 4.50", -1},
        {"UTF-8 n acute", "Dzie\xC5\x84 dobry", 4},
        {"UTF-8 o acute", "\xC3\xB3", 0},
        {"three bytes: euro sign", "5 \xE2\x82\xAC", 2},
        {"four bytes", "\xF0\x9F\x8D\x9E", 0},
        {"Windows-1250 in the printer's set: CZESC", "CZ\x90\x98\x95", -1},
        {"Windows-1250 o acute, l stroke as the printer gets them", "ko\xA2\x92ko", -1},
        {"lead byte at the end", "abc\xC5", -1},
        {"lead byte without continuation", "\xC5" "a", -1},
        {"three-byte lead with one continuation", "\xE2\x82" "a", -1},
        {"overlong two-byte form", "\xC0\x80\xC1\xBF", -1},
        {"overlong three-byte form", "\xE0\x80\x80", -1},
        {"surrogate", "\xED\xA0\x80", -1},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", -1},
        {"lone continuation bytes", "\x80\xBF", -1},
        {"first sequence after a broken one", "\xC5 x\xC4\x85", 3},
        {"after two plain words", "0123456789ABCDEF\xC5\x84", 16},
        {"across the end of a word", "0123456\xC5\x84 dobry", 7},
        {"in the tail after whole words", "0123456789\xC5\x84", 10},
        {"printer letters in a word, then UTF-8", "ko\xA2\x92ko 12345678\xC3\xB3", 15},
    };
    for (const Case& c : cases) EXPECT_EQ(Find(c.bytes), c.at) << c.what;
    EXPECT_EQ(FindUtf8Sequence(nullptr, 4), -1);
}

class Utf8HintDriverTest : public DriverTest {
protected:
    void SetUp() override {
        ASSERT_EQ(EnsureReady(D()), 0);
        os_.traceLines.clear();
    }
    bool Warned() const {
        for (const std::string& line : os_.traceLines) {
            if (line.find("looks like UTF-8") != std::string::npos) return true;
        }
        return false;
    }
};

TEST_F(Utf8HintDriverTest, AUtf8DisplayTextIsNamedInTheTrace) {
    ASSERT_EQ(ShowDisplay(D(), 13, "Dzie\xC5\x84 dobry", 0, nullptr), 0);
    EXPECT_THAT(os_.traceLines, Contains(HasSubstr("bytes C5 84")));
}

TEST_F(Utf8HintDriverTest, WindowsTextsGiveNoWarning) {
    // Upper-case Windows-1250 "CZĘŚĆ" and "WÓŁ" would pass for UTF-8 as host bytes (CA 8C, D3 A3);
    // the printer's character set they are sent in has no lead byte.
    ASSERT_EQ(ShowDisplay(D(), 5, "CZ\xCA\x8C\xC6", 3, "W\xD3\xA3"), 0);
    EXPECT_FALSE(Warned());
    ASSERT_EQ(ShowDisplay(D(), 12, "Dzie\xF1 dobry!", 9, "Sklep \xA3\xF3\x9F"), 0);
    EXPECT_FALSE(Warned());
}

}  // namespace
}  // namespace tarvik::testing
