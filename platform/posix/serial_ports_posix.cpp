/*
 * Lists serial devices matched by the colon-separated glob patterns in TARVIK_SERIAL_PORTS (USB,
 * ACM and ttyS devices by default), each device once by its resolved path. Each device also gets
 * the name of a link in TARVIK_SERIAL_BY_ID that resolves to it, or an empty name if none does.
 * The link table is built once, before any pattern is read. Ports come in pattern order, then in
 * glob's sorted order.
 */
#include "platform/serial_ports.h"

#include <dirent.h>
#include <glob.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <map>

namespace tarvik {
namespace {

// A variable that is set but empty gives the empty string, not the fallback.
std::string EnvOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string(fallback);
}

// Empty when the path cannot be resolved, and callers skip such paths.
std::string RealPath(const std::string& path) {
    char real[PATH_MAX];
    return ::realpath(path.c_str(), real) ? std::string(real) : std::string();
}

// Stable name by the device it leads to; when several lead to one device the first by name counts.
std::map<std::string, std::string> StableNames(const std::string& folder) {
    std::map<std::string, std::string> byDevice;
    DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str());
    if (!dir) return byDevice;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') names.push_back(folder + "/" + entry->d_name);
    }
    ::closedir(dir);
    // Sorting first makes the first name win, because emplace keeps an existing entry for a
    // device.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string device = RealPath(name);
        if (!device.empty()) byDevice.emplace(device, name);
    }
    return byDevice;
}

}  // namespace

std::vector<SerialPortName> ListSerialPorts() {
    const std::string patterns = EnvOr("TARVIK_SERIAL_PORTS", "/dev/ttyUSB*:/dev/ttyACM*:/dev/ttyS*");
    const std::map<std::string, std::string> stable = StableNames(EnvOr("TARVIK_SERIAL_BY_ID", "/dev/serial/by-id"));
    std::vector<SerialPortName> ports;
    std::vector<std::string> seen;  // real paths, so that a device matched twice is looked at once
    std::size_t start = 0;
    // The `<=` test also visits the empty piece after a trailing ':'. For example, "a:" yields "a"
    // and then "", and the empty one is skipped below.
    while (start <= patterns.size()) {
        std::size_t end = patterns.find(':', start);
        if (end == std::string::npos) end = patterns.size();
        const std::string pattern = patterns.substr(start, end - start);
        start = end + 1;
        glob_t found{};
        if (pattern.empty() || ::glob(pattern.c_str(), 0, nullptr, &found) != 0) {
            ::globfree(&found);
            continue;
        }
        for (std::size_t i = 0; i < found.gl_pathc; ++i) {
            const std::string device = found.gl_pathv[i];
            const std::string real = RealPath(device);
            // A symlink and its target resolve to one real path, so only the first one matched is
            // listed.
            if (real.empty() || std::find(seen.begin(), seen.end(), real) != seen.end()) continue;
            seen.push_back(real);
            const auto name = stable.find(real);
            ports.push_back({device, name == stable.end() ? std::string() : name->second});
        }
        ::globfree(&found);
    }
    return ports;
}

}  // namespace tarvik
