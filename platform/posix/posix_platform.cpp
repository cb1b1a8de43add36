#include "platform/posix/posix_platform.h"

#include "platform/posix/hive_files.h"
#include "platform/posix/serial_port_posix.h"
#include "platform/network_port.h"
#include "platform/posix/tcp_port_posix.h"
#include "platform/posix/windows1250.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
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

// A trace text carries host text (a receipt's first header line) in the driver's code page,
// Windows-1250. It is written as UTF-8, and its control characters (C0, DEL, and the C1 controls
// that the code page's undefined bytes stand for) as \xNN: a CR or LF cannot split the line, and
// neither an ESC nor a raw byte from 0x80 to 0x9F can reach a terminal as a command.
std::string Printable(const std::string& line) {
    std::string out;
    out.reserve(line.size() + line.size() / 2);
    for (const char c : line) {
        const unsigned char byte = static_cast<unsigned char>(c);
        const char32_t character = posix::FromWindows1250(byte);
        if (character < 0x20 || (character >= 0x7F && character < 0xA0)) {
            static const char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else if (character < 0x80) {
            out += char(character);
        } else if (character < 0x800) {
            out += char(0xC0 | (character >> 6));
            out += char(0x80 | (character & 0x3F));
        } else {
            out += char(0xE0 | (character >> 12));
            out += char(0x80 | ((character >> 6) & 0x3F));
            out += char(0x80 | (character & 0x3F));
        }
    }
    return out;
}

// Whether a descriptor is a serial line in exclusive use: the driver holds its port that way
// (and so does any other program that owns a port). The trace never goes there: its lines would
// reach the printer as bytes on the line.
bool IsPortInUse(int fd) {
#ifdef TIOCGEXCL
    int exclusive = 0;
    return ::isatty(fd) && ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
#else
    (void)fd;
    return false;
#endif
}

}  // namespace

std::unique_ptr<SerialPort> PosixPlatform::OpenSerial(const std::string& name) {
    if (IsTcpPortName(name)) return posix::OpenTcpPort(name, *this);
    int error = 0;
    std::unique_ptr<SerialPort> port = posix::OpenSerialPort(name, &error);
    if (!port) Trace("port " + name + " cannot be opened: " + posix::OpenFailureText(error));
    return port;
}

bool PosixPlatform::QueryRegistryValue(Hive hive, const std::string& keyPath, const std::string& valueName,
                                       uint32_t* type, uint8_t* data, uint32_t* size) {
    if (size == nullptr) return false;
    const std::shared_ptr<const posix::RegFile> file = hives_.Load(hive);
    std::string fullPath = posix::HiveRootKey(hive);
    if (!keyPath.empty()) fullPath += '\\' + keyPath;
    const posix::RegValue* value = file->Find(fullPath, valueName);
    if (value == nullptr) return false;
    // Without a buffer the caller learns type and size only, as from RegQueryValueExA.
    if (data != nullptr && value->data.size() > *size) return false;
    if (type != nullptr) *type = value->type;
    if (data != nullptr && !value->data.empty()) std::memcpy(data, value->data.data(), value->data.size());
    *size = uint32_t(value->data.size());
    return true;
}

std::string PosixPlatform::MissingValueCause(Hive hive, const std::string& keyPath, const std::string& valueName) {
    return posix::MissingValueCause(hive, keyPath, valueName);
}

bool PosixPlatform::Tracing() {
    const char* target = std::getenv("TARVIK_TRACE");
    return target != nullptr && *target != '\0';
}

void PosixPlatform::Trace(const std::string& text) {
    const char* target = std::getenv("TARVIK_TRACE");
    if (target == nullptr || *target == '\0') return;
    const std::string line = Printable(text);
    if (std::strcmp(target, "stderr") == 0) {
        if (!IsPortInUse(STDERR_FILENO)) WriteLine(STDERR_FILENO, line);
    } else if (std::strcmp(target, "syslog") == 0) {
        ::syslog(LOG_USER | LOG_DEBUG, "%s", line.c_str());
    } else {
        // Non-blocking, so that a FIFO without a reader fails at once instead of waiting for one.
        int fd = ::open(target, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
        if (fd < 0) return;
        if (!IsPortInUse(fd)) WriteLine(fd, line);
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
