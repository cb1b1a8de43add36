// Runs the steps of a command line or a receipt document in order, as a point-of-sale program would
// make its calls, and reports each call's result as it comes (or, for scripts, one JSON document at
// the end). After a failure it reads the printer's status word to name the cause.
#pragma once

#include <string>
#include <vector>

#include "actions.h"

namespace tarvik::cli {

struct RunOptions {
    bool json = false;
    bool keepOpen = false;     // leave a failed receipt open on the printer instead of cancelling it
    std::string traceFile;     // the driver's trace lines, shown with each step when not empty
    std::string settingsHint;  // said once when a step cannot reach the port (8 or 9): no settings file
    std::string port;          // the port the driver uses, for the hint on a port that cannot be opened
};

// 0 when every step succeeded, 1 otherwise.
int RunPlan(DriverLibrary& lib, const std::vector<Step>& plan, const RunOptions& options);

}  // namespace tarvik::cli
