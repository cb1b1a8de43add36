// The plain channel: the socket's own bytes.
#include "door_channel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tarvik::service {

Channel::~Channel() { close(fd_); }

bool Channel::WaitFor(short events, int waitMs) const {
    pollfd p{fd_, events, 0};
    if (poll(&p, 1, waitMs) <= 0) return false;
    // A client that is gone takes no answer; one that closed its end may still have bytes to read.
    const short gone = (events & POLLOUT) != 0 ? (POLLERR | POLLHUP | POLLNVAL) : (POLLERR | POLLNVAL);
    return (p.revents & gone) == 0;
}

namespace {

class Plain : public Channel {
public:
    using Channel::Channel;

    ssize_t ReadNow(char* buffer, std::size_t size) override {
        const ssize_t n = recv(fd(), buffer, size, 0);
        if (n >= 0) return n;
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? -1 : 0;
    }

    // Writes what fits now; the door never waits on a client.
    bool SendNow(std::string_view data) override {
        ssize_t ignored = send(fd(), data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        (void)ignored;
        return true;
    }

    void EndOfAnswers() override { shutdown(fd(), SHUT_WR); }

    ssize_t Write(const char* data, std::size_t size, int waitMs) override {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = send(fd(), data + done, size - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                if (!WaitFor(POLLOUT, waitMs)) return -1;
            } else {
                return -1;
            }
        }
        return static_cast<ssize_t>(done);
    }
};

}  // namespace

std::unique_ptr<Channel> PlainChannel(int fd) { return std::make_unique<Plain>(fd); }

}  // namespace tarvik::service
