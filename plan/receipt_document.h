// A whole receipt from one JSON document (UTF-8), turned into the plan of calls a point-of-sale
// program would make, checked whole before anything is sent. The document's form is described in
// tools/receipt.md, with an example in tools/receipt-example.json.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "plan/call.h"

namespace tarvik::plan {

// A receipt document is a few kilobytes; anything far larger is refused unread.
constexpr size_t kMostDocumentBytes = 1024 * 1024;

// What a text may hold besides printable characters. The tool hands texts on as given (the driver
// turns ESC and CAN into spaces, and CR and LF in a sale line's name); the print service refuses
// every control character, so that a document it accepts is never refused by the printer later.
enum class TextRule { AsGiven, NoControlCharacters };

// Reads the document into the plan of its calls, each argument checked against what the driver
// takes and the receipt's order and sums checked (the payments must cover the total and the
// packs). False with "PLACE: what is wrong" (items[2].price, payments, ...) when the document does
// not parse, has a key twice, a zero character in a text (or, by the rule, any control character),
// or does not fit; *plan is then unchanged.
bool ReadReceiptDocument(const std::string& text, Plan* plan, std::string* error,
                         TextRule rule = TextRule::AsGiven);

// What does not fit: the message ("PLACE: what is wrong") and the place it names apart
// ("items[2].price", "payments", "the receipt"; empty for the text as a whole, such as not JSON).
struct DocumentProblem {
    std::string place;
    std::string message;
};

// The same in two steps, for a caller that takes keys of its own out of the document between
// them: the reading with its checks of the text, then the plan of what was read.
bool ReadDocument(const std::string& text, nlohmann::json* root, DocumentProblem* problem,
                  TextRule rule = TextRule::AsGiven);
bool PlanDocument(const nlohmann::json& root, Plan* plan, DocumentProblem* problem);

}  // namespace tarvik::plan
