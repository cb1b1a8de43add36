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
        // Anything that goes wrong here, Exception above all, means no usable port name.
        return std::nullopt;
    }
}

ResultCode LoadPortSettings(Platform& platform, SerialLink& link) {
    if (link.SettingsLoaded) return 0;
    return link.TakePortName(LookUpPort(platform));
}

}  // namespace tarvik
