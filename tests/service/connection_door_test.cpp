// The door's count of connections per address, under a flood of newcomers it must refuse.
#include "connection_door.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tarvik::service {
namespace {

// A connection to the door from source, one of this machine's loopback addresses.
int ConnectFrom(const std::string& source, int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &address.sin_addr);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << source;
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    address.sin_port = htons(static_cast<uint16_t>(port));
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << source;
    const timeval wait{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    return fd;
}

// What the door sends until it closes (or falls silent for 10 s).
std::string Received(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// Every connection is being answered, so each newcomer is refused; each from a new address must
// leave nothing behind in the door's count.
TEST(ConnectionDoor, RefusedNewcomersLeaveNoAddressBehind) {
    DoorLimits limits;
    limits.total = 1;
    limits.threads = 1;
    DoorServer server(limits);
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false, released = false;
    server.Get("/hold", [&](const httplib::Request&, httplib::Response& response) {
        std::unique_lock<std::mutex> lock(mutex);
        holding = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        response.set_content("held", "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread listening([&] { server.listen_after_bind(); });

    const int held = ConnectFrom("127.0.0.1", port);
    const std::string hold = "GET /hold HTTP/1.1\r\nHost: door\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(send(held, hold.data(), hold.size(), MSG_NOSIGNAL), static_cast<ssize_t>(hold.size()));
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return holding; }));
    }
    for (int host = 2; host <= 41; ++host) {
        const int fd = ConnectFrom("127.0.0." + std::to_string(host), port);
        EXPECT_NE(Received(fd).find(" 503 "), std::string::npos) << host;
        close(fd);
    }
    EXPECT_EQ(server.PeersTracked(), 1u);

    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
    }
    changed.notify_all();
    EXPECT_NE(Received(held).find("held"), std::string::npos);
    close(held);
    server.stop();
    listening.join();
}

}  // namespace
}  // namespace tarvik::service
