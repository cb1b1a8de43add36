// The two settings hives, each a .reg file named by the environment.
#pragma once

#include "platform/platform.h"
#include "platform/posix/reg_file.h"

#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>

namespace tarvik::posix {

// The file that holds a hive: $TARVIK_USER_REG, else ${XDG_CONFIG_HOME:-$HOME/.config}/tarvik/user.reg
// for the per-user hive; $TARVIK_MACHINE_REG, else /etc/tarvik/machine.reg for the per-machine
// hive. Empty when there is none (no HOME and no XDG_CONFIG_HOME).
std::string HiveFilePath(Hive hive);

// The root key under which a hive's file holds its keys.
const char* HiveRootKey(Hive hive);

// The hive as its file stands now; a missing or unreadable file (or one that is not a regular
// file) is an empty hive.
RegFile LoadHive(Hive hive);

// Why the hive's file gives no usable text for a value under keyPath (a path below the root key):
// no file named, a file that cannot be read or does not exist, a file without its header line, a
// file that does not hold the value, or holds it empty or not as text. Names the file.
std::string MissingValueCause(Hive hive, const std::string& keyPath, const std::string& valueName);

// The two hives for a platform's look-ups. A file is read and parsed again only when it is
// another file or it has changed (size, modification or status change time), so the few look-ups
// of one call cost one parse, and an edit still takes effect at the next lookup.
class HiveCache {
public:
    std::shared_ptr<const RegFile> Load(Hive hive);
    // How many times a file was parsed, for the tests.
    int Parses() const { return parses_; }

private:
    struct Stamp {
        std::string path;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        timespec modified{};
        timespec changed{};
        bool operator==(const Stamp& other) const;
    };
    struct Slot {
        bool valid = false;
        Stamp stamp;
        std::shared_ptr<const RegFile> file;
    };
    std::mutex lock_;
    Slot slots_[2];
    int parses_ = 0;
};

}  // namespace tarvik::posix
