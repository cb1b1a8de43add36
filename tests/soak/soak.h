// The soak: a long seeded run of host calls through the library's entry points on the in-process
// link, with random faults from the printer's fault language, and the invariants checked after
// every call. The same seed gives the same run.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tarvik::soak {

struct SoakFigures {
    uint64_t calls = 0;
    uint64_t faultEpisodes = 0;
    uint64_t recoveries = 0;
    uint64_t virtualMs = 0;
    uint64_t longestCallMs = 0;
    std::map<std::string, uint64_t> callsPerFunction;
    std::map<std::string, uint64_t> faultsPerKind;
    std::map<std::string, std::map<int, uint64_t>> results;  // per function, per result code
    // The protocol cannot tell: the printer carried a command out, then the driver lost the
    // answer and reported a failure.
    uint64_t carriedOutButReportedFailed = 0;
    // Receipts the driver reported closed, and those the printer closed while the driver reported
    // a failure (the same undecidable case, for the close); totals in grosze. The printer's day
    // total is the sum of every receipt its journal shows closed.
    uint64_t receiptsClosed = 0;
    uint64_t closedButReportedFailed = 0;
    int64_t driverClosedTotal = 0;
    int64_t undecidedTotal = 0;
    int64_t printerDayTotal = 0;
    // Extended closes whose payments fell short of the amount due (never 0), and those where a
    // pack of unknown fate decides it (no expectation).
    uint64_t shortCloses = 0;
    uint64_t extendedClosed = 0;
    uint64_t cleanExtendedCloses = 0;  // covered, on a healthy line since the opening: must give 0  // gave 0 with payments or packs registered (not the plain close)
    uint64_t undecidedCoverCloses = 0;
    // Reports that gave 0 (the interface confirms only the write) though the printer did not
    // carry them out; and the daily reports checked against the journal.
    uint64_t reportsNotCarriedOut = 0;
    uint64_t dailyReports = 0;
    std::vector<std::string> notBuilt;    // entry points this build does not have
    std::vector<std::string> violations;  // each broken invariant, with the seed and call number
};

struct SoakOptions {
    uint64_t seed = 1;
    uint64_t calls = 10000;
    int32_t modelCode = 0;
    int faultPercent = 10;   // chance that a call starts a fault episode
    size_t maxViolations = 20;
};

SoakFigures RunSoak(const SoakOptions& options);

}  // namespace tarvik::soak
