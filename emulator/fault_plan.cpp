/*
 * Holds the faults the emulated printer should show and the small text language that switches
 * them. Apply splits a line into words and lower-cases the verb and the first argument. It then
 * offers the line to four handler families in turn. The one that recognises the verb either
 * changes fields of the plan and reports what it did, or refuses with a hint. TakeInjectedError is
 * asked per command and consumes the next-N counter. Describe writes the faults in force back in
 * the command syntax, and Help gives the text for the usage and the control channel.
 */
#include "emulator/fault_plan.h"

#include <cctype>
#include <cstdio>
#include <sstream>
#include <vector>

namespace tarvik::emu {
namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::vector<std::string> SplitWords(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// A byte written in hex, with or without "0x": "7c", "0x7C", "1b".
std::optional<std::uint8_t> ParseHexByte(std::string text) {
    // The prefix is stripped only when something follows it. So "0x" alone stays two characters
    // and then fails the digit test.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text = text.substr(2);
    // At most two digits are taken: "100" is refused instead of wrapping to a byte.
    if (text.empty() || text.size() > 2) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        value = value * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    return static_cast<std::uint8_t>(value);
}

std::optional<int> ParseNumber(const std::string& text, int min, int max) {
    // Nine characters at most keep std::stoi within int, because the largest value is 999999999.
    // The digit check before the call means stoi only ever sees an optional '-' and digits, and a
    // lone "-" is refused first.
    if (text.empty() || text.size() > 9) return std::nullopt;
    std::size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return std::nullopt;
    for (std::size_t j = i; j < text.size(); ++j)
        if (!std::isdigit(static_cast<unsigned char>(text[j]))) return std::nullopt;
    int value = std::stoi(text);
    if (value < min || value > max) return std::nullopt;
    return value;
}

std::optional<bool> ParseOnOff(const std::string& text) {
    if (text == "on") return true;
    if (text == "off") return false;
    return std::nullopt;
}

// Produces upper-case hex separated by single spaces; for example, the bytes 0x41 0x1b give "41
// 1B".
std::string HexBytes(const std::string& bytes) {
    std::string out;
    char hex[4];
    for (unsigned char c : bytes) {
        std::snprintf(hex, sizeof hex, "%s%02X", out.empty() ? "" : " ", c);
        out += hex;
    }
    return out;
}

// A family is '$' or '#' and one more character, as the command letters stand in a payload.
bool IsFamily(const std::string& text) {
    // Only the first character is checked and the second may be anything, so "$x" and "#e" both
    // qualify.
    return text.size() == 2 && (text[0] == '$' || text[0] == '#');
}

// What a control line did: done, with what was done, or refused, with why.
struct Outcome {
    bool done;
    std::string text;
};
Outcome Done(const std::string& what) { return {true, what}; }
Outcome Refused(const std::string& why) { return {false, why}; }

// Each family of the control language below answers nothing for a line that is not its own, so
// that Apply can hand the line to the next.
using Words = std::vector<std::string>;

// The answers to the control bytes and the error query: left out, or a fixed byte instead.
std::optional<Outcome> ApplyAnswers(FaultPlan& plan, const Words& w, const std::string& verb,
                                    const std::string& arg) {
    // "silent" with no argument or with more than one falls through every family and ends as an
    // unknown command. "all" and "off" set or clear the three flags together, while the other
    // arguments change only one flag.
    if (verb == "silent" && w.size() == 2) {
        if (arg == "all") plan.silentDle = plan.silentEnq = plan.silentQuery = true;
        else if (arg == "dle") plan.silentDle = true;
        else if (arg == "enq") plan.silentEnq = true;
        else if (arg == "query") plan.silentQuery = true;
        else if (arg == "off") plan.silentDle = plan.silentEnq = plan.silentQuery = false;
        else return Refused("expected silent all|dle|enq|query|off");
        return Done("silent " + arg);
    }
    // This form is tested before the two-word form. The word until is compared lower-cased, but
    // w[3], the family or payload, is stored with its case kept.
    if (verb == "enq-answer" && w.size() == 4 && Lower(w[2]) == "until") {
        auto byte = ParseHexByte(arg);
        if (!byte) return Refused("expected enq-answer XX until $x (a family) or until 0$e (a payload)");
        plan.enqAnswer = *byte;
        plan.enqAnswerUntil = w[3];
        return Done("enq-answer " + HexBytes(std::string(1, static_cast<char>(*byte))) + " until " + w[3]);
    }
    if ((verb == "dle-answer" || verb == "enq-answer") && w.size() == 2) {
        std::optional<std::uint8_t>& answer = verb == "dle-answer" ? plan.dleAnswer : plan.enqAnswer;
        // Any plain enq-answer, including off, drops an earlier until condition, so the new answer
        // holds until it is changed again.
        if (verb == "enq-answer") plan.enqAnswerUntil.clear();
        if (arg == "off") {
            answer.reset();
            return Done(verb + " off");
        }
        auto byte = ParseHexByte(arg);
        if (!byte) return Refused("expected a hex byte such as 7c or 0x7c");
        answer = *byte;
        return Done(verb + " " + HexBytes(std::string(1, static_cast<char>(*byte))));
    }
    return std::nullopt;
}

// The line itself: noise in front of every answer, and a slower output.
std::optional<Outcome> ApplyLineNoise(FaultPlan& plan, const Words& w, const std::string& verb,
                                      const std::string& arg) {
    // Each word after the verb must be one hex byte. A single bad word refuses the whole line and
    // leaves the previous garbage in place, and "off" clears it only when it is the only word.
    if (verb == "garbage" && w.size() >= 2) {
        if (arg == "off" && w.size() == 2) {
            plan.garbage.clear();
            return Done("garbage off");
        }
        std::string bytes;
        for (std::size_t i = 1; i < w.size(); ++i) {
            auto byte = ParseHexByte(w[i]);
            if (!byte) return Refused("expected hex bytes such as 41 1b");
            bytes += static_cast<char>(*byte);
        }
        plan.garbage = bytes;
        return Done("garbage " + HexBytes(plan.garbage));
    }
    if (verb == "delay" && w.size() == 2) {
        // The value is stored per byte; 0 switches the extra delay off, and Describe lists the
        // delay only when it is above 0.
        auto ms = ParseNumber(arg, 0, 60000);
        if (!ms) return Refused("expected delay MILLISECONDS (0 to 60000)");
        plan.byteDelayMs = *ms;
        return Done("delay " + std::to_string(*ms) + " ms per byte");
    }
    return std::nullopt;
}

// Refused commands: the next N, or every command of a family.
std::optional<Outcome> ApplyErrors(FaultPlan& plan, const Words& w, const std::string& verb, const std::string& arg) {
    // Every line whose verb is error ends in this family, whether accepted or refused, so no later
    // family ever sees it.
    if (verb != "error") return std::nullopt;
    if (arg == "off" && w.size() == 2) {
        plan.nextErrorCount = 0;
        plan.familyErrors.clear();
        return Done("injected errors cleared");
    }
    if (arg == "off" && w.size() == 3 && IsFamily(w[2])) {
        plan.familyErrors.erase(w[2]);
        return Done("error off " + w[2]);
    }
    // The error number may be negative and lies within ±999999. "error 3 next 2" sets the counter
    // to 2, and "error 3 family $l" maps $l to 3, replacing any earlier number for $l.
    if (w.size() == 4) {
        auto number = ParseNumber(w[1], -999999, 999999);
        if (!number) return Refused("expected an error number");
        if (Lower(w[2]) == "next") {
            auto count = ParseNumber(w[3], 1, 1000000);
            if (!count) return Refused("expected error N next COUNT");
            plan.nextError = *number;
            plan.nextErrorCount = *count;
            return Done("error " + w[1] + " for the next " + w[3] + " commands");
        }
        if (Lower(w[2]) == "family" && IsFamily(w[3])) {
            plan.familyErrors[w[3]] = *number;
            return Done("error " + w[1] + " for every " + w[3]);
        }
    }
    return Refused("expected error N next COUNT, error N family $x, error off [$x]");
}

// The faults switched on or off: the cut reply, the DLE status bits and the dropped line.
std::optional<Outcome> ApplySwitches(FaultPlan& plan, const Words& w, const std::string& verb,
                                     const std::string& arg) {
    // Only two-word lines count here; the verb picks the flag, and the on or off word sets it.
    if (w.size() != 2) return std::nullopt;
    bool* flag = nullptr;
    if (verb == "truncate") flag = &plan.truncateQueryReply;
    else if (verb == "busy") flag = &plan.busy;
    else if (verb == "paper-out") flag = &plan.paperOut;
    else if (verb == "mechanism") flag = &plan.mechanismError;
    else if (verb == "hangup") flag = &plan.hangup;
    if (!flag) return std::nullopt;
    auto on = ParseOnOff(arg);
    if (!on) return Refused("expected " + verb + " on|off");
    *flag = *on;
    return Done(verb + " " + arg);
}

}  // namespace

// The next-N counter comes first and counts down by one per call; family #e neither consumes it
// nor gets its number. Example: after "error 5 next 2" and "error 7 family $e", two $e commands
// get 5 and the third gets 7. A #e command meanwhile gets only what familyErrors holds for #e.
std::optional<int> FaultPlan::TakeInjectedError(const std::string& family) {
    if (nextErrorCount > 0 && family != "#e") {
        --nextErrorCount;
        return nextError;
    }
    auto it = familyErrors.find(family);
    if (it != familyErrors.end()) return it->second;
    return std::nullopt;
}

// message may be null. When given, it receives the done text, or the refusal followed by the whole
// line.
bool FaultPlan::Apply(const std::string& line, std::string* message) {
    const Words w = SplitWords(line);
    const auto answer = [&](const Outcome& outcome) {
        if (message) *message = outcome.done ? outcome.text : outcome.text + ": " + line;
        return outcome.done;
    };
    if (w.empty()) return answer(Refused("empty command"));
    const std::string verb = Lower(w[0]);
    // Only the verb and the first argument are lower-cased; later words keep their case.
    const std::string arg = w.size() > 1 ? Lower(w[1]) : std::string();

    // Assigning a default plan resets every field at once, including the error counter and the
    // family map.
    if (verb == "clear" && w.size() == 1) {
        *this = FaultPlan{};
        return answer(Done("all faults cleared"));
    }
    if (verb == "status" && w.size() == 1) return answer(Done(Describe()));
    // The four families test disjoint verbs, so at most one of them answers a line. When none
    // answers, the verb or its word count is unknown.
    for (auto family : {ApplyAnswers, ApplyLineNoise, ApplyErrors, ApplySwitches}) {
        if (const std::optional<Outcome> outcome = family(*this, w, verb, arg)) return answer(*outcome);
    }
    return answer(Refused("unknown command"));
}

// Each line uses the syntax of the command that sets that fault, so the output reads as a list of
// fault commands. With nothing in force, it returns "no faults".
std::string FaultPlan::Describe() const {
    std::string out;
    auto add = [&out](const std::string& line) { out += line + "\n"; };
    if (silentDle) add("silent dle");
    if (silentEnq) add("silent enq");
    if (silentQuery) add("silent query");
    if (dleAnswer) add("dle-answer " + HexBytes(std::string(1, static_cast<char>(*dleAnswer))));
    // The until part is added only when one was set.
    if (enqAnswer)
        add("enq-answer " + HexBytes(std::string(1, static_cast<char>(*enqAnswer))) +
            (enqAnswerUntil.empty() ? "" : " until " + enqAnswerUntil));
    if (!garbage.empty()) add("garbage " + HexBytes(garbage));
    if (truncateQueryReply) add("truncate on");
    if (byteDelayMs > 0) add("delay " + std::to_string(byteDelayMs));
    if (busy) add("busy on");
    if (paperOut) add("paper-out on");
    if (mechanismError) add("mechanism on");
    if (hangup) add("hangup on");
    if (nextErrorCount > 0)
        add("error " + std::to_string(nextError) + " next " + std::to_string(nextErrorCount));
    for (const auto& [family, number] : familyErrors)
        add("error " + std::to_string(number) + " family " + family);
    return out.empty() ? "no faults\n" : out;
}

// Returns a string literal, so the pointer stays valid for the whole run. Usage appends it to the
// program's help.
const char* FaultPlan::Help() {
    return "Fault commands (for --fault and the control channel, one per line):\n"
           "  silent all|dle|enq|query   answer nothing / not DLE / not ENQ / not the error query\n"
           "  silent off                 answer again\n"
           "  dle-answer XX|off          answer DLE with byte XX (hex, e.g. 7c) instead of the status\n"
           "  enq-answer XX|off          answer ENQ with byte XX instead of the status\n"
           "  enq-answer XX until C      the same until a command of family C ($e) or with the\n"
           "                             whole payload C (0$e, the cancel) comes\n"
           "  garbage XX [XX ...]|off    send these bytes in front of every answer\n"
           "  truncate on|off            error-query reply without its closing ESC '\\'\n"
           "  delay MS                   MS milliseconds more per byte sent (0: off)\n"
           "  error N next K             refuse the next K commands with error number N\n"
           "                             (the start command 1#e and the error query not counted)\n"
           "  error N family $x          refuse every command of family $x (\"$l\", \"$e\", \"#e\", ...)\n"
           "  error off [$x]             drop injected errors (all, or those of one family)\n"
           "  busy on|off                DLE bit 2 clear: not ready\n"
           "  paper-out on|off           DLE bit 1: paper out / printer fault\n"
           "  mechanism on|off           DLE bit 0: mechanism error\n"
           "  hangup on|off              close the line: the device disappears and the driver's\n"
           "                             port reads fail; off opens a new device (and moves --link).\n"
           "                             Also the way out when a driver died holding the port: the\n"
           "                             pseudo-terminal keeps its exclusive flag (TIOCEXCL) until then.\n"
           "                             With --listen: the connection closes, and nothing listens\n"
           "                             until off, which listens again on the same port\n"
           "  clear                      every fault off\n"
           "  status                     show the faults in force\n"
           "A refused command is not carried out; its error number is what the error query answers.\n"
           "Silence only holds back answers: frames are still carried out.\n";
}

}  // namespace tarvik::emu
