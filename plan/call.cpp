// Names and words about calls, shared by every executor.
#include "plan/call.h"

#include "plan/text_encoding.h"

namespace tarvik::plan {

// Casts the enum to its position in the exported table, so enum order and table order must stay
// the same; a value outside 0 to kFunctionCount-1 gives "FP_?" and never reads past the table.
const char* FunctionName(Function function) {
    const int index = static_cast<int>(function);
    return index >= 0 && index < kFunctionCount ? kExportedFunctions[index].name : "FP_?";
}

// A call that never reached the driver does not count as succeeded. A call that reports no code
// (hasCode false) counts as succeeded once made. Otherwise only code 0 counts.
bool CallResult::Succeeded() const {
    if (!called) return false;
    return !hasCode || code == 0;
}

// Codes not listed here, such as 6, 7 or 10, give the empty text, which callers read as having no
// gloss.
const char* EnglishGloss(int code) {
    switch (code) {
        case 0: return "success";
        case 1: return "wrong data sent to the printer: an argument does not fit";
        case 2: return "the receipt's sum counter overflowed";
        case 3: return "printer clock error";
        case 4: return "date error";
        case 5: return "input/output error: the printer did not answer, or not as expected";
        case 8: return "cannot connect to the port";
        case 9: return "the operation cannot be carried out";
        case 11: return "calls of a receipt in the wrong order (no receipt open, or one already open)";
        case 12: return "the receipt holds as many lines as it can";
        case 13: return "item description too long";
        case 14: return "the receipt took too long";
        case 15: return "a character that cannot be printed";
        case 21: return "wrong discount or surcharge";
        case 22: return "the total sent differs from the printer's, or the payments do not cover it";
        case 23: return "a line's value differs from the one the printer works out";
        case 24: return "a payment form the printer does not take, or too many forms";
        case 31: return "wrong item name";
        case 32: return "the item is blocked and cannot be sold";
        case 33: return "quantity out of range";
        case 34: return "price or value out of range";
        case 35: return "wrong tax rate";
        case 36: return "error correcting a sale line";
        case 41: return "no room to record the item";
        case 42: return "the printer has no VAT rates set";
        case 198: return "error calling a function of the printer driver";
        case 199: return "error loading the printer driver";
        case 255: return "unspecified error";
        default: return "";
    }
}

// Numbers are written first, then texts, each in signature order. For every function call.h lists,
// that matches the C order, because their numbers come before their texts.
std::string Describe(const Call& call) {
    std::string out = std::string(FunctionName(call.function)) + "(";
    bool first = true;
    // Puts ", " before every piece except the first.
    const auto add = [&](const std::string& piece) {
        if (!first) out += ", ";
        out += piece;
        first = false;
    };
    for (int32_t number : call.numbers) add(std::to_string(number));
    // Texts are held in Windows-1250 and turned back into UTF-8 for display. An absent text is
    // shown as null, without quotes.
    for (const auto& text : call.texts) add(text ? "\"" + Windows1250ToUtf8(*text) + "\"" : "null");
    // Printable runs once over the finished line, so it covers every quoted text at the same time.
    return Printable(out + ")");
}

}  // namespace tarvik::plan
