// A sale line's value worked out as the printer checks it: from the quantity and the unit price as
// the driver writes them on the line (at most four decimals, and two), rounded half up to grosze.
#pragma once

#include <string>

namespace tarvik::plan {

// Quantity and price as amount texts (a point or a comma). False with a message when either is not
// an amount above 0.
bool WorkOutValue(const std::string& quantity, const std::string& price, std::string* value, std::string* error);

}  // namespace tarvik::plan
