/*
 * Turns a "HOST:PORT" text into a non-blocking listening TCP socket and takes connections from it.
 * Split checks and cuts the text, getaddrinfo resolves it, and each address found is tried in turn
 * until one binds and listens. The real bound address is then read back and written in the same
 * text form by Describe. AcceptConnection takes one waiting connection and sets TCP_NODELAY on it.
 */
#include "emulator/tcp_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarvik::emu {
namespace {

// "192.0.2.1:9100" or "[::1]:9100" for a socket address.
std::string Describe(const sockaddr_storage& address) {
    // If inet_ntop fails, the host stays "?".
    char host[INET6_ADDRSTRLEN] = "?";
    if (address.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &a.sin6_addr, host, sizeof host);
        return "[" + std::string(host) + "]:" + std::to_string(ntohs(a.sin6_port));
    }
    // Any family other than AF_INET6 is read as IPv4.
    const auto& a = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &a.sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(a.sin_port));
}

bool Split(const std::string& address, std::string* host, std::string* port) {
    std::size_t colon;
    // In the bracketed form the colon must come right after ']': "[::1]:9100" gives host "::1" and
    // the colon at index 5.
    if (!address.empty() && address[0] == '[') {
        const std::size_t close = address.find(']');
        if (close == std::string::npos || close + 1 >= address.size() || address[close + 1] != ':') return false;
        *host = address.substr(1, close - 1);
        colon = close + 1;
    } else {
        colon = address.rfind(':');
        // Without brackets exactly one colon is allowed, so a bare IPv6 address such as "::1:9100"
        // is refused.
        if (colon == std::string::npos || address.find(':') != colon) return false;
        *host = address.substr(0, colon);
    }
    *port = address.substr(colon + 1);
    // At most five digits keeps stoi from overflowing; "99999" passes the digit check but fails
    // the 65535 test, while "0" is accepted.
    if (host->empty() || port->empty() || port->size() > 5) return false;
    for (char c : *port) {
        if (c < '0' || c > '9') return false;
    }
    return std::stoi(*port) <= 65535;
}

}  // namespace

int OpenListener(const std::string& address, std::string* bound, std::string* error) {
    std::string host, port;
    if (!Split(address, &host, &port)) {
        *error = "--listen takes HOST:PORT, [IPv6]:PORT; port 0 picks a free one: " + address;
        return -1;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // With AI_NUMERICSERV the port is only read as a number, with no service-name lookup.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int status = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (status != 0) {
        *error = "cannot listen on " + address + ": " + gai_strerror(status);
        return -1;
    }
    int listener = -1;
    std::string why = "no address";
    // The first address that both binds and listens is kept; `why` holds the last failure's
    // message.
    for (addrinfo* a = found; a != nullptr && listener < 0; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            why = std::strerror(errno);
            continue;
        }
        // The same port again after a hang-up, while the old connection's address lingers.
        const int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 4) != 0) {
            why = std::strerror(errno);
            close(fd);
            continue;
        }
        listener = fd;
    }
    freeaddrinfo(found);
    if (listener < 0) {
        *error = "cannot listen on " + address + ": " + why;
        return -1;
    }
    sockaddr_storage local{};
    socklen_t size = sizeof local;
    // When port 0 was asked for, this reads the port the system picked, so *bound shows that real
    // port.
    getsockname(listener, reinterpret_cast<sockaddr*>(&local), &size);
    *bound = Describe(local);
    return listener;
}

int AcceptConnection(int listener, std::string* peer) {
    sockaddr_storage remote{};
    socklen_t size = sizeof remote;
    int fd;
    do {
        fd = accept4(listener, reinterpret_cast<sockaddr*>(&remote), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    // The printer's one-byte answers leave at once, as on a serial line.
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    *peer = Describe(remote);
    return fd;
}

}  // namespace tarvik::emu
