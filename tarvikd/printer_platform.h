// The platform one printer's Driver runs on: the POSIX platform (the serial device, the settings
// the driver reads for itself, such as the display switch of model code 4, sleeping, the file
// version), with trace lines that carry the printer's id. The port is not among those settings: the
// service's configuration gives it to the printer, so that no settings file on the machine can send
// one printer's receipts to another's device. One per printer, so that several Drivers live in one
// process.
#pragma once

#include <string>

#include "core/driver_identity.h"
#include "platform/posix/posix_platform.h"

namespace tarvik::service {

class PrinterPlatform : public PosixPlatform {
public:
    explicit PrinterPlatform(std::string printerId) : id_(std::move(printerId)) {}

    // Several printers share one trace.
    void Trace(const std::string& line) override { PosixPlatform::Trace("[" + id_ + "] " + line); }

private:
    const std::string id_;
};

// The library's name for a model code: quenda, marbel, ostryk, or "model N" for the others.
std::string ModelName(int32_t modelCode);

}  // namespace tarvik::service
