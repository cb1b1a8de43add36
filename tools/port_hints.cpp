/*
 * Turns a port name into the device the driver will open and explains why it cannot be opened.
 * DevicePath maps COM names to /dev/ttyS devices. PortHint then checks the device step by step:
 * first whether it exists, then whether it can be opened, then whether another process holds a
 * lock on it. When the device is busy, Holders searches /proc for the processes that have it open.
 * The settings paths come from environment variables, which SettingsHint uses when no port is
 * configured.
 */
#include "port_hints.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "core/settings_store.h"
#include "platform/posix/posix_platform.h"

namespace tarvik::cli {
namespace {

// The device path of a port name, as the driver maps it: COMn and \\.\COMn name /dev/ttyS<n-1>.
std::string DevicePath(std::string port) {
    if (port.rfind("\\\\.\\", 0) == 0) port = port.substr(4);
    if (port.size() > 3 && (port[0] == 'C' || port[0] == 'c') && (port[1] == 'O' || port[1] == 'o') &&
        (port[2] == 'M' || port[2] == 'm')) {
        const std::string digits = port.substr(3);
        // Fewer than six digits keeps atoi within int. COM0 and names with non-digits are returned
        // unchanged.
        if (digits.find_first_not_of("0123456789") == std::string::npos && digits.size() < 6) {
            const int n = std::atoi(digits.c_str());
            if (n >= 1) return "/dev/ttyS" + std::to_string(n - 1);
        }
    }
    return port;
}

// The driver's platform, silent: the tool's own look at the settings stays out of the trace.
class QuietPlatform : public PosixPlatform {
public:
    // Drops trace lines, so that reading the settings here adds nothing to the trace file.
    void Trace(const std::string&) override {}
};

std::string UserSettingsFile() {
    const char* user = getenv("TARVIK_USER_REG");
    const char* config = getenv("XDG_CONFIG_HOME");
    const char* home = getenv("HOME");
    // A non-empty TARVIK_USER_REG wins, then XDG_CONFIG_HOME, then HOME. The path is empty when
    // none of them is set.
    if (user && *user) return user;
    if (config && *config) return std::string(config) + "/tarvik/user.reg";
    return home ? std::string(home) + "/.config/tarvik/user.reg" : "";
}

std::string MachineSettingsFile() {
    const char* machine = getenv("TARVIK_MACHINE_REG");
    return machine && *machine ? machine : "/etc/tarvik/machine.reg";
}

// The processes that have the device open, as "PID (NAME)"; empty when none can be seen.
std::string Holders(const std::string& device) {
    char real[PATH_MAX];
    // Resolving symlinks lets a stable name such as a by-id link match the device paths that /proc
    // fd links point to.
    if (!realpath(device.c_str(), real)) return "";
    std::string out;
    DIR* proc = opendir("/proc");
    if (!proc) return "";
    while (dirent* entry = readdir(proc)) {
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
        const std::string pid = entry->d_name;
        // This process is left out, so it is never named as a holder.
        if (pid == std::to_string(getpid())) continue;
        DIR* fds = opendir(("/proc/" + pid + "/fd").c_str());
        if (!fds) continue;
        bool holds = false;
        while (dirent* fd = readdir(fds)) {
            char target[PATH_MAX];
            // readlink does not terminate its output, so the string is built from the returned
            // length.
            const ssize_t n = readlink(("/proc/" + pid + "/fd/" + fd->d_name).c_str(), target, sizeof target - 1);
            if (n > 0 && std::string(target, static_cast<size_t>(n)) == real) holds = true;
        }
        closedir(fds);
        if (!holds) continue;
        std::string name;
        // The comm file holds the process name. The name is left out when the file cannot be read.
        std::getline(std::ifstream("/proc/" + pid + "/comm"), name);
        out += (out.empty() ? "" : ", ") + pid + (name.empty() ? "" : " (" + name + ")");
    }
    closedir(proc);
    return out;
}

std::string Busy(const std::string& device) {
    const std::string holders = Holders(device);
    return "port busy: another process holds " + device +
           (holders.empty() ? " (it could not be named)" : ": process " + holders) +
           "; end it or wait for it to let the port go";
}

}  // namespace

std::string ConfiguredPort(const std::string& given) {
    if (!given.empty()) return given;
    QuietPlatform platform;
    try {
        // The Port value, looked up under kSettingsKey with an empty default.
        return ReadSetting(platform, "Port", "", kSettingsKey);
    } catch (...) {
        // Any failure of the lookup is reported as no configured port.
        return "";  // no Port in either file
    }
}

std::string SettingsHint() {
    // A file counts as present only when it can be read.
    const auto exists = [](const std::string& path) { return !path.empty() && access(path.c_str(), R_OK) == 0; };
    const std::string user = UserSettingsFile();
    const std::string machine = MachineSettingsFile();
    std::string where;
    if (!exists(user) && !exists(machine)) {
        where = "there is no settings file (" + (user.empty() ? machine : user) + ")";
    } else {
        // What the file lacks, as the driver's trace names it.
        const Hive hive = exists(user) ? Hive::CurrentUser : Hive::LocalMachine;
        where = "the settings files name no port: " + std::string(exists(user) ? user : machine) +
                " needs the line 'Windows Registry Editor Version 5.00' first, the key "
                "[HKEY_CURRENT_USER\\Software\\Korvan\\Tarvik] and \"Port\"=\"/dev/ttyUSB0\" in quotes (now: " +
                posix::MissingValueCause(hive, kSettingsKey, "Port") + ")";
    }
    return where + "; give --port /dev/ttyUSB0, or see the README's \"Configuring the port\"";
}

std::string PortHint(const std::string& port) {
    if (port.empty()) return "";
    const std::string device = DevicePath(port);
    struct stat info;
    if (stat(device.c_str(), &info) != 0) {
        // A missing device or a missing directory on its path means nothing is plugged in at that
        // name.
        if (errno == ENOENT || errno == ENOTDIR) {
            return "no such device: " + device + " does not exist (is the printer plugged in? ls /dev/ttyUSB* /dev/ttyS*)";
        }
        if (errno == EACCES) return "permission denied on the way to " + device;
        return device + ": " + std::strerror(errno);
    }
    // O_NOCTTY keeps the device from becoming this process's controlling terminal. O_NONBLOCK
    // keeps the open from waiting on the serial line.
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EACCES || errno == EPERM) {
            return "permission denied: this user may not open " + device +
                   "; add the user to the dialout group (sudo usermod -aG dialout $USER) and log in again";
        }
        if (errno == EBUSY) return Busy(device);
        return device + ": " + std::strerror(errno);
    }
    // Only a lock held elsewhere counts as busy. Any other flock error is treated as not locked.
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    if (locked) return Busy(device);
    // Empty when the device exists, opens, and is not locked.
    return "";
}

}  // namespace tarvik::cli
