// A sale line's value worked out as the printer checks it: from the quantity and the unit price as
// the driver writes them on the line (at most four decimals, and two), rounded half up to grosze.
#pragma once

#include <string>

namespace tarvik::cli {

// Quantity and price as decimal texts with a point or a comma. False with a message when either is
// not a number above 0.
bool WorkOutValue(const std::string& quantity, const std::string& price, std::string* value, std::string* error);

// Adds two amounts of at most two decimals exactly; false when either is not such an amount.
bool AddAmounts(const std::string& a, const std::string& b, std::string* sum);

}  // namespace tarvik::cli
