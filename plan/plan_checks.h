// The checks of a plan as a whole, made before its first call: the order of a receipt's calls, and
// its sums (payments against the total and the deposit packs), as the driver and printer would
// find them only after the receipt had been opened and printed in part.
#pragma once

#include <cstddef>
#include <string>

#include "plan/call.h"

namespace tarvik::plan {

// Where a call stands in a receipt. Settles: the driver first settles a receipt it counts as open
// (the printer cancels it), so the call has no place inside one.
enum class ReceiptRole { None, Opens, Inside, Ends, Settles };
ReceiptRole RoleOf(Function function);

struct PlanCheck {
    bool ok = true;
    size_t call = 0;             // the call found wrong
    bool noReceiptOpen = false;  // it belongs to a receipt and none is open before it in the plan
    std::string error;           // "WHERE: what is wrong"
    std::string where;           // WHERE alone
};

PlanCheck CheckPlan(const Plan& plan);

}  // namespace tarvik::plan
