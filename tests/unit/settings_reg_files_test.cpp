// The settings lookup rule on real .reg files, read through the Linux platform as the deliverables
// read them.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/readiness.h"
#include "core/serial_link.h"
#include "core/settings_store.h"
#include "platform/posix/posix_platform.h"

namespace tarvik::testing {
namespace {

using ::testing::ElementsAre;

// The platform's trace goes to a file; the test reads it back.
class RegFilesTest : public ::testing::Test {
protected:
    // Each test gets a fresh directory, and the three platform variables point at files inside it.
    // mkdtemp fills in the XXXXXX in place, so dir_ is taken from pattern only after the call
    // succeeds; the last argument of 1 replaces values left by an earlier test.
    void SetUp() override {
        char pattern[] = "/tmp/tarvik-reg-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        setenv("TARVIK_USER_REG", (dir_ + "/user.reg").c_str(), 1);
        setenv("TARVIK_MACHINE_REG", (dir_ + "/machine.reg").c_str(), 1);
        setenv("TARVIK_TRACE", (dir_ + "/trace.log").c_str(), 1);
    }
    // Files are removed before the directory, because the directory can only go once it is empty.
    // A file the test never wrote just makes its remove fail, which is ignored.
    void TearDown() override {
        unsetenv("TARVIK_USER_REG");
        unsetenv("TARVIK_MACHINE_REG");
        unsetenv("TARVIK_TRACE");
        for (const char* name : {"/user.reg", "/machine.reg", "/trace.log"}) std::remove((dir_ + name).c_str());
        std::remove(dir_.c_str());
    }
    // Binary mode keeps the CRLF line ends exactly as given. The temporary stream closes at the
    // end of the statement, so the whole file is on disk before any Load reads it.
    void Write(const char* file, const std::string& text) {
        std::ofstream(dir_ + "/" + file, std::ios::binary) << text;
    }
    // A hive file in the regedit export format holding the given value lines.
    static std::string Hive(const char* root, const std::string& values) {
        return "Windows Registry Editor Version 5.00\r\n\r\n[" + std::string(root) +
               "\\Software\\Korvan\\Tarvik]\r\n" + values + "\r\n";
    }
    // A trace file that was never created gives an empty list, not an error.
    std::vector<std::string> TraceLines() {
        std::ifstream in(dir_ + "/trace.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    ResultCode Load() { return LoadPortSettings(os_, link_); }

    std::string dir_;
    PosixPlatform os_;
    // Declared after os_, so the platform is constructed before the link that is built on it.
    SerialLink link_{os_, 0};
};

// Without UseCU the user hive wins, and the machine value is not even read: only one trace line.
TEST_F(RegFilesTest, PortInBothHivesWithoutUseCu) {
    Write("user.reg", Hive("HKEY_CURRENT_USER", "\"Port\"=\"COM1\""));
    Write("machine.reg", Hive("HKEY_LOCAL_MACHINE", "\"Port\"=\"COM2\""));
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(link_.portName, "COM1");
    EXPECT_THAT(TraceLines(), ElementsAre("name: Port=>COM1"));
}

TEST_F(RegFilesTest, UseCuZeroIgnoresTheUserValueButTracesIt) {
    Write("user.reg", Hive("HKEY_CURRENT_USER", "\"Port\"=\"COM1\""));
    Write("machine.reg", Hive("HKEY_LOCAL_MACHINE", "\"UseCU\"=\"0\"\r\n\"Port\"=\"/dev/ttyUSB0\""));
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(link_.portName, "/dev/ttyUSB0");
    EXPECT_EQ(TraceLines().at(1), "name: Port=>COM1");

    // Settings load once per initialisation, so they must be forgotten before a second Load can
    // see the rewritten file.
    link_.ForgetSettings();
    Write("machine.reg", Hive("HKEY_LOCAL_MACHINE", "\"UseCU\"=\"0\""));
    // With UseCU 0 and no machine Port, the user's COM1 is not used in its place: the load gives 9
    // and portName stays empty.
    EXPECT_EQ(Load(), 9);
    EXPECT_EQ(link_.portName, "");
}

TEST_F(RegFilesTest, UseCuOneAndAnEmptyUserValue) {
    Write("user.reg", Hive("HKEY_CURRENT_USER", "\"Port\"=\"\"\r\n\"Flow\"=\"Hardware\""));
    Write("machine.reg", Hive("HKEY_LOCAL_MACHINE", "\"UseCU\"=\"1\"\r\n\"Port\"=\"COM3\""));
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(link_.portName, "COM3");
}

TEST_F(RegFilesTest, UseCuInTheUserHiveDoesNotCount) {
    Write("user.reg", Hive("HKEY_CURRENT_USER", "\"UseCU\"=\"0\"\r\n\"Port\"=\"COM1\""));
    Write("machine.reg", Hive("HKEY_LOCAL_MACHINE", "\"Port\"=\"COM2\""));
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(link_.portName, "COM1");
}

TEST_F(RegFilesTest, ValueForms) {
    struct Case {
        std::string line;
        const char* port;  // null: not configured
    };
    // Only string forms give a port. A dword or a plain hex value leaves it unconfigured, a
    // multi-string gives its first string, an expandable string stays unexpanded, and each doubled
    // backslash in a quoted string becomes one.
    const Case cases[] = {
        {"\"Port\"=dword:00000001", nullptr},
        {"\"Port\"=hex(7):43,00,4f,00,4d,00,32,00,00,00,43,00,4f,00,4d,00,33,00,00,00,00,00", "COM2"},
        {"\"Port\"=hex(2):25,00,50,00,25,00,00,00", "%P%"},
        {"\"Port\"=hex:43,4f,4d,31,00", nullptr},
        {"\"port\"=\"\\\\\\\\.\\\\COM10\"", "\\\\.\\COM10"},  // names compare without case; escapes
    };
    for (const Case& c : cases) {
        Write("user.reg", Hive("HKEY_CURRENT_USER", c.line));
        // Forgotten before each case so the previous port cannot carry over. machine.reg is never
        // written here.
        link_.ForgetSettings();
        if (c.port) {
            EXPECT_EQ(Load(), 0) << c.line;
            EXPECT_EQ(link_.portName, c.port) << c.line;
        } else {
            EXPECT_EQ(Load(), 9) << c.line;
        }
    }
}

TEST_F(RegFilesTest, AMalformedFileCountsAsFarAsItCouldBeRead) {
    // The Port line comes before the broken Flow value and the junk bytes, so it is still found.
    Write("user.reg", Hive("HKEY_CURRENT_USER", "\"Port\"=\"COM4\"\r\n\"Flow\"=hex:4,zz,\\\r\n") + "\x01\xff[[[\"");
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(link_.portName, "COM4");
}

}  // namespace
}  // namespace tarvik::testing
