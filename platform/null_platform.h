// A platform that opens no port, reads no setting, traces nothing and knows no file version; it
// only sleeps for nothing and allocates. For code that needs a platform without a system behind it.
#pragma once

#include "platform/platform.h"

namespace tarvik {

class NullPlatform : public Platform {
public:
    std::unique_ptr<SerialPort> OpenSerial(const std::string&) override { return nullptr; }
    bool QueryRegistryValue(Hive, const std::string&, const std::string&, uint32_t*, uint8_t*, uint32_t*) override {
        return false;
    }
    void Trace(const std::string&) override {}
    bool Tracing() override { return false; }
    void Sleep(uint32_t) override {}
    bool FileVersion(uint32_t*, uint32_t*) override { return false; }
};

}  // namespace tarvik
