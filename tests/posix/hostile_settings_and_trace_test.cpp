// Settings and trace under hostile conditions: a huge settings file, a port path outside ASCII,
// a trace target that is the printer's own line, and host text that would act as terminal
// controls.
#include "platform/posix/hive_files.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/serial_port_posix.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace tarvik::posix {
namespace {

using test::ReadFile;
using test::ScopedEnv;
using test::TempDir;
using test::WriteFile;

const char kKey[] = "Software\\Korvan\\Tarvik";

std::string Export(const std::string& port, const std::string& filler = "") {
    return "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Korvan\\Tarvik]\r\n" + filler +
           "\"Port\"=\"" + port + "\"\r\n";
}

std::string PortOf(Platform& platform) {
    uint8_t data[1024];
    uint32_t size = sizeof data;
    uint32_t type = 0;
    if (!platform.QueryRegistryValue(Hive::CurrentUser, kKey, "Port", &type, data, &size) || size == 0) {
        return "(none)";
    }
    return std::string(reinterpret_cast<char*>(data), size - 1);
}

// A pseudo-terminal: the master side and the slave's path.
struct Pty {
    Pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) slave = ::ptsname(master);
    }
    ~Pty() {
        if (master >= 0) ::close(master);
    }
    // What the slave side has written so far, waiting at most a little for it.
    std::string Received() const {
        std::string bytes;
        struct pollfd p = {master, POLLIN, 0};
        while (::poll(&p, 1, 200) > 0 && (p.revents & POLLIN)) {
            char chunk[256];
            const ssize_t n = ::read(master, chunk, sizeof chunk);
            if (n <= 0) break;
            bytes.append(chunk, std::size_t(n));
        }
        return bytes;
    }
    int master = -1;
    std::string slave;
};

// Settings files: each is read and parsed again only when it has changed, and only up to 1 MiB.
TEST(HostileSettings, AFileIsParsedOnceUntilItChanges) {
    TempDir dir;
    ScopedEnv user("TARVIK_USER_REG", dir.File("user.reg"));
    WriteFile(dir.File("user.reg"), Export("COM1"));
    HiveCache hives;
    for (int lookup = 0; lookup < 6; ++lookup) {
        const RegValue* port = hives.Load(Hive::CurrentUser)->Find("HKEY_CURRENT_USER\\Software\\Korvan\\Tarvik", "Port");
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(std::string(port->data.begin(), port->data.end()), std::string("COM1", 5));
    }
    EXPECT_EQ(hives.Parses(), 1);
    WriteFile(dir.File("user.reg"), Export("COM12"));
    EXPECT_NE(hives.Load(Hive::CurrentUser)->Find("HKEY_CURRENT_USER\\Software\\Korvan\\Tarvik", "Port"), nullptr);
    EXPECT_EQ(hives.Parses(), 2) << "an edit takes effect at the next lookup";
    user.Set(dir.File("other.reg"));
    EXPECT_TRUE(hives.Load(Hive::CurrentUser)->Empty());
    EXPECT_EQ(hives.Parses(), 3) << "another file";
}

TEST(HostileSettings, OnlyTheFirstMebibyteOfAFileCounts) {
    TempDir dir;
    ScopedEnv user("TARVIK_USER_REG", dir.File("user.reg"));
    PosixPlatform platform;
    WriteFile(dir.File("user.reg"), Export("COM7", "; " + std::string(900000, 'x') + "\r\n"));
    EXPECT_EQ(PortOf(platform), "COM7");
    WriteFile(dir.File("user.reg"), Export("COM7", "; " + std::string(1u << 20, 'x') + "\r\n"));
    EXPECT_EQ(PortOf(platform), "(none)") << "the value lies past the first MiB";
}

// On this system a path is bytes: a port path outside ASCII reaches the system as the settings
// file wrote it, whether the file is UTF-8 or UTF-16; other texts are still Windows-1250.
TEST(HostileSettings, APortPathOutsideAsciiIsKeptAsWritten) {
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    TempDir dir;
    const std::string path = dir.File("usb-Kasa-\xC5\xBC");  // "ż" in UTF-8
    ASSERT_EQ(::symlink(pty.slave.c_str(), path.c_str()), 0);
    ScopedEnv user("TARVIK_USER_REG", dir.File("user.reg"));
    PosixPlatform platform;

    WriteFile(dir.File("user.reg"), Export(path, "\"Name\"=\"Kasa \xC5\xBC\"\r\n"));
    EXPECT_EQ(PortOf(platform), path);
    EXPECT_NE(platform.OpenSerial(PortOf(platform)), nullptr);
    uint8_t data[64];
    uint32_t size = sizeof data;
    uint32_t type = 0;
    ASSERT_TRUE(platform.QueryRegistryValue(Hive::CurrentUser, kKey, "Name", &type, data, &size));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), std::string("Kasa \xBF", 7)) << "not a path";

    // The same file in UTF-16LE.
    std::string utf16 = "\xFF\xFE";
    const std::u16string text = u"Windows Registry Editor Version 5.00\r\n\r\n"
                                u"[HKEY_CURRENT_USER\\Software\\Korvan\\Tarvik]\r\n\"Port\"=\"/dev/usb-\u017C\"\r\n";
    for (char16_t c : text) {
        utf16 += char(c & 0xFF);
        utf16 += char(c >> 8);
    }
    WriteFile(dir.File("user.reg"), utf16);
    EXPECT_EQ(PortOf(platform), "/dev/usb-\xC5\xBC");
}

// The trace never goes down the printer's line: not through standard error when descriptor 2 is
// the port's device, nor through a trace path that names it. Run in a child process, which can
// give its descriptor 2 away.
TEST(HostileTrace, NeverWritesToThePort) {
    for (const bool throughStderr : {true, false}) {
        Pty pty;
        ASSERT_FALSE(pty.slave.empty());
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int line = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
            if (line < 0 || ::dup2(line, STDERR_FILENO) < 0) ::_exit(2);
            const auto port = OpenSerialPort(pty.slave);
            if (!port) ::_exit(3);
            ::setenv("TARVIK_TRACE", throughStderr ? "stderr" : pty.slave.c_str(), 1);
            PosixPlatform().Trace("FP_GETSTATUS");
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(pty.Received(), "") << (throughStderr ? "stderr" : "the port's path");
    }
    // A terminal that is no serial port in use still gets the trace.
    Pty terminal;
    ASSERT_FALSE(terminal.slave.empty());
    {
        ScopedEnv trace("TARVIK_TRACE", terminal.slave);
        PosixPlatform().Trace("FP_GETSTATUS");
    }
    EXPECT_NE(terminal.Received().find("FP_GETSTATUS"), std::string::npos);
}

// Host text in the trace is Windows-1250: it is written as UTF-8, with control characters (C0,
// DEL and the C1 controls that the undefined code points stand for) as \xNN, so that no byte
// reaches a terminal as a control.
TEST(HostileTrace, HostTextIsWrittenAsUtf8WithoutControlCharacters) {
    TempDir dir;
    ScopedEnv trace("TARVIK_TRACE", dir.File("t.log"));
    PosixPlatform().Trace(std::string("FP_OPENRECEIPT: \xA3\xF3\x9C\x8C \x81\x9B[2J\x90 \xFF\x1b", 30));
    EXPECT_EQ(ReadFile(dir.File("t.log")),
              "FP_OPENRECEIPT: \xC5\x81\xC3\xB3\xC5\x9B\xC5\x9A \\x81\xE2\x80\xBA[2J\\x90 \xCB\x99\\x1b\n");
}

}  // namespace
}  // namespace tarvik::posix
