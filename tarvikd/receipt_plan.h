// The receipt document (the one `tarvik receipt` takes) as the plan of driver calls the worker
// carries out one by one, writing the journal before each; and the one way the worker makes a call
// on its printer.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plan/call.h"
#include "printer/printer.h"

namespace tarvik::service {

// The plan of a receipt document, every argument and the receipt's sums checked; false with
// "PLACE: what is wrong" when the document does not fit, and nothing is planned then.
bool PlanReceipt(const std::string& documentText, plan::Plan* calls, std::string* error);

// The call's arguments in the order of the function's C signature (its numbers come first in every
// signature that has any), texts in UTF-8, null for a text left out: what the journal records.
nlohmann::json CallArguments(const plan::Call& call);

// The call opens a receipt on the printer / ends it with a close.
bool Opens(const plan::Call& call);
bool Closes(const plan::Call& call);

// Makes the call on the printer: its result code (9 for a call the executor could not
// make) and the driver's message for it in UTF-8.
struct Outcome {
    int code = 0;
    std::string message;
    uint32_t statusWord = 0;  // FP_GETSTATUS
};
Outcome RunCall(Printer& printer, const plan::Call& call);

}  // namespace tarvik::service
