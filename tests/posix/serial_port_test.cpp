#include "platform/posix/posix_platform.h"
#include "platform/posix/serial_port_posix.h"
#include "failing_allocator.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <new>
#include <string>
#include <thread>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace tarvik::posix {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kNoLimit = 0xFFFFFFFFu;

long MillisecondsSince(Clock::time_point start) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

TEST(SerialDevicePathTest, MapsPortNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"com10", "/dev/ttyS9"},
        {"\\\\.\\COM3", "/dev/ttyS2"},
        {"\\\\.\\cOm2", "/dev/ttyS1"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"COM0", ""},
        {"COM01", ""},
        {"COM", ""},
        {"COM1x", ""},
        {"COM-1", ""},
        {"COM4294967297", ""},
        {"\\\\.\\", ""},
        {"\\\\?\\COM1", ""},
        {"LPT1", ""},
        {"ttyS0", ""},
        {"", ""},
    };
    for (const auto& [name, path] : cases) EXPECT_EQ(SerialDevicePath(name), path) << name;
}

// A pseudo-terminal: the port is its slave side, the test plays the device on the master side
// and keeps a slave descriptor of its own to look at the terminal's settings.
class SerialPortTest : public testing::Test {
protected:
    void SetUp() override {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(::grantpt(master_), 0);
        ASSERT_EQ(::unlockpt(master_), 0);
        path_ = ::ptsname(master_);
        slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave_, 0);
        struct termios t {};
        ASSERT_EQ(::tcgetattr(slave_, &t), 0);
        ::cfmakeraw(&t);
        ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &t), 0);
    }

    void TearDown() override {
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }

    struct termios SlaveTermios() {
        struct termios t {};
        EXPECT_EQ(::tcgetattr(slave_, &t), 0);
        return t;
    }

    // The port configured the way the driver does it, with these time-outs.
    std::unique_ptr<SerialPort> OpenConfigured(const CommTimeouts& timeouts = CommTimeouts{}) {
        auto port = platform_.OpenSerial(path_);
        if (!port) return port;
        uint32_t speed = 0;
        EXPECT_TRUE(port->Configure(timeouts, &speed));
        return port;
    }

    static CommTimeouts ReadWithin(uint32_t constant) {
        CommTimeouts timeouts;
        timeouts.readTotalConstant = constant;
        return timeouts;
    }

    void MasterWrite(const std::string& bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }

    // What the master receives: the bytes expected, and whatever else follows them at once.
    std::string MasterRead(std::size_t want) {
        std::string got;
        auto start = Clock::now();
        for (;;) {
            bool extra = got.size() >= want;
            if (!extra && MillisecondsSince(start) > 2000) break;
            struct pollfd p = {master_, POLLIN, 0};
            if (::poll(&p, 1, extra ? 20 : 100) <= 0) {
                if (extra) break;
                continue;
            }
            char buffer[256];
            ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, std::size_t(n));
        }
        return got;
    }

    // Waits until the slave has this many bytes of input queued.
    void AwaitInput(int count) {
        int queued = 0;
        auto start = Clock::now();
        while (MillisecondsSince(start) < 2000 && ::ioctl(slave_, TIOCINQ, &queued) == 0 && queued < count) {
            ::poll(nullptr, 0, 1);
        }
        ASSERT_EQ(queued, count);
    }

    PosixPlatform platform_;
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

TEST_F(SerialPortTest, OpensADevicePathAndNothingElse) {
    EXPECT_NE(platform_.OpenSerial(path_), nullptr);
    EXPECT_EQ(platform_.OpenSerial("LPT1"), nullptr);
    EXPECT_EQ(platform_.OpenSerial("/dev/tarvik-no-such-port"), nullptr);
    test::TempDir dir;
    test::WriteFile(dir.File("plain"), "x");
    EXPECT_EQ(platform_.OpenSerial(dir.File("plain")), nullptr) << "a plain file is no serial port";
}

// A failed open says why, in words a user can act on.
TEST_F(SerialPortTest, AFailedOpenGivesItsReason) {
    test::TempDir dir;
    test::WriteFile(dir.File("plain"), "x");
    auto holder = OpenSerialPort(path_);
    ASSERT_NE(holder, nullptr);
    const std::pair<std::string, const char*> cases[] = {
        {"LPT1", "not a port name"},
        {"/dev/tarvik-no-such-port", "no such device"},
        {dir.File("plain"), "not a serial port"},
        {path_, "port busy"},
    };
    for (const auto& [name, reason] : cases) {
        int error = 0;
        EXPECT_EQ(OpenSerialPort(name, &error), nullptr) << name;
        EXPECT_EQ(OpenFailureText(error).rfind(reason, 0), 0u) << name << ": " << OpenFailureText(error);
    }
    EXPECT_EQ(OpenFailureText(EACCES).rfind("permission denied", 0), 0u);
}

