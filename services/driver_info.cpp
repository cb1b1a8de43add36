/*
 * Turns the two 32-bit version words the platform reports into four dot-separated numbers, one
 * from each 16-bit half.
 */
#include "services/driver_info.h"

#include "platform/platform.h"

namespace tarvik {

std::optional<std::string> FileVersionText(Platform& platform) {
    uint32_t mostSignificant = 0;
    uint32_t leastSignificant = 0;
    if (!platform.FileVersion(&mostSignificant, &leastSignificant)) return std::nullopt;
    return std::to_string(mostSignificant >> 16) + "." + std::to_string(mostSignificant & 0xFFFF) + "." +
           std::to_string(leastSignificant >> 16) + "." + std::to_string(leastSignificant & 0xFFFF);
}

}  // namespace tarvik
