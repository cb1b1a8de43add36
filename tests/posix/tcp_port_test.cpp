// The TCP transport against a socket the test holds on loopback: port names, bytes both ways,
// the purge, the read time-out, and what a lost connection does to each operation.
#include "platform/network_port.h"
#include "platform/posix/tcp_port_posix.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvik::posix {
namespace {

TEST(TcpEndpointTest, PortNames) {
    struct Case {
        const char* name;
        bool ok;
        const char* host;
        const char* port;
    };
    const Case cases[] = {
        {"tcp://127.0.0.1:9100", true, "127.0.0.1", "9100"},
        {"TCP://printer-1.shop.lan:1", true, "printer-1.shop.lan", "1"},
        {"tcp://[::1]:65535", true, "::1", "65535"},
        {"tcp://[fe80::1%eth0]:9100", true, "fe80::1%eth0", "9100"},
        {"tcp://127.0.0.1", false, "", ""},
        {"tcp://127.0.0.1:", false, "", ""},
        {"tcp://:9100", false, "", ""},
        {"tcp://127.0.0.1:0", false, "", ""},
        {"tcp://127.0.0.1:65536", false, "", ""},
        {"tcp://127.0.0.1:+91", false, "", ""},
        {"tcp://::1:9100", false, "", ""},
        {"tcp://[::1]9100", false, "", ""},
        {"tcp://[]:9100", false, "", ""},
        {"tcp://[printer]:9100", false, "", ""},
        {"tcp://127.0.0.1:9100/x", false, "", ""},
        {"tcp://user@127.0.0.1:9100", false, "", ""},
        {"tcp://a b:9100", false, "", ""},
        {"udp://127.0.0.1:9100", false, "", ""},
        {"COM1", false, "", ""},
    };
    for (const Case& c : cases) {
        TcpEndpoint endpoint;
        EXPECT_EQ(ParseTcpEndpoint(c.name, &endpoint), c.ok) << c.name;
        EXPECT_EQ(endpoint.Host, c.host) << c.name;
        EXPECT_EQ(endpoint.Port, c.port) << c.name;
    }
    EXPECT_TRUE(IsTcpPortName("Tcp://nonsense"));
    EXPECT_FALSE(IsTcpPortName("/dev/tcp://x"));
}

using Clock = std::chrono::steady_clock;

long MillisecondsSince(Clock::time_point start) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The test plays the printer: a listener on loopback, and the connection the port made to it.
class TcpPortTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Listen(AF_INET, "127.0.0.1")); }
    void TearDown() override {
        if (peer_ >= 0) close(peer_);
        if (listener_ >= 0) close(listener_);
    }

    bool Listen(int family, const char* address) {
        listener_ = socket(family, SOCK_STREAM, 0);
        sockaddr_storage local{};
        socklen_t size;
        if (family == AF_INET6) {
            auto& a = reinterpret_cast<sockaddr_in6&>(local);
            a.sin6_family = AF_INET6;
            size = sizeof a;
            if (inet_pton(AF_INET6, address, &a.sin6_addr) != 1) return false;
        } else {
            auto& a = reinterpret_cast<sockaddr_in&>(local);
            a.sin_family = AF_INET;
            size = sizeof a;
            if (inet_pton(AF_INET, address, &a.sin_addr) != 1) return false;
        }
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&local), size) != 0 ||
            listen(listener_, 4) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&local), &size) != 0)
            return false;
        const int port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(local).sin6_port
                                                  : reinterpret_cast<sockaddr_in&>(local).sin_port);
        name_ = family == AF_INET6 ? "tcp://[" + std::string(address) + "]:" + std::to_string(port)
                                   : "tcp://" + std::string(address) + ":" + std::to_string(port);
        return true;
    }

    // Opens the port and takes its connection.
    void Open() {
        port_ = OpenTcpPort(name_);
        ASSERT_NE(port_, nullptr) << name_;
        CommTimeouts timeouts;
        timeouts.ReadTotalMultiplier = 4;
        timeouts.ReadTotalConstant = 100;
        timeouts.WriteTotalConstant = 1000;
        ASSERT_TRUE(port_->SetTimeouts(timeouts));
        ASSERT_NO_FATAL_FAILURE(AcceptPeer());
    }
    void AcceptPeer() {
        if (peer_ >= 0) close(peer_);
        pollfd p{listener_, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 2000), 1) << "no connection came";
        peer_ = accept(listener_, nullptr, nullptr);
        ASSERT_GE(peer_, 0);
    }
    void PeerSends(const std::string& bytes) {
        ASSERT_EQ(send(peer_, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    }
    std::string PeerReceives(std::size_t count) {
        std::string got;
        while (got.size() < count) {
            pollfd p{peer_, POLLIN, 0};
            if (poll(&p, 1, 2000) != 1) break;
            char buffer[64];
            const ssize_t n = recv(peer_, buffer, std::min(sizeof buffer, count - got.size()), 0);
            if (n <= 0) break;
            got.append(buffer, std::size_t(n));
        }
        return got;
    }
    bool Write(const std::string& bytes) {
        uint32_t written = 0;
        const bool ok = port_->Write(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()), &written);
        return ok && written == bytes.size();
    }
    // One byte as ReadByte gives it: the byte, "" after the time-out, "error" after a failure.
    std::string Read() {
        uint8_t byte = 0;
        uint32_t count = 0;
        if (!port_->ReadByte(&byte, &count)) return "error";
        return count ? std::string(1, char(byte)) : "";
    }
    // The peer's end of the connection gone, and the port's side told so.
    void PeerCloses() {
        close(peer_);
        peer_ = -1;
        usleep(20000);
    }

    std::string name_;
    int listener_ = -1;
    int peer_ = -1;
    std::unique_ptr<SerialPort> port_;
};

