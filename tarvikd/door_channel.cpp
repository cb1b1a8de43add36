// The plain channel: the socket's own bytes.
#include "door_channel.h"

namespace tarvik::service {
namespace {

// Holds, Awaits and Tls keep Channel's defaults: nothing is held back from the socket, ReadNow
// always waits on reading, and there is no TLS connection to hand to Request::ssl.
class Plain : public Channel {
public:
    using Channel::Channel;

    std::ptrdiff_t ReadNow(char* buffer, std::size_t size) override { return socket().Read(buffer, size); }

    // Writes what fits now; the door never waits on a client.
    bool SendNow(std::string_view data) override {
        socket().Send(data.data(), data.size());
        return true;
    }

    void EndOfAnswers() override { socket().EndSending(); }

    std::ptrdiff_t Write(const char* data, std::size_t size, int waitMs) override {
        std::size_t done = 0;
        // Send's -1 means the socket is full for now, so the loop waits up to waitMs and tries
        // again. Each wait gets the whole waitMs afresh. For example, 10000 bytes taken as 6000,
        // then -1, a wait, then 4000, return 10000.
        while (done < size) {
            const std::ptrdiff_t n = socket().Send(data + done, size - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0) {
                if (!socket().WaitFor(host::Wait::Write, waitMs)) return -1;
            } else {
                // Send's 0 means the connection failed, so the loop gives up at once without
                // waiting.
                return -1;
            }
        }
        return static_cast<std::ptrdiff_t>(done);
    }
};

}  // namespace

std::unique_ptr<Channel> PlainChannel(host::Socket socket) { return std::make_unique<Plain>(std::move(socket)); }

}  // namespace tarvik::service
