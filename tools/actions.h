// The tool's actions: one per driver entry point (a few gather two), each with its arguments, its
// help and the calls it makes. A command line becomes steps whose calls form one plan, checked
// whole (plan/) before anything reaches the printer.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "driver_library.h"
#include "library_executor.h"
#include "plan/call.h"
#include "plan/plan_checks.h"

namespace tarvik::cli {

struct Step;

// What one action did, for people and for scripts.
struct Outcome {
    bool called = false;    // the entry point ran
    bool hasCode = false;   // it gives a result code
    int code = 0;
    bool ok = false;
    std::string error;      // why the tool could not call it, or why the call failed without a code
    std::vector<std::string> lines;  // details for people
    nlohmann::json details = nlohmann::json::object();  // the same for scripts
};

struct Action {
    const char* name;
    const char* usage;  // arguments, as in the help
    int minArgs;
    int maxArgs;
    plan::Function function;  // the entry point it calls
    const char* summary;      // one line
    const char* help;         // the rest of the action's help
    // The words after the action's name into its calls; null: the words are the function's
    // arguments in order. False with a message naming the argument when they do not fit.
    bool (*prepare)(const std::vector<std::string>& words, Step* step, std::string* error);
    // What the results of its calls show; null: the result code.
    Outcome (*present)(const Step& step, const std::vector<plan::CallResult>& results, DriverLibrary& lib);
};

// One planned action: the words as given and the calls they became.
struct Step {
    const Action* action = nullptr;
    std::vector<std::string> shown;  // the arguments as given (UTF-8)
    std::vector<plan::Call> calls;   // none for an action that only looks at the library
    std::vector<std::string> notes;  // said with the result ("value worked out: 9.00")
    bool automatic = false;          // added by the tool (the cancel after a failure)
};

const std::vector<Action>& Actions();
const Action* FindAction(const std::string& name);
plan::ReceiptRole RoleOf(const Step& step);

// Fills step from the words; false with a message when they do not fit the action.
bool PrepareStep(const Action& action, const std::vector<std::string>& words, Step* step, std::string* error);
// A step made from a call of a receipt document.
Step StepOf(const plan::Call& call);

// Helpers the action files share.
Outcome FromResult(const plan::CallResult& result);
// The words as the function's arguments in order, named "ACTION ARGUMENT" in messages.
bool CallFromWords(plan::Function function, const char* action, const std::vector<std::optional<std::string>>& words,
                   plan::Call* call, std::string* error);

// The action tables of each subject.
void AddInfoActions(std::vector<Action>& out);
void AddReceiptActions(std::vector<Action>& out);
void AddServiceActions(std::vector<Action>& out);

}  // namespace tarvik::cli
