#include "platform/posix/serial_port_posix.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <new>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/sysmacros.h>
#endif

namespace tarvik::posix {
namespace {

constexpr uint32_t kMaxDword = 0xFFFFFFFFu;

// Bumped in every child made by fork(): a port opened under another generation is the parent's.
std::atomic<unsigned> g_forkGeneration{0};
pthread_once_t g_forkWatch = PTHREAD_ONCE_INIT;

void CountFork() { g_forkGeneration.fetch_add(1, std::memory_order_relaxed); }
void WatchForks() { ::pthread_atfork(nullptr, nullptr, CountFork); }
unsigned ForkGeneration() { return g_forkGeneration.load(std::memory_order_relaxed); }

struct SpeedEntry {
    uint32_t baud;
    speed_t code;
};

constexpr SpeedEntry kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

// Bits per second of a speed code; 0 for B0 and for a speed without a number here.
uint32_t BaudOf(speed_t code) {
    for (const auto& s : kSpeeds) {
        if (s.code == code) return s.baud;
    }
    return 0;
}

// The terminal's own configuration in raw mode: bytes pass both ways unchanged (no echo, no line
// editing, no CR/LF translation, no output processing, NUL bytes kept) and a read returns at once
// with what is there; the time-outs are kept by poll. What the line is (speed, character size,
// parity, stop bits, flow control and its characters, parity checking) stays as the system has it
// configured for the port.
void MakeRaw(struct termios* t) {
    t->c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXANY | IMAXBEL | IUCLC |
                            IGNPAR);
    t->c_oflag &= ~tcflag_t(OPOST);
    t->c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT | ECHOKE | ICANON | ISIG | IEXTEN |
                            NOFLSH | TOSTOP | XCASE);
    t->c_cflag |= CLOCAL | CREAD;
    t->c_cc[VMIN] = 0;
    t->c_cc[VTIME] = 0;
}

// Speed, framing and hardware flow control, the part of a configuration a device may refuse.
bool SameLine(const struct termios& a, const struct termios& b) {
    constexpr tcflag_t kLine = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
    return (a.c_cflag & kLine) == (b.c_cflag & kLine) && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

// A point in time after which a wait ends, or none.
class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    static Deadline Never() { return Deadline(); }
    // Waits longer than about 35 years are cut to that, before the conversion to the clock's
    // nanoseconds, which would overflow for the largest time-outs (a multiplier of 2^32 - 1 ms
    // per byte).
    static constexpr uint64_t kLongestWaitMs = uint64_t{1} << 40;

    static Deadline After(uint64_t milliseconds) {
        Deadline d;
        d.limited_ = true;
        d.at_ = Clock::now() + std::chrono::milliseconds(std::min(milliseconds, kLongestWaitMs));
        return d;
    }

    bool Passed() const { return limited_ && Clock::now() >= at_; }

    // The time left as a poll time-out: -1 without a limit, rounded up to whole milliseconds.
    int PollTimeout() const {
        if (!limited_) return -1;
        auto left = at_ - Clock::now();
        if (left <= Clock::duration::zero()) return 0;
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        return ms > INT_MAX ? INT_MAX : int(ms);
    }

private:
    bool limited_ = false;
    Clock::time_point at_{};
};

// How long a read of one byte may wait, by the rules of the time-outs, and never longer than
// longestWaitMs. The interval time-out starts only after a first byte, so it never limits a
// one-byte read; it matters only in the two MAXDWORD combinations.
Deadline ReadDeadline(const CommTimeouts& t, uint32_t longestWaitMs) {
    uint64_t wait = longestWaitMs;
    if (t.readInterval == kMaxDword && t.readTotalMultiplier == 0 && t.readTotalConstant == 0) {
        wait = 0;  // return at once with what is there
    } else if (t.readInterval == kMaxDword && t.readTotalMultiplier == kMaxDword && t.readTotalConstant != 0 &&
               t.readTotalConstant != kMaxDword) {
        wait = std::min<uint64_t>(wait, t.readTotalConstant);  // wait for the first byte at most the constant
    } else if (t.readTotalMultiplier != 0 || t.readTotalConstant != 0) {
        wait = std::min<uint64_t>(wait, uint64_t(t.readTotalMultiplier) + t.readTotalConstant);
    } else if (longestWaitMs == kMaxDword) {
        return Deadline::Never();
    }
    return Deadline::After(wait);
}

Deadline WriteDeadline(const CommTimeouts& t, uint32_t length) {
    if (t.writeTotalMultiplier == 0 && t.writeTotalConstant == 0) return Deadline::Never();
    return Deadline::After(uint64_t(t.writeTotalMultiplier) * length + t.writeTotalConstant);
}

// A pseudo-terminal has no line to drain: what is written is at the other side at once.
bool IsPseudoTerminal(int fd) {
#ifdef __linux__
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const unsigned type = major(st.st_rdev);
    return type >= 136 && type <= 143;  // the slave sides of /dev/pts
#else
    (void)fd;
    return false;
#endif
}

