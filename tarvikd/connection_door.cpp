// The door's thread, its connections and the stream an HTTP thread answers one request on.
#include "connection_door.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "door_channel.h"
#include "host.h"
#include "ops_log.h"

namespace tarvik::service {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWriteTimeoutMs = 5000;
// After a refusal the rest of what the client is sending is read and dropped for a while, so that
// the answer is not lost to a reset: at most this long and this much.
constexpr auto kDrainTime = std::chrono::milliseconds(2000);
constexpr std::size_t kDrainBytes = 16 * 1024 * 1024;

// The bound of all connections, within the descriptors this process may open: half of them stay
// for the journal, the printers' ports and the accept loop.
DoorLimits Fitted(DoorLimits limits) {
    if (const auto files = host::OpenFilesLimit()) {
        limits.total = std::min<std::size_t>(limits.total, std::max<std::size_t>(16, *files / 2));
    }
    limits.perPeer = std::min(limits.perPeer, limits.total);
    return limits;
}

std::string Answer(int status, const char* reason, const std::string& code, const std::string& message,
                   const std::string& field = "") {
    const std::string body = ErrorDocument(status, code, message, field);
    // A 503 says when to come back, as the service's other 503 answers do.
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + (status == 503 ? "\r\nRetry-After: 1" : "") +
           "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

const char* ReasonOf(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 408: return "Request Timeout";
        case 411: return "Length Required";
        case 413: return "Payload Too Large";
        case 431: return "Request Header Fields Too Large";
        case 501: return "Not Implemented";
        default: return "Service Unavailable";
    }
}

// One complete request to read from, the connection to answer on.
class RequestStream : public httplib::Stream {
public:
    RequestStream(Channel& channel, std::string request) : channel_(channel), request_(std::move(request)) {}

    bool is_readable() const override { return at_ < request_.size(); }
    bool is_writable() const override { return channel_.socket().WaitFor(host::Wait::Write, kWriteTimeoutMs); }
    // Past the request's end there is nothing: the library never waits on the client here.
    ssize_t read(char* ptr, size_t size) override {
        const std::size_t n = std::min(size, request_.size() - at_);
        std::memcpy(ptr, request_.data() + at_, n);
        at_ += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* ptr, size_t size) override { return channel_.Write(ptr, size, kWriteTimeoutMs); }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        Named(channel_.socket().Peer(), ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        Named(channel_.socket().Local(), ip, port);
    }
    socket_t socket() const override { return static_cast<socket_t>(channel_.socket().id()); }

private:
    // Left as they were when the system could not tell.
    static void Named(const host::Address& address, std::string& ip, int& port) {
        if (address.ip.empty()) return;
        ip = address.ip;
        port = address.port;
    }

    Channel& channel_;
    std::string request_;
    std::size_t at_ = 0;
};

}  // namespace

// The door over one server: opens each accepted connection's channel, and serves a whole request
// through the server's own process_request on an HTTP thread.
class ConnectionDoor {
public:
    using Open = std::function<std::unique_ptr<Channel>(host::Socket)>;
    using Serve = std::function<bool(httplib::Stream&, bool last, bool& closed, Channel&)>;

    struct Handoff {
        host::Socket accepted;             // just accepted: the door opens its channel
        std::unique_ptr<Channel> channel;  // returned by an HTTP thread
        bool keep = false;                 // returned: it may carry another request
        std::string leftover;
    };
    struct Connection {
        std::unique_ptr<Channel> channel;  // null while an HTTP thread has it
        std::string peer;
        std::string bytes;
        Clock::time_point since, deadline;
        bool working = false;   // an HTTP thread has it
        bool continued = false; // "100 Continue" sent for the request arriving
        bool draining = false;  // refused: what still comes is dropped
        std::size_t drained = 0;
        std::size_t served = 0;
    };

