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

// Why a document does not fit: the field at fault ("items[2].price", "payments", "document" for the
// document as a whole) and the message, which starts with the place it names.
struct DocumentFault {
    std::string field;
    std::string message;
};

// The plan of a receipt document, every argument and the receipt's sums checked; false with the
// fault when the document does not fit, and nothing is planned then.
bool PlanReceipt(const std::string& documentText, plan::Plan* calls, DocumentFault* fault);
// The same in two steps: the text read with its checks, then the plan of what was read.
bool ReadReceipt(const std::string& documentText, nlohmann::json* document, DocumentFault* fault);
bool PlanReadReceipt(const nlohmann::json& document, plan::Plan* calls, DocumentFault* fault);

// The call's arguments in the order of the function's C signature (its numbers come first in every
// signature that has any), texts in UTF-8, null for a text left out: what the journal records.
nlohmann::json CallArguments(const plan::Call& call);

// The call opens a receipt on the printer / ends it with a close.
bool Opens(const plan::Call& call);
bool Closes(const plan::Call& call);

// Makes the call on the printer. The service reads every call by its code: a call the executor
// could not make counts as 9 with the executor's reason as its message, and a function that
// returns no result code as 0.
plan::CallResult RunCall(Printer& printer, const plan::Call& call);

}  // namespace tarvik::service
