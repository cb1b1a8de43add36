// tarvik: drives one of the driver libraries from a shell, one action after another in the same
// process, as a point-of-sale program would.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "actions.h"
#include "detect_command.h"
#include "document_file.h"
#include "json_output.h"
#include "driver_library.h"
#include "plan/plan_checks.h"
#include "plan/receipt_document.h"
#include "plan/text_encoding.h"
#include "plan_runner.h"
#include "port_hints.h"
#include "settings_override.h"

namespace {

using namespace tarvik::cli;

// Each section pairs a title with space-separated action names. ActionList dereferences each
// lookup unchecked, so every name here must be a registered action.
const char* const kSections[][2] = {
    {"The printer and the driver", "status info errinfo release functions"},
    {"A receipt", "open open-num line pay pack return-pack close close-ex cancel"},
    {"Reports and devices", "reports report display clear-display clock drawer login"},
};

// Pads "name usage" to 28 columns after a two-space indent, so summaries start at column 30.
// Example: "open [LINE1 [LINE2 [LINE3]]]" is exactly 28 characters, so its summary goes on the
// next line, indented 30.
std::string ActionList() {
    std::string out;
    for (const auto& section : kSections) {
        out += std::string("\n") + section[0] + ":\n";
        std::string names = section[1];
        size_t start = 0;
        while (start < names.size()) {
            size_t end = names.find(' ', start);
            if (end == std::string::npos) end = names.size();
            const Action* action = FindAction(names.substr(start, end - start));
            std::string head = std::string(action->name) + (action->usage[0] ? std::string(" ") + action->usage : "");
            // Long usages get a line of their own.
            if (head.size() < 28) head.resize(28, ' ');
            else head += "\n" + std::string(30, ' ');
            out += "  " + head + action->summary + "\n";
            // Moves past the space. After the last name, end is names.size(), so start goes beyond
            // it and the loop stops.
            start = end + 1;
        }
    }
    // receipt and detect are not in the action table, so their lines are written by hand.
    out += "  receipt FILE.json | -        a whole receipt from a JSON document (tarvik help receipt)\n";
    out += "\nFinding the printer (alone on the command line):\n";
    out += "  detect [--wait MS] [ADDRESS...]\n"
           "                              the printers on the serial ports and at tcp:// addresses given\n";
    return out;
}

const char* kReceiptHelp =
    "receipt FILE.json | -\n"
    "Prints a whole receipt from one JSON document in UTF-8 (- reads standard input): header lines\n"
    "or a receipt number, items, deposit packs sold and returned, payments, footer lines and the\n"
    "close. Each item's value is worked out as the printer checks it unless given; the total is the\n"
    "sum of the values. Every call is shown with its result. When a step fails after the opening,\n"
    "the receipt is cancelled on the printer (--keep-open leaves it). The document's keys are\n"
    "described in tools/receipt.md; an example:\n\n"
    "  {\"header\": [\"Sklep Pod Lipą\", \"ul. Żółta 5, Kraków\"],\n"
    "   \"items\": [{\"name\": \"Chleb żytni\", \"quantity\": 2, \"unit\": \"szt\", \"price\": \"4.50\", \"rate\": \"A\"},\n"
    "             {\"name\": \"Kawa\", \"price\": \"19.99\", \"rate\": \"B\"}],\n"
    "   \"payments\": [{\"form\": 0, \"amount\": \"50\", \"name\": \"Gotówka\"}]}\n";

// False for a name that is no action.
bool PrintActionHelp(const std::string& name) {
    // Handled before FindAction because neither name is in the action table.
    if (name == "receipt") {
        std::printf("%s", kReceiptHelp);
        return true;
    }
    if (name == "detect") {
        std::printf("%s", kDetectHelp);
        return true;
    }
    const Action* action = FindAction(name);
    if (!action) {
        std::fprintf(stderr, "tarvik: no action '%s'; tarvik --help lists them\n", tarvik::plan::Printable(name).c_str());
        return false;
    }
    std::string summary = action->summary;
    // The summary's first letter is raised and a period is added: "add a sale line
    // (FP_ADDTORECEIPT)" becomes "Add a sale line (FP_ADDTORECEIPT).".
    summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
    std::printf("tarvik %s%s%s\n%s.\n", action->name, action->usage[0] ? " " : "", action->usage, summary.c_str());
    if (action->help[0]) std::printf("\n%s\n", action->help);
    return true;
}

// CLI11 knows only the options; the actions follow them.
class Formatter : public CLI::Formatter {
public:
    // prefix_command leaves everything from the first action on in remaining(), so CLI11's own
    // usage line would show only the options.
    std::string make_usage(const CLI::App*, std::string) const override {
        return "Usage: tarvik [OPTIONS] ACTION [ARGS...] [ACTION [ARGS...]]...\n";
    }
};

// Marks where optional arguments end in MakePlan, and finds which action a --help belongs to in
// main.
bool IsActionWord(const std::string& word) {
    return word == "receipt" || word == "help" || word == "detect" || FindAction(word);
}

// The words after the options become steps; false with a message when any does not fit, so that
// nothing is sent to the printer from a mistyped command line.
bool MakePlan(const std::vector<std::string>& words, std::vector<Step>* plan, std::string* error) {
    for (size_t at = 0; at < words.size();) {
        const std::string name = words[at++];
        // The word after receipt is always its source. The document is read through
        // ReadDocumentFile and plan::ReadReceiptDocument, and each resulting call becomes a step
        // of its own through StepOf.
        if (name == "receipt") {
            if (at == words.size()) {
                *error = "receipt needs a file name, or - for standard input";
                return false;
            }
            const std::string source = words[at++];
            std::string text;
            tarvik::plan::Plan calls;
            if (!ReadDocumentFile(source, &text, error)) return false;
            if (!tarvik::plan::ReadReceiptDocument(text, &calls, error)) {
                *error = (source == "-" ? std::string("standard input") : source) + ": " + *error;
                return false;
            }
            for (const tarvik::plan::Call& call : calls) plan->push_back(StepOf(call));
            continue;
        }
        // main runs detect only as the first word, so it is refused anywhere later.
        if (name == "detect") {
            *error = "detect stands alone on the command line: tarvik detect [--wait MS] [ADDRESS...]";
            return false;
        }
        const Action* action = FindAction(name);
        if (!action) {
            *error = "no action '" + name + "'; tarvik --help lists them";
            return false;
        }
        // Required arguments are taken as they come; optional ones end at the next action's name.
        std::vector<std::string> args;
        // A word is taken while the action is below its maximum and either still needs required
        // words or the word names no action. Example: in "close 9.00 cancel", close takes 9.00 and
        // stops at cancel; in "open line ...", open takes nothing.
        while (at < words.size() && static_cast<int>(args.size()) < action->maxArgs &&
               (static_cast<int>(args.size()) < action->minArgs || !IsActionWord(words[at]))) {
            args.push_back(words[at++]);
        }
        Step step;
        if (!PrepareStep(*action, args, &step, error)) return false;
        plan->push_back(step);
    }
    // The whole plan's order and sums, refused here rather than found out on paper.
    tarvik::plan::Plan calls;
    // All steps' calls are joined and checked together, since order and totals span several
    // actions.
    for (const Step& step : *plan) calls.insert(calls.end(), step.calls.begin(), step.calls.end());
    const tarvik::plan::PlanCheck check = tarvik::plan::CheckPlan(calls);
    if (!check.ok) {
        *error = check.error;
        // A check that found no open receipt gets the longer explanation, because the usual cause
        // is a receipt started by an earlier run.
        if (check.noReceiptOpen) {
            *error += ". A receipt begun in an earlier run of tarvik cannot be continued: the driver of each run "
                      "starts afresh, while the printer keeps that receipt until it is cancelled (tarvik cancel). "
                      "Give the whole receipt in one run, or as a document: tarvik receipt -";
        }
        return false;
    }
    return true;
}

// Where the libraries are found by name: next to the tool (bin/../lib in the build tree, the
// installed libdir after cmake --install), else the system's library path.
std::string LibraryPath(const std::string& name, const std::string& libraryDir) {
    // A name with a slash is a path and is used as given.
    if (name.find('/') != std::string::npos) return name;
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Example: "Quenda" becomes "libquenda.so.1".
    const std::string file = "lib" + lower + ".so.1";
    std::vector<std::string> dirs;
    if (!libraryDir.empty()) {
        dirs.push_back(libraryDir);
    } else {
        char self[4096];
        // readlink does not end the text with a NUL; n is used as the length, and one byte is left
        // spare.
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0) {
            std::string exe(self, static_cast<size_t>(n));
            const std::string bin = exe.substr(0, exe.rfind('/'));
            // Two candidates beside the executable's folder: the installed layout given by
            // TARVIK_LIBDIR_FROM_BINDIR, then the build tree's bin/../lib.
            dirs.push_back(bin + "/" + TARVIK_LIBDIR_FROM_BINDIR);
            dirs.push_back(bin + "/../lib");
        }
    }
    for (const std::string& dir : dirs) {
        if (access((dir + "/" + file).c_str(), F_OK) == 0) return dir + "/" + file;
    }
    // When no candidate file exists, the bare file name is returned, or the path in --library-dir
    // even though it is missing, so the load error names what was tried.
    return libraryDir.empty() ? file : libraryDir + "/" + file;
}

