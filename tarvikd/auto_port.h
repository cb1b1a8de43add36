// A printer's port given as "auto": the printer `tarvik detect` would find, looked for at each
// opening of the line (the first, and each after the line was lost), so that a printer plugged in
// again under another device name is found again without a restart.
#pragma once

#include <memory>
#include <string>

#include "config.h"
#include "platform/platform.h"
#include "printer/printer.h"

namespace tarvik::service {

constexpr const char* kAutoPort = "auto";

// The printer's driver: on its configured port, or, for "auto", on the port detect finds.
std::unique_ptr<tarvik::Printer> MakePrinter(Platform& platform, const PrinterConfig& printer);

}  // namespace tarvik::service
