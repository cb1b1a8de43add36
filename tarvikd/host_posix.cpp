// tarvikd's host on POSIX systems.
#include "host.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <csignal>
#include <cstring>

namespace tarvik::service::host {
namespace {

sigset_t StopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

}  // namespace

void BlockStopRequests() {
    const sigset_t signals = StopSignals();
    // The mask covers only the calling thread and the threads it later starts. Ignoring SIGPIPE in
    // the whole process makes a send to a vanished peer fail with an error instead of ending the
    // process.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

void WaitForStopRequest() {
    const sigset_t signals = StopSignals();
    int signal = 0;
    // sigwait takes a pending SIGINT or SIGTERM from the blocked set. Which of the two arrived is
    // not used.
    sigwait(&signals, &signal);
}

// Every thread blocks the stop signals, so one sent to the process goes to the waiting thread.
void WakeStopWaiter() { kill(getpid(), SIGTERM); }

std::string DefaultStateFolder() {
    // An empty variable counts as unset. The order is STATE_DIRECTORY, then root's folder, then
    // XDG_STATE_HOME, then HOME, then root's folder again.
    if (const char* dir = std::getenv("STATE_DIRECTORY"); dir && *dir) return dir;
    if (geteuid() == 0) return "/var/lib/tarvik";
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg) return std::string(xdg) + "/tarvik";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/state/tarvik";
    return "/var/lib/tarvik";
}

bool MakePrivateFolders(const std::string& path, std::string* error) {
    std::size_t start = 0;
    // Each prefix up to a slash is made, then the whole path. For "/a/b" the prefixes are "", "/a"
    // and "/a/b", and the empty one is skipped. An existing folder (EEXIST) is accepted with its
    // own mode, and 0700 is further narrowed by the umask.
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        const std::string partial = path.substr(0, slash);
        if (!partial.empty() && mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            *error = "cannot make " + partial + ": " + std::strerror(errno);
            return false;
        }
        start = slash + 1;
    }
    return true;
}

SmallFile ReadSmallFile(const std::string& path) {
    SmallFile file;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer, and the service's
    // start with it, for ever. Only a regular file is read.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        // A link in the last name fails to open because of O_NOFOLLOW, which gives CannotOpen, not
        // Missing.
        file.outcome = errno == ENOENT ? SmallFile::Missing : SmallFile::CannotOpen;
        file.why = std::strerror(errno);
        return file;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        file.why = S_ISREG(info.st_mode) ? std::strerror(errno) : "not a regular file";
        close(fd);
        // The outcome stays at its default, CannotOpen.
        return file;  // CannotOpen
    }
    bool read = true;
    char buffer[256];
    // The file is read in 256-byte pieces, and EINTR is retried. Once more than 4096 bytes are
    // gathered the read stops as CannotRead. A 5000-byte file stops after 17 reads, at 4352 bytes.
    while (read) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            read = n == 0;
            break;
        }
        file.text.append(buffer, static_cast<std::size_t>(n));
        if (file.text.size() > 4096) read = false;
    }
    close(fd);
    file.outcome = read ? SmallFile::Read : SmallFile::CannotRead;
    // This is set from any group or other permission bit, even when the outcome is CannotRead.
    file.othersMayRead = (info.st_mode & (S_IRWXG | S_IRWXO)) != 0;
    return file;
}

Creation CreatePrivateFile(const std::string& path, const std::string& content, std::string* why) {
    // O_EXCL fails if anything, a link included, already has the name.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *why = std::strerror(errno);
        return Creation::CannotMake;
    }
    // A short write counts as a failure. fsync puts the content on the disk before Made is
    // returned.
    const bool written =
        write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) && fsync(fd) == 0;
    close(fd);
    if (!written) {
        // The partial file is removed so that a later create can try again. why is left untouched.
        unlink(path.c_str());
        return Creation::CannotWrite;
    }
    return Creation::Made;
}

bool ReplacePrivateFile(const std::string& path, const std::string& content, std::string* why) {
    const std::string temporary = path + ".new";
    // O_TRUNC reuses a ".new" left by an earlier failed attempt. The rename then swaps the whole
    // file in, so readers see the old content or the new.
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool written =
        fd >= 0 && write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) && fsync(fd) == 0;
    // close's result counts too, since a write error may show only there.
    if (fd >= 0) written = close(fd) == 0 && written;
    written = written && rename(temporary.c_str(), path.c_str()) == 0;
    if (!written) {
        *why = std::strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    // The rename reaches the disk with the folder.
    const std::string folder = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/') + 1);
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

std::optional<FileIdentity> IdentityOfFile(const std::string& path) {
    struct stat info {};
    // stat follows links, so the identity is that of the target.
    if (stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                        static_cast<int64_t>(info.st_size)};
}

std::string DeviceOfPath(const std::string& path) {
    struct stat info {};
    // A major number of 4 and a minor of 64 give "device 4:64".
    if (stat(path.c_str(), &info) == 0 && (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))) {
        return "device " + std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev));
    }
    char resolved[PATH_MAX];
    // realpath needs the path to exist. Otherwise the path is returned unchanged.
    if (realpath(path.c_str(), resolved)) return resolved;
    return path;
}

bool IsLoopbackAddress(const std::string& address) {
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

void WriteLogLine(const std::string& line) {
    // One write, not retried if it is short or fails.
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

bool RandomBytes(unsigned char* out, std::size_t length) {
    // If the source cannot be opened, got stays 0, so only a length of 0 still returns true.
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    std::size_t got = 0;
    while (fd >= 0 && got < length) {
        const ssize_t n = read(fd, out + got, length - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (fd >= 0) close(fd);
    return got == length;
}

int64_t ProcessNumber() { return static_cast<int64_t>(getpid()); }

}  // namespace tarvik::service::host
