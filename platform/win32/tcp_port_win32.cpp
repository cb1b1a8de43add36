#include "platform/win32/tcp_port_win32.h"

// Winsock before anything that would bring in the old winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <new>
#include <optional>
#include <string>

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

    bool Connect(const TcpEndpoint& endpoint, uint64_t deadline, std::string* failure) {
        Close();
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* addresses = nullptr;
        const int found = getaddrinfo(endpoint.Host.c_str(), endpoint.Port.c_str(), &hints, &addresses);
        if (found != 0) {
            *failure = "no address for " + endpoint.Host + " (Winsock error " + std::to_string(found) + ")";
            return false;
        }
        for (addrinfo* a = addresses; a != nullptr && socket_ == INVALID_SOCKET; a = a->ai_next) {
            socket_ = ConnectTo(*a, deadline, failure);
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
    static SOCKET ConnectTo(const addrinfo& address, uint64_t deadline, std::string* failure) {
        SOCKET s = socket(address.ai_family, address.ai_socktype, address.ai_protocol);
        if (s == INVALID_SOCKET) {
            *failure = "Winsock error " + std::to_string(WSAGetLastError());
            return s;
        }
        u_long nonBlocking = 1;
        int error = ioctlsocket(s, FIONBIO, &nonBlocking) == 0 ? 0 : WSAGetLastError();
        if (error == 0 && connect(s, address.ai_addr, int(address.ai_addrlen)) == SOCKET_ERROR) {
            error = WSAGetLastError();
            if (error == WSAEWOULDBLOCK) {
                Wait wait;
                do {
                    wait = WaitFor(s, true, deadline);
                } while (wait == Wait::Ready && !Settled(s));
                int size = sizeof error;
                if (wait != Wait::Ready) error = WSAETIMEDOUT;
                else if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
                    error = WSAGetLastError();
                else if (error == 0 && !Writable(s)) error = WSAECONNREFUSED;
            }
        }
        // A one-byte control byte must leave at once, not wait for more bytes to join it.
        const BOOL noDelay = TRUE;
        if (error == 0 && setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
                                     sizeof noDelay) != 0)
            error = WSAGetLastError();
        if (error != 0) {
            *failure = error == WSAETIMEDOUT ? "no connection within " + std::to_string(kTcpConnectTimeoutMs / 1000) + " s"
                       : error == WSAECONNREFUSED ? std::string("connection refused")
                                                  : "Winsock error " + std::to_string(error);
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

// The driver's port on a TCP connection, as on POSIX (tcp_port_posix.cpp): the time-outs become
// the waits for bytes, a discard throws away what arrived unread, no line speed, no DTR, nothing
// to put back. A lost connection fails the operation that finds it; the next write connects
// again, reads and discards never do.
class TcpPort final : public SerialPort {
public:
    TcpPort(std::string name, TcpEndpoint endpoint, Platform& platform)
        : name_(std::move(name)), endpoint_(std::move(endpoint)), platform_(platform) {}

    bool Connect(std::string* failure) {
        return connection_.Connect(endpoint_, After(kTcpConnectTimeoutMs), failure);
    }

    bool Configure(const CommTimeouts& timeouts, uint32_t* bitsPerSecond) override {
        *bitsPerSecond = 0;
        timeouts_ = timeouts;
        return DiscardInput();
    }

    void Restore() override {
        if (connection_.IsOpen()) connection_.DiscardInput();
    }

    bool RaiseDtr() override { return false; }

    bool DiscardInput() override {
        if (!connection_.IsOpen()) return true;  // nothing can have arrived
        return connection_.DiscardInput() || Lost();
    }

    bool Write(const uint8_t* data, uint32_t length) override {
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
        if (!connection_.IsOpen()) return ReadOutcome::Failed;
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
    TcpConnection connection_;
    CommTimeouts timeouts_;
};

}  // namespace

std::unique_ptr<SerialPort> OpenTcpPort(const std::string& name, Platform& platform) {
    TcpEndpoint endpoint;
    if (!ParseTcpEndpoint(name, &endpoint)) {
        platform.Trace("port " + name + " cannot be opened: " + kNotATcpPortName);
        return nullptr;
    }
    if (!WinsockStarted()) {
        platform.Trace("port " + name + " cannot be opened: Winsock does not start");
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

}  // namespace tarvik
