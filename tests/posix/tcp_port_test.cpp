// The TCP transport against a socket the test holds on loopback: port names, bytes both ways,
// the discard, the read time-out, what a lost connection does to each operation, and fork().
#include "platform/network_port.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/tcp_port_posix.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvik::posix {
namespace {

// Each name in the table is parsed into a fresh endpoint; a rejected name must leave host and port
// empty, which is why failing rows expect "". The accepted rows show the scheme's letter case does
// not matter, an IPv6 host needs brackets (which are stripped, the zone kept), and the port must
// lie in 1 to 65535 with digits only.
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
        EXPECT_EQ(endpoint.host, c.host) << c.name;
        EXPECT_EQ(endpoint.port, c.port) << c.name;
    }
    EXPECT_TRUE(IsTcpPortName("Tcp://nonsense"));
    EXPECT_FALSE(IsTcpPortName("/dev/tcp://x"));
}

using Clock = std::chrono::steady_clock;

// The duration_cast truncates to whole milliseconds, so a wait can read up to 1 ms short; this is
// why lower bounds below are written as "104 - 1" and "30 - 1".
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
        // The port comes back in network byte order; ntohs turns it into the number that goes into
        // the name.
        const int port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(local).sin6_port
                                                  : reinterpret_cast<sockaddr_in&>(local).sin_port);
        name_ = family == AF_INET6 ? "tcp://[" + std::string(address) + "]:" + std::to_string(port)
                                   : "tcp://" + std::string(address) + ":" + std::to_string(port);
        return true;
    }

    // Opens and configures the port and takes its connection.
    void Open() {
        // With readTotalMultiplier 4 and readTotalConstant 100, a one-byte read waits 4 × 1 + 100
        // = 104 ms, the figure the read time-out test checks. bitsPerSecond starts at 1 so the
        // check for 0 proves Configure wrote it.
        port_ = OpenTcpPort(name_, platform_);
        ASSERT_NE(port_, nullptr) << name_;
        CommTimeouts timeouts;
        timeouts.readTotalMultiplier = 4;
        timeouts.readTotalConstant = 100;
        timeouts.writeTotalConstant = 1000;
        uint32_t bitsPerSecond = 1;
        ASSERT_TRUE(port_->Configure(timeouts, &bitsPerSecond));
        EXPECT_EQ(bitsPerSecond, 0u) << "a connection has no line speed";
        ASSERT_NO_FATAL_FAILURE(AcceptPeer());
    }
    // Closing the previous peer first lets a reconnection replace it, as the lost-connection test
    // needs.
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
            // Each recv is capped at what is still wanted, so bytes beyond count stay in the
            // socket for a later check; a 2 s silence or a closed connection ends the loop early
            // with a short string.
            const ssize_t n = recv(peer_, buffer, std::min(sizeof buffer, count - got.size()), 0);
            if (n <= 0) break;
            got.append(buffer, std::size_t(n));
        }
        return got;
    }
    bool Write(const std::string& bytes) {
        return port_->Write(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
    }
    // One byte as ReadByte gives it: the byte, "" after the time-out, "error" after a failure.
    std::string Read(uint32_t longestWaitMs = 0xFFFFFFFFu) {
        uint8_t byte = 0;
        switch (port_->ReadByte(&byte, longestWaitMs)) {
            case ReadOutcome::Byte: return std::string(1, char(byte));
            case ReadOutcome::TimedOut: return "";
            case ReadOutcome::Failed: break;
        }
        return "error";
    }
    // The peer's end of the connection gone, and the port's side told so.
    void PeerCloses() {
        close(peer_);
        peer_ = -1;
        // The 20 ms pause gives the close time to reach the port's socket before the next
        // operation.
        usleep(20000);
    }

    PosixPlatform platform_;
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
    auto start = Clock::now();
    EXPECT_EQ(Read(), "") << "nothing more: the time-out, not a failure";
    // 104 ms is the one-byte read time-out from Open; the 30 ms read must stop before it, since
    // the shorter of the two limits wins.
    EXPECT_GE(MillisecondsSince(start), 104 - 1);
    EXPECT_LT(MillisecondsSince(start), 1000);
    start = Clock::now();
    EXPECT_EQ(Read(30), "") << "the caller's limit is shorter than the time-out";
    EXPECT_GE(MillisecondsSince(start), 30 - 1);
    EXPECT_LT(MillisecondsSince(start), 104 - 1);
}

TEST_F(TcpPortTest, ADiscardThrowsAwayWhatArrivedAndWasNotRead) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(PeerSends("stale"));
    // The first read takes all of "stale" off the socket; "more" then arrives into the socket
    // after the pause, and the discard must drop both, leaving only "n" and then a time-out.
    EXPECT_EQ(Read(), "s") << "the rest now waits in the port's own buffer";
    ASSERT_NO_FATAL_FAILURE(PeerSends("more"));
    usleep(20000);
    EXPECT_TRUE(port_->DiscardInput());
    ASSERT_NO_FATAL_FAILURE(PeerSends("n"));
    EXPECT_EQ(Read(), "n");
    EXPECT_EQ(Read(), "");
}

