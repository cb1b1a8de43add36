// The door's sockets through the host layer: one wait over many, woken from another thread, reads
// that never wait, the peer's address, and the connection closed with its Socket.
#include "host.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace tarvik::service::host {
namespace {

using namespace std::chrono_literals;

// Loopback connections: the client's descriptor, and the accepted side as the door holds it.
class LoopbackPairs : public ::testing::Test {
protected:
    void SetUp() override {
        listening_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(listening_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listening_, 8), 0);
        socklen_t size = sizeof address_;
        ASSERT_EQ(getsockname(listening_, reinterpret_cast<sockaddr*>(&address_), &size), 0);
    }
    void TearDown() override {
        for (const int fd : clients_) close(fd);
        close(listening_);
    }

    // Connects a client; its accepted side, non-blocking as the door makes it.
    Socket Accept(int* client) {
        *client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        clients_.push_back(*client);
        EXPECT_EQ(connect(*client, reinterpret_cast<sockaddr*>(&address_), sizeof address_), 0);
        const timeval wait{5, 0};  // a client's read never hangs the test
        setsockopt(*client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        Socket accepted(accept(listening_, nullptr, nullptr));
        EXPECT_TRUE(accepted.MakeNonBlocking());
        return accepted;
    }

    int listening_ = -1;
    sockaddr_in address_{};
    std::vector<int> clients_;
};

TEST_F(LoopbackPairs, ReadsNeverWaitAndTellTheEndFromNothingYet) {
    int client = -1;
    Socket accepted = Accept(&client);
    char buffer[16];
    EXPECT_EQ(accepted.Read(buffer, sizeof buffer), -1);
    ASSERT_EQ(send(client, "GET", 3, 0), 3);
    ASSERT_TRUE(accepted.WaitFor(Wait::Read, 5000));
    EXPECT_EQ(accepted.Read(buffer, sizeof buffer), 3);
    shutdown(client, SHUT_WR);
    ASSERT_TRUE(accepted.WaitFor(Wait::Read, 5000));  // a closed end may still be read
    EXPECT_EQ(accepted.Read(buffer, sizeof buffer), 0);
}

TEST_F(LoopbackPairs, PeerIsTheClientsAddressAndPort) {
    int client = -1;
    const Socket accepted = Accept(&client);
    sockaddr_in mine{};
    socklen_t size = sizeof mine;
    ASSERT_EQ(getsockname(client, reinterpret_cast<sockaddr*>(&mine), &size), 0);
    const Address peer = accepted.Peer();
    EXPECT_EQ(peer.ip, "127.0.0.1");
    EXPECT_EQ(peer.port, ntohs(mine.sin_port));
    EXPECT_EQ(accepted.Local().port, ntohs(address_.sin_port));
}

// The client hears the end when the Socket that held the connection goes, moved or not.
TEST_F(LoopbackPairs, TheConnectionClosesWithItsSocket) {
    int client = -1;
    {
        Socket accepted = Accept(&client);
        Socket moved = std::move(accepted);
        EXPECT_EQ(accepted.id(), kNoSocket);
    }
    char byte = 0;
    EXPECT_EQ(recv(client, &byte, 1, 0), 0);
}

// Only the socket with bytes waiting is marked, whatever its place among the watched.
TEST_F(LoopbackPairs, PollMarksOnlyTheSocketsThatStirred) {
    int quiet = -1, talking = -1, alsoQuiet = -1;
    const Socket a = Accept(&quiet), b = Accept(&talking), c = Accept(&alsoQuiet);
    ASSERT_EQ(send(talking, "x", 1, 0), 1);
    Poller poller;
    std::vector<Poller::Watched> watched{{a.id(), Wait::Read}, {b.id(), Wait::Read}, {c.id(), Wait::Read}};
    poller.Poll(watched, 5000ms);
    EXPECT_FALSE(watched[0].stirred);
    EXPECT_TRUE(watched[1].stirred);
    EXPECT_FALSE(watched[2].stirred);
}

// Wake from another thread ends a long wait; one woken before the wait ends the next one.
TEST_F(LoopbackPairs, WakeEndsTheWaitEarly) {
    int client = -1;
    const Socket idle = Accept(&client);
    Poller poller;
    std::vector<Poller::Watched> watched{{idle.id(), Wait::Read}};
    std::thread waker([&] {
        std::this_thread::sleep_for(50ms);
        poller.Wake();
    });
    auto start = std::chrono::steady_clock::now();
    poller.Poll(watched, 30000ms);
    waker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_FALSE(watched[0].stirred);

    poller.Wake();
    start = std::chrono::steady_clock::now();
    poller.Poll(watched, 30000ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    // The wake is used up: the next wait runs to its time-out.
    start = std::chrono::steady_clock::now();
    poller.Poll(watched, 100ms);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 90ms);
}

}  // namespace
}  // namespace tarvik::service::host
