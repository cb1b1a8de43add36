// What tarvikd asks of the operating system, in one place: the stop request, the private state
// folder, its private files, a file's identity on its disk, devices and loopback addresses, the log's one write,
// random bytes. host_posix.cpp is the POSIX one; the
// service manager's notifications are service_manager.h's, and each printer's platform
// printer_platform.h's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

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

}  // namespace tarvik::service::host
