// The driver's port on a TCP connection, the same on every platform: the adapter from the port
// seam to a connection, over the small socket layer that each platform implements.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/network_port.h"
#include "platform/platform.h"

namespace tarvik {

// One TCP connection to the printer, in the platform's sockets. It connects within a wait, moves
// bytes with waits (each counted from the start of the call), and keeps the bytes that arrived
// ahead of the reader in a buffer of its own, so that a reply is read with as few system calls as
// it takes to arrive. A connection found lost is closed at once.
class TcpConnection {
public:
    enum class Read { Byte, TimedOut, Lost };

    virtual ~TcpConnection() = default;

    // Tries each address of the endpoint in turn, all within the one wait. *failure gets the
    // reason the last attempt failed.
    virtual bool Connect(const TcpEndpoint& endpoint, uint64_t waitMs, std::string* failure) = 0;
    virtual bool IsOpen() const = 0;
    // Sends within the wait (nothing for no limit); *sent is what the system took. Running out of
    // time is not a failure (the caller sees fewer bytes sent); a lost connection is.
    virtual bool Send(const uint8_t* data, uint32_t length, std::optional<uint64_t> waitMs, uint32_t* sent) = 0;
    virtual Read ReadByte(uint8_t* byte, uint64_t waitMs) = 0;
    // Throws away every byte that arrived and was not read. False when the connection turned out
    // to be lost.
    virtual bool DiscardInput() = 0;
    // True in a process that did not make the connection (a child made by fork()): it is the
    // parent's, and nothing may be sent or read on it.
    virtual bool Inherited() const { return false; }
};

// Connects to the endpoint the name stands for (ParseTcpEndpoint) within kTcpConnectTimeoutMs, on
// a connection from newConnection (null when out of memory). startSockets, when given, readies
// the system's sockets after the name is found well formed; false with the reason in *failure.
// Null when the name is not well formed, the sockets do not start, the name has no address, or no
// address takes the connection in time; the reason then goes to the platform's trace, as do a
// lost connection and each attempt to connect again.
std::unique_ptr<SerialPort> OpenTcpPort(const std::string& name, Platform& platform,
                                        bool (*startSockets)(std::string* failure),
                                        std::unique_ptr<TcpConnection> (*newConnection)());

}  // namespace tarvik
