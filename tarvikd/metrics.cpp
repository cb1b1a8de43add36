// Counting and the text format.
#include "metrics.h"

#include <charconv>

namespace tarvik::service {
namespace {

// Upper bounds in seconds of the driver-call latency buckets, in ascending order; Observe depends
// on that order because it stops at the first bound that is not below the value.
const std::vector<double> kCallBounds = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30};
// The job buckets reach much further (up to 1800 s) because they run from a job's admission to its
// final state, queueing time included.
const std::vector<double> kJobBounds = {0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30, 60, 300, 1800};
// Render writes a line for each of these outcomes for every listed printer, zero included; an
// outcome string passed to ReceiptOutcome that is not in this list is counted but never shown.
const char* const kOutcomes[] = {"printed", "not_printed", "uncertain", "cancelled", "expired"};

// The shortest text that reads back as the same double (le="0.1", not 0.10000000000000001), the
// same whatever the locale.
std::string Number(double value) {
    // std::to_chars with no format or precision writes the shortest text that round-trips and
    // never consults the locale; the text is taken up to end.ptr.
    char text[32];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end.ptr);
}

// Each metric family opens with its HELP and TYPE lines; Render writes them even when no sample
// lines follow.
void Header(std::string* out, const char* name, const char* type, const char* help) {
    *out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

}  // namespace

// Wraps the text in quotes and escapes it for a label; for example a"b, a newline, then c becomes
// "a\"b\nc", where \n is a backslash and an n, so a sample can never break across lines.
std::string LabelValue(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// The value goes into the first bucket whose bound is at least the value: 0.07 s with the call
// bounds lands in the 0.1 bucket. A value above the last bound, such as 45 s for a call, lands in
// no bucket but still adds to count_ and sum_, so it appears only under +Inf.
void Histogram::Observe(double seconds) {
    for (std::size_t i = 0; i < bounds_.size(); ++i) {
        if (seconds <= bounds_[i]) {
            ++counts_[i];
            break;
        }
    }
    ++count_;
    sum_ += seconds;
}

// Converts the per-bucket counts to cumulative ones: with 2 at 0.1 and 1 at 0.25, le="0.25" shows
// 3. The +Inf line uses count_, so values past the last bound appear there and only there.
void Histogram::Render(const std::string& name, const std::string& labels, std::string* out) const {
    uint64_t cumulative = 0;
    for (std::size_t i = 0; i < bounds_.size(); ++i) {
        cumulative += counts_[i];
        *out += name + "_bucket{" + labels + ",le=\"" + Number(bounds_[i]) + "\"} " + std::to_string(cumulative) + "\n";
    }
    *out += name + "_bucket{" + labels + ",le=\"+Inf\"} " + std::to_string(count_) + "\n";
    *out += name + "_sum{" + labels + "} " + Number(sum_) + "\n";
    *out += name + "_count{" + labels + "} " + std::to_string(count_) + "\n";
}

void Metrics::ReceiptOutcome(const std::string& printer, const std::string& outcome) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A missing key is created at zero by operator[] and then incremented, so the first outcome
    // for a pair counts 1.
    ++receipts_[{printer, outcome}];
}

void Metrics::JobFinished(const std::string& printer, const std::string& kind, const std::string& state,
                          double seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++jobs_[{printer, kind, state}];
    // try_emplace builds a Histogram with kJobBounds only the first time a (printer, kind) pair is
    // seen and otherwise returns the existing one; the state is not part of this key, so all final
    // states share one histogram.
    jobSeconds_.try_emplace({printer, kind}, kJobBounds).first->second.Observe(seconds);
}

void Metrics::CallAnswered(const std::string& printer, const std::string& call, int result, double seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++calls_[{printer, call, result}];
    // One call histogram per printer, pooled over every call name and result code; only the
    // counter keeps them apart.
    callSeconds_.try_emplace(printer, kCallBounds).first->second.Observe(seconds);
}

