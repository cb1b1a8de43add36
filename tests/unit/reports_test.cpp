/*
 * Checks the report entry points. ReportAsk, with WriteReportAnswer, answers a report type with
 * its name and a flag without opening the port. DoReport brings the printer to readiness, checks
 * the dates of a period report, sends the report frame and ends with an ENQ. The tests cover how
 * the name is written into the host's buffer for each size and how null pointers are skipped. They
 * also cover how daily and period frames are built, which dates are refused and when, and how
 * port, allocation and write failures come back as result codes.
 */
#include <cstring>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/readiness.h"
#include "driver_fixture.h"
#include "exports/host_buffers.h"
#include "printer/printer.h"
#include "services/reports.h"

namespace tarvik::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// kDailyName is 13 bytes and kPeriodName 18, the lengths the buffer-size cases below are built
// around.
const std::string kDailyName = "Raport dobowy";
const std::string kPeriodName = "Raport szczeg\xF3\xB3owy";  // Windows-1250

class ReportAskTest : public DriverTest {
protected:
    // FP_REPORTASK's answer as the entry point writes it.
    void ReportAsk(int32_t type, int32_t size, char* name, unsigned char* flag) {
        // Builds a Printer straight from the model and port name, so no driver or port is
        // involved.
        Printer printer(os_, model::Quenda, "COM1");
        WriteReportAnswer(printer.ReportAsk(type), size, name, flag);
    }
};

TEST_F(ReportAskTest, NamesAndFlags) {
    struct Case {
        int32_t type;
        int32_t size;
        std::string written;  // exactly the bytes written into the name buffer
        unsigned char flag;
    };
    // A known type zero-fills the buffer up to its size. Type 1 into 64 bytes, for example, writes
    // the 13-byte name and 51 zeros. A size no larger than the name cuts the name to that size
    // with no terminator. An unknown type writes only a single zero byte when there is room, and
    // its flag is 0. Type 2 alone gets flag 1.
    const Case cases[] = {
        {1, 64, kDailyName + std::string(51, '\0'), 0},
        {2, 64, kPeriodName + std::string(46, '\0'), 1},
        {2, 19, kPeriodName + std::string(1, '\0'), 1},
        {2, 18, kPeriodName, 1},               // as long as the buffer: no terminator
        {2, 10, kPeriodName.substr(0, 10), 1},
        {2, 0, "", 1},
        {1, -1, "", 0},                        // a negative size writes no name
        {0, 64, std::string(1, '\0'), 0},
        {3, 64, std::string(1, '\0'), 0},
        {255, 64, std::string(1, '\0'), 0},
        {3, 0, "", 0},                          // no room even for the empty name
    };
    for (const Case& c : cases) {
        // A buffer of '#' marks every byte left alone, so the check just past the written bytes
        // catches any overrun. The flag starts at 0xAA to show that each case writes it.
        std::string buffer(80, '#');
        unsigned char flag = 0xAA;
        ReportAsk(c.type, c.size, buffer.data(), &flag);
        EXPECT_EQ(buffer.substr(0, c.written.size()), c.written) << c.type << "/" << c.size;
        EXPECT_EQ(buffer[c.written.size()], '#') << "written past the name, " << c.type << "/" << c.size;
        EXPECT_EQ(flag, c.flag) << c.type;
    }
    EXPECT_EQ(os_.traceLines.back(), "FP_REPORTASK");
    // No case opens the port.
    EXPECT_EQ(os_.opens, 0);
}

// A null name buffer still lets the flag be written, ending at 0 after type 7. A null flag still
// lets the name be written, and an unknown type then writes its single zero byte.
TEST_F(ReportAskTest, NullPointersAreNotWrittenThrough) {
    unsigned char flag = 0xAA;
    for (int32_t type : {1, 2, 7}) ReportAsk(type, 64, nullptr, &flag);
    EXPECT_EQ(flag, 0);
    char name[4] = "###";
    ReportAsk(2, 3, name, nullptr);
    EXPECT_EQ(std::string(name, 3), "Rap");
    ReportAsk(9, 3, name, nullptr);
    EXPECT_EQ(name[0], '\0');
}

class DoReportTest : public DriverTest {};

// MakeDriver leaves the printer not yet ready, so each report follows the readiness check's DLE,
// frame and ENQ. A period report writes both dates as two-digit year, month and day, so 1/10/2008
// becomes 08;10;01. Years 1950 to 2049 become 50 to 49.
TEST_F(DoReportTest, DailyAndPeriodFramesAfterReadiness) {
    struct Case {
        int32_t type;
        const char* first;
        const char* second;
        std::string frame;  // payload and checksum as the printer receives them
    };
    const Case cases[] = {
        {1, nullptr, nullptr, "#rAE"},
        {1, "32/13/1800", "x", "#rAE"},  // the dates of a daily report are never read
        {2, "1/10/2008", "31/10/2008", "08;10;01;08;10;31#o8B"},
        {2, "5/1/1999", "7/1/2000", "99;01;05;00;01;07#o8A"},
        {2, "1/1/1950", "31/12/2049", "50;01;01;49;12;31#o81"},
    };
    for (const Case& c : cases) {
        MakeDriver();
        ClearLine();
        // The lengths of 20 are longer than the texts. The daily cases show that a daily report
        // takes no dates, so null pointers are fine there.
        EXPECT_EQ(DoReport(D(), c.type, 20, c.first, 20, c.second), 0) << c.frame;
        EXPECT_THAT(os_.printer.events, ElementsAre("DLE", "F:1#e88", "ENQ", "F:" + c.frame, "ENQ")) << c.frame;
    }
    // The daily report's whole frame, byte for byte, between the readiness DLE and the ENQ.
    MakeDriver();
    ASSERT_EQ(EnsureReady(D()), 0);
    ClearLine();
    ASSERT_EQ(DoReport(D(), 1, 0, nullptr, 0, nullptr), 0);
    const uint8_t daily[] = {0x10, 0x1B, 0x50, 0x23, 0x72, 0x41, 0x45, 0x1B, 0x5C, 0x05};
    EXPECT_EQ(os_.printer.written, std::vector<uint8_t>(daily, daily + sizeof daily));
}