TEST_F(TcpPortTest, BytesBothWaysAndTheReadTimeOut) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_TRUE(Write(std::string("\x10\x1bP0#s\x1b\\", 8)));
    EXPECT_EQ(PeerReceives(8), std::string("\x10\x1bP0#s\x1b\\", 8));
    ASSERT_NO_FATAL_FAILURE(PeerSends(std::string("p\0\x1b", 3)));
    EXPECT_EQ(Read(), "p");
    EXPECT_EQ(Read(), std::string(1, '\0'));
    EXPECT_EQ(Read(), "\x1b");
    const auto start = Clock::now();
    EXPECT_EQ(Read(), "") << "nothing more: the time-out, not a failure";
    EXPECT_GE(MillisecondsSince(start), 104 - 1);
    EXPECT_LT(MillisecondsSince(start), 1000);
}

TEST_F(TcpPortTest, APurgeDiscardsWhatArrivedAndWasNotRead) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(PeerSends("stale"));
    EXPECT_EQ(Read(), "s") << "the rest now waits in the port's own buffer";
    ASSERT_NO_FATAL_FAILURE(PeerSends("more"));
    usleep(20000);
    EXPECT_TRUE(port_->Purge(purge::RxAbort | purge::RxClear));
    ASSERT_NO_FATAL_FAILURE(PeerSends("n"));
    EXPECT_EQ(Read(), "n");
    EXPECT_EQ(Read(), "");
}

// A lost connection fails the operation that meets it; reads and purges never connect again,
// the next write does.
TEST_F(TcpPortTest, ALostConnectionFailsOnceFoundAndTheNextWriteConnectsAgain) {
    struct Case {
        const char* what;
        bool foundByRead;  // else found by the purge before an exchange
    };
    for (const Case c : {Case{"found by a read", true}, Case{"found by a purge", false}}) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(Open());
        ASSERT_NO_FATAL_FAILURE(PeerSends("a"));
        usleep(20000);
        PeerCloses();
        if (c.foundByRead) {
            EXPECT_EQ(Read(), "a") << "what came before the end is still read";
            EXPECT_EQ(Read(), "error");
        } else {
            EXPECT_FALSE(port_->Purge(purge::RxAbort | purge::RxClear));
        }
        EXPECT_EQ(Read(), "error") << "no reply can come without a request on a new connection";
        EXPECT_TRUE(port_->Purge(purge::TxClear | purge::RxClear)) << "nothing arrived to discard";
        pollfd p{listener_, POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, 50), 0) << "nothing connected before the write";
        ASSERT_TRUE(Write("\x10"));
        ASSERT_NO_FATAL_FAILURE(AcceptPeer());
        EXPECT_EQ(PeerReceives(1), "\x10");
        ASSERT_NO_FATAL_FAILURE(PeerSends("q"));
        EXPECT_EQ(Read(), "q");
        port_.reset();
    }
}

TEST_F(TcpPortTest, AWriteWhileNobodyListensFails) {
    ASSERT_NO_FATAL_FAILURE(Open());
    PeerCloses();
    close(listener_);
    listener_ = -1;
    EXPECT_EQ(Read(), "error");
    const auto start = Clock::now();
    EXPECT_FALSE(Write("\x10")) << "refused";
    EXPECT_LT(MillisecondsSince(start), 1000);
}

TEST_F(TcpPortTest, LineSettingsQueuesAndDtrDoNotApply) {
    ASSERT_NO_FATAL_FAILURE(Open());
    LineSettings settings;
    uint32_t mask = 0;
    CommTimeouts saved;
    EXPECT_FALSE(port_->GetLineSettings(&settings));
    EXPECT_FALSE(port_->GetDefaultLineSettings(&settings));
    EXPECT_TRUE(port_->SetLineSettings(settings)) << "nothing to apply is no failure";
    EXPECT_FALSE(port_->GetEventMask(&mask));
    EXPECT_FALSE(port_->GetTimeouts(&saved));
    EXPECT_FALSE(port_->RaiseDtr());
    EXPECT_FALSE(port_->SetQueueSizes(4096, 4096));
    ASSERT_TRUE(Write("x"));
    EXPECT_EQ(PeerReceives(1), "x") << "the connection still works";
}

TEST_F(TcpPortTest, AnIpv6Address) {
    close(listener_);
    if (!Listen(AF_INET6, "::1")) GTEST_SKIP() << "no IPv6 on loopback here";
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_TRUE(Write("\x05"));
    EXPECT_EQ(PeerReceives(1), "\x05");
}

TEST(TcpPortOpenTest, MalformedNamesOpenNothing) {
    for (const char* name : {"tcp://127.0.0.1", "tcp://::1:9100", "tcp://127.0.0.1:0"}) {
        EXPECT_EQ(OpenTcpPort(name), nullptr) << name;
    }
}

}  // namespace
}  // namespace tarvik::posix