class PosixSerialPort final : public SerialPort {
public:
    PosixSerialPort(int fd, bool pseudoTerminal)
        : fd_(fd), pseudoTerminal_(pseudoTerminal), generation_(ForkGeneration()) {}

    ~PosixSerialPort() override {
        // The next open, by this process or another, must not find the port still exclusive. In
        // a child made by fork(), the lock and the exclusive flag are the parent's: only the
        // child's own descriptor goes.
        if (!Inherited()) {
            ::ioctl(fd_, TIOCNXCL);
            ::flock(fd_, LOCK_UN);
        }
        ::close(fd_);
    }

    PosixSerialPort(const PosixSerialPort&) = delete;
    PosixSerialPort& operator=(const PosixSerialPort&) = delete;

    bool Inherited() const override { return generation_ != ForkGeneration(); }

    bool Configure(const CommTimeouts& timeouts, uint32_t* bitsPerSecond) override {
        *bitsPerSecond = 0;
        if (Inherited() || ::tcgetattr(fd_, &saved_) != 0) return false;
        DiscardBoth();
        timeouts_ = timeouts;
        struct termios raw = saved_;
        MakeRaw(&raw);
        // tcsetattr reports success when any part was applied; check that the line itself took
        // what was asked (a device may refuse a speed or a framing).
        struct termios now {};
        if (::tcsetattr(fd_, TCSANOW, &raw) != 0 || ::tcgetattr(fd_, &now) != 0 || !SameLine(now, raw)) {
            ::tcsetattr(fd_, TCSANOW, &saved_);
            return false;
        }
        configured_ = true;
        *bitsPerSecond = BaudOf(cfgetospeed(&raw));
        return true;
    }

    // The terminal exactly as it was found, including everything the driver did not change.
    void Restore() override {
        if (Inherited() || !configured_) return;
        DiscardBoth();
        ::tcsetattr(fd_, TCSANOW, &saved_);
    }

    bool RaiseDtr() override {
        if (Inherited()) return false;
        int bits = TIOCM_DTR;
        return ::ioctl(fd_, TIOCMBIS, &bits) == 0;
    }

    bool DiscardInput() override {
        if (Inherited()) return false;
        next_ = filled_ = 0;
        return ::tcflush(fd_, TCIFLUSH) == 0;
    }

    bool Write(const uint8_t* data, uint32_t length) override {
        if (Inherited()) return false;
        // What a write cut short by its time-out left in the output queue must not run into the
        // next transmission.
        if (unsentOutput_ && QueuedOutput() > 0) ::tcflush(fd_, TCOFLUSH);
        unsentOutput_ = false;
        Deadline deadline = WriteDeadline(timeouts_, length);
        uint32_t done = 0;
        while (done < length) {
            ssize_t n = ::write(fd_, data + done, length - done);
            if (n > 0) {
                done += uint32_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
            const Wait wait = WaitFor(POLLOUT, deadline);
            if (wait == Wait::TimedOut) {
                unsentOutput_ = !pseudoTerminal_;
                return false;
            }
            if (wait == Wait::Failed || wait == Wait::HungUp) return false;
        }
        if (pseudoTerminal_) return true;
        // On a serial line a write completes when its bytes have gone out; write() only hands
        // them to the system. Wait for the line to take them, within the same time-out. The
        // first looks come soon after each other: a printer that reads at once must not cost the
        // exchange a whole millisecond (a receipt makes hundreds of them).
        useconds_t pause = 20;
        while (QueuedOutput() > 0) {
            if (deadline.Passed()) {
                unsentOutput_ = true;
                return false;
            }
            ::usleep(pause);
            pause = std::min<useconds_t>(pause * 2, 1000);
        }
        return true;
    }

    bool TakeReceived(uint8_t* byte) override {
        if (next_ >= filled_ || Inherited()) return false;
        *byte = buffer_[next_++];
        return true;
    }

    // Bytes come from the port's own buffer while it holds any; otherwise one wait for the line to
    // have something, and one read of all that is there.
    ReadOutcome ReadByte(uint8_t* byte, uint32_t longestWaitMs) override {
        if (Inherited()) return ReadOutcome::Failed;
        if (TakeReceived(byte)) return ReadOutcome::Byte;
        const Deadline deadline = ReadDeadline(timeouts_, longestWaitMs);
        for (;;) {
            const Wait wait = WaitFor(POLLIN, deadline);
            if (wait == Wait::TimedOut) return ReadOutcome::TimedOut;
            if (wait == Wait::Failed) return ReadOutcome::Failed;
            // Ready, or hung up: what was received before a hang-up is still read.
            const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
            if (n > 0) {
                filled_ = uint32_t(n);
                next_ = 1;
                *byte = buffer_[0];
                return ReadOutcome::Byte;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) && wait != Wait::HungUp) {
                continue;  // woken early: wait again
            }
            return ReadOutcome::Failed;  // EIO or end of file: the line hung up; nothing more will come
        }
    }

private:
    enum class Wait { Ready, TimedOut, HungUp, Failed };

