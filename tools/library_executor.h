// Runs a plan's calls through a loaded library's entry points, as a point-of-sale program makes
// them; the same calls the print service makes through a Driver (plan/driver_executor.h).
#pragma once

#include "driver_library.h"
#include "plan/call.h"

namespace tarvik::cli {

class LibraryExecutor : public plan::Executor {
public:
    explicit LibraryExecutor(DriverLibrary& library) : lib_(library) {}

    // A call whose entry point the library does not export is not made (`called` false, `error`
    // names the function).
    plan::CallResult Run(const plan::Call& call) override;

    // The driver's message for a result code, UTF-8; empty for 0, and when FP_ERRINFO is missing.
    std::string Message(int code);

private:
    DriverLibrary& lib_;
};

}  // namespace tarvik::cli
