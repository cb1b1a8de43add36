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
    uint64_t Calls = 0;
    uint64_t FaultEpisodes = 0;
    uint64_t Recoveries = 0;
    uint64_t VirtualMs = 0;
    uint64_t LongestCallMs = 0;
    std::map<std::string, uint64_t> CallsPerFunction;
    std::map<std::string, uint64_t> FaultsPerKind;
    std::map<std::string, std::map<int, uint64_t>> Results;  // per function, per result code
    // The protocol cannot tell: the printer carried a command out, then the driver lost the
    // answer and reported a failure.
    uint64_t CarriedOutButReportedFailed = 0;
    // Receipts the driver reported closed, and those the printer closed while the driver reported
    // a failure (the same undecidable case, for the close); totals in grosze. The printer's day
    // total is the sum of every receipt its journal shows closed.
    uint64_t ReceiptsClosed = 0;
    uint64_t ClosedButReportedFailed = 0;
    int64_t DriverClosedTotal = 0;
    int64_t UndecidedTotal = 0;
    int64_t PrinterDayTotal = 0;
    // Extended closes whose payments fell short of the amount due (never 0), and those where a
    // pack of unknown fate decides it (no expectation).
    uint64_t ShortCloses = 0;
    uint64_t ExtendedClosed = 0;
    uint64_t CleanExtendedCloses = 0;  // covered, on a healthy line since the opening: must give 0  // gave 0 with payments or packs registered (not the plain close)
    uint64_t UndecidedCoverCloses = 0;
    // Reports that gave 0 (the interface confirms only the write) though the printer did not
    // carry them out; and the daily reports checked against the journal.
    uint64_t ReportsNotCarriedOut = 0;
    uint64_t DailyReports = 0;
    std::vector<std::string> NotBuilt;   // entry points this build does not have
    std::vector<std::string> Violations; // each broken invariant, with the seed and call number
};

struct SoakOptions {
    uint64_t Seed = 1;
    uint64_t Calls = 10000;
    int32_t ModelCode = 0;
    int FaultPercent = 10;   // chance that a call starts a fault episode
    size_t MaxViolations = 20;
};

SoakFigures RunSoak(const SoakOptions& options);

}  // namespace tarvik::soak
