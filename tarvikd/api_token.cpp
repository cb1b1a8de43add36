// The token file: 32 random bytes as 64 hex digits and a newline.
#include "api_token.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host.h"

namespace tarvik::service {
namespace {

bool ReadAll(int fd, std::string* text) {
    char buffer[256];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        text->append(buffer, static_cast<std::size_t>(n));
        if (text->size() > 4096) return false;
    }
}

bool RandomHex(std::string* token, std::string* error) {
    unsigned char bytes[32];
    if (!host::RandomBytes(bytes, sizeof bytes)) {
        *error = "cannot read the system's random source for the API token";
        return false;
    }
    static const char digits[] = "0123456789abcdef";
    token->clear();
    for (unsigned char b : bytes) {
        token->push_back(digits[b >> 4]);
        token->push_back(digits[b & 15]);
    }
    return true;
}

std::string& TokenFile() {
    static std::string path;
    return path;
}

}  // namespace

std::string TokenFileInUse() { return TokenFile(); }

std::string JournalMarkerPath(const std::string& tokenFile) { return tokenFile + ".journal"; }

bool ReadJournalMarker(const std::string& path, std::string* identity, bool* missing, std::string* error) {
    identity->clear();
    *missing = false;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) {
        *missing = true;
        return true;
    }
    std::string text;
    const bool read = fd >= 0 && ReadAll(fd, &text);
    if (fd >= 0) close(fd);
    const std::string prefix = "journal ";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    if (!read || text.compare(0, prefix.size(), prefix) != 0 || text.size() == prefix.size()) {
        *error = "cannot read the journal marker " + path + (read ? ": it names no journal" : "");
        return false;
    }
    *identity = text.substr(prefix.size());
    return true;
}

bool WriteJournalMarker(const std::string& path, const std::string& identity, std::string* error) {
    const std::string temporary = path + ".new";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    const std::string line = "journal " + identity + "\n";
    bool written = fd >= 0 && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && fsync(fd) == 0;
    if (fd >= 0) written = close(fd) == 0 && written;
    written = written && rename(temporary.c_str(), path.c_str()) == 0;
    if (!written) {
        *error = "cannot write the journal marker " + path + ": " + std::strerror(errno);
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

bool LoadOrMakeToken(const std::string& path, std::string* token, bool* made, std::string* error) {
    *made = false;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) {
        if (!RandomHex(token, error)) return false;
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            *error = "cannot make the token file " + path + ": " + std::strerror(errno);
            return false;
        }
        const std::string line = *token + "\n";
        const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && fsync(fd) == 0;
        close(fd);
        if (!written) {
            unlink(path.c_str());
            *error = "cannot write the token file " + path;
            return false;
        }
        *made = true;
        TokenFile() = path;
        return true;
    }
    if (fd < 0) {
        *error = "cannot read the token file " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    std::string text;
    const bool read = fstat(fd, &info) == 0 && ReadAll(fd, &text);
    close(fd);
    if (!read) {
        *error = "cannot read the token file " + path;
        return false;
    }
    if (info.st_mode & (S_IRWXG | S_IRWXO)) {
        *error = "the token file " + path + " may be read by other users: chmod 600 it";
        return false;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    if (text.size() < 32 || text.find_first_of(" \t\r\n") != std::string::npos) {
        *error = "the token file " + path + " holds no token (32 characters or more on one line)";
        return false;
    }
    *token = text;
    TokenFile() = path;
    return true;
}

bool BearerMatches(const std::string& header, const std::string& token) {
    const std::string scheme = "Bearer ";
    if (token.empty() || header.size() != scheme.size() + token.size() || header.compare(0, scheme.size(), scheme) != 0) {
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t i = 0; i < token.size(); ++i) {
        difference |= static_cast<unsigned char>(header[scheme.size() + i] ^ token[i]);
    }
    return difference == 0;
}

}  // namespace tarvik::service
