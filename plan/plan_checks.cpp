/*
 * Goes through a plan once, in order. It keeps track of whether a receipt is open, and of the
 * counts and exact sums of the receipt being built. It stops at the first call that the driver or
 * printer would refuse partway through a receipt. RoleOf sorts each function into opening, inside,
 * ending, settling or neither. CheckPlan uses those roles to enforce the open, fill, close order
 * and to refuse settling calls inside a receipt. For an extended close with payments, it builds
 * CloseAmounts from exact sums and asks ChangeFor whether the payments cover what is due.
 */
#include "plan/plan_checks.h"

#include <cstdint>

#include "plan/amounts.h"
#include "receipt/exact_money.h"
#include "receipt/extended_close.h"

namespace tarvik::plan {
namespace {

// Counted per receipt: each opening resets Receipt.
constexpr int kMostLines = 255;  // sale lines a receipt holds
constexpr int kMostPacks = 20;   // deposit packs of each kind

// The amount's exact value, as the driver holds it; the arguments were checked before.
ExactAmount Exact(const std::optional<std::string>& text) {
    // An absent or unreadable text gives a default-constructed ExactAmount.
    Amount amount;
    return text && ReadAmount(*text, &amount) ? amount.exact : ExactAmount();
}

// A call with no recorded origin is named by its function, such as FP_ADDPAYMENT.
std::string Where(const Call& call) { return call.where.empty() ? FunctionName(call.function) : call.where; }

// The sums of the receipt being checked.
struct Receipt {
    int lines = 0;
    int packsSold = 0;
    int packsReturned = 0;
    bool recorded = false;  // payments or packs, for the extended close
    int payments = 0;
    // Exact sums, as the driver's close counts them.
    ExactAmount paid;
    ExactAmount deposits;
    ExactAmount returns;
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
    // Fills and returns the PlanCheck by value, so each failure below is a single return. Only the
    // first failure is ever reported.
    const auto fail = [&](size_t i, const std::string& what) {
        check.ok = false;
        check.call = i;
        check.where = Where(plan[i]);
        check.error = check.where + ": " + what;
        return check;
    };
    bool open = false;
    Receipt receipt;
    for (size_t i = 0; i < plan.size(); ++i) {
        const Call& call = plan[i];
        const ReceiptRole role = RoleOf(call.function);
        // Checked before anything else, so a ShowDisplay or Login after an opening is caught. The
        // driver would otherwise settle, and so cancel, the open receipt.
        if (role == ReceiptRole::Settles && open) {
            return fail(i, "between the opening and the close it would cancel the receipt (the driver settles an open "
                           "receipt first); put it before the opening or after the close");
        }
        if (role == ReceiptRole::Opens) {
            if (open) return fail(i, "the receipt opened before is not closed; opening another would cancel it");
            open = true;
            // A fresh Receipt clears the previous receipt's counts and sums.
            receipt = Receipt{};
            continue;
        }
        // Handled before the open check, so a cancel with no receipt open passes and leaves the
        // state closed.
        if (call.function == Function::CancelReceipt) {
            open = false;
            continue;
        }
        // Calls with role None, such as GetStatus or a report, pass in any state.
        if (role != ReceiptRole::Inside && role != ReceiptRole::Ends) continue;
        if (!open) {
            // noReceiptOpen is set only for this failure, so a caller can tell it apart from every
            // other order error.
            check.noReceiptOpen = true;
            return fail(i, "no receipt is open before it; a receipt is opened, filled and closed in one go");
        }
        switch (call.function) {
            case Function::AddToReceipt:
                // The line is counted before the comparison: the 255th line passes and the 256th
                // fails.
                if (++receipt.lines > kMostLines) return fail(i, "a receipt holds at most 255 sale lines");
                break;
            case Function::AddPayment:
                receipt.recorded = true;
                ++receipt.payments;
                // texts[0] is FP_ADDPAYMENT's amount, following the layout in call.h.
                receipt.paid += Exact(call.texts[0]);
                break;
            case Function::AddPack:
            case Function::ReturnPack: {
                const bool sold = call.function == Function::AddPack;
                // Sold and returned packs each have their own limit; the 21st of either kind
                // fails.
                if (++(sold ? receipt.packsSold : receipt.packsReturned) > kMostPacks) {
                    return fail(i, std::string("a receipt takes at most 20 deposit packs ") + (sold ? "sold" : "returned"));
                }
                // Each pack adds its price times numbers[1], its quantity. For example, a price of
                // 0.50 with quantity 3 adds 1.50 to deposits or to returns.
                receipt.recorded = true;
                (sold ? receipt.deposits : receipt.returns) +=
                    Exact(call.texts[0]).Times(static_cast<uint32_t>(call.numbers[1]));
                break;
            }
            case Function::CloseReceipt:
                // Any payment or pack recorded since the opening makes the plain close fail.
                if (receipt.recorded) {
                    return fail(i, "the plain close leaves out the payments and deposit packs recorded; use the "
                                   "extended close");
                }
                open = false;
                break;
            case Function::CloseReceiptEx: {
                open = false;
                // Without a payment the driver weighs nothing: the printer takes the amount due as paid.
                if (receipt.payments == 0) break;
                // The driver's own balance and rule.
                CloseAmounts amounts;
                // The close's own total text, read exactly, is weighed against the sums gathered
                // since the opening.
                amounts.exactTotal = Exact(call.texts[0]);
                amounts.exactDeposits = receipt.deposits;
                amounts.exactReturns = receipt.returns;
                amounts.exactPaid = receipt.paid;
                Change change;
                // ChangeFor applies the driver's own rule to the balance, and a nonzero result
                // means the payments fall short. For example, 10.00 paid against a total of 10.00
                // plus 0.50 in deposits is refused with 10.50 due.
                if (ChangeFor(amounts.Balance(), &change) != 0) {
                    // Worked out only for the message.
                    const ExactAmount due = amounts.exactTotal + amounts.exactDeposits - amounts.exactReturns;
                    return fail(i, "the payments (" + WrittenExactly(receipt.paid) + ") do not cover the total " +
                                       WrittenExactly(amounts.exactTotal) + " plus the deposits sold " +
                                       WrittenExactly(receipt.deposits) + " minus those returned " +
                                       WrittenExactly(receipt.returns) + ": " + WrittenExactly(due) + " is due");
                }
                break;
            }
            default: break;
        }
    }
    // A plan that ends with a receipt still open passes this check.
    return check;
}

}  // namespace tarvik::plan
