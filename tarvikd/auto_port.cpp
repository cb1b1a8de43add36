#include "auto_port.h"

#include <cstdio>
#include <optional>

#include "core/driver_identity.h"
#include "printer_detect.h"

namespace tarvik::service {
namespace {

// The first printer found that the model can drive (a model that asks DLE needs a printer that
// answers it), by its stable name; the log says which was taken, or that none was.
std::optional<std::string> FindPort(Platform& platform, const std::string& id, int32_t model) {
    const std::vector<detect::Probe> probes = detect::DetectPrinters(platform, {});
    for (const detect::Probe& probe : probes) {
        if (!probe.found || (ProfileOf(model).sendsDle && probe.dle < 0)) continue;
        std::fprintf(stderr, "tarvikd: printer %s: port auto: took %s%s\n", id.c_str(), probe.port.c_str(),
                     probe.port == probe.device ? "" : (" (" + probe.device + ")").c_str());
        return probe.port;
    }
    std::fprintf(stderr, "tarvikd: printer %s: port auto: no printer found on %zu port(s); looking again later\n",
                 id.c_str(), probes.size());
    return std::nullopt;
}

}  // namespace

std::unique_ptr<tarvik::Printer> MakePrinter(Platform& platform, const PrinterConfig& printer) {
    // The display switch comes from the configuration, not from the settings files: only a model
    // that has one asks it.
    const bool displayOff = printer.displayOff;
    DisplaySwitch displaySwitch = [displayOff] { return displayOff; };
    if (printer.port != kAutoPort) {
        return std::make_unique<tarvik::Printer>(platform, printer.model, printer.port, std::move(displaySwitch));
    }
    const std::string id = printer.id;
    const int32_t model = printer.model;
    return std::make_unique<tarvik::Printer>(
        platform, IdentityOf(model), [&platform, id, model] { return FindPort(platform, id, model); },
        std::move(displaySwitch));
}

}  // namespace tarvik::service
