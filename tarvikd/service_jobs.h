// The jobs besides receipts: a report, the customer display, the drawer, a cashier's login and a
// status reading. Each request document becomes its one checked driver call before the job exists.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "job.h"
#include "plan/call.h"

namespace tarvik::service {

// The documents:
//   report   {"type": "daily"} or {"type": "period", "from": "1/10/2026", "to": "31/10/2026"}
//   display  {"action": "show", "lines": ["first", "second"]}, {"action": "clear"}, {"action": "clock"}
//   drawer   {} (or no body)
//   login    {"number": "12", "name": "Anna"}
//   status   {} (or no body)
// Fills *call; false with the field at fault and a message when the document does not fit.
bool ServiceCallOf(JobKind kind, const nlohmann::json& document, plan::Call* call, std::string* field,
                   std::string* error);

// Repeating the call prints nothing (the display, a status reading): a call cut short by a restart
// just failed. Any other is uncertain then.
bool Harmless(const plan::Call& call);

}  // namespace tarvik::service
