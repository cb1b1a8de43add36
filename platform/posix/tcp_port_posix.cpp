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
#include "platform/tcp_port.h"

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

// A TCP connection in POSIX sockets, waited for in poll.
class PosixTcpConnection final : public TcpConnection {
public:
    PosixTcpConnection() : generation_(ForkGeneration()) {}
    ~PosixTcpConnection() override { Close(); }
    PosixTcpConnection(const PosixTcpConnection&) = delete;
    PosixTcpConnection& operator=(const PosixTcpConnection&) = delete;

    bool Connect(const TcpEndpoint& endpoint, uint64_t waitMs, std::string* failure) override {
        const Clock::time_point deadline = After(waitMs);
        Close();
        struct addrinfo hints {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        hints.ai_flags = AI_NUMERICSERV;
        struct addrinfo* addresses = nullptr;
        const int found = ::getaddrinfo(endpoint.host.c_str(), endpoint.port.c_str(), &hints, &addresses);
        if (found != 0) {
            *failure = "no address for " + endpoint.host + " (" + ::gai_strerror(found) + ")";
            return false;
        }
        for (struct addrinfo* a = addresses; a != nullptr && fd_ < 0; a = a->ai_next) {
            fd_ = ConnectTo(*a, deadline, failure);
        }
        ::freeaddrinfo(addresses);
        return fd_ >= 0;
    }

    bool IsOpen() const override { return fd_ >= 0; }

    bool Send(const uint8_t* data, uint32_t length, std::optional<uint64_t> waitMs, uint32_t* sent) override {
        const Clock::time_point deadline = After(waitMs);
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

    Read ReadByte(uint8_t* byte, uint64_t waitMs) override {
        const Clock::time_point deadline = After(waitMs);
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

    bool DiscardInput() override {
        start_ = end_ = 0;
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer_, sizeof buffer_, 0);
            if (n > 0) continue;
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            return Lost();
        }
    }

    // Made under another fork generation: the descriptor is the parent's connection. (Closing
    // the child's copy leaves it alone.)
    bool Inherited() const override { return generation_ != ForkGeneration(); }

private:
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        start_ = end_ = 0;
    }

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

    const unsigned generation_;
    int fd_ = -1;
    uint8_t buffer_[512];
    std::size_t start_ = 0;
    std::size_t end_ = 0;
};

std::unique_ptr<TcpConnection> NewConnection() {
    return std::unique_ptr<TcpConnection>(new (std::nothrow) PosixTcpConnection());
}

}  // namespace

std::unique_ptr<SerialPort> OpenTcpPort(const std::string& name, Platform& platform) {
    ::pthread_once(&g_forkWatch, WatchForks);
    return tarvik::OpenTcpPort(name, platform, nullptr, NewConnection);
}

}  // namespace tarvik::posix
