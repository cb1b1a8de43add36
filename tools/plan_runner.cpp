#include "plan_runner.h"

#include <cstdio>
#include <fstream>
#include <iostream>

#include "json_output.h"
#include "plan/status_bits.h"
#include "plan/text_encoding.h"
#include "port_hints.h"

namespace tarvik::cli {
namespace {

using plan::Function;
using plan::Printable;

std::string Quoted(const std::string& word) {
    if (!word.empty() && word.find_first_of(" \t'\"") == std::string::npos) return Printable(word);
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return Printable(out + "'");
}

// New lines of the trace file since the last look.
class TraceReader {
public:
    explicit TraceReader(std::string path) : path_(std::move(path)) {}
    std::vector<std::string> Next() {
        std::vector<std::string> lines;
        if (path_.empty()) return lines;
        std::ifstream file(path_, std::ios::binary);
        if (!file) return lines;
        file.seekg(static_cast<std::streamoff>(offset_));
        std::string line;
        while (std::getline(file, line)) {
            offset_ += line.size() + 1;
            lines.push_back(line);  // the driver writes its trace in UTF-8
        }
        return lines;
    }

private:
    std::string path_;
    size_t offset_ = 0;
};

// What the printer may already have done when a call failed after its command went out.
const char* MayHaveActed(Function function) {
    switch (function) {
        case Function::OpenDrawer: return "the drawer may have opened although the call failed";
        case Function::OpenReceipt:
        case Function::OpenReceiptNum: return "the printer may already have printed the header";
        case Function::AddToReceipt: return "the printer may already have printed the line";
        case Function::AddPack:
        case Function::ReturnPack: return "the printer may already have printed the pack";
        case Function::CloseReceipt:
        case Function::CloseReceiptEx:
            return "the printer may have closed and printed the receipt: look at the paper before printing it again";
        case Function::DoReport: return "the printer may have printed the report";
        case Function::Login: return "the printer may have printed the login";
        default: return nullptr;
    }
}

// Codes the driver gives before it sends the command: the printer has done nothing then.
bool BeforeSending(int code) { return code == 1 || code == 8 || code == 11 || code == 12; }

class Reporter {
public:
    Reporter(LibraryExecutor& executor, DriverLibrary& lib, const RunOptions& options)
        : executor_(executor), lib_(lib), options_(options) {}

    void Report(const Step& step, const Outcome& outcome, const std::vector<std::string>& trace,
                const std::vector<std::string>& hints, const nlohmann::json& diagnosis) {
        const std::string message = outcome.hasCode ? executor_.Message(outcome.code) : "";
        const std::string gloss = outcome.hasCode ? plan::EnglishGloss(outcome.code) : "";
        if (options_.json) {
            nlohmann::json entry = {{"action", step.action->name}, {"args", step.shown}, {"ok", outcome.ok}};
            entry["result"] = outcome.hasCode ? nlohmann::json(outcome.code) : nlohmann::json(nullptr);
            if (outcome.hasCode) {
                entry["message"] = message;
                entry["english"] = gloss;
            }
            if (!outcome.error.empty()) entry["error"] = outcome.error;
            if (step.automatic) entry["automatic"] = true;
            for (const auto& item : outcome.details.items()) entry[item.key()] = item.value();
            if (!options_.traceFile.empty()) entry["trace"] = trace;
            if (!hints.empty()) entry["hints"] = hints;
            if (!diagnosis.is_null()) entry["diagnosis"] = diagnosis;
            entries_.push_back(entry);
            return;
        }
        std::string head = step.action->name;
        for (const std::string& word : step.shown) head += " " + Quoted(word);
        if (step.automatic) head += " (after the failure)";
        std::string verdict;
        if (outcome.hasCode) {
            verdict = std::to_string(outcome.code) +
                      (outcome.code == 0 ? " ok" : " " + message + (gloss.empty() ? "" : " (" + gloss + ")"));
        } else {
            verdict = outcome.ok ? "ok" : "failed";
        }
        if (!outcome.error.empty()) verdict += ": " + outcome.error;
        std::printf("%s: %s\n", head.c_str(), Printable(verdict).c_str());
        for (const std::string& line : step.notes) std::printf("  %s\n", Printable(line).c_str());
        for (const std::string& line : outcome.lines) std::printf("  %s\n", Printable(line).c_str());
        for (const std::string& line : hints) std::printf("  %s\n", Printable(line).c_str());
        for (const std::string& line : trace) std::printf("  trace: %s\n", Printable(line).c_str());
        std::fflush(stdout);
    }