    // One wait for the port to become ready for events, within the deadline. Ready also covers an
    // interrupted or early wake-up: the caller simply tries again.
    Wait WaitFor(short events, const Deadline& deadline) const {
        struct pollfd p = {fd_, events, 0};
        const int ready = ::poll(&p, 1, deadline.PollTimeout());
        if (ready < 0) return errno == EINTR ? Wait::Ready : Wait::Failed;
        if (ready == 0) return deadline.Passed() ? Wait::TimedOut : Wait::Ready;
        if (p.revents & (POLLERR | POLLNVAL)) return Wait::Failed;
        if (p.revents & POLLHUP) return Wait::HungUp;
        return Wait::Ready;
    }

    // Bytes written but not yet sent; 0 when the system cannot tell.
    int QueuedOutput() const {
        int queued = 0;
        return ::ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0 ? queued : 0;
    }

    // Received input goes, the port's own buffer with it. Output is discarded only while some of
    // it still waits to be sent: a write returns once its bytes are on the line, so there is
    // normally nothing left; and a pseudo-terminal has no line: flushing its output would throw
    // away what the other side has not read yet, bytes that on a real line would already be gone.
    void DiscardBoth() {
        next_ = filled_ = 0;
        const bool output = !pseudoTerminal_ && QueuedOutput() > 0;
        ::tcflush(fd_, output ? TCIOFLUSH : TCIFLUSH);
    }

    const int fd_;
    const bool pseudoTerminal_;
    const unsigned generation_;  // the fork generation of the process that opened the port
    struct termios saved_ {};
    bool configured_ = false;
    bool unsentOutput_ = false;
    CommTimeouts timeouts_;
    uint8_t buffer_[4096];
    uint32_t next_ = 0;
    uint32_t filled_ = 0;
};

bool EqualsNoCase(const std::string& text, std::size_t at, const char* word) {
    for (std::size_t i = 0; word[i] != '\0'; ++i) {
        if (at + i >= text.size()) return false;
        char c = text[at + i];
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (c != word[i]) return false;
    }
    return true;
}

}  // namespace

std::string SerialDevicePath(const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    std::size_t at = 0;
    if (name.compare(0, 4, "\\\\.\\") == 0) at = 4;
    if (!EqualsNoCase(name, at, "COM")) return std::string();
    at += 3;
    std::size_t digits = name.size() - at;
    // Up to nine digits keep the number within 32 bits.
    if (digits == 0 || digits > 9 || name[at] == '0') return std::string();
    uint32_t number = 0;
    for (std::size_t i = at; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return std::string();
        number = number * 10 + uint32_t(name[i] - '0');
    }
    return "/dev/ttyS" + std::to_string(number - 1);
}

std::unique_ptr<SerialPort> OpenSerialPort(const std::string& name, int* error) {
    int ignored = 0;
    int& reason = error ? *error : ignored;
    reason = EINVAL;
    std::string path = SerialDevicePath(name);
    if (path.empty()) return nullptr;
    ::pthread_once(&g_forkWatch, WatchForks);
    // Non-blocking: the open does not wait for a carrier, and reads and writes wait in poll
    // under the port's time-outs. Closed on exec: a program the host starts gets no port.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = errno;
        return nullptr;
    }
    // Never on standard input, output or error: with one of them closed, the port would be
    // given that number, and whatever the process writes to it would reach the printer.
    if (fd <= STDERR_FILENO) {
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        reason = errno;
        ::close(fd);
        if (moved < 0) return nullptr;
        fd = moved;
    }
    struct termios atOpen {};
    if (::tcgetattr(fd, &atOpen) != 0) {
        reason = errno;
        ::close(fd);
        return nullptr;
    }
    // The lock first: a port that another process holds is left exactly as it is.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        reason = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return nullptr;
    }
    if (::ioctl(fd, TIOCEXCL) != 0) {
        reason = errno;
        ::flock(fd, LOCK_UN);
        ::close(fd);
        return nullptr;
    }
    // Out of memory now, the descriptor goes back with its lock and its exclusive flag; otherwise
    // the port would stay locked for the life of the process.
    auto* port = new (std::nothrow) PosixSerialPort(fd, IsPseudoTerminal(fd));
    if (!port) {
        reason = ENOMEM;
        ::ioctl(fd, TIOCNXCL);
        ::flock(fd, LOCK_UN);
        ::close(fd);
        return nullptr;
    }
    reason = 0;
    return std::unique_ptr<SerialPort>(port);
}

std::string OpenFailureText(int error) {
    switch (error) {
        case EINVAL: return "not a port name (a device path such as /dev/ttyUSB0, or COM1, COM2, ...)";
        case ENOENT:
        case ENODEV:
        case ENXIO: return "no such device";
        case EACCES:
        case EPERM: return "permission denied (the user may not use the port; on most systems the dialout group may)";
        case EBUSY: return "port busy (another program holds it)";
        case ENOTTY: return "not a serial port";
        default: return std::strerror(error);
    }
}

}  // namespace tarvik::posix
