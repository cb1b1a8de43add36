// What tarvikd asks of the operating system, in one place: the stop request, the private state
// folder, its private files, a file's identity on its disk, devices and loopback addresses, the log's one write,
// random bytes, and the connection door's sockets. host_posix.cpp and host_socket_posix.cpp are the
// POSIX ones; the service manager's notifications are service_manager.h's, and each printer's
// platform printer_platform.h's.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvik::service::host {

// The stop request (SIGINT, SIGTERM on POSIX) is taken by one thread that waits for it. Call
// BlockStopRequests before any other thread starts, so that none of them is interrupted by one;
// a write to a peer that has gone away then fails instead of ending the process.
void BlockStopRequests();
// Waits for a stop request, or for WakeStopWaiter.
void WaitForStopRequest();
// Ends WaitForStopRequest as a stop request would (the server ended by itself).
void WakeStopWaiter();

// The state folder when none is given: the service manager's (systemd's StateDirectory=), the
// system's for the administrator, else the user's.
std::string DefaultStateFolder();
// mkdir -p, with only the owner let in to the folders made: the journal holds every receipt.
bool MakePrivateFolders(const std::string& path, std::string* error);

// A small regular file (at most 4096 bytes) read without following a link in its last name; anything
// else there (a FIFO, a device) is CannotOpen, never waited on.
struct SmallFile {
    enum Outcome { Read, Missing, CannotOpen, CannotRead } outcome = CannotOpen;
    std::string text;
    bool othersMayRead = false;  // anyone but the owner may read or write it
    std::string why;             // the system's reason when it could not be opened
};
SmallFile ReadSmallFile(const std::string& path);
// A new file only the owner may read, with the content, on the disk; never over one that exists.
enum class Creation { Made, CannotMake, CannotWrite };
Creation CreatePrivateFile(const std::string& path, const std::string& content, std::string* why);
// The file replaced whole (never seen half written), only the owner let in, on the disk.
bool ReplacePrivateFile(const std::string& path, const std::string& content, std::string* why);

// A file as its disk knows it: the same (device, inode) is the same file even when renamed.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
};
std::optional<FileIdentity> IdentityOfFile(const std::string& path);

// The device a path names, as "device MAJOR:MINOR" for a character or block device, else the path
// with its links resolved; the path itself when it names nothing. Two names of one device agree.
std::string DeviceOfPath(const std::string& path);

// A numeric IPv4 or IPv6 address of this machine's loopback (127.0.0.0/8, ::1).
bool IsLoopbackAddress(const std::string& address);

// One whole line to the standard error in one write: lines of several threads never interleave.
void WriteLogLine(const std::string& line);

// length bytes from the system's random source; false when it gives fewer.
bool RandomBytes(unsigned char* out, std::size_t length);
// This process's number, which tells two runs apart where nothing random is to be had.
int64_t ProcessNumber();

// The connection door's sockets: an accepted connection, read and written without ever holding
// the door's thread, and one wait over all of them.

// A socket as the system numbers it (a descriptor here, a SOCKET on Windows; both fit).
using SocketId = std::intptr_t;
constexpr SocketId kNoSocket = -1;

// What a socket is waited on for.
enum class Wait { Read, Write };

// A numeric address and its port; an empty address when the system could not tell.
struct Address {
    std::string ip;
    int port = 0;
};

// One accepted connection, closed when this ends. No call on it raises a signal when the peer has
// gone; the reads and writes never wait (Read and Send give -1 for "not now").
class Socket {
public:
    Socket() = default;
    explicit Socket(SocketId id) : id_(id) {}
    ~Socket();
    Socket(Socket&& other) noexcept : id_(other.Release()) {}
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    SocketId id() const { return id_; }
    bool MakeNonBlocking();
    // What has arrived: bytes (> 0), nothing for now (-1), or the end (0: closed by the peer, or failed).
    std::ptrdiff_t Read(char* buffer, std::size_t size);
    // What the socket took: bytes (> 0), nothing for now (-1), or the end (0: the connection failed).
    std::ptrdiff_t Send(const char* data, std::size_t size);
    // Nothing more will be sent; what the peer still sends may be read.
    void EndSending();
    // Waits up to waitMs for the socket to take (Write) or give (Read) bytes; false on a time-out,
    // an error, or (for Write) a peer that is gone. A peer that closed its end may still be read.
    bool WaitFor(Wait what, int waitMs) const;
    Address Peer() const;
    Address Local() const;

private:
    SocketId Release() {
        const SocketId id = id_;
        id_ = kNoSocket;
        return id;
    }
    SocketId id_ = kNoSocket;
};

// One wait over many sockets that another thread can end early.
class Poller {
public:
    struct Watched {
        SocketId socket;
        Wait what;
        bool stirred = false;  // after Poll: ready, hung up or failed
    };

    Poller();
    ~Poller();
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;

    // Waits up to longest (at most a minute) for one of the sockets to stir, or for Wake, and marks
    // those that did.
    void Poll(std::vector<Watched>& sockets, std::chrono::milliseconds longest);
    // Ends the Poll under way, or the next one. Any thread may call it.
    void Wake();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The number of files this process may have open, when the system bounds it.
std::optional<std::size_t> OpenFilesLimit();
// A listening socket takes as long a queue of new connections as the system allows.
void ListenWide(SocketId listening);

}  // namespace tarvik::service::host