// An unknown type is refused before the port is opened or anything is sent, though the call is
// still traced.
TEST_F(DoReportTest, UnknownTypeTouchesNothing) {
    for (int32_t type : {0, 3, 255}) EXPECT_EQ(DoReport(D(), type, 9, "1/1/2008", 9, "2/1/2008"), 1);
    EXPECT_EQ(os_.opens, 0);
    EXPECT_THAT(os_.printer.events, IsEmpty());
    EXPECT_EQ(os_.traceLines.back(), "FP_DOREPORT");
}

// The dates are checked after the readiness exchange, so a refused date still leaves its DLE,
// frame and ENQ but no report frame. Day, month and year are range-checked, with years from 1950
// to 2049. A space inside a field is refused. Digits too many for an int are refused rather than
// wrapped: 4294969345 would wrap to 2049 and 4294967297 to 1, both in range.
TEST_F(DoReportTest, BadDatesAreRefusedAfterReadiness) {
    struct Case {
        int32_t firstLength;
        const char* first;
        int32_t secondLength;
        const char* second;
    };
    const Case cases[] = {
        {9, "1/10/2008", 9, "32/1/2008"},
        {9, "1/10/2008", 9, "1/13/2008"},
        {9, "1/10/2008", 8, "1/1/1949"},
        {9, "1/10/2008", 8, "1/1/2050"},
        {9, "1/10/2008", 6, "1/2008"},
        {9, "1/10/2008", 0, "1/1/2008"},
        {9, "1/10/2008", 8, nullptr},
        {-1, "1/10/2008", 8, "1/1/2008"},      // a negative length is an empty text
        {9, "1/10/2008", 14, "0/1/2008"},
        {9, "1/10/2008", 20, "1/1/4294969345"},  // too large for an int: never wraps into range
        {9, "1/10/2008", 20, "4294967297/1/2008"},
        {9, "1 /10/2008", 8, "1/1/2008"},
    };
    for (const Case& c : cases) {
        // A fresh driver on each pass gives every case the same readiness exchange.
        MakeDriver();
        EXPECT_EQ(DoReport(D(), 2, c.firstLength, c.first, c.secondLength, c.second), 1)
            << (c.first ? c.first : "null") << " " << (c.second ? c.second : "null");
        EXPECT_THAT(os_.printer.events, ElementsAre("DLE", "F:1#e88", "ENQ"));
        ClearLine();
    }
}

TEST_F(DoReportTest, FailuresBeforeAndAfterTheFrame) {
    // A port held by another process gives 8 before anything is sent. The port is then released
    // before readiness is tried again.
    os_.heldByOthers.insert("COM1");
    EXPECT_EQ(DoReport(D(), 1, 0, nullptr, 0, nullptr), 8);
    os_.heldByOthers.clear();
    D().ReleasePort();

    ASSERT_EQ(EnsureReady(D()), 0);
    const int live = os_.liveBlocks;
    const int next = os_.allocations + 1;
    os_.failAllocations = {next};  // the copy of the first date
    // When the copy of the first date cannot be allocated, the result is 9.
    EXPECT_EQ(DoReport(D(), 2, 9, "1/10/2008", 10, "31/10/2008"), 9);
    os_.failAllocations.clear();

    os_.port.writeFails = true;
    // A failed port write gives 5.
    EXPECT_EQ(DoReport(D(), 1, 0, nullptr, 0, nullptr), 5);
    os_.port.writeFails = false;
    EXPECT_EQ(os_.liveBlocks, live);  // no copy of a date left behind
}

// The ENQ after the report frame is not judged. An answer of 0x00 and no answer at all both give
// 0.
TEST_F(DoReportTest, AnyEnqAnswerAfterTheReportIsSuccess) {
    ASSERT_EQ(EnsureReady(D()), 0);
    os_.printer.enqAnswers = {0x00};
    EXPECT_EQ(DoReport(D(), 1, 0, nullptr, 0, nullptr), 0);
    os_.printer.silentEnq = true;
    EXPECT_EQ(DoReport(D(), 2, 9, "1/10/2008", 10, "31/10/2008"), 0);
    EXPECT_EQ(os_.printer.events.back(), "ENQ");
}

}  // namespace
}  // namespace tarvik::testing
