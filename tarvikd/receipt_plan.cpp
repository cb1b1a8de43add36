// The document planned by the tool's planner, and each planned step made as the entry point would
// make it, on the printer's own Driver.
#include "receipt_plan.h"

#include <cstring>

#include "receipt/closing.h"
#include "receipt/extended_close.h"
#include "receipt/opening.h"
#include "receipt/payments.h"
#include "receipt/sale_line.h"
#include "receipt_document.h"

namespace tarvik::service {
namespace {

struct CallKind {
    const char* action;
    const char* function;
};
constexpr CallKind kCalls[] = {
    {"open", "FP_OPENRECEIPT"},   {"open-num", "FP_OPENRECEIPTNUM"}, {"line", "FP_ADDTORECEIPT"},
    {"pack", "FP_ADDPACK"},       {"return-pack", "FP_RETURNPACK"},  {"pay", "FP_ADDPAYMENT"},
    {"close", "FP_CLOSERECEIPT"}, {"close-ex", "FP_CLOSERECEIPTEX"},
};

}  // namespace

bool PlanReceipt(const std::string& documentText, std::vector<PlannedCall>* calls, std::string* error) {
    std::vector<cli::Step> steps;
    if (!cli::PlanReceiptText(documentText, "document", &steps, error)) return false;
    for (const cli::Step& step : steps) {
        const char* function = nullptr;
        for (const CallKind& kind : kCalls) {
            if (std::strcmp(kind.action, step.action->name) == 0) function = kind.function;
        }
        if (!function) {
            *error = std::string("document: the planner gave an unknown step ") + step.action->name;
            return false;
        }
        calls->push_back({step, function, step.action->role == cli::ReceiptRole::Opens,
                          step.action->role == cli::ReceiptRole::Ends});
    }
    return true;
}

nlohmann::json CallArguments(const PlannedCall& call) { return call.step.shown; }

ResultCode RunCall(Driver& driver, const PlannedCall& call) {
    // A text argument: (length, pointer), a null pointer with length 0 for one not given.
    using cli::Length;
    using cli::Text;
    const cli::Step& s = call.step;
    const std::string action = s.action->name;
    if (action == "open") return OpenReceipt(driver, Length(s, 0), Text(s, 0), Length(s, 1), Text(s, 1), Length(s, 2), Text(s, 2));
    if (action == "open-num") return OpenReceiptNum(driver, Length(s, 0), Text(s, 0));
    if (action == "line") {
        const bool unit = !(s.texts[2].empty() || s.texts[2] == "-");
        return AddToReceipt(driver, Length(s, 0), Text(s, 0), Length(s, 1), Text(s, 1), unit ? Length(s, 2) : 0,
                            unit ? Text(s, 2) : nullptr, Length(s, 3), Text(s, 3), Length(s, 4), Text(s, 4),
                            Length(s, 5), Text(s, 5));
    }
    if (action == "pack" || action == "return-pack") {
        return AddPack(driver, action == "pack" ? PackKind::Sold : PackKind::Returned,
                       static_cast<int32_t>(s.numbers[0] & 0xFFFF), static_cast<int32_t>(s.numbers[1] & 0xFFFF),
                       Length(s, 2), Text(s, 2));
    }
    if (action == "pay") return AddPayment(driver, static_cast<int32_t>(s.numbers[0]), Length(s, 1), Text(s, 1), Length(s, 2), Text(s, 2));
    if (action == "close") {
        return CloseReceipt(driver, Length(s, 0), Text(s, 0), Length(s, 1), Text(s, 1), Length(s, 2), Text(s, 2),
                            Length(s, 3), Text(s, 3));
    }
    if (action == "close-ex") return CloseReceiptEx(driver, Length(s, 0), Text(s, 0));
    return 9;
}

}  // namespace tarvik::service
