#include "core/settings_store.h"

#include <cstring>

#include "core/exception.h"
#include "core/serial_link.h"

namespace tarvik {

std::string ReadRegistryString(Platform& platform, Hive hive, const std::string& valueName,
                               const std::string& keyPath) {
    uint8_t data[kMaxValueBytes];
    uint32_t type = reg_type::None;
    uint32_t size = sizeof data;
    if (!platform.QueryRegistryValue(hive, keyPath, valueName, &type, data, &size)) return {};
    if (type != reg_type::Sz && type != reg_type::ExpandSz && type != reg_type::MultiSz) return {};
    if (size > sizeof data) return {};
    const auto* text = reinterpret_cast<const char*>(data);
    const void* end = std::memchr(text, 0, size);
    std::string value(text, end ? static_cast<const char*>(end) - text : size);
    platform.Trace("name: " + valueName + "=>" + value);
    return value;
}

namespace {

// Whether a hive holds the value as non-empty text, asked without a trace line.
bool HoldsText(Platform& platform, Hive hive, const std::string& valueName, const std::string& keyPath) {
    uint8_t data[kMaxValueBytes];
    uint32_t type = reg_type::None;
    uint32_t size = sizeof data;
    if (!platform.QueryRegistryValue(hive, keyPath, valueName, &type, data, &size)) return false;
    if (type != reg_type::Sz && type != reg_type::ExpandSz && type != reg_type::MultiSz) return false;
    return size > 0 && size <= sizeof data && data[0] != 0;
}

}  // namespace

std::string ReadSetting(Platform& platform, const std::string& valueName, const std::string& defaultText,
                        const std::string& keyPath) {
    const std::string useCu = ReadRegistryString(platform, Hive::LocalMachine, "UseCU", keyPath);
    const bool userFirst = useCu.empty() || useCu == "1";
    // The per-user value is read (and traced) whatever UseCU says.
    std::string user = ReadRegistryString(platform, Hive::CurrentUser, valueName, keyPath);
    if (userFirst && !user.empty()) return user;
    std::string machine = ReadRegistryString(platform, Hive::LocalMachine, valueName, keyPath);
    if (!machine.empty()) return machine;
    if (!defaultText.empty()) return defaultText;
    throw Exception{9};
}

std::optional<std::string> LookUpPort(Platform& platform) {
    try {
        std::string port = ReadSetting(platform, "Port", "", kSettingsKey);
        // Flow is looked up (and traced) but changes nothing: the line keeps the flow control
        // that the system has configured for the port.
        ReadSetting(platform, "Flow", "XON/XOFF", kSettingsKey);
        return port;
    } catch (...) {
        // Anything that goes wrong here, Exception above all, means no usable port name. The
        // trace says where each hive was looked in and what it lacks, so that a wrong path, a
        // file without its header line and a missing value are told apart.
        if (platform.Tracing()) {
            for (Hive hive : {Hive::CurrentUser, Hive::LocalMachine}) {
                std::string cause = platform.MissingValueCause(hive, kSettingsKey, "Port");
                if (hive == Hive::CurrentUser && HoldsText(platform, hive, "Port", kSettingsKey)) {
                    cause = "the per-user \"Port\" is not used: the per-machine \"UseCU\" is neither empty nor 1";
                }
                if (cause.empty()) {
                    cause = std::string(hive == Hive::CurrentUser ? "per-user" : "per-machine") +
                            " settings have no \"Port\" under " + kSettingsKey;
                }
                platform.Trace("no port: " + cause);
            }
        }
        return std::nullopt;
    }
}

ResultCode LoadPortSettings(Platform& platform, SerialLink& link) {
    if (link.settingsLoaded) return 0;
    return link.TakePortName(LookUpPort(platform));
}

}  // namespace tarvik
