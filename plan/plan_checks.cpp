#include "plan/plan_checks.h"

#include <cstdint>

#include "plan/amounts.h"

namespace tarvik::plan {
namespace {

constexpr int kMostLines = 255;  // sale lines a receipt holds
constexpr int kMostPacks = 20;   // deposit packs of each kind
constexpr int64_t kShortfallAllowed = 1;  // thousandths the payments may fall short, as the driver allows

int64_t Thousandths(const std::optional<std::string>& text) {
    Amount amount;
    return text && ReadAmount(*text, &amount) ? amount.thousandths : 0;
}

std::string Where(const Call& call) { return call.where.empty() ? FunctionName(call.function) : call.where; }

// The sums of the receipt being checked.
struct Receipt {
    int lines = 0;
    int packsSold = 0;
    int packsReturned = 0;
    bool recorded = false;  // payments or packs, for the extended close
    int64_t paid = 0;
    int64_t deposits = 0;
    int64_t returns = 0;
};

}  // namespace

ReceiptRole RoleOf(Function function) {
    switch (function) {
        case Function::OpenReceipt:
        case Function::OpenReceiptNum: return ReceiptRole::Opens;
        case Function::AddToReceipt:
        case Function::AddPayment:
        case Function::AddPack:
        case Function::ReturnPack: return ReceiptRole::Inside;
        case Function::CloseReceipt:
        case Function::CloseReceiptEx:
        case Function::CancelReceipt: return ReceiptRole::Ends;
        case Function::ShowDisplay:
        case Function::ClearDisplay:
        case Function::ShowClock:
        case Function::Login: return ReceiptRole::Settles;
        default: return ReceiptRole::None;
    }
}

PlanCheck CheckPlan(const Plan& plan) {
    PlanCheck check;
    const auto fail = [&](size_t i, const std::string& what) {
        check.ok = false;
        check.call = i;
        check.error = Where(plan[i]) + ": " + what;
        return check;
    };
    bool open = false;
    Receipt receipt;
    for (size_t i = 0; i < plan.size(); ++i) {
        const Call& call = plan[i];
        const ReceiptRole role = RoleOf(call.function);
        if (role == ReceiptRole::Settles && open) {
            return fail(i, "between the opening and the close it would cancel the receipt (the driver settles an open "
                           "receipt first); put it before the opening or after the close");
        }
        if (role == ReceiptRole::Opens) {
            if (open) return fail(i, "the receipt opened before is not closed; opening another would cancel it");
            open = true;
            receipt = Receipt{};
            continue;
        }
        if (call.function == Function::CancelReceipt) {
            open = false;
            continue;
        }
        if (role != ReceiptRole::Inside && role != ReceiptRole::Ends) continue;
        if (!open) {
            check.noReceiptOpen = true;
            return fail(i, "no receipt is open before it; a receipt is opened, filled and closed in one go");
        }
        switch (call.function) {
            case Function::AddToReceipt:
                if (++receipt.lines > kMostLines) return fail(i, "a receipt holds at most 255 sale lines");
                break;
            case Function::AddPayment:
                receipt.recorded = true;
                receipt.paid += Thousandths(call.texts[0]);
                break;
            case Function::AddPack:
            case Function::ReturnPack: {
                const bool sold = call.function == Function::AddPack;
                if (++(sold ? receipt.packsSold : receipt.packsReturned) > kMostPacks) {
                    return fail(i, std::string("a receipt takes at most 20 deposit packs ") + (sold ? "sold" : "returned"));
                }
                receipt.recorded = true;
                (sold ? receipt.deposits : receipt.returns) += call.numbers[1] * Thousandths(call.texts[0]);
                break;
            }
            case Function::CloseReceipt:
                if (receipt.recorded) {
                    return fail(i, "the plain close leaves out the payments and deposit packs recorded; use the "
                                   "extended close");
                }
                open = false;
                break;
            case Function::CloseReceiptEx: {
                open = false;
                if (!receipt.recorded) break;
                const int64_t total = Thousandths(call.texts[0]);
                const int64_t due = total + receipt.deposits - receipt.returns;
                if (receipt.paid < due - kShortfallAllowed) {
                    return fail(i, "the payments (" + FromThousandths(receipt.paid) + ") do not cover the total " +
                                       FromThousandths(total) + " plus the deposits sold " +
                                       FromThousandths(receipt.deposits) + " minus those returned " +
                                       FromThousandths(receipt.returns) + ": " + FromThousandths(due) + " is due");
                }
                break;
            }
            default: break;
        }
    }
    return check;
}

}  // namespace tarvik::plan