    ConnectionDoor(const DoorLimits& limits, Open open, Serve serve)
        : open(std::move(open)), serve(std::move(serve)), limits(Fitted(limits)) {
        pool = std::make_unique<httplib::ThreadPool>(std::max<std::size_t>(1, limits.threads));
        thread = std::thread([this] { Run(); });
    }
    ~ConnectionDoor() { Shutdown(); }

    void Shutdown() {
        if (!thread.joinable()) return;
        stopping = true;
        poller.Wake();
        thread.join();
        pool->shutdown();
    }

    void Hand(Handoff handoff) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!stopping) {
                handoffs.push_back(std::move(handoff));
                poller.Wake();
                return;
            }
        }
        // Stopping: the connection closes with the handoff.
    }

    // The door thread: every connection whose request is on its way.
    void Run() {
        std::vector<host::Poller::Watched> polled;
        while (!stopping) {
            TakeHandoffs();
            polled.clear();
            Clock::time_point next = Clock::now() + std::chrono::seconds(60);
            for (const auto& [fd, connection] : connections) {
                if (connection.working) continue;
                polled.push_back(host::Poller::Watched{fd, connection.channel->Awaits()});
                // Bytes TLS has already taken off the socket are read without waiting for more.
                next = std::min(next, connection.channel->Holds() ? Clock::now() : connection.deadline);
            }
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
            poller.Poll(polled, wait + std::chrono::milliseconds(1));
            for (const host::Poller::Watched& watched : polled) {
                const auto found = connections.find(watched.socket);
                if (found == connections.end()) continue;
                if (watched.stirred || found->second.channel->Holds()) Receive(watched.socket);
            }
            const auto now = Clock::now();
            std::vector<host::SocketId> late;
            for (const auto& [fd, connection] : connections) {
                if (!connection.working && connection.deadline <= now) late.push_back(fd);
            }
            for (const host::SocketId fd : late) {
                Connection& connection = connections[fd];
                // An idle connection between requests just ends; one in the middle of a request hears why.
                if (!connection.bytes.empty() && !connection.draining) {
                    connection.channel->SendNow(Answer(408, ReasonOf(408), "request_timeout",
                                                       "the request did not arrive whole within " +
                                                           std::to_string(limits.requestDeadline.count() / 1000) +
                                                           " s"));
                }
                Close(fd);
            }
        }
        connections.clear();
        std::lock_guard<std::mutex> lock(mutex);
        handoffs.clear();  // their connections close with them
    }

    void TakeHandoffs() {
        std::vector<Handoff> taken;
        {
            std::lock_guard<std::mutex> lock(mutex);
            taken.swap(handoffs);
        }
        for (Handoff& handoff : taken) {
            if (handoff.channel) {
                const host::SocketId fd = handoff.channel->socket().id();
                Connection& connection = connections[fd];
                connection.channel = std::move(handoff.channel);
                connection.working = false;
                if (!handoff.keep || ++connection.served >= limits.requestsPerConnection) {
                    Close(fd);
                    continue;
                }
                connection.bytes = std::move(handoff.leftover);
                connection.continued = false;
                connection.since = Clock::now();
                connection.deadline = connection.since + limits.requestDeadline;
                Advance(fd, false);
            } else {
                Admit(std::move(handoff.accepted));
            }
        }
    }

    void Admit(host::Socket accepted) {
        const host::SocketId fd = accepted.id();
        accepted.MakeNonBlocking();
        const std::string peer = accepted.Peer().ip;
        std::unique_ptr<Channel> channel = open(std::move(accepted));
        // At a bound, the oldest connection still waiting for its request makes room: the one that
        // has had the longest to send it. When every one is being answered, the newcomer waits.
        // Counted without operator[]: a refused newcomer must leave no entry behind, or connections
        // from ever new addresses would grow the map while every slot is held.
        if (HeldBy(peer) >= limits.perPeer) EvictOldest(&peer);
        if (connections.size() >= limits.total) EvictOldest(nullptr);
        if (HeldBy(peer) >= limits.perPeer || connections.size() >= limits.total) {
            // Over TLS no answer can be sent before a handshake: the connection just ends.
            channel->SendNow(
                Answer(503, ReasonOf(503), "too_many_connections", "too many connections; try again shortly"));
            peersTracked = perPeer.size();
            return;
        }
        Connection& connection = connections[fd];
        connection.channel = std::move(channel);
        connection.peer = peer;
        connection.since = Clock::now();
        connection.deadline = connection.since + limits.requestDeadline;
        ++perPeer[peer];
        peersTracked = perPeer.size();
    }

    std::size_t HeldBy(const std::string& peer) const {
        const auto found = perPeer.find(peer);
        return found == perPeer.end() ? 0 : found->second;
    }

    void EvictOldest(const std::string* peer) {
        host::SocketId oldest = host::kNoSocket;
        for (const auto& [fd, connection] : connections) {
            if (connection.working || (peer && connection.peer != *peer)) continue;
            if (oldest == host::kNoSocket || connection.since < connections[oldest].since) oldest = fd;
        }
        if (oldest != host::kNoSocket) Close(oldest);
    }

    void Close(host::SocketId fd) {
        const auto found = connections.find(fd);
        if (found == connections.end()) return;
        if (--perPeer[found->second.peer] == 0) perPeer.erase(found->second.peer);
        peersTracked = perPeer.size();
        connections.erase(found);  // the channel closes the connection
    }

    void Receive(host::SocketId fd) {
        const auto found = connections.find(fd);
        if (found == connections.end()) return;
        Connection& connection = found->second;
        char buffer[16384];
        bool ended = false;
        for (;;) {
            const std::ptrdiff_t n = connection.channel->ReadNow(buffer, sizeof buffer);
            if (n == 0) {
                ended = true;
                break;
            }
            if (n < 0) break;
            if (connection.draining) {
                connection.drained += static_cast<std::size_t>(n);
                if (connection.drained > kDrainBytes) {
                    Close(fd);
                    return;
                }
                continue;
            }
            connection.bytes.append(buffer, static_cast<std::size_t>(n));
            // Framing refuses long before this; the bound keeps one read round from growing it.
            if (connection.bytes.size() > limits.framing.headLimit + 2 * limits.framing.bodyLimit + 65536) break;
        }
        // A client may close its side once it has sent its request: what arrived is still answered
        // (a refusal here, a whole request by an HTTP thread as the connection's last), then it ends.
        if (!connection.draining) Advance(fd, ended);
        const auto still = connections.find(fd);
        if (ended && still != connections.end() && !still->second.working) Close(fd);
    }

    // What has arrived: a whole request goes to an HTTP thread, a refused one is answered here.
    // ended: the client has closed its side, nothing more will come.
    void Advance(host::SocketId fd, bool ended) {
        Connection& connection = connections[fd];
        if (connection.bytes.empty()) return;
        const Framing framing = FrameRequest(connection.bytes, limits.framing);
        switch (framing.state) {
            case Framing::State::Incomplete:
                if (framing.headComplete && framing.expectsContinue && !connection.continued) {
                    connection.continued = true;
                    if (!connection.channel->SendNow("HTTP/1.1 100 Continue\r\n\r\n")) Close(fd);
                }
                return;
            case Framing::State::Refused: {
                connection.channel->SendNow(
                    Answer(framing.status, ReasonOf(framing.status), framing.code, framing.message, framing.field));
                LogEvent(LogLevel::Warning, "refused a request from " + connection.peer + ": " + framing.message);
                connection.channel->EndOfAnswers();
                connection.draining = true;
                connection.bytes.clear();
                connection.deadline = Clock::now() + kDrainTime;
                return;
            }
            case Framing::State::Complete: {
                std::string request = connection.bytes.substr(0, framing.length);
                std::string leftover = connection.bytes.substr(framing.length);
                connection.bytes.clear();
                connection.working = true;
                const bool last = ended || connection.served + 1 >= limits.requestsPerConnection;
                // The channel goes with the request: one thread at a time uses it.
                auto channel = std::make_shared<std::unique_ptr<Channel>>(std::move(connection.channel));
                pool->enqueue([this, last, channel, request = std::move(request),
                               leftover = std::move(leftover)]() mutable {
                    Respond(std::move(*channel), std::move(request), std::move(leftover), last);
                });
                return;
            }
        }
    }

    // On an HTTP thread: the library parses, routes and answers the request.
    void Respond(std::unique_ptr<Channel> channel, std::string request, std::string leftover, bool last) {
        bool written = false, closed = false;
        {
            RequestStream stream(*channel, std::move(request));
            written = serve(stream, last, closed, *channel);
        }
        Hand(Handoff{host::Socket(), std::move(channel), written && !closed && !last, std::move(leftover)});
    }

    const Open open;
    const Serve serve;
    const DoorLimits limits;
    host::Poller poller;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::vector<Handoff> handoffs;  // guarded by mutex
    std::map<host::SocketId, Connection> connections;  // the door thread's own
    std::map<std::string, std::size_t> perPeer;
    std::atomic<std::size_t> peersTracked{0};  // perPeer's size, read by other threads
    std::unique_ptr<httplib::ThreadPool> pool;
    std::thread thread;
};

