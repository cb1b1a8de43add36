// Runs a plan's calls through a typed Printer directly, for a program that owns its drivers (the print
// service): each call does what the entry point of the same name does (the same driver operations
// with the same arguments; an exception inside the driver gives 9 as at the entry points), without
// loading a library and without the library's process-wide lock. The caller keeps one Printer per
// printer and makes its calls from one thread at a time.
//
//   tarvik::plan::Plan plan;
//   std::string error;
//   if (!tarvik::plan::ReadReceiptDocument(body, &plan, &error)) -> 400, error names the field
//   tarvik::plan::DriverExecutor executor(printer);
//   for (const tarvik::plan::Call& call : plan) {
//       const tarvik::plan::CallResult result = executor.Run(call);
//       // result.code: the result code 0..255 (result.hasCode), result.message: the driver's
//       // Polish message for it in UTF-8 (empty for 0), EnglishGloss(result.code) a gloss;
//       // FP_GETSTATUS also gives result.statusWord.
//   }
#pragma once

#include "plan/call.h"
#include "printer/printer.h"

namespace tarvik::plan {

class DriverExecutor : public Executor {
public:
    explicit DriverExecutor(Printer& printer) : printer_(printer) {}

    // Makes the call. `called` is false only for a call no checked plan holds (a text longer than
    // the driver takes, a missing number); nothing reaches the driver then and `error` says why.
    CallResult Run(const Call& call) override;

private:
    // The call with its arguments checked; exceptions go to the caller.
    void Make(const Call& call, CallResult* result);

    Printer& printer_;
};

}  // namespace tarvik::plan
