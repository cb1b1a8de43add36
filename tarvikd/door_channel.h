// One connection's bytes as the connection door (connection_door.h) and an HTTP thread reach them:
// as they cross the wire (plain HTTP) or through TLS. The door reads and answers refusals without
// ever waiting on the client; an HTTP thread then writes the answer, waiting for the socket within
// a time-out. One thread at a time uses a channel: the door, or the HTTP thread it was handed to.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>

#include <openssl/ssl.h>

#include "host.h"

namespace tarvik::service {

class Channel {
public:
    explicit Channel(host::Socket socket) : socket_(std::move(socket)) {}
    virtual ~Channel() = default;  // the socket closes the connection
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    host::Socket& socket() { return socket_; }
    const host::Socket& socket() const { return socket_; }

    // The door's side, never blocking. What has arrived: bytes (> 0), nothing more for now (-1),
    // or the end of the connection (0: closed by the client, or a failed handshake).
    virtual std::ptrdiff_t ReadNow(char* buffer, std::size_t size) = 0;
    // What the socket must be ready for before ReadNow can go on (a TLS handshake may wait to write).
    virtual host::Wait Awaits() const { return host::Wait::Read; }
    // Bytes already taken off the socket that ReadNow has not handed out: a wait on the socket cannot see them.
    virtual bool Holds() const { return false; }
    // Sends a short answer if it fits now; false when the connection cannot go on afterwards.
    virtual bool SendNow(std::string_view data) = 0;
    // Nothing more will be said on this connection (what the client still sends may be read).
    virtual void EndOfAnswers() = 0;

    // The HTTP thread's side: all of data, waiting at most waitMs each time the socket is full.
    virtual std::ptrdiff_t Write(const char* data, std::size_t size, int waitMs) = 0;
    // The TLS connection the request came over, for the library's Request::ssl; null in plain HTTP.
    virtual SSL* Tls() const { return nullptr; }

private:
    host::Socket socket_;
};

// The connection as it is: plain HTTP.
std::unique_ptr<Channel> PlainChannel(host::Socket socket);

// TLS over the connection, a server's handshake first, with the library's context (the
// certificate and key as the HTTPS server loaded them). The socket must be non-blocking.
std::unique_ptr<Channel> TlsChannel(host::Socket socket, SSL_CTX* context);

}  // namespace tarvik::service
