// What the TCP transport shares on every platform: the form of a port name that stands for a
// printer on the network, the connect time-out, and the waits that the port's time-outs become.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace tarvik {

// A connection not made within this time counts as a port that cannot be opened. It covers every
// address a name stands for together, not each one.
constexpr uint32_t kTcpConnectTimeoutMs = 3000;

// Why a port name that starts with tcp:// names no endpoint, for the trace.
constexpr char kNotATcpPortName[] =
    "not a network port (tcp://HOST:PORT, IPv6 in brackets as tcp://[::1]:9100, PORT 1 to 65535)";

struct TcpEndpoint {
    std::string host;  // a name, an IPv4 address, or an IPv6 address without its brackets
    std::string port;  // decimal digits, 1 to 65535
};

// True for a name that starts with "tcp://" (any case): such a name never stands for a serial
// device, whether or not the rest is well formed.
bool IsTcpPortName(const std::string& name);

// "tcp://HOST:PORT": HOST a name or an IPv4 address, or an IPv6 address in brackets
// ("tcp://[::1]:9100"); PORT 1 to 65535. False for anything else (no path, no user, no spaces).
bool ParseTcpEndpoint(const std::string& name, TcpEndpoint* endpoint);

// How long a read of one byte waits for it under the port's time-outs, by the rules of a serial
// port; nothing for no limit. The interval time-out starts only after a first byte, so it never
// limits a one-byte read; it matters only in the two MAXDWORD combinations.
std::optional<uint64_t> ReadWaitMs(const CommTimeouts& timeouts);

// How long a write of `length` bytes may take; nothing for no limit.
std::optional<uint64_t> WriteWaitMs(const CommTimeouts& timeouts, uint32_t length);

}  // namespace tarvik
