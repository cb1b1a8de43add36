#include "actions.h"

#include <cerrno>
#include <cstdlib>

#include "text_encoding.h"

namespace tarvik::cli {

const std::vector<Action>& Actions() {
    static const std::vector<Action> actions = [] {
        std::vector<Action> out;
        AddInfoActions(out);
        AddReceiptActions(out);
        AddServiceActions(out);
        return out;
    }();
    return actions;
}

const Action* FindAction(const std::string& name) {
    for (const Action& action : Actions()) {
        if (name == action.name) return &action;
    }
    return nullptr;
}

bool PrepareStep(const Action& action, const std::vector<std::string>& words, Step* step, std::string* error) {
    const int count = static_cast<int>(words.size());
    if (count < action.minArgs || count > action.maxArgs) {
        *error = std::string(action.name) + " takes " + (action.usage[0] ? action.usage : "no arguments") +
                 " (tarvik help " + action.name + ")";
        return false;
    }
    step->action = &action;
    step->shown = words;
    step->texts.assign(words.size(), std::string());
    step->numbers.assign(words.size(), 0);
    for (size_t i = 0; i < words.size(); ++i) {
        if (action.kinds[i] == 'n') {
            errno = 0;
            char* end = nullptr;
            const long value = std::strtol(words[i].c_str(), &end, 10);
            if (words[i].empty() || *end != '\0' || errno == ERANGE) {
                *error = std::string(action.name) + ": '" + words[i] + "' is not a whole number";
                return false;
            }
            step->numbers[i] = value;
        }
        std::string conversion;
        if (!Utf8ToWindows1250(words[i], &step->texts[i], &conversion)) {
            *error = std::string(action.name) + ": " + conversion;
            return false;
        }
    }
    return !action.check || action.check(*step, error);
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
