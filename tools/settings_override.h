// --port and --trace for one run: temporary settings files and a trace file in a folder of their
// own, named to the driver through its environment before the library is loaded. The user's own
// settings files are not touched; the folder is removed at exit.
#pragma once

#include <string>

namespace tarvik::cli {

class SettingsOverride {
public:
    SettingsOverride() = default;
    ~SettingsOverride();
    SettingsOverride(const SettingsOverride&) = delete;
    SettingsOverride& operator=(const SettingsOverride&) = delete;

    // Both hives hold only Port (so a machine's UseCU cannot hide it).
    bool UsePort(const std::string& port, std::string* error);
    // The driver's trace goes to a fresh file; returns its path, empty on failure.
    std::string TraceToFile(std::string* error);

private:
    bool MakeFolder(std::string* error);
    std::string folder_;
};

}  // namespace tarvik::cli
