// The single-command extended close of model codes 2 and 3: one "$x" command carries the amount
// due, the payments on forms 0 to 3, the deposits and the change.
#include "core/command_runner.h"
#include "core/driver.h"
#include "core/readiness.h"
#include "receipt/closing.h"
#include "receipt/extended_close.h"
#include "receipt/payload_text.h"

namespace tarvik {
namespace {

// "$x" has places for the payment forms 0 to 3 only.
constexpr int kSummaryForms = 4;

}  // namespace

ResultCode CloseExSingle(Driver& driver, int totalLength, const char* total) {
    driver.Trace("FP_CLOSERECEIPTEX");
    const PaymentDialect& dialect = driver.profile.payments;
    ReceiptState& receipt = driver.receipt;
    if (receipt.paymentsAdded == 0 && !dialect.singleCloseWithoutPayment) {
        return CloseReceipt(driver, totalLength, total, 0, nullptr, 0, nullptr, 0, nullptr);
    }
    CloseAmounts amounts;
    const ResultCode read = ReadCloseAmounts(driver, totalLength, total, &amounts);
    if (read) return read;
    // A payment on a form the summary cannot carry would count in the balance and be missing on
    // the receipt.
    for (int form = kSummaryForms; form < ReceiptState::kPaymentForms; ++form) {
        if (receipt.PaymentInUse(form)) return 24;
    }

    receipt.BlankUnusedPaymentSlots();
    // With no payment at all the amount due counts as paid, so there is no change.
    const ExactAmount balance = receipt.paymentsAdded == 0 ? amounts.exactPaid : amounts.Balance();
    Change change;
    const ResultCode settled = ChangeFor(balance, &change);
    if (settled) return settled;

    const auto& slots = receipt.paymentTable;
    PayloadText payload(driver.Text());
    payload.Add("0;0;1;0;");
    for (int form = 0; form < kSummaryForms; ++form) payload.Number(receipt.PaymentInUse(form) ? 1 : 0).Add(";");
    payload.Add("1;1;").Number(change.given ? 1 : 0).Add("$x\r\r\r\r\r\r");
    for (int form = 1; form < kSummaryForms; ++form) payload.Add(slots[form].name).Add("\r");
    payload.Amount(amounts.Due()).Add("/0/");
    for (int form = 0; form < kSummaryForms; ++form) payload.Amount(slots[form].amount).Add("/");
    payload.Amount(amounts.deposits).Add("/").Amount(amounts.returns).Add("/").Add(change.text).Add("/");
    if (payload.Result()) return payload.Result();
    return ResultOf(RunCommand(driver, Command{driver.Text().commandText}));
}

}  // namespace tarvik