// With standard input closed, the port must not become descriptor 0 (nor 1 or 2): whatever the
// process then reads or writes there would be the printer's line. It is closed on exec, so that
// a program the host starts never holds it.
TEST_F(SerialPortTest, ThePortIsNeverAStandardDescriptorAndClosesOnExec) {
    const int savedInput = ::dup(STDIN_FILENO);
    ASSERT_GE(savedInput, 0);
    ::close(STDIN_FILENO);
    auto port = OpenSerialPort(path_);
    const int lowestFree = ::open("/dev/null", O_RDONLY);  // takes the lowest free number
    ::dup2(savedInput, STDIN_FILENO);
    ::close(savedInput);
    if (lowestFree != STDIN_FILENO) ::close(lowestFree);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(lowestFree, STDIN_FILENO) << "the port took descriptor 0";

    int portDescriptor = -1;
    for (int fd = STDERR_FILENO + 1; fd < 1024 && portDescriptor < 0; ++fd) {
        char target[256] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && path_ == target && fd != slave_) portDescriptor = fd;
    }
    ASSERT_GE(portDescriptor, 0);
    EXPECT_NE(::fcntl(portDescriptor, F_GETFD) & FD_CLOEXEC, 0);
}

TEST_F(SerialPortTest, ExclusiveWhileOpenAndFreeAfterClose) {
    auto first = platform_.OpenSerial(path_);
    ASSERT_NE(first, nullptr);
    int exclusive = 0;
    ASSERT_EQ(::ioctl(slave_, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    EXPECT_EQ(platform_.OpenSerial(path_), nullptr);

    first.reset();
    ASSERT_EQ(::ioctl(slave_, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0) << "closing must clear exclusivity";
    EXPECT_NE(platform_.OpenSerial(path_), nullptr);
}

TEST_F(SerialPortTest, RawModePassesEveryByteUnchanged) {
    // Start from a cooked terminal, as a port is usually found (without XON/XOFF flow control,
    // which the port keeps and which would take DC1 and DC3 out of the data).
    struct termios cooked = SlaveTermios();
    cooked.c_iflag |= ICRNL | INLCR;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_lflag |= ECHO | ICANON | ISIG | IEXTEN;
    cooked.c_cc[VMIN] = 1;
    ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &cooked), 0);

    auto port = OpenConfigured(ReadWithin(1000));
    ASSERT_NE(port, nullptr);

    const std::string in("A\r\nB\0C\x03\x04\x11\x13\x1b\\\x7f", 13);
    MasterWrite(in);
    std::string got;
    for (std::size_t i = 0; i < in.size(); ++i) {
        uint8_t byte = 0;
        ASSERT_EQ(port->ReadByte(&byte, kNoLimit), ReadOutcome::Byte) << "byte " << i;
        got += char(byte);
    }
    EXPECT_EQ(got, in);

    const std::string out("x\r\n\0y\n", 6);
    ASSERT_TRUE(port->Write(reinterpret_cast<const uint8_t*>(out.data()), uint32_t(out.size())));
    EXPECT_EQ(MasterRead(out.size()), out) << "nothing translated, nothing echoed";
}

// The driver's configuration keeps what the line is (speed, flow control and its characters,
// parity checking), turns everything else raw, and Restore puts the terminal back exactly as it
// was found.
TEST_F(SerialPortTest, ConfigureKeepsTheLineRawAndRestorePutsItBackExactly) {
    struct termios found = SlaveTermios();
    found.c_iflag |= ICRNL | IXON | IXOFF | INPCK;
    found.c_oflag |= OPOST | ONLCR;
    found.c_lflag |= ECHO | ICANON;
    found.c_cflag |= CRTSCTS;
    found.c_cc[VSTART] = 0x12;
    found.c_cc[VMIN] = 1;
    ::cfsetspeed(&found, B4800);
    ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &found), 0);
    found = SlaveTermios();

    auto port = platform_.OpenSerial(path_);
    ASSERT_NE(port, nullptr);
    uint32_t speed = 0;
    ASSERT_TRUE(port->Configure(CommTimeouts{}, &speed));
    EXPECT_EQ(speed, 4800u);
    struct termios now = SlaveTermios();
    EXPECT_EQ(::cfgetospeed(&now), speed_t(B4800));
    EXPECT_EQ(now.c_cflag & CRTSCTS, tcflag_t(CRTSCTS));
    EXPECT_EQ(now.c_iflag & (IXON | IXOFF | INPCK), tcflag_t(IXON | IXOFF | INPCK));
    EXPECT_EQ(now.c_cc[VSTART], 0x12);
    EXPECT_EQ(now.c_iflag & ICRNL, 0u);
    EXPECT_EQ(now.c_oflag & OPOST, 0u);
    EXPECT_EQ(now.c_lflag & (ECHO | ICANON), 0u);
    EXPECT_EQ(now.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    EXPECT_EQ(now.c_cc[VMIN], 0);

    port->Restore();
    now = SlaveTermios();
    EXPECT_EQ(now.c_iflag, found.c_iflag);
    EXPECT_EQ(now.c_oflag, found.c_oflag);
    EXPECT_EQ(now.c_cflag, found.c_cflag);
    EXPECT_EQ(now.c_lflag, found.c_lflag);
    EXPECT_EQ(std::memcmp(now.c_cc, found.c_cc, sizeof now.c_cc), 0);
    EXPECT_EQ(::cfgetispeed(&now), ::cfgetispeed(&found));
}

