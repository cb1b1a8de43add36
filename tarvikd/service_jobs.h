// The jobs besides receipts: a report, the customer display, the drawer, a cashier's login and a
// status reading. Each request document is checked whole before the job exists; the worker turns
// it into its one driver call.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/driver.h"
#include "core/result_code.h"
#include "job.h"

namespace tarvik::service {

// The documents:
//   report   {"type": "daily"} or {"type": "period", "from": "1/10/2026", "to": "31/10/2026"}
//   display  {"action": "show", "lines": ["first", "second"]}, {"action": "clear"}, {"action": "clock"}
//   drawer   {} (or no body)
//   login    {"number": "12", "name": "Anna"}
//   status   {} (or no body)
// False with the field at fault and a message when the document does not fit.
bool CheckServiceDocument(JobKind kind, const nlohmann::json& document, std::string* field, std::string* error);

// The one driver call of a checked document: its FP_ name, its arguments for the journal, and the
// call itself. Texts go to the printer in Windows-1250.
struct ServiceCall {
    const char* function = "";
    nlohmann::json args;
    bool harmless = false;  // repeating it prints nothing: a call cut short by a restart just failed
};
ServiceCall DescribeServiceCall(JobKind kind, const nlohmann::json& document);
ResultCode RunServiceCall(Driver& driver, JobKind kind, const nlohmann::json& document);

}  // namespace tarvik::service
