#include "platform/posix/tcp_port_posix.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <new>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/network_port.h"

namespace tarvik::posix {
namespace {

using Clock = std::chrono::steady_clock;

// Bumped in every child made by fork(): a connection made under another generation is the
// parent's. (A counter, not getpid(): it costs no system call on every operation.)
std::atomic<unsigned> g_forkGeneration{0};
pthread_once_t g_forkWatch = PTHREAD_ONCE_INIT;

void CountFork() { g_forkGeneration.fetch_add(1, std::memory_order_relaxed); }
void WatchForks() { ::pthread_atfork(nullptr, nullptr, CountFork); }
unsigned ForkGeneration() { return g_forkGeneration.load(std::memory_order_relaxed); }

// Waits longer than about 35 years are cut to that, so the clock's arithmetic cannot overflow.
constexpr uint64_t kLongestWaitMs = uint64_t{1} << 40;

Clock::time_point After(std::optional<uint64_t> milliseconds) {
    if (!milliseconds) return Clock::time_point::max();
    return Clock::now() + std::chrono::milliseconds(std::min(*milliseconds, kLongestWaitMs));
}

// The time left as a poll time-out: -1 without a limit, rounded up to whole milliseconds.
int PollTimeout(Clock::time_point deadline) {
    if (deadline == Clock::time_point::max()) return -1;
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > INT_MAX ? INT_MAX : int(ms);
}

// One TCP connection to the printer. It connects within a deadline, moves bytes with deadlines,
// and keeps the bytes that arrived ahead of the reader in a buffer of its own, so that a reply is
// read with as few system calls as it takes to arrive. A connection found lost is closed at once.
class TcpConnection {
public:
    TcpConnection() = default;
    ~TcpConnection() { Close(); }
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // Tries each address of the endpoint in turn, all within the one deadline. *failure gets the
    // reason the last attempt failed.
    bool Connect(const TcpEndpoint& endpoint, Clock::time_point deadline, std::string* failure) {
        Close();
        struct addrinfo hints {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        hints.ai_flags = AI_NUMERICSERV;
        struct addrinfo* addresses = nullptr;
        const int found = ::getaddrinfo(endpoint.Host.c_str(), endpoint.Port.c_str(), &hints, &addresses);
        if (found != 0) {
            *failure = "no address for " + endpoint.Host + " (" + ::gai_strerror(found) + ")";
            return false;
        }
        for (struct addrinfo* a = addresses; a != nullptr && fd_ < 0; a = a->ai_next) {
            fd_ = ConnectTo(*a, deadline, failure);
        }
        ::freeaddrinfo(addresses);
        return fd_ >= 0;
    }

    bool IsOpen() const { return fd_ >= 0; }

    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        start_ = end_ = 0;
    }

    // Sends before the deadline; *sent is what the system took. Running out of time is not a
    // failure (the caller sees fewer bytes sent); a lost connection is.
    bool Send(const uint8_t* data, uint32_t length, Clock::time_point deadline, uint32_t* sent) {
        *sent = 0;
        while (*sent < length) {
            // MSG_NOSIGNAL: a connection the printer closed must not end the host with SIGPIPE.
            const ssize_t n = ::send(fd_, data + *sent, length - *sent, MSG_NOSIGNAL);
            if (n > 0) {
                *sent += uint32_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return Lost();
            struct pollfd p = {fd_, POLLOUT, 0};
            const int ready = ::poll(&p, 1, PollTimeout(deadline));
            if (ready < 0 && errno != EINTR) return Lost();
            if (ready == 0 && Clock::now() >= deadline) return true;
        }
        return true;
    }

    enum class Read { Byte, TimedOut, Lost };

    Read ReadByte(uint8_t* byte, Clock::time_point deadline) {
        while (start_ == end_) {
            const ssize_t n = ::recv(fd_, buffer_, sizeof buffer_, 0);
            if (n > 0) {
                start_ = 0;
                end_ = std::size_t(n);
                break;
            }
            if (n < 0 && errno == EINTR) continue;
            // 0: the printer closed the connection; anything but "nothing yet" is a failure.
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                Lost();
                return Read::Lost;
            }
            struct pollfd p = {fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, PollTimeout(deadline));
            if (ready < 0 && errno != EINTR) {
                Lost();
                return Read::Lost;
            }
            // On a hang-up or an error the next recv tells which, after whatever came before it.
            if (ready == 0 && Clock::now() >= deadline) return Read::TimedOut;
        }
        *byte = buffer_[start_++];
        return Read::Byte;
    }

    // Throws away every byte that arrived and was not read. False when the connection turned out
    // to be lost.
    bool DiscardInput() {
        start_ = end_ = 0;
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer_, sizeof buffer_, 0);
            if (n > 0) continue;
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            return Lost();
        }
    }

private:
    bool Lost() {
        Close();
        return false;
    }