// A lost connection fails the operation that meets it; reads and discards never connect again,
// the next write does.
TEST_F(TcpPortTest, ALostConnectionFailsOnceFoundAndTheNextWriteConnectsAgain) {
    struct Case {
        const char* what;
        bool foundByRead;  // else found by the discard before an exchange
    };
    // Each case opens a fresh port; port_.reset at the end of the loop and the close in AcceptPeer
    // keep the two runs apart.
    for (const Case c : {Case{"found by a read", true}, Case{"found by a discard", false}}) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(Open());
        ASSERT_NO_FATAL_FAILURE(PeerSends("a"));
        // The pause lets "a" arrive before the peer closes, so the read returns it before
        // reporting the failure.
        usleep(20000);
        PeerCloses();
        if (c.foundByRead) {
            EXPECT_EQ(Read(), "a") << "what came before the end is still read";
            EXPECT_EQ(Read(), "error");
        } else {
            EXPECT_FALSE(port_->DiscardInput());
        }
        EXPECT_EQ(Read(), "error") << "no reply can come without a request on a new connection";
        EXPECT_TRUE(port_->DiscardInput()) << "nothing arrived to discard";
        // A 50 ms poll of the listener that finds nothing shows that neither the read nor the
        // discard tried to connect; only the write that follows does.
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
    // With the listener closed too, a reconnection on loopback is refused, so the write must fail
    // quickly rather than wait.
    close(listener_);
    listener_ = -1;
    EXPECT_EQ(Read(), "error");
    const auto start = Clock::now();
    EXPECT_FALSE(Write("\x10")) << "refused";
    EXPECT_LT(MillisecondsSince(start), 1000);
}

TEST_F(TcpPortTest, NoDtrAndNothingToPutBack) {
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_FALSE(port_->RaiseDtr());
    ASSERT_NO_FATAL_FAILURE(PeerSends("stale"));
    usleep(20000);
    // The peer's "stale" must be gone after Restore, so the next read gives "n".
    port_->Restore();
    ASSERT_NO_FATAL_FAILURE(PeerSends("n"));
    EXPECT_EQ(Read(), "n") << "the restore threw away what waited, and the connection still works";
}

// In a child made by fork() the connection is the parent's: the child neither sends nor reads on
// it, and its end of the port closes nothing the parent uses.
TEST_F(TcpPortTest, AChildMadeByForkLeavesTheConnectionAlone) {
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_FALSE(port_->Inherited());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        uint8_t byte;
        // The child requires every operation to fail without touching the socket; the parent then
        // reads exactly one byte, so a stray "x" from the child would appear instead of "y".
        const bool alone = port_->Inherited() && !Write("x") && port_->ReadByte(&byte, 10) == ReadOutcome::Failed &&
                           !port_->DiscardInput();
        port_.reset();
        // _exit ends the child without running atexit handlers or static destructors, so only the
        // parent's copy of the test process finishes its own exit work.
        _exit(alone ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(Write("y"));
    EXPECT_EQ(PeerReceives(1), "y") << "only the parent's byte";
    ASSERT_NO_FATAL_FAILURE(PeerSends("z"));
    EXPECT_EQ(Read(), "z");
}

// As with a serial port: with standard input closed, the connection must not become descriptor 0.
TEST_F(TcpPortTest, TheConnectionIsNeverAStandardDescriptor) {
    const int savedInput = dup(STDIN_FILENO);
    ASSERT_GE(savedInput, 0);
    close(STDIN_FILENO);
    port_ = OpenTcpPort(name_, platform_);
    // With descriptor 0 closed before the open, /dev/null gets descriptor 0 only if the connection
    // did not take it. Standard input is put back before the assertions, so a failed check does
    // not leave it closed.
    const int lowestFree = open("/dev/null", O_RDONLY);  // takes the lowest free number
    dup2(savedInput, STDIN_FILENO);
    close(savedInput);
    if (lowestFree != STDIN_FILENO) close(lowestFree);
    ASSERT_NE(port_, nullptr);
    EXPECT_EQ(lowestFree, STDIN_FILENO) << "the connection took descriptor 0";
}

TEST_F(TcpPortTest, AnIpv6Address) {
    close(listener_);
    // The IPv4 listener is closed first and replaced by one on ::1; where loopback has no IPv6 the
    // test is skipped.
    if (!Listen(AF_INET6, "::1")) GTEST_SKIP() << "no IPv6 on loopback here";
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_TRUE(Write("\x05"));
    EXPECT_EQ(PeerReceives(1), "\x05");
}

TEST(TcpPortOpenTest, MalformedNamesOpenNothing) {
    PosixPlatform platform;
    // Each of these names fails to parse, so no port is created and no connection is attempted.
    for (const char* name : {"tcp://127.0.0.1", "tcp://::1:9100", "tcp://127.0.0.1:0"}) {
        EXPECT_EQ(OpenTcpPort(name, platform), nullptr) << name;
    }
}

}  // namespace
}  // namespace tarvik::posix
