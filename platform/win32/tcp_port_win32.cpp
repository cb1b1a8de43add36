#include "platform/win32/tcp_port_win32.h"

// Winsock before anything that would bring in the old winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <new>
#include <optional>

#include "platform/network_port.h"

namespace tarvik {
namespace {

constexpr uint64_t kNoLimit = ~uint64_t{0};

uint64_t After(std::optional<uint64_t> milliseconds) {
    if (!milliseconds) return kNoLimit;
    return GetTickCount64() + std::min<uint64_t>(*milliseconds, uint64_t{1} << 40);
}

// Waits until the socket is ready for `write` (else for reading) or the deadline passes. Ready
// also covers an error or a closed connection: the next call on the socket tells which.
enum class Wait { Ready, TimedOut, Failed };

Wait WaitFor(SOCKET socket, bool write, uint64_t deadline) {
    fd_set ready, failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(socket, &ready);
    FD_SET(socket, &failed);
    timeval limit{};
    timeval* timeout = nullptr;
    if (deadline != kNoLimit) {
        const uint64_t now = GetTickCount64();
        const uint64_t left = deadline > now ? std::min<uint64_t>(deadline - now, 0x7FFFFFFF) : 0;
        limit.tv_sec = long(left / 1000);
        limit.tv_usec = long(left % 1000) * 1000;
        timeout = &limit;
    }
    const int n = select(0, write ? nullptr : &ready, write ? &ready : nullptr, &failed, timeout);
    if (n == SOCKET_ERROR) return Wait::Failed;
    if (n == 0) return GetTickCount64() >= deadline ? Wait::TimedOut : Wait::Ready;
    return Wait::Ready;
}

// Winsock is started once, at the first connection, and never cleaned up: the driver lets its
// port go in its DLL's unload step, where WSACleanup must not be called; the system takes it back
// with the process.
bool WinsockStarted() {
    static bool started = false;  // calls are serialized by the library's lock
    if (!started) {
        WSADATA data;
        started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    return started;
}

// One TCP connection to the printer, as on POSIX: connects within a deadline, moves bytes with
// deadlines, keeps what arrived ahead of the reader in a buffer of its own; a connection found
// lost is closed at once.
class TcpConnection {
public:
    TcpConnection() = default;
    ~TcpConnection() { Close(); }
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    bool Connect(const TcpEndpoint& endpoint, uint64_t deadline) {
        Close();
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* addresses = nullptr;
        if (getaddrinfo(endpoint.Host.c_str(), endpoint.Port.c_str(), &hints, &addresses) != 0) return false;
        for (addrinfo* a = addresses; a != nullptr && socket_ == INVALID_SOCKET; a = a->ai_next) {
            socket_ = ConnectTo(*a, deadline);
        }
        freeaddrinfo(addresses);
        return socket_ != INVALID_SOCKET;
    }

    bool IsOpen() const { return socket_ != INVALID_SOCKET; }

    void Close() {
        if (socket_ != INVALID_SOCKET) closesocket(socket_);
        socket_ = INVALID_SOCKET;
        start_ = end_ = 0;
    }

    bool Send(const uint8_t* data, uint32_t length, uint64_t deadline, uint32_t* sent) {
        *sent = 0;
        while (*sent < length) {
            const int n = send(socket_, reinterpret_cast<const char*>(data) + *sent, int(length - *sent), 0);
            if (n > 0) {
                *sent += uint32_t(n);
                continue;
            }
            if (n == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK) return Lost();
            const Wait wait = WaitFor(socket_, true, deadline);
            if (wait == Wait::TimedOut) return true;  // fewer bytes sent, as a write time-out gives
            if (wait == Wait::Failed) return Lost();
        }
        return true;
    }

    enum class Read { Byte, TimedOut, Lost };

    Read ReadByte(uint8_t* byte, uint64_t deadline) {
        while (start_ == end_) {
            const int n = recv(socket_, reinterpret_cast<char*>(buffer_), int(sizeof buffer_), 0);
            if (n > 0) {
                start_ = 0;
                end_ = std::size_t(n);
                break;
            }
            // 0: the printer closed the connection; anything but "nothing yet" is a failure.
            if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK) {
                Lost();
                return Read::Lost;
            }
            const Wait wait = WaitFor(socket_, false, deadline);
            if (wait == Wait::TimedOut) return Read::TimedOut;
            if (wait == Wait::Failed) {
                Lost();
                return Read::Lost;
            }
        }
        *byte = buffer_[start_++];
        return Read::Byte;
    }

    bool DiscardInput() {
        start_ = end_ = 0;
        for (;;) {
            const int n = recv(socket_, reinterpret_cast<char*>(buffer_), int(sizeof buffer_), 0);
            if (n > 0) continue;
            if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return true;
            return Lost();
        }
    }

private:
    bool Lost() {
        Close();
        return false;
    }

    // A non-blocking connect, waited for in select: the wait cannot outlast the deadline.
    static SOCKET ConnectTo(const addrinfo& address, uint64_t deadline) {
        SOCKET s = socket(address.ai_family, address.ai_socktype, address.ai_protocol);
        if (s == INVALID_SOCKET) return s;
        u_long nonBlocking = 1;
        bool connected = ioctlsocket(s, FIONBIO, &nonBlocking) == 0;
        if (connected && connect(s, address.ai_addr, int(address.ai_addrlen)) == SOCKET_ERROR) {
            connected = false;
            if (WSAGetLastError() == WSAEWOULDBLOCK) {
                Wait wait;
                do {
                    wait = WaitFor(s, true, deadline);
                } while (wait == Wait::Ready && !Settled(s));
                int error = 0;
                int size = sizeof error;
                connected = wait == Wait::Ready &&
                            getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) == 0 &&
                            error == 0 && Writable(s);
            }
        }
        // A one-byte control byte must leave at once, not wait for more bytes to join it.
        const BOOL noDelay = TRUE;
        if (!connected || setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
                                     sizeof noDelay) != 0) {
            closesocket(s);
            return INVALID_SOCKET;
        }
        return s;
    }

