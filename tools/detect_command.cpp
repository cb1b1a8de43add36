/*
 * Runs `tarvik detect`. The command first reads its options and addresses, then probes the
 * system's ports and the given addresses with detect::DetectPrinters on the POSIX platform. It
 * reports each probe either as text or as one JSON document. Printers that were found come first,
 * then every place where none answered, each with a hint when a device could not be opened. The
 * exit status is 0 when any probe found a printer, 1 when none did, and 2 for words it does not
 * take.
 */
#include "detect_command.h"

#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "json_output.h"
#include "plan/status_bits.h"
#include "plan/text_encoding.h"
#include "platform/posix/posix_platform.h"
#include "port_hints.h"
#include "printer_detect.h"

namespace tarvik::cli {

// The help shown for the detect action.
const char* const kDetectHelp =
    "detect [--wait MS] [ADDRESS...]\n"
    "Finds the printers attached to this system: every serial port (/dev/ttyUSB*, /dev/ttyACM*,\n"
    "/dev/ttyS*, shown by its /dev/serial/by-id/ name where it has one) and every ADDRESS given\n"
    "(tcp://HOST:PORT, or a device) is asked only the two status questions DLE and ENQ, which print\n"
    "nothing and change nothing, with the driver's own port settings. Each printer found is shown\n"
    "with the name to give as its Port, the libraries (-l) and model codes that fit it, and its state.\n"
    "--wait MS: how long a port may take to answer one question (default 500, at most 2000).\n"
    "$TARVIK_SERIAL_PORTS (glob patterns separated by ':') and $TARVIK_SERIAL_BY_ID (a folder of\n"
    "stable names) change where it looks. Exit status 0 when a printer was found, 1 when none was.\n";

namespace {

std::string Hex(int byte) {
    char text[16];
    // Only the low byte is shown: for example, 300 is masked to 44 and printed as "0x2C".
    std::snprintf(text, sizeof text, "0x%02X", unsigned(byte) & 0xFFu);
    return text;
}

std::string FitsText(const detect::Probe& probe) {
    std::string out;
    for (const detect::Fit& fit : probe.fits) {
        if (!out.empty()) out += ", ";
        out += fit.library + " (model " + std::to_string(fit.model) + ")";
    }
    // With more than one fit, the note tells the reader the probe could not choose between them.
    if (probe.fits.size() > 1) out += "; the answers do not tell these apart";
    return out;
}

// Why a device could not be opened (missing, busy, permission); a network address has no device.
std::string Hint(const detect::Probe& probe) {
    // rfind at position 0 is a prefix test. There is no hint for a port that opened or for a
    // network address.
    if (probe.opened || probe.device.rfind("tcp://", 0) == 0) return std::string();
    return PortHint(probe.device);
}

nlohmann::json Json(const detect::Probe& probe) {
    nlohmann::json out = {{"port", probe.port}, {"device", probe.device}, {"found", probe.found}};
    // A probe that found nothing reports only where it looked, why it failed, and any hint.
    if (!probe.found) {
        out["why"] = probe.why;
        const std::string hint = Hint(probe);
        if (!hint.empty()) out["hint"] = hint;
        return out;
    }
    nlohmann::json fits = nlohmann::json::array();
    for (const detect::Fit& fit : probe.fits) fits.push_back({{"library", fit.library}, {"model", fit.model}});
    out["fits"] = fits;
    // A negative DLE answer means there was none, and JSON shows it as null.
    out["dle"] = probe.dle < 0 ? nlohmann::json(nullptr) : nlohmann::json(probe.dle);
    out["enq"] = probe.enq;
    out["status_word"] = probe.statusWord;
    // The printer is ready exactly when there are no state causes.
    out["ready"] = probe.state.empty();
    out["state"] = probe.state;
    nlohmann::json bits = nlohmann::json::array();
    for (const plan::StatusBit& bit : plan::TellingBits(probe.statusWord)) bits.push_back(bit.name);
    out["bits"] = bits;
    return out;
}

// Two passes put all found printers before all failures, and each group keeps the probes' order.
void PrintText(const std::vector<detect::Probe>& probes) {
    int found = 0;
    for (const detect::Probe& probe : probes) {
        if (!probe.found) continue;
        ++found;
        std::string head = "printer at " + probe.port;
        // The device is added only when it differs from the name given as the Port.
        if (probe.port != probe.device) head += " (" + probe.device + ")";
        std::printf("%s\n", plan::Printable(head).c_str());
        std::printf("  fits: %s\n", FitsText(probe).c_str());
        std::string state;
        for (const std::string& cause : probe.state) state += (state.empty() ? "" : "; ") + cause;
        std::printf("  state: %s\n", state.empty() ? "ready" : state.c_str());
        std::printf("  answers: DLE %s, ENQ %s\n", probe.dle < 0 ? "none" : Hex(probe.dle).c_str(),
                    Hex(probe.enq).c_str());
    }
    for (const detect::Probe& probe : probes) {
        if (probe.found) continue;
        std::string line = "no printer at " + probe.port + ": " + probe.why;
        const std::string hint = Hint(probe);
        if (!hint.empty()) line += " (" + hint + ")";
        std::printf("%s\n", plan::Printable(line).c_str());
    }
    // The summary line appears only when no probe found a printer.
    if (found == 0) std::printf("no printer found on %zu port(s)\n", probes.size());
}

}  // namespace

// json may already be set by the caller, and a "--json" among the words also sets it.
int RunDetect(const std::vector<std::string>& words, bool json) {
    uint32_t waitMs = detect::kDefaultWaitMs;
    std::vector<std::string> addresses;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "--json") {
            json = true;
        } else if (words[i] == "--wait") {
            char* end = nullptr;
            // With no word after --wait, end stays null and the value check rejects it; the
            // short-circuit keeps words[i + 1] from being read. An empty value parses to 0 and is
            // rejected by the range check.
            const unsigned long value = i + 1 < words.size() ? std::strtoul(words[i + 1].c_str(), &end, 10) : 0;
            if (!end || *end != '\0' || value < 1 || value > 2000 || words[i + 1][0] == '-') {
                std::fprintf(stderr, "tarvik: detect --wait takes milliseconds from 1 to 2000 (the driver's read time-out)\n");
                return 2;
            }
            waitMs = uint32_t(value);
            // Skips the value that was just read.
            ++i;
        } else if (!words[i].empty() && words[i][0] == '-') {
            std::fprintf(stderr, "tarvik: detect takes --wait MS, --json and addresses, not '%s'\n",
                         plan::Printable(words[i]).c_str());
            return 2;
        } else {
            addresses.push_back(words[i]);
        }
    }
    PosixPlatform platform;
    const std::vector<detect::Probe> probes = detect::DetectPrinters(platform, addresses, waitMs);
    const bool found = detect::FirstFound(probes) != nullptr;
    if (json) {
        nlohmann::json printers = nlohmann::json::array();
        nlohmann::json others = nlohmann::json::array();
        // Each probe goes into exactly one of the two arrays, depending on whether it was found.
        for (const detect::Probe& probe : probes) (probe.found ? printers : others).push_back(Json(probe));
        std::printf("%s\n", JsonText({{"ok", found}, {"printers", printers}, {"others", others}}).c_str());
    } else {
        PrintText(probes);
    }
    return found ? 0 : 1;
}

}  // namespace tarvik::cli
