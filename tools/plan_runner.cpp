#include "plan_runner.h"

#include <cstdio>
#include <fstream>
#include <iostream>

#include "text_encoding.h"

namespace tarvik::cli {
namespace {

std::string Quoted(const std::string& word) {
    if (!word.empty() && word.find_first_of(" \t'\"") == std::string::npos) return word;
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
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

class Reporter {
public:
    Reporter(DriverLibrary& lib, const RunOptions& options) : lib_(lib), options_(options) {}

    void Report(const Step& step, const Outcome& outcome, const std::vector<std::string>& trace) {
        const std::string message = outcome.hasCode ? Message(lib_, outcome.code) : "";
        if (options_.json) {
            nlohmann::json entry = {{"action", step.action->name}, {"args", step.shown}, {"ok", outcome.ok}};
            entry["result"] = outcome.hasCode ? nlohmann::json(outcome.code) : nlohmann::json(nullptr);
            if (outcome.hasCode) entry["message"] = outcome.code == 0 ? "" : message;
            if (!outcome.error.empty()) entry["error"] = outcome.error;
            if (step.automatic) entry["automatic"] = true;
            for (const auto& item : outcome.details.items()) entry[item.key()] = item.value();
            if (!options_.traceFile.empty()) entry["trace"] = trace;
            entries_.push_back(entry);
            return;
        }
        std::string head = step.action->name;
        for (const std::string& word : step.shown) head += " " + Quoted(word);
        if (step.automatic) head += " (after the failure)";
        std::string verdict;
        if (outcome.hasCode) {
            verdict = std::to_string(outcome.code) + (outcome.code == 0 ? " ok" : " " + message);
        } else {
            verdict = outcome.ok ? "ok" : "failed";
        }
        if (!outcome.error.empty()) verdict += ": " + outcome.error;
        std::printf("%s: %s\n", head.c_str(), verdict.c_str());
        for (const std::string& line : outcome.lines) std::printf("  %s\n", line.c_str());
        for (const std::string& line : trace) std::printf("  trace: %s\n", line.c_str());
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
        nlohmann::json document = {{"library", lib_.Path}, {"ok", ok}, {"actions", entries_}};
        std::cout << document.dump(2) << std::endl;
    }

private:
    DriverLibrary& lib_;
    const RunOptions& options_;
    nlohmann::json entries_ = nlohmann::json::array();
};

}  // namespace

int RunPlan(DriverLibrary& lib, const std::vector<Step>& plan, const RunOptions& options) {
    Reporter reporter(lib, options);
    TraceReader trace(options.traceFile);
    trace.Next();
    bool allOk = true;
    bool inReceipt = false;   // a receipt this run opened and has not ended
    bool opened = false;      // ... and the printer accepted its opening
    bool hinted = false;
    for (size_t i = 0; i < plan.size(); ++i) {
        const Step& step = plan[i];
        const ReceiptRole role = step.action->role;
        Outcome outcome = step.action->run(lib, step);
        reporter.Report(step, outcome, trace.Next());
        if (!hinted && !options.portHint.empty() && outcome.hasCode && (outcome.code == 8 || outcome.code == 9)) {
            std::fprintf(stderr, "tarvik: %s\n", options.portHint.c_str());
            hinted = true;
        }
        if (role == ReceiptRole::Opens) {
            inReceipt = true;
            opened = outcome.ok;
        }
        if (outcome.ok) {
            if (role == ReceiptRole::Ends) inReceipt = opened = false;
            continue;
        }
        allOk = false;
        if (!inReceipt) continue;
        // A failed step ends the receipt: its remaining steps would only pile errors on the printer.
        // (A failed close ends the receipt by itself: what follows it runs.)
        size_t end = i + 1;
        if (role != ReceiptRole::Ends) {
            while (end < plan.size() && plan[end].action->role != ReceiptRole::Ends &&
                   plan[end].action->role != ReceiptRole::Opens) {
                ++end;
            }
            if (end < plan.size() && plan[end].action->role == ReceiptRole::Ends) ++end;
        }
        for (size_t skip = i + 1; skip < end; ++skip) reporter.Skipped(plan[skip]);
        // A close that failed leaves the receipt open as well; a failed cancel is not tried again.
        if (opened && !options.keepOpen && step.action != FindAction("cancel")) {
            Step cancel;
            cancel.action = FindAction("cancel");
            cancel.automatic = true;
            reporter.Report(cancel, cancel.action->run(lib, cancel), trace.Next());
        }
        inReceipt = opened = false;
        i = end - 1;
    }
    reporter.Finish(allOk);
    return allOk ? 0 : 1;
}

}  // namespace tarvik::cli
