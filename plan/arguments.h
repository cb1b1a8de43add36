// What the driver takes for every argument of every function, and the one place where arguments as
// given (UTF-8 from a command line or a receipt document) become a checked call: a text that the
// driver would cut, wrap or misread, a number outside what the function takes, an amount the driver
// would read only in part, stops the plan before anything is sent.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plan/call.h"

namespace tarvik::plan {

// The largest document or text the plan takes: far above any receipt, far below trouble.
constexpr size_t kMostTextBytes = 32767;  // the driver counts a length by its low 16 bits, signed

// The function's arguments in the order of its C signature, numbers written in decimal, texts in
// UTF-8, std::nullopt for one left out (the list may be shorter than the signature). `places`
// names each argument for messages ("items[0].price", "line PRICE"); a missing name falls back to
// the argument's own. Fills *call and returns true when every argument fits; otherwise false with
// "PLACE: what is wrong and what is wanted" in *error, and PLACE alone in *place when asked.
bool MakeCall(Function function, const std::vector<std::optional<std::string>>& given,
              const std::vector<std::string>& places, Call* call, std::string* error,
              std::string* place = nullptr);

// The arguments' own names, in the order of the C signature (NAME, QUANTITY, ...).
std::vector<std::string> ArgumentNames(Function function);

}  // namespace tarvik::plan
