/*
 * Tests how WriteDriverInfo fills the host's buffers for FP_DRIVERINFO: a version text built from
 * the platform's version numbers, plus the identity's description and short name. Buffers are
 * prefilled with '#' so that any byte written past the given length shows. Text is cut at the
 * buffer length, and zero bytes pad whatever room remains. The result is the count of version
 * characters written, or 0 when the version cannot be read and a constant is written instead.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "driver_fixture.h"
#include "exports/host_buffers.h"
#include "printer/printer.h"

namespace tarvik::testing {
namespace {

class DriverInfoTest : public DriverTest {
protected:
    // FP_DRIVERINFO's answer as the entry point writes it, from a printer of the test's identity.
    int32_t DriverInfo(int32_t descriptionLength, char* description, int32_t versionLength, char* version,
                       int32_t shortNameLength, char* shortName) {
        // A fresh printer is built on the fixture's platform for each call, so version fields and
        // trace lines set on os_ apply to it.
        Printer printer(os_, IdentityFor(model::Quenda), [] { return std::optional<std::string>("COM1"); });
        return WriteDriverInfo(printer, descriptionLength, description, versionLength, version, shortNameLength,
                               shortName);
    }
    // Calls with a version buffer of the given length, prefilled so that every written byte shows.
    int32_t Version(int32_t length, std::string* buffer) {
        // 64 bytes hold the longest version text, 23 characters, with room for the '#' that
        // follows it.
        buffer->assign(64, '#');
        return DriverInfo(0, nullptr, length, buffer->data(), 0, nullptr);
    }
};

TEST_F(DriverInfoTest, VersionTextWithinTheBuffer) {
    struct Case {
        int32_t length;
        std::string written;  // exactly the bytes written, zero bytes included
        int32_t result;
    };
    // The result is the smaller of the length and the text's 8 characters. For example, 20 gives
    // the text plus twelve zero bytes, 9 gives one zero byte, and 8 or less gives no terminator.
    const Case cases[] = {
        {20, std::string("1.4.2.35") + std::string(12, '\0'), 8},
        {9, std::string("1.4.2.35\0", 9), 8},
        {8, "1.4.2.35", 8},
        {5, "1.4.2", 5},
        {3, "1.4", 3},
        {1, "1", 1},
    };
    for (const Case& c : cases) {
        std::string buffer;
        EXPECT_EQ(Version(c.length, &buffer), c.result) << c.length;
        EXPECT_EQ(buffer.substr(0, c.written.size()), c.written) << c.length;
        EXPECT_EQ(buffer[c.written.size()], '#') << "written past " << c.length;
    }
}

TEST_F(DriverInfoTest, UnreadableVersionLeavesTheConstant) {
    os_.versionReadable = false;
    std::string buffer;
    EXPECT_EQ(Version(10, &buffer), 0);
    EXPECT_EQ(buffer.substr(0, 11), std::string("1.4.0.1\0\0\0#", 11));
    EXPECT_EQ(Version(4, &buffer), 0);
    EXPECT_EQ(buffer.substr(0, 5), "1.4.#");
}

TEST_F(DriverInfoTest, LongVersionNumbers) {
    // Each 32-bit word carries two fields, high half first: versionMs gives 10 and 0, versionLs
    // gives 12345 and 7.
    os_.versionMs = (10u << 16) | 0;
    os_.versionLs = (12345u << 16) | 7;
    std::string buffer;
    EXPECT_EQ(Version(64, &buffer), 12);
    EXPECT_STREQ(buffer.c_str(), "10.0.12345.7");
    os_.versionMs = 0xFFFFFFFF;
    os_.versionLs = 0xFFFFFFFF;
    // All bits set makes every field 65535, so the text is 23 characters long. A length of 7 cuts
    // it to "65535.6".
    EXPECT_EQ(Version(64, &buffer), 23);
    EXPECT_STREQ(buffer.c_str(), "65535.65535.65535.65535");
    EXPECT_EQ(Version(7, &buffer), 7);
    EXPECT_EQ(buffer.substr(0, 8), "65535.6#");
}

TEST_F(DriverInfoTest, DescriptionAndShortName) {
    char description[32];
    char shortName[3];
    std::memset(description, '#', sizeof description);
    std::memset(shortName, '#', sizeof shortName);
    // The description's 17 characters are padded with three zeros up to length 20, and the short
    // name is cut to "Te" with no terminator.
    EXPECT_EQ(DriverInfo(20, description, 0, nullptr, 2, shortName), 0);
    EXPECT_EQ(std::string(description, 21), std::string("Sterownik testowy\0\0\0#", 21));
    EXPECT_EQ(std::string(shortName, 3), "Te#");
    EXPECT_EQ(os_.traceLines.back(), "FP_DRIVERINFO");
}

TEST_F(DriverInfoTest, NegativeLengthsAndNullBuffersWriteNothing) {
    std::string buffer(16, '#');
    char shortName[8] = "#######";
    // Negative lengths write nothing and return 0, as do null buffers with positive lengths.
    EXPECT_EQ(DriverInfo(-5, buffer.data(), -1, buffer.data(), -300, shortName), 0);
    EXPECT_EQ(buffer, std::string(16, '#'));
    EXPECT_STREQ(shortName, "#######");
    EXPECT_EQ(DriverInfo(16, nullptr, 16, nullptr, 8, nullptr), 0);
}

}  // namespace
}  // namespace tarvik::testing