// Nothing ran: exit 2, and for --json a document that says why, so a script always gets one.
int Refuse(const std::string& error, bool json) {
    std::fprintf(stderr, "tarvik: %s\n", tarvik::plan::Printable(error).c_str());
    if (json) {
        const nlohmann::json document = {{"ok", false}, {"error", error}, {"actions", nlohmann::json::array()}};
        std::printf("%s\n", JsonText(document).c_str());
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "tarvik drives a fiscal printer through one of the tarvik driver libraries, from a shell or a\n"
        "script. The actions run in order in one process, as a point-of-sale program makes its calls;\n"
        "each prints its result code with the driver's message. The exit status is 0 only when every\n"
        "action succeeded (1 otherwise, 2 for a command line that does not fit).\n"
        "\n"
        "Example: tarvik --port /dev/ttyUSB0 open line 'Chleb żytni' 2 szt 4.50 A close 9.00\n"
        "         tarvik help line        (or tarvik line --help): one action in detail\n"
        "\n"
        "The port comes from the settings files ($TARVIK_USER_REG, default ~/.config/tarvik/user.reg,\n"
        "and $TARVIK_MACHINE_REG, default /etc/tarvik/machine.reg) unless --port names it. Texts are\n"
        "UTF-8; the driver gets them in Windows-1250.\n",
        "tarvik"};
    app.formatter(std::make_shared<Formatter>());
    app.footer("Actions:" + ActionList());
    // Option parsing stops at the first word that is no option; that word and all after it are
    // left for the actions.
    app.prefix_command();
    std::string library = "quenda";
    std::string libraryDir;
    std::string port;
    RunOptions options;
    bool trace = false;
    app.add_option("-l,--library", library, "quenda, marbel or ostryk, or the path of a library")->capture_default_str();
    app.add_option("--library-dir", libraryDir, "the folder of the libraries named by -l (default: next to the tool)");
    app.add_option("-p,--port", port, "the printer's port for this run: a serial port such as /dev/ttyUSB0 or COM1, or tcp://HOST:PORT");
    app.add_flag("--json", options.json, "print the results as one JSON document, for scripts");
    app.add_flag("--trace", trace, "show the driver's trace lines under each action");
    app.add_flag("--keep-open", options.keepOpen, "leave a receipt whose step failed open on the printer");
    app.set_version_flag("--version", std::string("tarvik ") + TARVIK_VERSION);
    // Returns from main by itself on a bad option, on --help given before any action, and on
    // --version.
    CLI11_PARSE(app, argc, argv);

    const std::vector<std::string> words = app.remaining();
    if (words.empty()) {
        std::fprintf(stderr, "tarvik: no action given\n%s", app.help().c_str());
        return 2;
    }
    // "help" alone prints the general help; "help NAME" prints one action and exits 2 for an
    // unknown name.
    if (words[0] == "help") {
        if (words.size() > 1) return PrintActionHelp(words[1]) ? 0 : 2;
        std::printf("%s", app.help().c_str());
        return 0;
    }
    // ACTION --help: that action's help.
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i] != "--help" && words[i] != "-h") continue;
        std::string action = "help";
        // Walks backwards from i-1 down to 0; the post-decrement in the test stops the loop before
        // index 0 is passed.
        for (size_t j = i; j-- > 0;) {
            if (IsActionWord(words[j])) {
                action = words[j];
                break;
            }
        }
        if (action == "help") std::printf("%s", app.help().c_str());
        else if (!PrintActionHelp(action)) return 2;
        return 0;
    }

    // detect asks every port itself and loads no library.
    if (words[0] == "detect") return RunDetect(std::vector<std::string>(words.begin() + 1, words.end()), options.json);

    // The whole command line is planned and checked before any settings file is written or the
    // library loaded, so a refused command leaves nothing behind and sends nothing.
    std::vector<Step> plan;
    std::string error;
    if (!MakePlan(words, &plan, &error)) {
        return Refuse(error, options.json);
    }

    SettingsOverride settings;
    // The settings files and their environment variables must exist before the library is loaded
    // below, since the driver reads them from its environment.
    if (!port.empty() && !settings.UsePort(port, &error)) return Refuse(error, options.json);
    // The assignment stores the trace path, and an empty path means TraceToFile failed.
    if (trace && (options.traceFile = settings.TraceToFile(&error)).empty()) return Refuse(error, options.json);
    options.port = ConfiguredPort(port);
    // The settings hint is kept only when no port could be found.
    if (options.port.empty()) options.settingsHint = SettingsHint();
    // Declared after settings, so it is destroyed first, and the temporary folder is removed only
    // after the library object is gone.
    tarvik::DriverLibrary lib(LibraryPath(library, libraryDir));
    if (!lib.Loaded()) {
        return Refuse("cannot load " + library + " (-l takes quenda, marbel, ostryk or a path): " + lib.Error(),
                      options.json);
    }
    // RunPlan's result is the exit status.
    return RunPlan(lib, plan, options);
}
