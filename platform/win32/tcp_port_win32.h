// Printers on the network on Windows: a Winsock TCP connection used the way the driver uses a
// serial port, for port names of the form tcp://HOST:PORT.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace tarvik {

// Connects to the endpoint the name stands for (ParseTcpEndpoint) within kTcpConnectTimeoutMs.
// Null when the name is not well formed, Winsock cannot be started, the name has no address, or
// no address takes the connection in time (refused, unreachable, no answer); the reason then goes
// to the platform's trace, as do a lost connection and each attempt to connect again.
std::unique_ptr<SerialPort> OpenTcpPort(const std::string& name, Platform& platform);

}  // namespace tarvik
