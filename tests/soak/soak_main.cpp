// tarvik-soak: runs the seeded soak for one or more model codes and prints its figures.
//   tarvik-soak [--seed N] [--calls N] [--models 0,1,2,3,4,5] [--faults PERCENT]
// Exit status 1 when any invariant broke (each one printed with the seed and call number).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/soak/soak.h"

// Parses flag-and-value pairs into one options record and a list of model codes, then runs the
// soak once per model. Each run uses the same seed and an equal share of the requested calls. Each
// run's figures are printed as soon as it returns, so the runs stay independent. A bad flag stops
// everything with status 2.
int main(int argc, char** argv) {
    tarvik::soak::SoakOptions options;
    std::vector<int> models = {0, 1, 2, 3, 4, 5};
    // Arguments are read in pairs, so a final flag with no value after it is silently ignored
    // rather than rejected.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const char* value = argv[i + 1];
        if (flag == "--seed") options.seed = std::strtoull(value, nullptr, 10);
        else if (flag == "--calls") options.calls = std::strtoull(value, nullptr, 10);
        else if (flag == "--faults") options.faultPercent = std::atoi(value);
        else if (flag == "--models") {
            models.clear();
            std::istringstream list(value);
            // Codes are split on commas and read with atoi, so a non-numeric entry becomes model
            // 0, and an empty list leaves no models to run.
            for (std::string code; std::getline(list, code, ',');) models.push_back(std::atoi(code.c_str()));
        } else {
            std::fprintf(stderr, "usage: %s [--seed N] [--calls N] [--models 0,1,...] [--faults PERCENT]\n", argv[0]);
            return 2;
        }
    }
    // The calls are divided evenly and the remainder is dropped. For example, 10000 calls over 3
    // models gives 3333 each, and one call is never run. The guard only avoids dividing by zero,
    // since an empty list runs nothing.
    const uint64_t perModel = options.calls / (models.empty() ? 1 : models.size());
    int broken = 0;
    for (int model : models) {
        options.modelCode = model;
        // Only the model code and call count change between runs, so every model replays from the
        // same seed.
        options.calls = perModel;
        const tarvik::soak::SoakFigures f = tarvik::soak::RunSoak(options);
        // Virtual time is kept in milliseconds. Dividing by 3.6e6 gives hours, so 7200000 ms
        // prints as 2.0.
        std::printf("model %d seed %llu: %llu calls, %llu fault episodes, %llu recoveries, %.1f virtual hours, "
                    "longest call %llu ms, carried out but reported failed %llu\n",
                    model, (unsigned long long)options.seed, (unsigned long long)f.calls,
                    (unsigned long long)f.faultEpisodes, (unsigned long long)f.recoveries, f.virtualMs / 3.6e6,
                    (unsigned long long)f.longestCallMs, (unsigned long long)f.carriedOutButReportedFailed);
        std::printf("  calls:");
        for (const auto& [name, n] : f.callsPerFunction) std::printf(" %s %llu", name.c_str(), (unsigned long long)n);
        std::printf("\n  results (code:count):");
        for (const auto& [name, codes] : f.results) {
            std::printf("\n    %s", name.c_str());
            for (const auto& [code, n] : codes) std::printf(" %d:%llu", code, (unsigned long long)n);
        }
        // Money is kept in grosze and printed in PLN by dividing by 100, so 12345 prints as
        // 123.45.
        std::printf("\n  receipts closed %llu (%.2f PLN); closed by the printer while the driver reported a failure %llu "
                    "(%.2f PLN); the journal's day total %.2f PLN\n",
                    (unsigned long long)f.receiptsClosed, f.driverClosedTotal / 100.0,
                    (unsigned long long)f.closedButReportedFailed, f.undecidedTotal / 100.0, f.printerDayTotal / 100.0);
        std::printf("  extended closes with payments or packs reported closed %llu; covered on a healthy line %llu\n",
                    (unsigned long long)f.extendedClosed, (unsigned long long)f.cleanExtendedCloses);
        std::printf("  extended closes short of the amount due %llu, undecidable whether covered %llu; reports "
                    "given 0 but not carried out %llu; daily reports checked %llu\n",
                    (unsigned long long)f.shortCloses, (unsigned long long)f.undecidedCoverCloses,
                    (unsigned long long)f.reportsNotCarriedOut, (unsigned long long)f.dailyReports);
        std::printf("  faults:");
        for (const auto& [name, n] : f.faultsPerKind) std::printf(" %s %llu;", name.c_str(), (unsigned long long)n);
        std::printf("\n");
        if (!f.notBuilt.empty()) {
            std::printf("  not in this build:");
            for (const auto& name : f.notBuilt) std::printf(" %s", name.c_str());
            std::printf("\n");
        }
        for (const auto& v : f.violations) std::printf("  BROKEN: %s\n", v.c_str());
        // This counts models with at least one violation, not the violations themselves.
        if (!f.violations.empty()) ++broken;
    }
    std::printf("soak: %s\n", broken ? "invariants broken" : "every invariant held");
    return broken ? 1 : 0;
}
