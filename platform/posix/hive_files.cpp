/*
 * Finds, reads and parses the two settings hives' .reg files, and explains why a value could not
 * be taken from them. HiveFilePath picks the file from the environment, and a shared reader opens
 * it, checks it with fstat and reads at most kMaxFileSize bytes. LoadHive parses the file anew on
 * every call. HiveCache::Load parses it again only when the file's stamp differs from the last one
 * seen.
 */
#include "platform/posix/hive_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik::posix {
namespace {

// A settings file is a few hundred bytes; the cap keeps a wrong path (a huge file, a whole
// exported registry) from costing the host seconds and its memory: only its first MiB counts.
constexpr std::size_t kMaxFileSize = 1u << 20;

// Returns an empty string both when the variable is unset and when it is set but empty, so callers
// treat the two cases alike.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// Non-blocking, so that a path naming a FIFO does not hang the open.
int OpenForReading(const std::string& path) {
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

// The first kMaxFileSize bytes of an open regular file; nothing for anything else.
std::string ReadRegularFile(int fd, const struct stat& st) {
    std::string bytes;
    // O_NONBLOCK has no effect on reads of a regular file, so this loop still reads it to its end
    // or to the cap.
    if (!S_ISREG(st.st_mode)) return bytes;
    char chunk[8192];
    while (bytes.size() < kMaxFileSize) {
        // Each read asks for at most what is left below the cap, so the result never exceeds
        // kMaxFileSize even when the last chunk is partial.
        ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, kMaxFileSize - bytes.size()));
        if (n < 0 && errno == EINTR) continue;
        // End of file or an error other than EINTR ends the read and keeps the bytes read so far.
        if (n <= 0) break;
        bytes.append(chunk, std::size_t(n));
    }
    return bytes;
}

std::string ReadRegularFile(const std::string& path) {
    const int fd = OpenForReading(path);
    if (fd < 0) return std::string();
    struct stat st {};
    // If fstat fails, the result is the same empty text as for an unreadable file.
    std::string bytes = ::fstat(fd, &st) == 0 ? ReadRegularFile(fd, st) : std::string();
    ::close(fd);
    return bytes;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

// The per-machine hive always has a path. Only the per-user hive can come back empty.
std::string HiveFilePath(Hive hive) {
    if (hive == Hive::LocalMachine) {
        std::string path = Env("TARVIK_MACHINE_REG");
        return path.empty() ? std::string("/etc/tarvik/machine.reg") : path;
    }
    std::string path = Env("TARVIK_USER_REG");
    if (!path.empty()) return path;
    std::string config = Env("XDG_CONFIG_HOME");
    if (config.empty()) {
        std::string home = Env("HOME");
        if (home.empty()) return std::string();
        config = home + "/.config";
    }
    return config + "/tarvik/user.reg";
}

const char* HiveRootKey(Hive hive) {
    return hive == Hive::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

RegFile LoadHive(Hive hive) {
    std::string path = HiveFilePath(hive);
    if (path.empty()) return RegFile();
    return RegFile::Parse(ReadRegularFile(path));
}

// Reads the file itself rather than through the cache, and reports the first check that fails:
// path, open, file type, header, presence, and finally content.
std::string MissingValueCause(Hive hive, const std::string& keyPath, const std::string& valueName) {
    const std::string path = HiveFilePath(hive);
    if (path.empty()) return "no per-user settings file: neither XDG_CONFIG_HOME nor HOME is set";
    const std::string file = "settings file " + path;
    const int fd = OpenForReading(path);
    if (fd < 0) {
        // errno is saved before the strings below are built, since building them may change it.
        const int error = errno;
        return file + (error == ENOENT ? " does not exist" : " cannot be read: " + std::string(std::strerror(error)));
    }
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const std::string bytes = regular ? ReadRegularFile(fd, st) : std::string();
    ::close(fd);
    if (!regular) return file + " is not a regular file";
    const RegFile parsed = RegFile::Parse(bytes);
    if (!parsed.HasHeader()) {
        return file + " does not start with the line \"REGEDIT4\" or \"Windows Registry Editor Version 5.00\"";
    }
    std::string key = HiveRootKey(hive);
    if (!keyPath.empty()) key += '\\' + keyPath;
    const RegValue* value = parsed.Find(key, valueName);
    if (value == nullptr) return file + " has no \"" + valueName + "\" under [" + key + "]";
    // Reached only when Find does locate the value.
    return file + " holds \"" + valueName + "\" under [" + key + "] empty or not as a string";
}

bool HiveCache::Stamp::operator==(const Stamp& other) const {
    return path == other.path && device == other.device && inode == other.inode && size == other.size &&
           SameTime(modified, other.modified) && SameTime(changed, other.changed);
}

// Holds the lock through the stat, read and parse, so two threads asking for one hive at once
// parse it once. A caller keeps its shared_ptr even after a later call replaces the slot's file.
std::shared_ptr<const RegFile> HiveCache::Load(Hive hive) {
    const std::lock_guard<std::mutex> hold(lock_);
    // Slot 0 holds the per-user hive and slot 1 the per-machine hive.
    Slot& slot = slots_[hive == Hive::LocalMachine ? 1 : 0];
    Stamp stamp;
    stamp.path = HiveFilePath(hive);
    const int fd = stamp.path.empty() ? -1 : OpenForReading(stamp.path);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0) {
        stamp.device = st.st_dev;
        stamp.inode = st.st_ino;
        stamp.size = st.st_size;
        stamp.modified = st.st_mtim;
        stamp.changed = st.st_ctim;
    }
    // A file that stays missing gives the same default stamp each time, so its empty result is not
    // parsed again.
    if (!slot.valid || !(slot.stamp == stamp)) {
        // Size stays -1 when the open or fstat failed, which gives an empty RegFile. A file that
        // is not regular gets through here, but ReadRegularFile returns nothing for it.
        slot.file = std::make_shared<const RegFile>(stamp.size >= 0 ? RegFile::Parse(ReadRegularFile(fd, st))
                                                                     : RegFile());
        slot.stamp = std::move(stamp);
        slot.valid = true;
        ++parses_;
    }
    if (fd >= 0) ::close(fd);
    return slot.file;
}

}  // namespace tarvik::posix
