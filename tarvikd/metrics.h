// The service's figures for a chain's monitoring, in Prometheus' text format at GET /metrics:
// receipts by outcome and calls by result code per printer, call and job latencies as histograms,
// and at each scrape the queues, whether each printer answers and the journal's jobs by state.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvik::service {

class Histogram {
public:
    explicit Histogram(std::vector<double> bounds) : bounds_(std::move(bounds)), counts_(bounds_.size(), 0) {}
    void Observe(double seconds);
    // The metric's lines for one label set ("printer=\"p1\"").
    void Render(const std::string& name, const std::string& labels, std::string* out) const;

private:
    std::vector<double> bounds_;
    std::vector<uint64_t> counts_;  // per bucket, not cumulative
    uint64_t count_ = 0;
    double sum_ = 0;
};

class Metrics {
public:
    // A receipt reached printed, not_printed, uncertain, cancelled or expired.
    void ReceiptOutcome(const std::string& printer, const std::string& outcome);
    // Any job reached a final state; its time from admission to the end.
    void JobFinished(const std::string& printer, const std::string& kind, const std::string& state, double seconds);
    // A driver call answered with its result code after this long.
    void CallAnswered(const std::string& printer, const std::string& call, int result, double seconds);

    // The whole page; printers are the workers' descriptions, states the journal's jobs by state.
    std::string Render(const std::vector<nlohmann::json>& printers,
                       const std::vector<std::pair<std::string, int>>& states);

private:
    std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, uint64_t> receipts_;
    std::map<std::tuple<std::string, std::string, std::string>, uint64_t> jobs_;
    std::map<std::tuple<std::string, std::string, int>, uint64_t> calls_;
    std::map<std::string, Histogram> callSeconds_;
    std::map<std::pair<std::string, std::string>, Histogram> jobSeconds_;
};

// A label value with \, " and newline escaped.
std::string LabelValue(const std::string& text);

}  // namespace tarvik::service
