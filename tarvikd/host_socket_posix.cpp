// The connection door's sockets on POSIX systems: poll, a pipe to wake it, non-blocking reads.
#include "host.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace tarvik::service::host {
namespace {

// Turns a SocketId back into the POSIX descriptor it holds by a plain cast.
int Fd(SocketId id) { return static_cast<int>(id); }

// Only Wait::Write asks for POLLOUT; every other Wait value waits for POLLIN.
short EventsOf(Wait what) { return what == Wait::Write ? POLLOUT : POLLIN; }

// These errors mean the call can be repeated later. EINTR is among them, so a signal arriving
// mid-call is not taken for a broken connection.
bool NotNow() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

template <typename Get>
Address NameOf(SocketId id, Get get) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    Address named;
    // If getpeername or getsockname fails, the Address is returned with its default fields.
    if (get(Fd(id), reinterpret_cast<sockaddr*>(&address), &size) != 0) return named;
    // The buffer is zero-filled and sized for the longest text of either family, so a family other
    // than IPv4 or IPv6 leaves ip empty.
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        // ntohs turns the network-order port into a host number, so the bytes 0x1F 0x90 give 8080.
        named.port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        named.port = ntohs(v6.sin6_port);
    }
    named.ip = text;
    return named;
}

}  // namespace

Socket::~Socket() {
    if (id_ != kNoSocket) close(Fd(id_));
}

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        // The old descriptor is closed before the other's is taken, so it is not left open. The
        // self-check keeps a self-move from closing this socket's own descriptor.
        if (id_ != kNoSocket) close(Fd(id_));
        id_ = other.Release();
    }
    return *this;
}

bool Socket::MakeNonBlocking() {
    // F_SETFL replaces every status flag, so the current ones are read first and O_NONBLOCK is
    // added to them. The result is false if either call fails.
    const int flags = fcntl(Fd(id_), F_GETFL);
    return flags >= 0 && fcntl(Fd(id_), F_SETFL, flags | O_NONBLOCK) == 0;
}

std::ptrdiff_t Socket::Read(char* buffer, std::size_t size) {
    // MSG_DONTWAIT keeps this call from blocking even on a socket never made non-blocking.
    const ssize_t n = recv(Fd(id_), buffer, size, MSG_DONTWAIT);
    if (n >= 0) return n;
    // Returns the bytes read, or -1 for nothing yet, or 0 both for an orderly close by the peer
    // and for a hard error.
    return NotNow() ? -1 : 0;
}

std::ptrdiff_t Socket::Send(const char* data, std::size_t size) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
    const ssize_t n = send(Fd(id_), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) return n;
    // A send of size 0 also returns 0, the same answer as a failed connection.
    return n < 0 && NotNow() ? -1 : 0;
}

// Only the writing side is closed: the peer reads end of stream, and this side can still read.
void Socket::EndSending() { shutdown(Fd(id_), SHUT_WR); }

bool Socket::WaitFor(Wait what, int waitMs) const {
    pollfd p{Fd(id_), EventsOf(what), 0};
    // A time-out (0) and a poll error (-1) both give false.
    if (poll(&p, 1, waitMs) <= 0) return false;
    // A client that is gone takes no answer; one that closed its end may still have bytes to read.
    const short gone = what == Wait::Write ? (POLLERR | POLLHUP | POLLNVAL) : (POLLERR | POLLNVAL);
    return (p.revents & gone) == 0;
}

Address Socket::Peer() const { return NameOf(id_, getpeername); }

Address Socket::Local() const { return NameOf(id_, getsockname); }

// The pipe's read end is polled beside the sockets; a byte written to it ends the wait.
struct Poller::State {
    // wake[0] is the read end polled for POLLIN and wake[1] is the end Wake writes to; both are -1
    // when the pipe could not be made.
    int wake[2] = {-1, -1};
    std::vector<pollfd> polled;
};

Poller::Poller() : state_(std::make_unique<State>()) {
    // Without the pipe nothing wakes a wait early: it ends at its time-out (poll skips a negative fd).
    if (pipe2(state_->wake, O_CLOEXEC | O_NONBLOCK) != 0) state_->wake[0] = state_->wake[1] = -1;
}

Poller::~Poller() {
    if (state_->wake[0] >= 0) close(state_->wake[0]);
    if (state_->wake[1] >= 0) close(state_->wake[1]);
}

void Poller::Poll(std::vector<Watched>& sockets, std::chrono::milliseconds longest) {
    std::vector<pollfd>& polled = state_->polled;
    // Entry 0 is always the wake pipe, so socket i sits at index i + 1.
    polled.assign(1, pollfd{state_->wake[0], POLLIN, 0});
    for (const Watched& watched : sockets) polled.push_back(pollfd{Fd(watched.socket), EventsOf(watched.what), 0});
    // The wait is clamped to 0..60000 ms, so a negative duration polls without waiting and 90 s
    // becomes 60000. The int cast therefore cannot overflow.
    const auto wait = std::clamp<std::chrono::milliseconds::rep>(longest.count(), 0, 60000);
    poll(polled.data(), polled.size(), static_cast<int>(wait));
    if (polled[0].revents != 0) {
        char sink[64];
        // The read end is non-blocking, so this loop ends with EAGAIN once the pipe is empty.
        // Several Wake calls made before the poll are absorbed by one wake-up.
        while (::read(state_->wake[0], sink, sizeof sink) > 0) {
        }
    }
    // Any revents, POLLHUP or POLLERR included, marks a socket stirred. Its owner then finds the
    // close or error on its next read or send.
    for (std::size_t i = 0; i < sockets.size(); ++i) sockets[i].stirred = polled[i + 1].revents != 0;
}

void Poller::Wake() {
    const char byte = 0;
    // On a full pipe the write fails and is dropped; the bytes already waiting still end the next
    // poll.
    ssize_t ignored = ::write(state_->wake[1], &byte, 1);
    (void)ignored;
}

std::optional<std::size_t> OpenFilesLimit() {
    rlimit files{};
    // The soft limit is returned. An unlimited or unreadable limit gives nullopt.
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return std::nullopt;
    return static_cast<std::size_t>(files.rlim_cur);
}

void ListenWide(SocketId listening) {
    // Nothing is done for kNoSocket, and listen's result is not reported.
    if (listening != kNoSocket) listen(Fd(listening), SOMAXCONN);
}

}  // namespace tarvik::service::host
