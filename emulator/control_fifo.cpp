/*
 * Opens a named pipe for control text and splits what arrives into lines. Open creates the FIFO or
 * reuses an existing one, and holds a read end plus a write end of its own. ReadLines drains what
 * is there and keeps a partial line for the next call. The destructor closes both ends and unlinks
 * the FIFO only if Open made it.
 */
#include "emulator/control_fifo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarvik::emu {

ControlFifo::~ControlFifo() {
    if (readFd_ >= 0) close(readFd_);
    if (keepFd_ >= 0) close(keepFd_);
    if (created_) unlink(path_.c_str());
}

bool ControlFifo::Open(const std::string& path, std::string* error) {
    path_ = path;
    struct stat st {};
    // lstat is used rather than stat, so a symlink at path is refused as not a FIFO instead of
    // being followed.
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISFIFO(st.st_mode)) {
            *error = path + " exists and is not a FIFO";
            return false;
        }
    } else if (mkfifo(path.c_str(), 0600) == 0) {
        created_ = true;
    } else {
        *error = "cannot create FIFO " + path + ": " + std::strerror(errno);
        return false;
    }
    // The read end is opened first because a nonblocking open for writing fails while the FIFO has
    // no reader; the writer can only come second.
    readFd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (readFd_ >= 0) keepFd_ = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (readFd_ < 0 || keepFd_ < 0) {
        *error = "cannot open FIFO " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

std::vector<std::string> ControlFifo::ReadLines() {
    char buffer[1024];
    ssize_t n;
    while ((n = read(readFd_, buffer, sizeof buffer)) > 0) pending_.append(buffer, static_cast<std::size_t>(n));
    std::vector<std::string> lines;
    std::size_t end;
    while ((end = pending_.find('\n')) != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") != std::string::npos) lines.push_back(line);
    }
    return lines;
}

}  // namespace tarvik::emu
