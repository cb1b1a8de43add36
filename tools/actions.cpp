/*
 * Holds the one table of every action and turns an action's command words into a step of planned
 * calls. Actions builds the table once from the three subject tables, and FindAction and StepOf
 * both search it. PrepareStep checks the word count, then lets the action's own prepare fill the
 * step, or makes one call from the words in order through CallFromWords. StepOf does the reverse
 * for a call read from a receipt document, picking the action that owns the call's function.
 * FromResult copies a call result into the Outcome that the present functions extend.
 */
#include "actions.h"

#include "plan/arguments.h"

namespace tarvik::cli {

const std::vector<Action>& Actions() {
    // The table is built once, on first use. The order of the Add calls sets the table's order,
    // and FindAction returns the first entry with a given name.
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

plan::ReceiptRole RoleOf(const Step& step) {
    // A step with no calls, such as one that only looks at the library, has no receipt role.
    // Otherwise the step takes the role of its first call's function.
    return step.calls.empty() ? plan::ReceiptRole::None : plan::RoleOf(step.calls.front().function);
}

bool CallFromWords(plan::Function function, const char* action, const std::vector<std::optional<std::string>>& words,
                   plan::Call* call, std::string* error) {
    std::vector<std::string> places;
    // Each argument gets a place of the form "ACTION NAME", which plan::MakeCall can use in its
    // messages.
    for (const std::string& name : plan::ArgumentNames(function)) places.push_back(std::string(action) + " " + name);
    if (!plan::MakeCall(function, words, places, call, error)) return false;
    call->where = action;
    return true;
}

bool PrepareStep(const Action& action, const std::vector<std::string>& words, Step* step, std::string* error) {
    const int count = static_cast<int>(words.size());
    // The count is checked before any prepare runs. An empty usage reads as "no arguments": one
    // word given to "status" gives "status takes no arguments (tarvik help status)".
    if (count < action.minArgs || count > action.maxArgs) {
        *error = std::string(action.name) + " takes " + (action.usage[0] ? action.usage : "no arguments") +
                 " (tarvik help " + action.name + ")";
        return false;
    }
    step->action = &action;
    step->shown = words;
    // action and shown are set before prepare runs, so a custom prepare sees them and only has to
    // add the calls.
    if (action.prepare) return action.prepare(words, step, error);
    plan::Call call;
    if (!CallFromWords(action.function, action.name, {words.begin(), words.end()}, &call, error)) return false;
    step->calls.push_back(call);
    return true;
}

Step StepOf(const plan::Call& call) {
    Step step;
    for (const Action& action : Actions()) {
        // Actions with their own prepare are skipped. When several match, the last one in the
        // table wins.
        if (action.function == call.function && !action.prepare) step.action = &action;
    }
    // AddToReceipt is always given to "line", overriding the loop. The result is null if no action
    // has that name.
    if (call.function == plan::Function::AddToReceipt) step.action = FindAction("line");
    step.shown = call.shown;
    step.calls = {call};
    return step;
}

Outcome FromResult(const plan::CallResult& result) {
    Outcome outcome;
    outcome.called = result.called;
    // A result code only counts when the entry point actually ran.
    outcome.hasCode = result.called && result.hasCode;
    outcome.code = result.code;
    outcome.ok = result.Succeeded();
    outcome.error = result.error;
    return outcome;
}

}  // namespace tarvik::cli
