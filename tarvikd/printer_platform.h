// The platform one printer's Driver runs on: it answers that printer's own settings (its port)
// and passes everything else (the serial device, the other settings, sleeping, the file version)
// to the POSIX platform. One per printer, so that several Drivers live in one process.
#pragma once

#include <string>

#include "core/driver_identity.h"
#include "platform/posix/posix_platform.h"

namespace tarvik::service {

class PrinterPlatform : public Platform {
public:
    PrinterPlatform(std::string printerId, std::string port) : id_(std::move(printerId)), port_(std::move(port)) {}

    std::unique_ptr<SerialPort> OpenSerial(const std::string& name) override { return posix_.OpenSerial(name); }
    // Port comes from the service's configuration in both hives, so that no settings file on the
    // machine can send one printer's receipts to another's device.
    bool QueryRegistryValue(Hive hive, const std::string& keyPath, const std::string& valueName, uint32_t* type,
                            uint8_t* data, uint32_t* size) override;
    // The trace lines carry the printer's id: several printers share one trace.
    void Trace(const std::string& line) override { posix_.Trace("[" + id_ + "] " + line); }
    bool Tracing() override { return posix_.Tracing(); }
    void Sleep(uint32_t milliseconds) override { posix_.Sleep(milliseconds); }
    bool FileVersion(uint32_t* mostSignificant, uint32_t* leastSignificant) override {
        return posix_.FileVersion(mostSignificant, leastSignificant);
    }

private:
    PosixPlatform posix_;
    const std::string id_;
    const std::string port_;
};

// The library's name for a model code: quenda, marbel, ostryk, or "model N" for the others.
std::string ModelName(int32_t modelCode);

}  // namespace tarvik::service
