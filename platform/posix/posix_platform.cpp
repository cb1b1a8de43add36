#include "platform/posix/posix_platform.h"

#include "platform/posix/hive_files.h"
#include "platform/posix/serial_port_posix.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace tarvik {
namespace {

// How long one trace line may wait for its target to take it before it is dropped: a FIFO or a
// pipe whose reader has stopped reading, or a stopped terminal, must not hold up the call.
constexpr auto kTraceWait = std::chrono::milliseconds(100);

// One write per line, so that lines of several processes appending to one file do not mix. A
// target that is not a regular file gets the line in pieces it can take without blocking, each
// within the line's time.
void WriteLine(int fd, const std::string& line) {
    const std::string text = line + '\n';
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const auto deadline = std::chrono::steady_clock::now() + kTraceWait;
    std::size_t done = 0;
    while (done < text.size()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        struct pollfd p = {fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, int(std::max<long long>(0, left.count())));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return;
        const std::size_t piece = regular ? text.size() - done : std::min<std::size_t>(text.size() - done, PIPE_BUF);
        const ssize_t n = ::write(fd, text.data() + done, piece);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) return;
        done += std::size_t(n);
    }
}

// A trace text carries host text (a receipt's first header line): its control bytes are written as
// \xNN, so that a CR or LF cannot split the line and an ESC cannot reach a terminal as a command.
std::string Printable(const std::string& line) {
    std::string out;
    out.reserve(line.size());
    for (const char c : line) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            out += c;
            continue;
        }
        static const char kHex[] = "0123456789abcdef";
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 0x0F];
    }
    return out;
}

}  // namespace

std::unique_ptr<SerialPort> PosixPlatform::OpenSerial(const std::string& name) {
    int error = 0;
    std::unique_ptr<SerialPort> port = posix::OpenSerialPort(name, &error);
    if (!port) Trace("port " + name + " cannot be opened: " + posix::OpenFailureText(error));
    return port;
}

bool PosixPlatform::QueryRegistryValue(Hive hive, const std::string& keyPath, const std::string& valueName,
                                       uint32_t* type, uint8_t* data, uint32_t* size) {
    if (size == nullptr) return false;
    posix::RegFile file = posix::LoadHive(hive);
    std::string fullPath = posix::HiveRootKey(hive);
    if (!keyPath.empty()) fullPath += '\\' + keyPath;
    const posix::RegValue* value = file.Find(fullPath, valueName);
    if (value == nullptr) return false;
    // Without a buffer the caller learns type and size only, as from RegQueryValueExA.
    if (data != nullptr && value->data.size() > *size) return false;
    if (type != nullptr) *type = value->type;
    if (data != nullptr && !value->data.empty()) std::memcpy(data, value->data.data(), value->data.size());
    *size = uint32_t(value->data.size());
    return true;
}

void PosixPlatform::Trace(const std::string& text) {
    const char* target = std::getenv("TARVIK_TRACE");
    if (target == nullptr || *target == '\0') return;
    const std::string line = Printable(text);
    if (std::strcmp(target, "stderr") == 0) {
        WriteLine(STDERR_FILENO, line);
    } else if (std::strcmp(target, "syslog") == 0) {
        ::syslog(LOG_USER | LOG_DEBUG, "%s", line.c_str());
    } else {
        // Non-blocking, so that a FIFO without a reader fails at once instead of waiting for one.
        int fd = ::open(target, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
        if (fd < 0) return;
        WriteLine(fd, line);
        ::close(fd);
    }
}

void PosixPlatform::Sleep(uint32_t milliseconds) {
    struct timespec left;
    left.tv_sec = time_t(milliseconds / 1000);
    left.tv_nsec = long(milliseconds % 1000) * 1000000L;
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

bool PosixPlatform::FileVersion(uint32_t* mostSignificant, uint32_t* leastSignificant) {
    *mostSignificant = (uint32_t(TARVIK_FILE_VERSION_MAJOR) << 16) | uint32_t(TARVIK_FILE_VERSION_MINOR);
    *leastSignificant = (uint32_t(TARVIK_FILE_VERSION_BUILD) << 16) | uint32_t(TARVIK_FILE_VERSION_REVISION);
    return true;
}

}  // namespace tarvik
