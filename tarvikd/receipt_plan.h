// The receipt document (the one `tarvik receipt` takes) as the plan of driver calls the worker
// carries out one by one, writing the journal before each.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "actions.h"
#include "core/driver.h"
#include "core/result_code.h"

namespace tarvik::service {

struct PlannedCall {
    cli::Step step;
    const char* function;   // the FP_ name, for the journal
    bool opens;             // the call opens the receipt on the printer
    bool ends;              // the call closes it
};

// False with a message that names the place in the document when it does not fit; nothing is
// planned then.
bool PlanReceipt(const std::string& documentText, std::vector<PlannedCall>* calls, std::string* error);

// The call's arguments as given, for people.
nlohmann::json CallArguments(const PlannedCall& call);

// Makes the call on the printer's Driver.
ResultCode RunCall(Driver& driver, const PlannedCall& call);

}  // namespace tarvik::service
