// The driver over TCP, against the virtual printer listening on loopback: the same receipts, time-
// outs and result codes as on a serial line; a lost connection fails the call that meets it and the
// next call connects again; a connection that cannot be made is a port that cannot be opened.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/integration/printer_fixture.h"

namespace tarvik::integration {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

class TcpPortTest : public PrinterTest {
protected:
    TcpPortTest() { overTcp_ = true; }

    void LoadReceiptCalls() {
        Load();
        open_ = reinterpret_cast<decltype(open_)>(driver_->Find("FP_OPENRECEIPT"));
        add_ = reinterpret_cast<decltype(add_)>(driver_->Find("FP_ADDTORECEIPT"));
        close_ = reinterpret_cast<decltype(close_)>(driver_->Find("FP_CLOSERECEIPT"));
        ASSERT_TRUE(open_ && add_ && close_);
    }
    int Header(const std::string& line) { return open_(Length(line), line.c_str(), 0, nullptr, 0, nullptr); }
    int Line(const std::string& name, const std::string& price) {
        return add_(Length(name), name.c_str(), 1, "1", 0, nullptr, Length(price), price.c_str(), 1, "A",
                    Length(price), price.c_str());
    }
    int Total(const std::string& total) {
        return close_(Length(total), total.c_str(), 0, nullptr, 0, nullptr, 0, nullptr);
    }
    void HangUp() {
        Fault("hangup on");
        AwaitDevice(false);
    }
    void LineBack() {
        Fault("hangup off");
        AwaitDevice(true);
    }

    uint32_t word_ = 0;

private:
    static int Length(const std::string& text) { return static_cast<int>(text.size()); }

    int (*open_)(int, const char*, int, const char*, int, const char*) = nullptr;
    int (*add_)(int, const char*, int, const char*, int, const char*, int, const char*, int, const char*, int,
                const char*) = nullptr;
    int (*close_)(int, const char*, int, const char*, int, const char*, int, const char*) = nullptr;
};

TEST_F(TcpPortTest, AWholeReceipt) {
    ASSERT_NO_FATAL_FAILURE(LoadReceiptCalls());
    EXPECT_EQ(driver_->GetStatus(&word_), 0);
    EXPECT_EQ(word_ & 0x100u, 0u) << "a complete status reading";
    EXPECT_EQ(Header("Sklep sieciowy"), 0);
    EXPECT_EQ(Line("Chleb", "4.50"), 0);
    EXPECT_EQ(Line("Ser", "3.00"), 0);
    EXPECT_EQ(Total("7.50"), 0);
    EXPECT_EQ(printer_->PayloadCount("1#e"), 1) << "one start command for the one connection";
    const std::string paper = printer_->Paper();
    EXPECT_THAT(paper, HasSubstr("Sklep sieciowy"));
    EXPECT_THAT(paper, HasSubstr("SUMA PLN                            7,50\n"));
}

// As on a serial line: five read attempts of 2004 ms and five pauses of 200 ms, then 5.
TEST_F(TcpPortTest, ASilentPrinterGivesFiveAfterTheSameTimeAsOnASerialLine) {
    ExpectASilentPrinterGivesFive();
}

// The printer keeps its state across connections, as a printer behind a device server does: the
// receipt goes on where it stood once the next call has connected again, without a release.
TEST_F(TcpPortTest, ADroppedConnectionFailsTheCallAndTheNextCallConnectsAgain) {
    ASSERT_NO_FATAL_FAILURE(LoadReceiptCalls());
    ASSERT_EQ(Header("Pierwszy"), 0);
    ASSERT_EQ(Line("Chleb", "4.50"), 0);
    HangUp();
    EXPECT_EQ(Line("Ser", "3.00"), 5) << "the call that finds the connection gone";
    EXPECT_EQ(Line("Ser", "3.00"), 5) << "nobody listens while the line is down";
    LineBack();
    EXPECT_EQ(Line("Ser", "3.00"), 0);
    EXPECT_EQ(Total("7.50"), 0);
    EXPECT_EQ(printer_->PayloadCount("1#e"), 1) << "the port was never released";
    const std::string paper = printer_->Paper();
    EXPECT_THAT(paper, HasSubstr("Chleb"));
    EXPECT_THAT(paper, HasSubstr("SUMA PLN                            7,50\n"));
}

TEST_F(TcpPortTest, ADroppedConnectionMidReceiptThenReleaseAndANewReceiptPrints) {
    ASSERT_NO_FATAL_FAILURE(LoadReceiptCalls());
    ASSERT_EQ(Header("Pierwszy"), 0);
    ASSERT_EQ(Line("Chleb", "4.50"), 0);
    HangUp();
    EXPECT_EQ(Line("Ser", "3.00"), 5);
    LineBack();
    ASSERT_EQ(driver_->ReleasePort(), 0);
    const std::size_t paperBefore = printer_->Paper().size();
    EXPECT_EQ(Header("Drugi"), 0);
    EXPECT_EQ(printer_->PayloadCount("0$e"), 1) << "the leftover receipt cancelled";
    EXPECT_EQ(Line("Ser", "3.00"), 0);
    EXPECT_EQ(Total("3"), 0);
    const std::string paper = printer_->Paper().substr(paperBefore);
    EXPECT_THAT(paper, ::testing::StartsWith("           PARAGON ANULOWANY\n"));
    EXPECT_THAT(paper, HasSubstr("Drugi"));
    EXPECT_THAT(paper, HasSubstr("SUMA PLN                            3,00\n"));
    EXPECT_THAT(paper, Not(HasSubstr("Chleb")));
}

// A socket of loopback bound to a port: without listen() a connection to it is refused; listening
// with a backlog that others fill, it takes no connection at all.
class LoopbackSocket {
public:
    explicit LoopbackSocket(bool listening) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port_ = ntohs(address.sin_port);
        if (!listening || listen(fd_, 0) != 0) return;
        // Connections nobody accepts fill the queue; the system then drops further attempts.
        for (int i = 0; i < 3; ++i) {
            const int client = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(client, reinterpret_cast<sockaddr*>(&address), size);
            fillers_.push_back(client);
        }
    }
    ~LoopbackSocket() {
        for (int fd : fillers_) close(fd);
        if (fd_ >= 0) close(fd_);
    }
    std::string Port() const { return "tcp://127.0.0.1:" + std::to_string(port_); }
    bool Ready() const { return port_ != 0; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

TEST_F(TcpPortTest, AConnectionThatCannotBeMadeIsAPortThatCannotBeOpened) {
    struct Case {
        const char* what;
        bool listening;
        milliseconds atLeast, below;
    };
    const Case cases[] = {
        {"refused", false, milliseconds(0), milliseconds(1000)},
        {"not taken within the connect time-out", true, milliseconds(3000 - 50), milliseconds(3000 + 1500)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LoopbackSocket target(c.listening);
        ASSERT_TRUE(target.Ready());
        SetPort(target.Port());
        Load();
        const auto start = steady_clock::now();
        EXPECT_EQ(driver_->GetStatus(&word_), 8);
        const auto elapsed = std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
        EXPECT_GE(elapsed, c.atLeast);
        EXPECT_LT(elapsed, c.below);
        EXPECT_EQ(driver_->GetStatus(&word_), 5) << "no new attempt until the port is released";
        EXPECT_EQ(driver_->ReleasePort(), 0);
        driver_.reset();
    }
}

}  // namespace
}  // namespace tarvik::integration