TEST_F(SerialPortTest, ReadWaitsTheTotalTimeOutOrLessOrReturnsAtOnce) {
    struct Case {
        const char* what;
        CommTimeouts timeouts;
        uint32_t longestWait;
        long atLeast, below;
    };
    CommTimeouts total;
    total.readInterval = 400;
    total.readTotalMultiplier = 10;
    total.readTotalConstant = 40;
    CommTimeouts atOnce;
    atOnce.readInterval = 0xFFFFFFFF;
    const Case cases[] = {
        {"the total time-out for one byte", total, kNoLimit, 45, 1000},
        {"a shorter wait allowed by the caller", ReadWithin(5000), 30, 25, 1000},
        {"MAXDWORD interval, no totals: at once", atOnce, kNoLimit, 0, 40},
    };
    for (const Case& c : cases) {
        auto port = OpenConfigured(c.timeouts);
        ASSERT_NE(port, nullptr);
        uint8_t byte = 0;
        const auto start = Clock::now();
        EXPECT_EQ(port->ReadByte(&byte, c.longestWait), ReadOutcome::TimedOut) << c.what;
        const long waited = MillisecondsSince(start);
        EXPECT_GE(waited, c.atLeast) << c.what;
        EXPECT_LT(waited, c.below) << c.what;
    }
}

TEST_F(SerialPortTest, ReadDeliversAByteAndAHangUpIsAnError) {
    auto port = OpenConfigured(ReadWithin(2000));
    ASSERT_NE(port, nullptr);

    MasterWrite("Z");
    uint8_t byte = 0;
    ASSERT_EQ(port->ReadByte(&byte, kNoLimit), ReadOutcome::Byte);
    EXPECT_EQ(byte, 'Z');

    ::close(master_);
    master_ = -1;
    auto start = Clock::now();
    EXPECT_EQ(port->ReadByte(&byte, kNoLimit), ReadOutcome::Failed);
    EXPECT_LT(MillisecondsSince(start), 1000) << "a hang-up is no time-out";
}

// What arrived in one piece is taken off the line in one read and handed out byte by byte.
TEST_F(SerialPortTest, AReplyIsReadInOnePieceAndHandedOutInOrder) {
    auto port = OpenConfigured(ReadWithin(2000));
    ASSERT_NE(port, nullptr);
    MasterWrite("\x1bP1#X0\x1b\\");
    AwaitInput(8);
    uint8_t byte = 0;
    ASSERT_EQ(port->ReadByte(&byte, kNoLimit), ReadOutcome::Byte);
    EXPECT_EQ(byte, 0x1B);
    AwaitInput(0);  // the rest is in the port's own buffer, no longer in the terminal's
    std::string rest;
    for (int i = 0; i < 7; ++i) {
        ASSERT_EQ(port->ReadByte(&byte, 0), ReadOutcome::Byte);
        rest += char(byte);
    }
    EXPECT_EQ(rest, "P1#X0\x1b\\");
}

TEST_F(SerialPortTest, WriteSendsEverythingOrStopsAtItsTimeOut) {
    CommTimeouts timeouts;
    timeouts.writeTotalConstant = 50;
    auto port = OpenConfigured(timeouts);
    ASSERT_NE(port, nullptr);

    ASSERT_TRUE(port->Write(reinterpret_cast<const uint8_t*>("abc"), 3));
    EXPECT_EQ(MasterRead(3), "abc");

    // Nobody reads the other end: the terminal's buffer fills and the write runs out of time.
    std::vector<uint8_t> lots(1 << 20, 'a');
    auto start = Clock::now();
    EXPECT_FALSE(port->Write(lots.data(), uint32_t(lots.size())));
    EXPECT_GE(MillisecondsSince(start), 45);
}

