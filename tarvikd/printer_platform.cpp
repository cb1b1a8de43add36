// One printer's settings answered from the service's configuration.
#include "printer_platform.h"

#include <cstring>

#include "core/settings_store.h"

namespace tarvik::service {

bool PrinterPlatform::QueryRegistryValue(Hive hive, const std::string& keyPath, const std::string& valueName,
                                         uint32_t* type, uint8_t* data, uint32_t* size) {
    if (keyPath != kSettingsKey || valueName != "Port") {
        return posix_.QueryRegistryValue(hive, keyPath, valueName, type, data, size);
    }
    const uint32_t needed = static_cast<uint32_t>(port_.size() + 1);
    if (needed > *size) return false;
    std::memcpy(data, port_.c_str(), needed);
    *type = reg_type::Sz;
    *size = needed;
    return true;
}

std::string ModelName(int32_t modelCode) {
    switch (modelCode) {
        case model::Quenda: return "quenda";
        case model::Marbel: return "marbel";
        case model::Ostryk: return "ostryk";
        default: return "model " + std::to_string(modelCode);
    }
}

}  // namespace tarvik::service