    void Skipped(const Step& step) {
        if (options_.json) {
            entries_.push_back({{"action", step.action->name}, {"args", step.shown}, {"ok", false}, {"skipped", true}});
        } else {
            std::printf("%s: skipped, the receipt failed\n", step.action->name);
        }
    }

    void Finish(bool ok) {
        if (!options_.json) return;
        nlohmann::json document = {{"library", lib_.Path()}, {"ok", ok}, {"actions", entries_}};
        std::cout << JsonText(document) << std::endl;
    }

private:
    LibraryExecutor& executor_;
    DriverLibrary& lib_;
    const RunOptions& options_;
    nlohmann::json entries_ = nlohmann::json::array();
};

Outcome RunStep(LibraryExecutor& executor, DriverLibrary& lib, const Step& step) {
    std::vector<plan::CallResult> results;
    for (const plan::Call& call : step.calls) {
        results.push_back(executor.Run(call));
        if (!results.back().Succeeded()) break;
    }
    if (step.action->present && (results.size() == step.calls.size())) return step.action->present(step, results, lib);
    if (results.empty()) {
        Outcome outcome;
        outcome.ok = true;
        return outcome;
    }
    return FromResult(results.back());
}

// What a failed call's report says beyond its code: hints, the status reading that names the
// cause, and whether the printer holds a receipt.
struct FailureNotes {
    std::vector<std::string> hints;
    nlohmann::json diagnosis;
    bool printerHoldsReceipt = false;
};

class FailureExplainer {
public:
    FailureExplainer(LibraryExecutor& executor, DriverLibrary& lib, const RunOptions& options, TraceReader& trace)
        : executor_(executor), lib_(lib), options_(options), trace_(trace) {}

    // `earlierOk`: every earlier step of the run succeeded. Adds the status reading's trace
    // lines to `traced`.
    FailureNotes Explain(const Step& step, plan::ReceiptRole role, int code, bool earlierOk,
                         std::vector<std::string>* traced) {
        FailureNotes notes;
        std::vector<std::string>& hints = notes.hints;
        const Function function = step.calls.front().function;
        if (code == 8 || code == 9) {
            const std::string port = code == 8 ? PortHint(options_.port) : "";
            if (!port.empty()) hints.push_back(port);
            if (!options_.settingsHint.empty()) hints.push_back(options_.settingsHint);
            if (hinted_) hints.clear();
            hinted_ = hinted_ || !hints.empty();
        }
        // The libraries differ most in the extended close: refused after everything else went
        // through, the library may not be the printer's.
        if ((code == 1 || code == 24) && function == Function::CloseReceiptEx && earlierOk) {
            hints.push_back("wrong library for this printer? Every earlier call succeeded and the extended close "
                            "was refused: its commands differ between printer families (-l quenda, marbel or "
                            "ostryk; the README lists which printers each serves)");
        }
        const bool receiptExpected = role == plan::ReceiptRole::Inside || role == plan::ReceiptRole::Ends;
        if (code == 11 && receiptExpected) {
            hints.push_back("the driver counts no receipt open: a receipt begun in an earlier run of tarvik cannot "
                            "be continued; give the whole receipt in one run, or as a document: tarvik receipt -");
        }
        // The printer's own state names the cause that the result code does not.
        if (code != 8 && function != Function::GetStatus && lib_.GetStatus) ReadCause(receiptExpected, &notes, traced);
        const char* acted = MayHaveActed(function);
        if (acted && !BeforeSending(code)) hints.push_back(acted);
        return notes;
    }

private:
    void ReadCause(bool receiptExpected, FailureNotes* notes, std::vector<std::string>* traced) {
        plan::Call status;
        status.function = Function::GetStatus;
        const plan::CallResult read = executor_.Run(status);
        // Inside a receipt, the printer holding it is what is expected.
        notes->printerHoldsReceipt = read.code == 0 && plan::HoldsReceipt(read.statusWord);
        const std::vector<std::string> causes = plan::FaultCauses(read.code, read.statusWord, receiptExpected);
        for (const std::string& cause : causes) notes->hints.push_back("cause: " + cause);
        notes->diagnosis = {{"status_result", read.code}, {"status_word", read.statusWord}, {"causes", causes}};
        if (!options_.traceFile.empty()) {
            traced->push_back("(the status read to find the cause:)");
            for (const std::string& line : trace_.Next()) traced->push_back(line);
        }
    }

