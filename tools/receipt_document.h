// A whole receipt from one JSON document (UTF-8), turned into the steps the actions would take.
// The document's form is described in tools/receipt.md, with an example in tools/receipt-example.json.
#pragma once

#include <string>
#include <vector>

#include "actions.h"

namespace tarvik::cli {

// Reads the document from the file, or from standard input for "-". False with a message that
// names the place in the document when it does not fit; nothing has been sent then.
bool PlanReceipt(const std::string& source, std::vector<Step>* steps, std::string* error);

// The same from text already read; `where` names the source in messages.
bool PlanReceiptText(const std::string& text, const std::string& where, std::vector<Step>* steps, std::string* error);

}  // namespace tarvik::cli
