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
#include "platform/tcp_port.h"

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

// Winsock's start-up, as the opening of a port asks for it once the name is found well formed.
bool StartWinsock(std::string* failure) {
    if (WinsockStarted()) return true;
    *failure = "Winsock does not start";
    return false;
}

// A TCP connection in Winsock, waited for in select.
class WinsockTcpConnection final : public TcpConnection {
public:
    WinsockTcpConnection() = default;
    ~WinsockTcpConnection() override { Close(); }
    WinsockTcpConnection(const WinsockTcpConnection&) = delete;
    WinsockTcpConnection& operator=(const WinsockTcpConnection&) = delete;

    bool Connect(const TcpEndpoint& endpoint, uint64_t waitMs, std::string* failure) override {
        const uint64_t deadline = After(waitMs);
        Close();
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* addresses = nullptr;
        const int found = getaddrinfo(endpoint.host.c_str(), endpoint.port.c_str(), &hints, &addresses);
        if (found != 0) {
            *failure = "no address for " + endpoint.host + " (Winsock error " + std::to_string(found) + ")";
            return false;
        }
        for (addrinfo* a = addresses; a != nullptr && socket_ == INVALID_SOCKET; a = a->ai_next) {
            socket_ = ConnectTo(*a, deadline, failure);
        }
        freeaddrinfo(addresses);
        return socket_ != INVALID_SOCKET;
    }

    bool IsOpen() const override { return socket_ != INVALID_SOCKET; }

    bool Send(const uint8_t* data, uint32_t length, std::optional<uint64_t> waitMs, uint32_t* sent) override {
        const uint64_t deadline = After(waitMs);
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

    Read ReadByte(uint8_t* byte, uint64_t waitMs) override {
        const uint64_t deadline = After(waitMs);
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

    bool DiscardInput() override {
        start_ = end_ = 0;
        for (;;) {
            const int n = recv(socket_, reinterpret_cast<char*>(buffer_), int(sizeof buffer_), 0);
            if (n > 0) continue;
            if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return true;
            return Lost();
        }
    }

private:
    void Close() {
        if (socket_ != INVALID_SOCKET) closesocket(socket_);
        socket_ = INVALID_SOCKET;
        start_ = end_ = 0;
    }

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

std::unique_ptr<TcpConnection> NewConnection() {
    return std::unique_ptr<TcpConnection>(new (std::nothrow) WinsockTcpConnection());
}

}  // namespace

std::unique_ptr<SerialPort> OpenTcpPort(const std::string& name, Platform& platform) {
    return OpenTcpPort(name, platform, StartWinsock, NewConnection);
}

}  // namespace tarvik
