// Actions that describe the driver and the printer: status, info, errinfo, release, functions.
#include <cinttypes>
#include <cstdio>

#include "actions.h"
#include "status_word.h"
#include "text_encoding.h"

namespace tarvik::cli {
namespace {

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIX32, value);
    return text;
}

Outcome Status(DriverLibrary& lib, const Step&) {
    if (!lib.GetStatus) return Missing("FP_GETSTATUS");
    uint32_t word = 0;
    Outcome outcome = WithCode(lib.GetStatus(&word));
    outcome.lines.push_back("status word " + Hex(word));
    outcome.details["status_word"] = word;
    outcome.details["status_hex"] = Hex(word);
    nlohmann::json bits = nlohmann::json::array();
    for (const StatusBit& bit : StatusBits()) {
        if (!(word & bit.mask)) continue;
        outcome.lines.push_back("  " + Hex(bit.mask) + "  " + bit.name + ": " + bit.meaning);
        bits.push_back({{"bit", Hex(bit.mask)}, {"name", bit.name}, {"meaning", bit.meaning}});
    }
    outcome.details["bits"] = bits;
    return outcome;
}

Outcome Info(DriverLibrary& lib, const Step&) {
    if (!lib.DriverInfo) return Missing("FP_DRIVERINFO");
    char description[256] = {};
    char version[64] = {};
    char shortName[64] = {};
    const int length = lib.DriverInfo(sizeof description - 1, description, sizeof version - 1, version,
                                      sizeof shortName - 1, shortName);
    Outcome outcome;
    outcome.called = true;
    // The call has no result code: a version of no characters is the one failure it shows.
    outcome.ok = length > 0;
    if (!outcome.ok) outcome.error = "the driver could not read its version";
    const std::string desc = Windows1250ToUtf8(description);
    const std::string name = Windows1250ToUtf8(shortName);
    outcome.lines = {"description: " + desc, "short name: " + name, "version: " + std::string(version)};
    outcome.details = {{"description", desc}, {"short_name", name}, {"version", version}, {"version_length", length}};
    return outcome;
}

Outcome ErrInfo(DriverLibrary& lib, const Step& step) {
    if (!lib.ErrInfo) return Missing("FP_ERRINFO");
    Outcome outcome;
    outcome.called = true;
    outcome.ok = true;
    const std::string message = Message(lib, static_cast<int>(step.numbers[0]));
    outcome.lines.push_back(std::to_string(step.numbers[0]) + ": " + message);
    outcome.details = {{"code", step.numbers[0]}, {"text", message}};
    return outcome;
}

Outcome Release(DriverLibrary& lib, const Step&) {
    if (!lib.ReleasePort) return Missing("FP_RELEASEPORT");
    return WithCode(lib.ReleasePort());
}

Outcome Functions(DriverLibrary& lib, const Step&) {
    Outcome outcome;
    outcome.ok = true;
    const std::string missing = lib.MissingNames();
    outcome.lines.push_back(missing.empty() ? "all twenty entry points exported" : "not exported: " + missing);
    outcome.details["missing"] = missing;
    return outcome;
}

}  // namespace

void AddInfoActions(std::vector<Action>& out) {
    out.push_back({"status", "", 0, 0, "", ReceiptRole::None, "read the printer's status word (FP_GETSTATUS)",
                   "Asks the printer for its state and prints the 32-bit status word with every bit that is set,\n"
                   "by name. The word is meaningful even when the result is not 0; bit state_incomplete tells\n"
                   "that it was not read to the end.",
                   Status, nullptr});
    out.push_back({"info", "", 0, 0, "", ReceiptRole::None,
                   "the driver's description, short name and version (FP_DRIVERINFO)",
                   "Does not touch the printer or the port.", Info, nullptr});
    out.push_back({"errinfo", "CODE", 1, 1, "n", ReceiptRole::None, "the message of a result code (FP_ERRINFO)",
                   "Prints the driver's message for CODE in UTF-8; codes it does not know give\n"
                   "\"Błąd nieokreślony\". Does not touch the printer.",
                   ErrInfo, nullptr});
    out.push_back({"release", "", 0, 0, "", ReceiptRole::None, "let the serial port go (FP_RELEASEPORT)",
                   "Restores the port's settings and closes it. The next action that needs the printer\n"
                   "opens it again, reading the settings anew.",
                   Release, nullptr});
    out.push_back({"functions", "", 0, 0, "", ReceiptRole::None, "which of the twenty entry points the library has",
                   "Lists the entry points the loaded library does not export (none, normally).", Functions, nullptr});
}

}  // namespace tarvik::cli