namespace {

// The accept loop's task queue: a connection is handed to the door at once; the library's end of
// listening ends the door, after the HTTP threads have answered what they hold.
class HandToDoor : public httplib::TaskQueue {
public:
    explicit HandToDoor(ConnectionDoor& door) : door_(door) {}
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override { door_.Shutdown(); }

private:
    ConnectionDoor& door_;
};

// The accept loop makes its task queue once bound and listening, with the library's backlog of
// 5: a burst of connections past it would have its handshakes dropped and retried a second later,
// a till's among them.
HandToDoor* Widened(socket_t listening, ConnectionDoor& door) {
    if (listening != INVALID_SOCKET) host::ListenWide(static_cast<host::SocketId>(listening));
    return new HandToDoor(door);
}

}  // namespace

DoorServer::DoorServer(const DoorLimits& limits)
    : door_(std::make_unique<ConnectionDoor>(limits, PlainChannel,
                                             [this](httplib::Stream& stream, bool last, bool& closed, Channel&) {
                                                 return process_request(stream, last, closed, nullptr);
                                             })) {
    new_task_queue = [this] { return Widened(svr_sock_, *door_); };
}

DoorServer::~DoorServer() { door_.reset(); }

std::size_t DoorServer::PeersTracked() const { return door_->peersTracked; }

