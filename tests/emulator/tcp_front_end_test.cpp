// The virtual printer listening on loopback as a device server: one connection at a time, the
// printer's state kept between connections, a hang-up that closes the connection and the listener.
#include "emulator/pty_front_end.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "fake_fiscal_backend.h"

namespace tarvik::emu {
namespace {

using namespace std::chrono_literals;
using testing::FakeFiscalBackend;
using testing::Frame;
using Clock = std::chrono::steady_clock;

// The driver's end: a connection to "tcp://HOST:PORT".
class Connection {
public:
    // The address after "//" is split at its last colon into host and port; if lookup or connect
    // fails, fd_ stays -1 and IsOpen reports false.
    explicit Connection(const std::string& port) {
        const std::string address = port.substr(port.find("//") + 2);
        const std::size_t colon = address.rfind(':');
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(address.substr(0, colon).c_str(), address.substr(colon + 1).c_str(), &hints, &found) != 0)
            return;
        fd_ = socket(found->ai_family, SOCK_STREAM, 0);
        if (fd_ >= 0 && connect(fd_, found->ai_addr, found->ai_addrlen) != 0) Close();
        freeaddrinfo(found);
    }
    ~Connection() { Close(); }
    bool IsOpen() const { return fd_ >= 0; }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    // Sends and reads up to n bytes of the answer; "closed" when the printer ended the connection.
    std::string Exchange(const std::string& bytes, std::size_t n) {
        // MSG_NOSIGNAL stops a send to a peer that has gone from raising SIGPIPE and ending the
        // test; a short or failed send reads as "closed".
        if (send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size())) return "closed";
        return Read(n);
    }
    std::string Read(std::size_t n) {
        std::string got;
        while (got.size() < n) {
            pollfd p{fd_, POLLIN, 0};
            // Each chunk waits up to 2 s on its own, and a timeout returns what has arrived so
            // far.
            if (poll(&p, 1, 2000) <= 0) break;
            char buffer[64];
            const ssize_t r = recv(fd_, buffer, std::min(sizeof buffer, n - got.size()), 0);
            // recv returning 0 means the printer closed the connection; "closed" is appended to
            // the bytes so far, so nothing read gives "closed".
            if (r <= 0) return got + "closed";
            got.append(buffer, std::size_t(r));
        }
        return got;
    }

private:
    int fd_ = -1;
};

class TcpFrontEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        FrontEndOptions options;
        options.listenAddress = "127.0.0.1:0";
        auto fake = std::make_unique<FakeFiscalBackend>();
        printer_ = std::make_unique<PtyFrontEnd>(std::move(fake), std::move(options));
        std::string error;
        ASSERT_TRUE(printer_->Start(&error)) << error;
        port_ = printer_->DevicePath();
        ASSERT_EQ(port_.rfind("tcp://127.0.0.1:", 0), 0u) << port_;
        ASSERT_NE(port_, "tcp://127.0.0.1:0") << "the port the system picked";
    }
    // AwaitDevice loops while the device's presence differs from the one wanted and returns false
    // after 2 s.
    bool AwaitDevice(bool present) {
        for (auto end = Clock::now() + 2s; printer_->DevicePath().empty() == present; std::this_thread::sleep_for(1ms))
            if (Clock::now() > end) return false;
        return true;
    }

    std::unique_ptr<PtyFrontEnd> printer_;
    std::string port_;
};

TEST_F(TcpFrontEndTest, OneConnectionAtATimeAndThePrinterKeepsItsStateBetweenThem) {
    Connection first(port_);
    ASSERT_TRUE(first.IsOpen());
    EXPECT_EQ(first.Exchange(Frame("1#e") + "\x10", 1), "\x74");
    Connection second(port_);
    ASSERT_TRUE(second.IsOpen()) << "the system takes it; the printer then closes it";
    // The printer closes a second connection while the first is still open.
    EXPECT_EQ(second.Read(1), "closed");
    EXPECT_EQ(first.Exchange("\x10", 1), "\x74") << "the first connection goes on";

    first.Close();
    Connection third(port_);
    EXPECT_EQ(third.Exchange("\x10", 1), "\x74");
    // One "1#e" across the connections shows the printer kept its state, and the three DLE bytes
    // sent over the first and third connections give dleCount 3.
    EXPECT_EQ(printer_->PayloadCount("1#e"), 1);
    EXPECT_EQ(printer_->Observed().dleCount, 3);
}

TEST_F(TcpFrontEndTest, HangUpClosesTheConnectionAndTheListenerUntilCleared) {
    Connection connection(port_);
    ASSERT_EQ(connection.Exchange("\x10", 1), "\x74");
    ASSERT_TRUE(printer_->Control("hangup on"));
    // A hang-up closes the open connection and the listener, so a new connect is refused until it
    // is cleared.
    EXPECT_EQ(connection.Read(1), "closed");
    ASSERT_TRUE(AwaitDevice(false));
    EXPECT_FALSE(Connection(port_).IsOpen()) << "refused while the line is down";

    ASSERT_TRUE(printer_->Control("hangup off"));
    ASSERT_TRUE(AwaitDevice(true));
    EXPECT_EQ(printer_->DevicePath(), port_) << "the same port again";
    Connection again(port_);
    EXPECT_EQ(again.Exchange("\x10", 1), "\x74");
}

TEST_F(TcpFrontEndTest, AnAddressItCannotListenOnIsAnError) {
    // taken is the address the fixture is already listening on.
    const std::string taken = port_.substr(std::strlen("tcp://"));
    // The addresses to reject are one with no port, one above 65535, an IPv6 loopback without
    // brackets, and one already in use; each error must name its address.
    for (const std::string& address : {std::string("127.0.0.1"), std::string("127.0.0.1:65536"),
                                       std::string("::1:0"), taken}) {
        FrontEndOptions options;
        options.listenAddress = address;
        PtyFrontEnd other(std::make_unique<FakeFiscalBackend>(), options);
        std::string error;
        EXPECT_FALSE(other.Start(&error)) << address;
        EXPECT_NE(error.find(address), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace tarvik::emu