    // The connect has ended, one way or the other: writable, or failed.
    static bool Settled(SOCKET s) {
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        timeval now{};
        return select(0, nullptr, &writable, &failed, &now) > 0;
    }
    static bool Writable(SOCKET s) {
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(s, &writable);
        timeval now{};
        return select(0, nullptr, &writable, nullptr, &now) == 1;
    }

    SOCKET socket_ = INVALID_SOCKET;
    uint8_t buffer_[512];
    std::size_t start_ = 0;
    std::size_t end_ = 0;
};

// The serial port's operations on a TCP connection, as on POSIX (tcp_port_posix.cpp): time-outs
// become the waits for bytes, a purge discards what arrived unread, line settings, queues, event
// masks and DTR are skipped. A lost connection fails the operation that finds it; the next write
// connects again, reads and purges never do.
class TcpPort final : public SerialPort {
public:
    explicit TcpPort(TcpEndpoint endpoint) : endpoint_(std::move(endpoint)) {}

    bool Connect() { return connection_.Connect(endpoint_, After(kTcpConnectTimeoutMs)); }

    bool GetEventMask(uint32_t*) override { return false; }
    bool SetEventMask(uint32_t) override { return false; }
    bool GetTimeouts(CommTimeouts*) override { return false; }
    bool SetTimeouts(const CommTimeouts& timeouts) override {
        timeouts_ = timeouts;
        return true;
    }
    bool GetLineSettings(LineSettings*) override { return false; }
    bool GetDefaultLineSettings(LineSettings*) override { return false; }
    bool SetLineSettings(const LineSettings&) override { return true; }
    bool SetQueueSizes(uint32_t, uint32_t) override { return false; }
    bool RaiseDtr() override { return false; }
    bool ClearError() override { return true; }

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
    if (!ParseTcpEndpoint(name, &endpoint) || !WinsockStarted()) return nullptr;
    std::unique_ptr<TcpPort> port(new (std::nothrow) TcpPort(std::move(endpoint)));
    if (!port || !port->Connect()) return nullptr;
    return port;
}

}  // namespace tarvik
