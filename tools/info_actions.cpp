// Actions that describe the driver and the printer: status, info, errinfo, release, functions.
#include <cinttypes>
#include <cstdio>

#include "actions.h"
#include "plan/status_bits.h"

namespace tarvik::cli {
namespace {

using plan::Function;

// Always eight upper-case hex digits: for example, 5 gives "0x00000005".
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIX32, value);
    return text;
}

// Reads only results[0], so it relies on the status step making exactly one call. When the entry
// point did not run, only the FromResult fields are returned.
Outcome PresentStatus(const Step&, const std::vector<plan::CallResult>& results, DriverLibrary&) {
    const plan::CallResult& result = results[0];
    Outcome outcome = FromResult(result);
    if (!result.called) return outcome;
    const uint32_t word = result.statusWord;
    outcome.lines.push_back("status word " + Hex(word));
    outcome.details["status_word"] = word;
    outcome.details["status_hex"] = Hex(word);
    nlohmann::json bits = nlohmann::json::array();
    // Only the bits that say something: those the driver always sets are left out.
    for (const plan::StatusBit& bit : plan::TellingBits(word)) {
        // Each line shows the bit's mask, name and meaning, and the JSON array carries the same
        // three.
        outcome.lines.push_back("  " + Hex(bit.mask) + "  " + bit.name + ": " + bit.meaning);
        bits.push_back({{"bit", Hex(bit.mask)}, {"name", bit.name}, {"meaning", bit.meaning}});
    }
    // A word whose bits are all left out still gets a line saying so.
    if (bits.empty()) outcome.lines.push_back("  no bit says anything");
    outcome.details["bits"] = bits;
    return outcome;
}

// texts holds the description, then the version, then the short name, but the lines show the short
// name before the version. The code field carries the version's length.
Outcome PresentInfo(const Step&, const std::vector<plan::CallResult>& results, DriverLibrary&) {
    const plan::CallResult& result = results[0];
    Outcome outcome = FromResult(result);
    if (!result.called) return outcome;
    // The call has no result code: a version of no characters is the one failure it shows.
    outcome.ok = result.code > 0;
    if (!outcome.ok) outcome.error = "the driver could not read its version";
    const std::string& description = result.texts[0];
    const std::string& version = result.texts[1];
    const std::string& name = result.texts[2];
    outcome.lines = {"description: " + description, "short name: " + name, "version: " + version};
    outcome.details = {
        {"description", description}, {"short_name", name}, {"version", version}, {"version_length", result.code}};
    return outcome;
}

// The code comes from the step's own call argument, not from the result, so the output names the
// code that was asked about.
Outcome PresentErrInfo(const Step& step, const std::vector<plan::CallResult>& results, DriverLibrary&) {
    const plan::CallResult& result = results[0];
    Outcome outcome = FromResult(result);
    if (!result.called) return outcome;
    const int code = step.calls[0].numbers[0];
    const std::string& text = result.texts[0];
    // The gloss may be empty, and then no parenthesis is added.
    const std::string gloss = plan::EnglishGloss(code);
    // The driver names no message for success; the tool says it is one.
    if (code == 0) {
        outcome.lines.push_back("0: success (the driver's text for 0 is \"" + text + "\")");
    } else {
        outcome.lines.push_back(std::to_string(code) + ": " + text + (gloss.empty() ? "" : " (" + gloss + ")"));
    }
    outcome.details = {{"code", code}, {"text", text}, {"success", code == 0}, {"english", gloss}};
    return outcome;
}

// Leaves the step without calls, so PrepareStep does not make one from the words and RoleOf gives
// the step no receipt role.
bool NoCalls(const std::vector<std::string>&, Step*, std::string*) { return true; }

// Ignores the results and always succeeds. The answer comes from which entry points the loaded
// library exports.
Outcome PresentFunctions(const Step&, const std::vector<plan::CallResult>&, DriverLibrary& lib) {
    Outcome outcome;
    outcome.ok = true;
    const std::string missing = lib.MissingNames();
    outcome.lines.push_back(missing.empty() ? "all twenty entry points exported" : "not exported: " + missing);
    outcome.details["missing"] = missing;
    return outcome;
}

}  // namespace

// Each entry gives, in order, the name, usage, least and most argument counts, function, summary,
// help, prepare and present; a null prepare means the words become the function's arguments in
// order.
void AddInfoActions(std::vector<Action>& out) {
    out.push_back({"status", "", 0, 0, Function::GetStatus, "read the printer's status word (FP_GETSTATUS)",
                   "Asks the printer for its state and prints the 32-bit status word with every bit that says\n"
                   "something, by name (the four bits the driver always sets are left out). The word is\n"
                   "meaningful even when the result is not 0; bit state_incomplete tells that it was not\n"
                   "read to the end.",
                   nullptr, PresentStatus});
    out.push_back({"info", "", 0, 0, Function::DriverInfo,
                   "the driver's description, short name and version (FP_DRIVERINFO)",
                   "Does not touch the printer or the port.", nullptr, PresentInfo});
    // The only action here that takes an argument: exactly one word, the code.
    out.push_back({"errinfo", "CODE", 1, 1, Function::ErrInfo, "the message of a result code (FP_ERRINFO)",
                   "Prints the driver's message for CODE (0 to 255) in UTF-8 with an English gloss. For 0,\n"
                   "success, the driver's text is \"Błąd nieokreślony\"; the tool says success. Does not\n"
                   "touch the printer.",
                   nullptr, PresentErrInfo});
    // A null present leaves the outcome to the default.
    out.push_back({"release", "", 0, 0, Function::ReleasePort, "let the serial port go (FP_RELEASEPORT)",
                   "Restores the port's settings and closes it. The next action that needs the printer\n"
                   "opens it again, reading the settings anew.",
                   nullptr, nullptr});
    // The DriverInfo function here is never called, because NoCalls makes no calls. Since this
    // action has a prepare, StepOf never picks it for a DriverInfo call and picks "info" instead.
    out.push_back({"functions", "", 0, 0, Function::DriverInfo, "which of the twenty entry points the library has",
                   "Lists the entry points the loaded library does not export (none, normally).", NoCalls,
                   PresentFunctions});
}

}  // namespace tarvik::cli