std::string Metrics::Render(const std::vector<nlohmann::json>& printers,
                            const std::vector<std::pair<std::string, int>>& states) {
    std::string out;
    // The lock is held while the whole page is built, so every counter and histogram comes from
    // one moment; printers and states are gathered by the caller before this.
    std::lock_guard<std::mutex> lock(mutex_);

    Header(&out, "tarvikd_receipts_total", "counter", "Receipts that reached an outcome, per printer.");
    // Receipt lines follow the printers list rather than receipts_, so each listed printer has all
    // five series from the first scrape, and counts for an id not in the list are left out.
    for (const nlohmann::json& printer : printers) {
        const std::string id = printer.value("id", "");
        for (const char* outcome : kOutcomes) {
            const auto found = receipts_.find({id, outcome});
            out += "tarvikd_receipts_total{printer=" + LabelValue(id) + ",outcome=\"" + outcome + "\"} " +
                   std::to_string(found == receipts_.end() ? 0 : found->second) + "\n";
        }
    }
    Header(&out, "tarvikd_jobs_total", "counter", "Jobs of every kind that reached a final state.");
    // Jobs and calls show only the keys seen so far, in the maps' sorted order.
    for (const auto& [key, count] : jobs_) {
        out += "tarvikd_jobs_total{printer=" + LabelValue(std::get<0>(key)) + ",kind=" + LabelValue(std::get<1>(key)) +
               ",state=" + LabelValue(std::get<2>(key)) + "} " + std::to_string(count) + "\n";
    }
    Header(&out, "tarvikd_calls_total", "counter", "Driver calls answered, by function and result code.");
    for (const auto& [key, count] : calls_) {
        out += "tarvikd_calls_total{printer=" + LabelValue(std::get<0>(key)) + ",call=" + LabelValue(std::get<1>(key)) +
               ",result=\"" + std::to_string(std::get<2>(key)) + "\"} " + std::to_string(count) + "\n";
    }
    Header(&out, "tarvikd_queue_depth", "gauge", "Jobs waiting in the printer's queue.");
    for (const nlohmann::json& printer : printers) {
        out += "tarvikd_queue_depth{printer=" + LabelValue(printer.value("id", "")) + "} " +
               std::to_string(printer.value("queue", 0)) + "\n";
    }
    Header(&out, "tarvikd_printer_answering", "gauge", "1 when the printer answered its last reading, 0 when not.");
    for (const nlohmann::json& printer : printers) {
        const nlohmann::json& answering = printer["answering"];
        // A printer with no boolean "answering" gets no line at all, rather than a 0 that would
        // read as a failure.
        if (!answering.is_boolean()) continue;  // not read yet
        out += "tarvikd_printer_answering{printer=" + LabelValue(printer.value("id", "")) + "} " +
               (answering.get<bool>() ? "1" : "0") + "\n";
    }
    Header(&out, "tarvikd_printer_stopped", "gauge",
           "1 while nothing is sent to the printer because the journal refused a write (see /v1/printers), 0 when not.");
    for (const nlohmann::json& printer : printers) {
        // 1 only when the description's "stopped" is a string; an absent value or any other type
        // gives 0.
        out += "tarvikd_printer_stopped{printer=" + LabelValue(printer.value("id", "")) + "} " +
               (printer.value("stopped", nlohmann::json()).is_string() ? "1" : "0") + "\n";
    }
    Header(&out, "tarvikd_journal_jobs", "gauge", "Jobs in the journal by state (uncertain ones wait for a person).");
    for (const auto& [state, count] : states) {
        out += "tarvikd_journal_jobs{state=" + LabelValue(state) + "} " + std::to_string(count) + "\n";
    }
    Header(&out, "tarvikd_call_duration_seconds", "histogram", "Time from a driver call's start to its answer.");
    // Histogram lines appear only for printers that have answered at least one call.
    for (const auto& [printer, histogram] : callSeconds_) {
        histogram.Render("tarvikd_call_duration_seconds", "printer=" + LabelValue(printer), &out);
    }
    Header(&out, "tarvikd_job_duration_seconds", "histogram", "Time from a job's admission to its final state.");
    for (const auto& [key, histogram] : jobSeconds_) {
        histogram.Render("tarvikd_job_duration_seconds",
                         "printer=" + LabelValue(key.first) + ",kind=" + LabelValue(key.second), &out);
    }
    return out;
}

}  // namespace tarvik::service
