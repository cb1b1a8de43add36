// The HTTP and HTTPS servers behind a door that takes whole requests only. One thread holds every
// connection while its request arrives (poll, no thread per connection; over HTTPS the TLS
// handshake too): a request must arrive whole within a deadline counted from the connection's
// start (or the previous answer), its body framed and bounded as it comes (request_framing.h);
// connections are bounded per peer and in all, and a peer at its bound loses its oldest unfinished
// connection, so a client that sends its request at once is served however many connections a
// slow one holds. Only a complete request reaches one of the HTTP threads, which hand the
// connection back to the door after answering.
//
// cpp-httplib has a per-read time-out only and a thread per waiting connection; these classes keep
// its parser, router and writer (process_request) and, over HTTPS, its certificate and key loading
// (SSLServer's context), and replace the way connections reach them (door_channel.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include <httplib.h>

#include "request_framing.h"

namespace tarvik::service {

struct DoorLimits {
    FramingLimits framing;
    std::chrono::milliseconds requestDeadline{10000};  // a request's whole arrival
    std::size_t perPeer = 64;                          // connections of one address
    std::size_t total = 256;                           // connections in all
    std::size_t threads = 32;                          // requests handled at once
    std::size_t requestsPerConnection = 100;
};

class ConnectionDoor;

// Plain HTTP.
class DoorServer : public httplib::Server {
public:
    explicit DoorServer(const DoorLimits& limits);
    ~DoorServer() override;

    // The addresses the door counts connections of: those with a connection open, no others.
    std::size_t PeersTracked() const;

private:
    // Called by the library's accept loop for each connection (on that thread, see the task queue
    // made in the constructor): the connection goes to the door, nothing is read here.
    bool process_and_close_socket(socket_t sock) override;

    std::unique_ptr<ConnectionDoor> door_;
};

// HTTPS only, with the certificate and key as the library loads them (is_valid() says whether it
// could); the door does each connection's handshake.
class TlsDoorServer : public httplib::SSLServer {
public:
    TlsDoorServer(const DoorLimits& limits, const char* certPath, const char* keyPath);
    ~TlsDoorServer() override;

private:
    bool process_and_close_socket(socket_t sock) override;

    std::unique_ptr<ConnectionDoor> door_;
};

}  // namespace tarvik::service
