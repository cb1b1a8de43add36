#include "actions.h"

#include <cerrno>
#include <cstdlib>

#include "text_encoding.h"

namespace tarvik::cli {

const std::vector<ActionSpec>& Actions() {
    static const std::vector<ActionSpec> actions = [] {
        std::vector<ActionSpec> out;
        AddInfoActions(out);
        AddReceiptActions(out);
        AddServiceActions(out);
        return out;
    }();
    return actions;
}

const ActionSpec* FindAction(const std::string& name) {
    for (const ActionSpec& spec : Actions()) {
        if (name == spec.name) return &spec;
    }
    return nullptr;
}

bool PrepareStep(const ActionSpec& spec, const std::vector<std::string>& words, Step* step, std::string* error) {
    const int count = static_cast<int>(words.size());
    if (count < spec.minArgs || count > spec.maxArgs) {
        *error = std::string(spec.name) + " takes " + (spec.usage[0] ? spec.usage : "no arguments") +
                 " (tarvik help " + spec.name + ")";
        return false;
    }
    step->spec = &spec;
    step->shown = words;
    step->texts.assign(words.size(), std::string());
    step->numbers.assign(words.size(), 0);
    for (size_t i = 0; i < words.size(); ++i) {
        if (spec.kinds[i] == 'n') {
            errno = 0;
            char* end = nullptr;
            const long value = std::strtol(words[i].c_str(), &end, 10);
            if (words[i].empty() || *end != '\0' || errno == ERANGE) {
                *error = std::string(spec.name) + ": '" + words[i] + "' is not a whole number";
                return false;
            }
            step->numbers[i] = value;
        }
        std::string conversion;
        if (!Utf8ToWindows1250(words[i], &step->texts[i], &conversion)) {
            *error = std::string(spec.name) + ": " + conversion;
            return false;
        }
    }
    return !spec.check || spec.check(*step, error);
}

Outcome Missing(const char* function) {
    Outcome outcome;
    outcome.error = std::string("this library does not export ") + function;
    return outcome;
}

std::string Message(DriverLibrary& lib, int code) {
    if (!lib.ErrInfo) return "";
    char buffer[256] = {};
    lib.ErrInfo(code, sizeof buffer - 1, buffer);
    return Windows1250ToUtf8(buffer);
}

Outcome WithCode(int code) {
    Outcome outcome;
    outcome.called = true;
    outcome.hasCode = true;
    outcome.code = code;
    outcome.ok = code == 0;
    return outcome;
}

int Length(const Step& step, size_t index) {
    return index < step.texts.size() ? static_cast<int>(step.texts[index].size()) : 0;
}

const char* Text(const Step& step, size_t index) {
    return index < step.texts.size() ? step.texts[index].c_str() : nullptr;
}

}  // namespace tarvik::cli