bool DoorServer::process_and_close_socket(socket_t sock) {
    door_->Hand(ConnectionDoor::Handoff{host::Socket(static_cast<host::SocketId>(sock)), nullptr, false, {}});
    return true;
}

TlsDoorServer::TlsDoorServer(const DoorLimits& limits, const char* certPath, const char* keyPath)
    : httplib::SSLServer(certPath, keyPath) {
    SSL_CTX* context = ssl_context();
    door_ = std::make_unique<ConnectionDoor>(
        limits, [context](host::Socket socket) { return TlsChannel(std::move(socket), context); },
        [this](httplib::Stream& stream, bool last, bool& closed, Channel& channel) {
            SSL* ssl = channel.Tls();
            return process_request(stream, last, closed, [ssl](httplib::Request& req) { req.ssl = ssl; });
        });
    new_task_queue = [this] { return Widened(svr_sock_, *door_); };
}

// The door (its threads, the connections' TLS sessions) ends before the library's context.
TlsDoorServer::~TlsDoorServer() { door_.reset(); }

bool TlsDoorServer::process_and_close_socket(socket_t sock) {
    door_->Hand(ConnectionDoor::Handoff{host::Socket(static_cast<host::SocketId>(sock)), nullptr, false, {}});
    return true;
}

}  // namespace tarvik::service
