// The platform one printer's Driver runs on: the POSIX platform (the serial device, sleeping, the
// file version), with trace lines that carry the printer's id. The service's configuration, not a
// settings file, gives each printer its port and display switch, so that no settings file on the
// machine can send one printer's receipts to another's device. One per printer, so that several
// Drivers live in one process.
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