    LibraryExecutor& executor_;
    DriverLibrary& lib_;
    const RunOptions& options_;
    TraceReader& trace_;
    bool hinted_ = false;  // the port and settings hints are given once per run
};

// Where the receipt that failed at step i ends: the steps before it are skipped. A failed close
// ends the receipt by itself; otherwise the receipt runs up to its close (included) or the next
// opening.
size_t EndOfFailedReceipt(const std::vector<Step>& plan, size_t i, plan::ReceiptRole role) {
    size_t end = i + 1;
    if (role == plan::ReceiptRole::Ends) return end;
    while (end < plan.size() && RoleOf(plan[end]) != plan::ReceiptRole::Ends &&
           RoleOf(plan[end]) != plan::ReceiptRole::Opens) {
        ++end;
    }
    if (end < plan.size() && RoleOf(plan[end]) == plan::ReceiptRole::Ends) ++end;
    return end;
}

}  // namespace

int RunPlan(DriverLibrary& lib, const std::vector<Step>& plan, const RunOptions& options) {
    LibraryExecutor executor(lib);
    Reporter reporter(executor, lib, options);
    TraceReader trace(options.traceFile);
    trace.Next();
    FailureExplainer explainer(executor, lib, options, trace);
    bool allOk = true;
    bool inReceipt = false;  // a receipt this run opened and has not ended
    bool opened = false;     // ... and the printer accepted its opening
    for (size_t i = 0; i < plan.size(); ++i) {
        const Step& step = plan[i];
        const plan::ReceiptRole role = RoleOf(step);
        const Outcome outcome = RunStep(executor, lib, step);
        std::vector<std::string> traced = trace.Next();
        FailureNotes notes;
        if (!outcome.ok && outcome.hasCode) notes = explainer.Explain(step, role, outcome.code, allOk, &traced);
        reporter.Report(step, outcome, traced, notes.hints, notes.diagnosis);
        if (role == plan::ReceiptRole::Opens) {
            inReceipt = true;
            // An opening that failed may still have opened the receipt on the printer (paper out
            // after the header): then it is cancelled like any other failed receipt.
            opened = outcome.ok || notes.printerHoldsReceipt;
        }
        if (outcome.ok) {
            if (role == plan::ReceiptRole::Ends) inReceipt = opened = false;
            continue;
        }
        allOk = false;
        if (!inReceipt) continue;
        // A failed step ends the receipt: its remaining steps would only pile errors on the printer.
        const size_t end = EndOfFailedReceipt(plan, i, role);
        for (size_t skip = i + 1; skip < end; ++skip) reporter.Skipped(plan[skip]);
        // A close that failed leaves the receipt open as well; a failed cancel is not tried again.
        if (opened && !options.keepOpen && step.action != FindAction("cancel")) {
            Step cancel;
            cancel.action = FindAction("cancel");
            cancel.automatic = true;
            PrepareStep(*cancel.action, {}, &cancel, nullptr);
            cancel.automatic = true;
            reporter.Report(cancel, RunStep(executor, lib, cancel), trace.Next(), {}, nullptr);
        }
        inReceipt = opened = false;
        i = end - 1;
    }
    reporter.Finish(allOk);
    return allOk ? 0 : 1;
}

}  // namespace tarvik::cli
