/*
 * Backs SettingsOverride with one temporary folder, made on first need by MakeFolder and shared by
 * UsePort and TraceToFile. It holds two registry-style settings files naming the port and,
 * optionally, a trace file. Their paths go into environment variables read by the driver, and the
 * destructor removes the folder with everything in it.
 */
#include "settings_override.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace tarvik::cli {
namespace {

// A .reg string value: backslashes and quotes are escaped.
std::string RegString(const std::string& text) {
    // Example: a port text holding a quote or a backslash gets a backslash before each, so the
    // .reg string stays well formed.
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

bool WriteHive(const std::string& path, const std::string& root, const std::string& port, std::string* error) {
    std::ofstream file(path, std::ios::binary);
    // Overwrites any earlier file at the path, and a failed write shows up only at the flush.
    file << "Windows Registry Editor Version 5.00\n\n[" << root << "\\Software\\Korvan\\Tarvik]\n\"Port\"=\""
         << RegString(port) << "\"\n";
    if (!file.flush()) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace

SettingsOverride::~SettingsOverride() {
    if (folder_.empty()) return;
    std::error_code ignored;
    // Removal errors are ignored, since a destructor has no way to report them.
    std::filesystem::remove_all(folder_, ignored);
}

bool SettingsOverride::MakeFolder(std::string* error) {
    if (!folder_.empty()) return true;
    const char* tmp = getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the XXXXXX in place, so
    // pattern names the created folder afterwards.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarvik-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        *error = "cannot make a temporary folder: " + std::string(std::strerror(errno));
        return false;
    }
    folder_ = pattern;
    return true;
}

bool SettingsOverride::UsePort(const std::string& port, std::string* error) {
    if (!MakeFolder(error)) return false;
    const std::string user = folder_ + "/user.reg";
    const std::string machine = folder_ + "/machine.reg";
    if (!WriteHive(user, "HKEY_CURRENT_USER", port, error) || !WriteHive(machine, "HKEY_LOCAL_MACHINE", port, error)) {
        return false;
    }
    // The last argument 1 replaces values already in the environment, so these files win over the
    // user's own.
    setenv("TARVIK_USER_REG", user.c_str(), 1);
    setenv("TARVIK_MACHINE_REG", machine.c_str(), 1);
    return true;
}

std::string SettingsOverride::TraceToFile(std::string* error) {
    if (!MakeFolder(error)) return "";
    const std::string path = folder_ + "/trace.log";
    // Creates the file empty at once, so the path exists before the driver writes to it.
    std::ofstream(path, std::ios::binary).flush();
    setenv("TARVIK_TRACE", path.c_str(), 1);
    return path;
}

}  // namespace tarvik::cli
