// The driver's port on a TCP connection: the adapter from the port seam to the platform's
// TcpConnection, and the opening of a port by its name.
#include "platform/tcp_port.h"

#include <algorithm>
#include <new>

namespace tarvik {
namespace {

// The time-outs become the waits for bytes; a discard throws away what arrived and was not read;
// there is no line speed and no DTR. Nothing of the connection needs putting back.
//
// A lost connection fails the operation that finds it (the driver reports 5). The next write, the
// first step of the driver's next exchange, connects again; reads and discards never do, so a
// reply is never awaited on a connection its request did not go out on, and letting the port go
// does not connect.
class TcpPort final : public SerialPort {
public:
    TcpPort(std::string name, TcpEndpoint endpoint, Platform& platform, std::unique_ptr<TcpConnection> connection)
        : name_(std::move(name)), endpoint_(std::move(endpoint)), platform_(platform), connection_(std::move(connection)) {}

    bool Connect(std::string* failure) { return connection_->Connect(endpoint_, kTcpConnectTimeoutMs, failure); }

    // In a child made by fork() the connection is the parent's: closing the child's descriptor
    // leaves it alone, and nothing is sent or read on it.
    bool Inherited() const override { return connection_->Inherited(); }

    bool Configure(const CommTimeouts& timeouts, uint32_t* bitsPerSecond) override {
        *bitsPerSecond = 0;
        if (Inherited()) return false;
        timeouts_ = timeouts;
        return DiscardInput();
    }

    void Restore() override {
        if (!Inherited() && connection_->IsOpen()) connection_->DiscardInput();
    }

    bool RaiseDtr() override { return false; }

    bool DiscardInput() override {
        if (Inherited()) return false;
        if (!connection_->IsOpen()) return true;  // nothing can have arrived
        return connection_->DiscardInput() || Lost();
    }

    bool Write(const uint8_t* data, uint32_t length) override {
        if (Inherited()) return false;
        if (!connection_->IsOpen()) {
            std::string failure;
            if (!Connect(&failure)) {
                platform_.Trace("port " + name_ + " cannot be connected again: " + failure);
                return false;
            }
            platform_.Trace("port " + name_ + " connected again");
        }
        uint32_t sent = 0;
        if (!connection_->Send(data, length, WriteWaitMs(timeouts_, length), &sent)) return Lost();
        return sent == length;
    }

    ReadOutcome ReadByte(uint8_t* byte, uint32_t longestWaitMs) override {
        if (Inherited() || !connection_->IsOpen()) return ReadOutcome::Failed;
        const std::optional<uint64_t> wait = ReadWaitMs(timeouts_);
        switch (connection_->ReadByte(byte, std::min<uint64_t>(wait.value_or(longestWaitMs), longestWaitMs))) {
            case TcpConnection::Read::Byte: return ReadOutcome::Byte;
            case TcpConnection::Read::TimedOut: return ReadOutcome::TimedOut;
            case TcpConnection::Read::Lost: break;
        }
        Lost();
        return ReadOutcome::Failed;
    }

private:
    bool Lost() {
        platform_.Trace("port " + name_ + ": connection lost");
        return false;
    }

    const std::string name_;
    const TcpEndpoint endpoint_;
    Platform& platform_;
    const std::unique_ptr<TcpConnection> connection_;
    CommTimeouts timeouts_;
};

}  // namespace

std::unique_ptr<SerialPort> OpenTcpPort(const std::string& name, Platform& platform,
                                        bool (*startSockets)(std::string* failure),
                                        std::unique_ptr<TcpConnection> (*newConnection)()) {
    TcpEndpoint endpoint;
    if (!ParseTcpEndpoint(name, &endpoint)) {
        platform.Trace("port " + name + " cannot be opened: " + kNotATcpPortName);
        return nullptr;
    }
    std::string failure;
    if (startSockets != nullptr && !startSockets(&failure)) {
        platform.Trace("port " + name + " cannot be opened: " + failure);
        return nullptr;
    }
    std::unique_ptr<TcpConnection> connection = newConnection();
    if (!connection) return nullptr;
    std::unique_ptr<TcpPort> port(new (std::nothrow) TcpPort(name, std::move(endpoint), platform, std::move(connection)));
    if (!port) return nullptr;
    if (!port->Connect(&failure)) {
        platform.Trace("port " + name + " cannot be opened: " + failure);
        return nullptr;
    }
    return port;
}

}  // namespace tarvik