    // A non-blocking connect, waited for in poll: the wait cannot outlast the deadline.
    static int ConnectTo(const struct addrinfo& address, Clock::time_point deadline, std::string* failure) {
        int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
        // Never descriptor 0, 1 or 2: in a host that closed a standard stream, what it reads or
        // writes there would be the printer's connection.
        if (fd >= 0 && fd <= STDERR_FILENO) {
            const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            ::close(fd);
            fd = moved;
        }
        if (fd < 0) {
            *failure = std::strerror(errno);
            return -1;
        }
        int error = ::connect(fd, address.ai_addr, address.ai_addrlen) == 0 ? 0 : errno;
        if (error == EINPROGRESS) {
            struct pollfd p = {fd, POLLOUT, 0};
            int ready;
            do {
                ready = ::poll(&p, 1, PollTimeout(deadline));
            } while ((ready < 0 && errno == EINTR) || (ready == 0 && Clock::now() < deadline));
            socklen_t size = sizeof error;
            if (ready <= 0) error = ETIMEDOUT;
            else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
        }
        // A one-byte control byte must leave at once, not wait for more bytes to join it.
        const int one = 1;
        if (error == 0 && ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) error = errno;
        if (error != 0) {
            *failure = error == ETIMEDOUT ? "no connection within " + std::to_string(kTcpConnectTimeoutMs / 1000) + " s"
                                          : std::string(std::strerror(error));
            ::close(fd);
            return -1;
        }
        return fd;
    }

    int fd_ = -1;
    uint8_t buffer_[512];
    std::size_t start_ = 0;
    std::size_t end_ = 0;
};

// The driver's port on a TCP connection. The time-outs become the waits for bytes; a discard
// throws away what arrived and was not read; there is no line speed and no DTR. Nothing of the
// connection needs putting back.
//
// A lost connection fails the operation that finds it (the driver reports 5). The next write, the
// first step of the driver's next exchange, connects again; reads and discards never do, so a
// reply is never awaited on a connection its request did not go out on, and letting the port go
// does not connect.
class TcpPort final : public SerialPort {
public:
    TcpPort(std::string name, TcpEndpoint endpoint, Platform& platform)
        : name_(std::move(name)), endpoint_(std::move(endpoint)), platform_(platform), generation_(ForkGeneration()) {}

    bool Connect(std::string* failure) {
        return connection_.Connect(endpoint_, After(kTcpConnectTimeoutMs), failure);
    }

    // In a child made by fork() the connection is the parent's: closing the child's descriptor
    // leaves it alone, and nothing is sent or read on it.
    bool Inherited() const override { return generation_ != ForkGeneration(); }

    bool Configure(const CommTimeouts& timeouts, uint32_t* bitsPerSecond) override {
        *bitsPerSecond = 0;
        if (Inherited()) return false;
        timeouts_ = timeouts;
        return DiscardInput();
    }

    void Restore() override {
        if (!Inherited() && connection_.IsOpen()) connection_.DiscardInput();
    }

    bool RaiseDtr() override { return false; }

    bool DiscardInput() override {
        if (Inherited()) return false;
        if (!connection_.IsOpen()) return true;  // nothing can have arrived
        return connection_.DiscardInput() || Lost();
    }

    bool Write(const uint8_t* data, uint32_t length) override {
        if (Inherited()) return false;
        if (!connection_.IsOpen()) {
            std::string failure;
            if (!Connect(&failure)) {
                platform_.Trace("port " + name_ + " cannot be connected again: " + failure);
                return false;
            }
            platform_.Trace("port " + name_ + " connected again");
        }
        uint32_t sent = 0;
        if (!connection_.Send(data, length, After(WriteWaitMs(timeouts_, length)), &sent)) return Lost();
        return sent == length;
    }

    ReadOutcome ReadByte(uint8_t* byte, uint32_t longestWaitMs) override {
        if (Inherited() || !connection_.IsOpen()) return ReadOutcome::Failed;
        const std::optional<uint64_t> wait = ReadWaitMs(timeouts_);
        switch (connection_.ReadByte(byte, After(std::min<uint64_t>(wait.value_or(longestWaitMs), longestWaitMs)))) {
            case TcpConnection::Read::Byte: return ReadOutcome::Byte;
            case TcpConnection::Read::TimedOut: return ReadOutcome::TimedOut;
            case TcpConnection::Read::Lost: break;
        }
        Lost();
        return ReadOutcome::Failed;
    }

private:
    bool Lost() {
        platform_.Trace("port " + name_ + ": connection lost");
        return false;
    }

    const std::string name_;
    const TcpEndpoint endpoint_;
    Platform& platform_;
    const unsigned generation_;
    TcpConnection connection_;
    CommTimeouts timeouts_;
};

}  // namespace

std::unique_ptr<SerialPort> OpenTcpPort(const std::string& name, Platform& platform) {
    ::pthread_once(&g_forkWatch, WatchForks);
    TcpEndpoint endpoint;
    if (!ParseTcpEndpoint(name, &endpoint)) {
        platform.Trace("port " + name + " cannot be opened: " + kNotATcpPortName);
        return nullptr;
    }
    std::unique_ptr<TcpPort> port(new (std::nothrow) TcpPort(name, std::move(endpoint), platform));
    if (!port) return nullptr;
    std::string failure;
    if (!port->Connect(&failure)) {
        platform.Trace("port " + name + " cannot be opened: " + failure);
        return nullptr;
    }
    return port;
}

}  // namespace tarvik::posix
