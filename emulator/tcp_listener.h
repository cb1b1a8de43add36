// The virtual printer on the network: the listening socket of a device server that passes one
// TCP connection at a time through to the printer's serial line.
#pragma once

#include <string>

namespace tarvik::emu {

// Opens a non-blocking listening socket on "HOST:PORT" (HOST a name, an IPv4 address or an IPv6
// address in brackets; PORT 0 lets the system pick a free one). Returns the socket, with *bound
// set to the address it listens on, in the same form with the real port; -1 with a message.
int OpenListener(const std::string& address, std::string* bound, std::string* error);

// Takes one waiting connection, non-blocking and with TCP_NODELAY; -1 when none is waiting.
// *peer gets the other side's address.
int AcceptConnection(int listener, std::string* peer);

}  // namespace tarvik::emu
