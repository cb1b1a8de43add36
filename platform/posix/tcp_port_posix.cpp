#include "platform/posix/tcp_port_posix.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <new>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/network_port.h"

namespace tarvik::posix {
namespace {

using Clock = std::chrono::steady_clock;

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

    // Tries each address of the endpoint in turn, all within the one deadline.
    bool Connect(const TcpEndpoint& endpoint, Clock::time_point deadline) {
        Close();
        struct addrinfo hints {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        hints.ai_flags = AI_NUMERICSERV;
        struct addrinfo* addresses = nullptr;
        if (::getaddrinfo(endpoint.Host.c_str(), endpoint.Port.c_str(), &hints, &addresses) != 0) return false;
        for (struct addrinfo* a = addresses; a != nullptr && fd_ < 0; a = a->ai_next) {
            fd_ = ConnectTo(*a, deadline);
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
    static int ConnectTo(const struct addrinfo& address, Clock::time_point deadline) {
        const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                address.ai_protocol);
        if (fd < 0) return -1;
        int result = ::connect(fd, address.ai_addr, address.ai_addrlen);
        if (result != 0 && errno == EINPROGRESS) {
            struct pollfd p = {fd, POLLOUT, 0};
            int ready;
            do {
                ready = ::poll(&p, 1, PollTimeout(deadline));
            } while ((ready < 0 && errno == EINTR) || (ready == 0 && Clock::now() < deadline));
            int error = 0;
            socklen_t size = sizeof error;
            result = ready > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0 ? 0 : -1;
        }
        // A one-byte control byte must leave at once, not wait for more bytes to join it.
        const int one = 1;
        if (result != 0 || ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) {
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

// The serial port's operations on a TCP connection. The time-outs become the waits for bytes; a
// purge throws away what arrived and was not read; line settings, queues, event masks and DTR do
// not exist on a connection and are skipped: the calls that would read them report that there is
// nothing, the calls that would set them change nothing.
//
// A lost connection fails the operation that finds it (the driver reports 5). The next write, the
// first step of the driver's next exchange, connects again; reads and purges never do, so a reply
// is never awaited on a connection its request did not go out on, and releasing the port does not
// connect.
class TcpPort final : public SerialPort {
public:
    explicit TcpPort(TcpEndpoint endpoint) : endpoint_(std::move(endpoint)) {}

    bool Connect() { return connection_.Connect(endpoint_, After(kTcpConnectTimeoutMs)); }

    bool GetEventMask(uint32_t*) override { return false; }
    bool SetEventMask(uint32_t) override { return false; }
    // A new connection has no earlier time-outs that would have to be put back.
    bool GetTimeouts(CommTimeouts*) override { return false; }
    bool SetTimeouts(const CommTimeouts& timeouts) override {
        timeouts_ = timeouts;
        return true;
    }
    bool GetLineSettings(LineSettings*) override { return false; }
    bool GetDefaultLineSettings(LineSettings*) override { return false; }
    // Speed and framing belong to the printer's side of the network; nothing to apply here.
    bool SetLineSettings(const LineSettings&) override { return true; }
    bool SetQueueSizes(uint32_t, uint32_t) override { return false; }
    bool RaiseDtr() override { return false; }
    bool ClearError() override { return true; }

    // Output is never held back by the connection: only the input is purged.
    bool Purge(uint32_t flags) override {
        if (!(flags & (purge::RxAbort | purge::RxClear)) || !connection_.IsOpen()) return true;
        return connection_.DiscardInput();
    }

    bool Write(const uint8_t* data, uint32_t length, uint32_t* written) override {
        *written = 0;
        if (!connection_.IsOpen() && !Connect()) return false;
        return connection_.Send(data, length, After(WriteWaitMs(timeouts_, length)), written);
    }

    bool ReadByte(uint8_t* byte, uint32_t* count) override {
        *count = 0;
        if (!connection_.IsOpen()) return false;
        switch (connection_.ReadByte(byte, After(ReadWaitMs(timeouts_)))) {
            case TcpConnection::Read::Byte: *count = 1; return true;
            case TcpConnection::Read::TimedOut: return true;
            case TcpConnection::Read::Lost: return false;
        }
        return false;
    }

private:
    const TcpEndpoint endpoint_;
    TcpConnection connection_;
    CommTimeouts timeouts_;
};

}  // namespace

std::unique_ptr<SerialPort> OpenTcpPort(const std::string& name) {
    TcpEndpoint endpoint;
    if (!ParseTcpEndpoint(name, &endpoint)) return nullptr;
    std::unique_ptr<TcpPort> port(new (std::nothrow) TcpPort(std::move(endpoint)));
    if (!port || !port->Connect()) return nullptr;
    return port;
}

}  // namespace tarvik::posix
