/*
 * Exercises the virtual printer's pseudo-terminal front end the way a driver would: it opens the
 * slave device and checks the line settings, the replies, the counters and the side effects. Each
 * test gets a fresh temporary directory in SetUp. Start builds a PtyFrontEnd over a
 * FakeFiscalBackend and keeps a raw pointer to the fake, so the test can script it after the front
 * end owns it. Port reads against a deadline, so a silent printer ends a check with a short string
 * instead of a hang.
 */
#include "emulator/pty_front_end.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "fake_fiscal_backend.h"

namespace tarvik::emu {
namespace {

using namespace std::chrono_literals;
using testing::FakeFiscalBackend;
using testing::Frame;
using testing::QueryReply;
using Clock = std::chrono::steady_clock;

// The driver's end of the line.
class Port {
public:
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal, and O_NONBLOCK makes
    // read return at once, so Read waits with poll instead; a failed open leaves fd_ at -1.
    explicit Port(const std::string& device) : fd_(open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
    ~Port() { Close(); }
    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    // Resetting fd_ to -1 lets a test call Close early without the destructor closing the
    // descriptor a second time.
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    // On a short or failed write the assertion records the failure but only returns from Send; the
    // calling test goes on.
    void Send(const std::string& bytes) { ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    // Up to n bytes, waiting at most `timeout` for them all.
    std::string Read(std::size_t n, std::chrono::milliseconds timeout = 2000ms) {
        std::string got;
        const auto end = Clock::now() + timeout;
        while (got.size() < n) {
            // The time left is recomputed on each pass, so partial reads share one deadline: with
            // 2000 ms and a first byte after 300 ms, 1700 ms remain for the rest.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            // A poll timeout (0) or error (-1) ends the read with whatever has arrived.
            if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
            char buffer[256];
            // Never asking for more than the bytes still wanted leaves any later bytes in the pty
            // for the next Read.
            const ssize_t r = read(fd_, buffer, std::min(sizeof buffer, n - got.size()));
            if (r <= 0) break;
            got.append(buffer, static_cast<std::size_t>(r));
        }
        return got;
    }
    std::string Exchange(const std::string& bytes, std::size_t answer) {
        Send(bytes);
        return Read(answer);
    }

private:
    int fd_;
};

class FrontEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the X's in place, so the pattern has to be a writable array.
        char pattern[] = "/tmp/tarvik-emu-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // The front end is destroyed before its directory is removed.
        printer_.reset();
        std::system(("rm -rf " + dir_).c_str());
    }
    void Start(FrontEndOptions options = {}) {
        auto fake = std::make_unique<FakeFiscalBackend>();
        // model_ is borrowed before ownership moves into the front end and is valid only while
        // printer_ lives.
        model_ = fake.get();
        printer_ = std::make_unique<PtyFrontEnd>(std::move(fake), std::move(options));
        std::string error;
        ASSERT_TRUE(printer_->Start(&error)) << error;
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string dir_;
    FakeFiscalBackend* model_ = nullptr;
    std::unique_ptr<PtyFrontEnd> printer_;
};

TEST_F(FrontEndTest, TalksOverARawSerialLine) {
    Start();
    Port port(printer_->DevicePath());
    ASSERT_TRUE(port.IsOpen());
    // Together these checks require a raw 9600 baud 8N1 line: no parity, one stop bit, no
    // canonical input, echo or signals, no output processing, CR translation or XON/XOFF.
    termios t{};
    ASSERT_EQ(tcgetattr(port.Fd(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), B9600);
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_FALSE(t.c_cflag & (PARENB | CSTOPB));
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(t.c_oflag & OPOST);
    EXPECT_FALSE(t.c_iflag & (ICRNL | IXON));

    // The fake refuses payload "0$e" with code 17; the query reply and LastError must both report
    // that code later.
    model_->Refuse("0$e", 17);
    EXPECT_EQ(port.Exchange("\x10", 1), "\x74");
    EXPECT_EQ(port.Exchange(Frame("1#e") + "\x05", 1), "\x64");
    EXPECT_EQ(port.Exchange(Frame("0$e") + "\x1bP0#s\x1b\\", 9), QueryReply(17));
    const Observation seen = printer_->Observed();
    EXPECT_EQ(seen.Payloads(), (std::vector<std::string>{"1#e", "0$e", "0#s"}));
    // raw keeps every byte sent, single control bytes included, while Payloads holds only the
    // parsed commands in arrival order.
    EXPECT_EQ(seen.raw, "\x10" + Frame("1#e") + "\x05" + Frame("0$e") + "\x1bP0#s\x1b\\");
    EXPECT_EQ(printer_->PayloadCount("1#e"), 1);
    EXPECT_EQ(printer_->FamilyCount("#s"), 1);
    EXPECT_EQ(printer_->LastError(), 17);
}

TEST_F(FrontEndTest, SurvivesThePortBeingClosedAndReopened) {
    Start();
    const std::string device = printer_->DevicePath();
    {
        Port port(device);
        EXPECT_EQ(port.Exchange(Frame("1#e") + "\x10", 1), "\x74");
    }
    // Nobody holds the slave now. The printer must neither quit nor spin on the hang-up.
    rusage before{}, after{};
    // The whole process's CPU time over 150 ms of idling is measured: a thread spinning on the
    // hang-up would use close to 150 ms, so 75 ms separates waiting from spinning.
    getrusage(RUSAGE_SELF, &before);
    std::this_thread::sleep_for(150ms);
    getrusage(RUSAGE_SELF, &after);
    const auto cpu_us = [](const rusage& r) {
        // Seconds become microseconds and are added to both usec parts; for example, 0 s with 3000
        // us user and 1000 us system gives 4000.
        return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000000L + r.ru_utime.tv_usec + r.ru_stime.tv_usec;
    };
    EXPECT_LT(cpu_us(after) - cpu_us(before), 75000L) << "the printer thread spins while the port is closed";

    Port again(device);
    ASSERT_TRUE(again.IsOpen());
    EXPECT_EQ(again.Exchange(Frame("1#e") + "\x10", 1), "\x74");
    // A count of 2 shows the backend kept its state across the reopen.
    EXPECT_EQ(printer_->PayloadCount("1#e"), 2);
    EXPECT_EQ(printer_->DevicePath(), device);
}

TEST_F(FrontEndTest, LinkFollowsTheDeviceAndGoesAtStop) {
    const std::string link = dir_ + "/printer";
    FrontEndOptions options;
    options.linkPath = link;
    Start(options);
    char target[256] = {};
    // readlink does not add a terminating zero, so the zeroed buffer and sizeof - 1 keep the
    // result a C string.
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(target, printer_->DevicePath());
    Port port(link);
    EXPECT_EQ(port.Exchange("\x10", 1), "\x74");
    port.Close();
    printer_->Stop();
    struct stat st {};
    // lstat fails once Stop has removed the link.
    EXPECT_NE(lstat(link.c_str(), &st), 0);
}

TEST_F(FrontEndTest, RefusesToReplaceAFileWithTheLink) {
    const std::string file = dir_ + "/not-a-link";
    std::ofstream(file) << "keep me";
    FrontEndOptions options;
    options.linkPath = file;
    // A local front end is built here because Start is expected to fail, and the fixture's Start
    // would assert success.
    PtyFrontEnd front(std::make_unique<FakeFiscalBackend>(), options);
    std::string error;
    EXPECT_FALSE(front.Start(&error));
    EXPECT_NE(error.find("not a symlink"), std::string::npos);
    EXPECT_EQ(ReadFile(file), "keep me");
}

TEST_F(FrontEndTest, HangUpTakesTheDeviceAwayUntilCleared) {
    const std::string link = dir_ + "/printer";
    FrontEndOptions options;
    options.linkPath = link;
    std::mutex mu;
    std::string announced;
    // announced is written and read under mu because the callback runs while the test thread is
    // polling it.
    options.onDevice = [&](const std::string& device) {
        std::lock_guard<std::mutex> lock(mu);
        announced = device;
    };
    Start(options);
    Port port(link);
    ASSERT_TRUE(port.IsOpen());
    ASSERT_TRUE(printer_->Control("hangup on"));
    // The driver's port sees the line drop.
    pollfd p{port.Fd(), POLLIN, 0};
    // Only POLLIN is requested, but poll reports POLLHUP regardless, so a return of 1 comes from
    // the dropped line.
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    EXPECT_TRUE(p.revents & POLLHUP);
    // The device path empties asynchronously after the hang-up, so the test waits up to 2 s for
    // it.
    for (auto end = Clock::now() + 2s; !printer_->DevicePath().empty() && Clock::now() < end;)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(printer_->DevicePath(), "");
    port.Close();

    // Once the hang-up is cleared, a new device must appear, the link must point to it, and
    // onDevice must announce it.
    ASSERT_TRUE(printer_->Control("hangup off"));
    for (auto end = Clock::now() + 2s; printer_->DevicePath().empty() && Clock::now() < end;)
        std::this_thread::sleep_for(1ms);
    const std::string device = printer_->DevicePath();
    ASSERT_FALSE(device.empty());
    char target[256] = {};
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(target, device);
    // The lock is scoped to the loop body, so the sleep in the increment runs without holding mu.
    for (auto end = Clock::now() + 2s; Clock::now() < end; std::this_thread::sleep_for(1ms)) {
        std::lock_guard<std::mutex> lock(mu);
        if (!announced.empty()) break;
    }
    {
        std::lock_guard<std::mutex> lock(mu);
        EXPECT_EQ(announced, device);
    }
    Port again(link);
    EXPECT_EQ(again.Exchange("\x10", 1), "\x74");
}

TEST_F(FrontEndTest, BaudRatePacesTheAnswers) {
    FrontEndOptions options;
    options.baud = 2400;  // 10 bits a byte: 240 bytes a second
    Start(options);
    // 39 queued garbage bytes plus the one answer byte make the 40 read below, and the answer
    // comes last.
    printer_->Control("garbage 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 51 52 53 54 55 56 57 58 59 5a 61 62 63 64 65 66 67 68 69 6a 6b 6c 6d");
    Port port(printer_->DevicePath());
    const auto start = Clock::now();
    const std::string answer = port.Exchange("\x10", 40);
    const auto took = Clock::now() - start;
    ASSERT_EQ(answer.size(), 40u);
    EXPECT_EQ(answer.back(), '\x74');
    EXPECT_GE(took, 140ms);  // 40 bytes at 2400 bit/s: about 167 ms
    EXPECT_LT(took, 1000ms);
}

TEST_F(FrontEndTest, ByteDelayFaultSlowsEveryByte) {
    Start();
    printer_->Control("delay 40");
    printer_->Control("garbage 41 42");
    Port port(printer_->DevicePath());
    const auto start = Clock::now();
    EXPECT_EQ(port.Exchange("\x10", 3), "AB\x74");
    // 115 ms rather than 120 ms allows 5 ms of slack.
    EXPECT_GE(Clock::now() - start, 115ms);  // three bytes, 40 ms each
    // clear drops both the delay and the garbage, so the next answer is a single byte that arrives
    // quickly.
    printer_->Control("clear");
    const auto again = Clock::now();
    EXPECT_EQ(port.Exchange("\x10", 1), "\x74");
    EXPECT_LT(Clock::now() - again, 100ms);
}

TEST_F(FrontEndTest, KeepsPaperJournalAndWireLog) {
    FrontEndOptions options;
    options.journalPath = dir_ + "/journal.txt";
    options.wireLogPath = dir_ + "/wire.log";
    std::mutex mu;
    std::string watched;
    options.onPaper = [&](const std::string& paper) {
        std::lock_guard<std::mutex> lock(mu);
        watched += paper;
    };
    Start(options);
    Port port(printer_->DevicePath());
    port.Send(Frame("0;1$hSKLEP\r") + Frame("1;0;0;0;0;1$e   \r0/1.00/"));
    // The two frames are sent back to back; WaitFor rechecks the observation until the predicate
    // holds or 2000 ms pass.
    ASSERT_TRUE(printer_->WaitFor([](const Observation& seen) { return seen.frames.size() == 2; }, 2000ms));
    EXPECT_EQ(port.Exchange("\x05", 1), "\x64");  // also makes sure the paper went out
    // Each payload is printed as sent, its inner carriage returns kept, followed by a newline.
    const std::string paper = "0;1$hSKLEP\r\n1;0;0;0;0;1$e   \r0/1.00/\n";
    EXPECT_EQ(printer_->Paper(), paper);
    {
        std::lock_guard<std::mutex> lock(mu);
        EXPECT_EQ(watched, paper);
    }
    // Both frames end up in a single document.
    EXPECT_EQ(printer_->Documents(), std::vector<std::string>{paper});
    printer_->Stop();

    const std::string journal = ReadFile(dir_ + "/journal.txt");
    // The journal starts with a "==== " header whose line ends " ====\n", and the printed paper
    // comes right after it.
    EXPECT_EQ(journal.rfind("==== ", 0), 0u) << journal;
    EXPECT_NE(journal.find(" ====\n" + paper), std::string::npos) << journal;
    const std::string log = ReadFile(dir_ + "/wire.log");
    // The wire log shows each byte as two upper-case hex digits after RX or TX, and it also
    // records when the line opens.
    EXPECT_NE(log.find(" RX 1B 50 30 3B 31 24 68 "), std::string::npos) << log;
    EXPECT_NE(log.find(" RX 05 "), std::string::npos) << log;
    EXPECT_NE(log.find(" TX 64 "), std::string::npos) << log;
    EXPECT_NE(log.find(" -- line open on /dev/"), std::string::npos) << log;
}

}  // namespace
}  // namespace tarvik::emu