// Time-outs as large as the record can hold make a write wait as long as it takes, never a
// deadline that has wrapped round into the past.
TEST_F(SerialPortTest, TheLargestWriteTimeOutsDoNotOverflow) {
    CommTimeouts timeouts;
    timeouts.writeTotalMultiplier = 0xFFFFFFFF;
    timeouts.writeTotalConstant = 0xFFFFFFFF;
    auto port = OpenConfigured(timeouts);
    ASSERT_NE(port, nullptr);
    // More than the terminal buffers, so that the write has to wait for the reader; this length
    // times the multiplier, in the clock's nanoseconds, wraps round to a negative number.
    constexpr uint32_t kLength = 128 * 1024;
    std::string received;
    std::thread reader([&] { received = MasterRead(kLength); });
    const std::vector<uint8_t> data(kLength, 'f');
    EXPECT_TRUE(port->Write(data.data(), kLength));
    reader.join();
    EXPECT_EQ(received.size(), kLength);
}

// A port whose speed the driver has no name for (B0, the speeds above 1 Mbit/s) keeps it: the
// driver applies the port's own configuration, and a speed it does not change needs no name.
TEST_F(SerialPortTest, APortKeepsItsOwnSpeedWhateverItIs) {
    for (speed_t speed : {speed_t(B0), speed_t(B1500000), speed_t(B4000000), speed_t(B9600)}) {
        struct termios t = SlaveTermios();
        ASSERT_EQ(::cfsetispeed(&t, speed), 0);
        ASSERT_EQ(::cfsetospeed(&t, speed), 0);
        ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &t), 0);
        auto port = OpenConfigured();  // fails the test if the settings are refused
        ASSERT_NE(port, nullptr);
        const struct termios now = SlaveTermios();
        EXPECT_EQ(::cfgetospeed(&now), speed) << speed;
        EXPECT_EQ(now.c_lflag & ICANON, 0u) << "raw mode at speed " << speed;
    }
}

// Running out of memory after the port was opened and locked gives the port back: the next open,
// in this process or another, finds it free.
TEST_F(SerialPortTest, AnAllocationFailureDuringTheOpenLeavesThePortFree) {
    for (int successes = 0;; ++successes) {
        ASSERT_LT(successes, 20) << "the open should have succeeded by now";
        test::FailAllocationsAfter(successes);
        std::unique_ptr<SerialPort> port;
        try {
            port = platform_.OpenSerial(path_);
        } catch (const std::bad_alloc&) {
        }
        test::AllowAllocations();
        if (port) break;  // every allocation of the open went through
        EXPECT_NE(platform_.OpenSerial(path_), nullptr) << "after failing allocation " << successes + 1;
    }
}

// A discard throws away what waits in the terminal and what the port has already taken into its
// own buffer.
TEST_F(SerialPortTest, DiscardingInputThrowsAwayWhatWaitsAndWhatThePortHolds) {
    auto port = OpenConfigured(ReadWithin(50));
    ASSERT_NE(port, nullptr);
    uint8_t byte = 0;

    MasterWrite("xyz");
    AwaitInput(3);
    EXPECT_TRUE(port->DiscardInput());
    EXPECT_EQ(port->ReadByte(&byte, kNoLimit), ReadOutcome::TimedOut) << "from the terminal";

    MasterWrite("abc");
    AwaitInput(3);
    ASSERT_EQ(port->ReadByte(&byte, kNoLimit), ReadOutcome::Byte);
    EXPECT_EQ(byte, 'a');  // "bc" now waits in the port's own buffer
    ASSERT_TRUE(port->TakeReceived(&byte));
    EXPECT_EQ(byte, 'b');
    MasterWrite("d");
    AwaitInput(1);
    EXPECT_TRUE(port->DiscardInput());
    EXPECT_FALSE(port->TakeReceived(&byte)) << "held by the port after a discard";
    EXPECT_EQ(port->ReadByte(&byte, kNoLimit), ReadOutcome::TimedOut) << "from the port's own buffer";
}

// A write goes out whole even when the other side has not read what came before it, and a discard
// of the input between the two leaves it alone.
TEST_F(SerialPortTest, ADiscardAfterAWriteKeepsWhatWasWritten) {
    auto port = OpenConfigured();
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(port->Write(reinterpret_cast<const uint8_t*>("1#e"), 3));
    EXPECT_TRUE(port->DiscardInput());
    ASSERT_TRUE(port->Write(reinterpret_cast<const uint8_t*>("\x05"), 1));
    EXPECT_EQ(MasterRead(4), "1#e\x05");
}

}  // namespace
}  // namespace tarvik::posix
