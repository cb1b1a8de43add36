// The tool's actions: one per driver entry point (a few gather two), each with its arguments, its
// help and the call it makes. A command line becomes a plan of steps that is checked whole before
// anything reaches the printer.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "driver_library.h"

namespace tarvik::cli {

// Where an action stands in a receipt: a failure inside one ends the receipt. Settles: the driver
// first settles a receipt it counts as open (the printer cancels it), so the action has no place
// inside one.
enum class ReceiptRole { None, Opens, Inside, Ends, Settles };

struct Step;

// What one call did, for people and for scripts.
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
    const char* usage;    // arguments, as in the help
    int minArgs;
    int maxArgs;
    const char* kinds;    // per argument: 't' text (sent in Windows-1250), 'n' number
    ReceiptRole role;
    const char* summary;  // one line
    const char* help;     // the rest of the action's help
    Outcome (*run)(DriverLibrary&, const Step&);
    // Checks beyond the count and kinds of the arguments, made before anything runs; may be null.
    bool (*check)(const Step&, std::string* error);
};

// One planned call. Texts are converted when the plan is made, so a character that Windows-1250
// cannot write stops the run before anything is sent.
struct Step {
    const Action* action = nullptr;
    std::vector<std::string> shown;    // the arguments as given (UTF-8)
    std::vector<std::string> texts;    // Windows-1250, one per argument
    std::vector<long> numbers;         // one per argument; meaningful for 'n' arguments
    bool automatic = false;            // added by the tool (the cancel after a failure)
};

const std::vector<Action>& Actions();
const Action* FindAction(const std::string& name);

// Fills step from the words; false with a message when they do not fit the action.
bool PrepareStep(const Action& action, const std::vector<std::string>& words, Step* step, std::string* error);

// Helpers the action files share.
Outcome Missing(const char* function);
Outcome WithCode(int code);
std::string Message(DriverLibrary& lib, int code);
// A text argument as the driver takes it: (length, pointer), a null pointer for an absent one.
int Length(const Step& step, size_t index);
const char* Text(const Step& step, size_t index);

// The action tables of each subject.
void AddInfoActions(std::vector<Action>& out);
void AddReceiptActions(std::vector<Action>& out);
void AddServiceActions(std::vector<Action>& out);

}  // namespace tarvik::cli
