// The staged extended close of model codes 0, 1, 4 and 5: a "$b" line per payment form in use, one
// "$y" closing command, a "$z" line per deposit pack, then "12$z" and "28;0$z". A printer that
// turns the payment lines down with 9 gets the plain "$e" close instead.
#include <string>
#include <vector>

#include "core/command_runner.h"
#include "core/driver.h"
#include "core/readiness.h"
#include "receipt/closing.h"
#include "receipt/extended_close.h"
#include "receipt/payload_text.h"

namespace tarvik {
namespace {

struct StagedClose {
    Driver& driver;
    const PaymentDialect& dialect;
    CloseAmounts amounts;
    Change change{};
    bool withPayments = false;

    const ReceiptState& Receipt() const { return driver.receipt; }
    bool WithSold() const { return Receipt().packCount > 0; }
    bool WithReturned() const { return Receipt().returnPackCount > 0; }

    int SlotsInUse() const {
        int count = 0;
        for (int form = 0; form < ReceiptState::kPaymentForms; ++form) count += Receipt().PaymentInUse(form);
        return count;
    }

    ResultCode ComposePaymentLine(int form) const {
        const PaymentSlot& slot = Receipt().paymentTable[form];
        PayloadText payload(driver.Text());
        payload.Add("1;").Number(form).Add("$b").Amount(slot.amount).Add("/").Add(slot.name).Add("\r");
        return payload.Result();
    }

    // The plain close that ends a receipt whose payment lines the printer would not take.
    ResultCode ComposeCashClose() const {
        PayloadText payload(driver.Text());
        payload.Add("1;0;0;0;0;1$e").Add(driver.tillCode).Add("\r");
        if (change.given) {
            payload.Amount(amounts.paid);
        } else {
            payload.Add("0");
        }
        payload.Add("/").Amount(amounts.total).Add("/");
        return payload.Result();
    }

    ResultCode ComposeSummary() const {
        return dialect.assembledSummary ? ComposeListedSummary() : ComposeFixedSummary();
    }

    // One of four fixed layouts, by whether packs were sold and returned.
    ResultCode ComposeFixedSummary() const {
        PayloadText payload(driver.Text());
        payload.Add("0;3;1;0;0;")
            .Number(WithSold())
            .Add(";")
            .Number(WithReturned())
            .Add(";0;0;")
            .Number(withPayments)
            .Add(";")
            .Number(dialect.fixedSummaryFlag)
            .Add(";0$y\r\r\r");
        if (WithSold()) payload.Add("\r\r");
        if (WithReturned()) payload.Add("\r\r");
        payload.Amount(amounts.total).Add("/").Add(change.text).Add("/0/").Amount(amounts.paid).Add("/");
        payload.Add(change.text).Add("/");
        if (WithSold()) payload.Amount(amounts.deposits).Add("/");
        if (WithReturned()) payload.Amount(amounts.returns).Add("/");
        return payload.Result();
    }

    // The forms in use listed by number and amount. It announces the number of slots it lists,
    // which is what the printer counts the listed forms by (the number of payment calls differs
    // when a form was paid twice).
    ResultCode ComposeListedSummary() const {
        const auto& slots = Receipt().paymentTable;
        PayloadText payload(driver.Text());
        payload.Add("0;3;1;0;0;")
            .Number(WithSold())
            .Add(";")
            .Number(WithReturned())
            .Add(";0;")
            .Number(SlotsInUse())
            .Add(";0;0;");
        for (const PaymentSlot& slot : slots) {
            if (slot.formIndex >= 0) payload.Number(slot.formIndex).Add(";");
        }
        payload.Add("0$y\r\r\r");
        for (const PaymentSlot& slot : slots) {
            if (slot.formIndex >= 0) payload.Add("\r");
        }
        if (WithSold()) payload.Add("\r\r");
        if (WithReturned()) payload.Add("\r\r");
        payload.Amount(amounts.total).Add("/0.00/0.00/0.00/");
        for (const PaymentSlot& slot : slots) {
            if (slot.formIndex >= 0) payload.AmountPiece(slot.amount);
        }
        payload.Add("0.00/");
        if (WithSold()) payload.AmountPiece(amounts.deposits);
        if (WithReturned()) payload.AmountPiece(amounts.returns);
        return payload.Result();
    }

    ResultCode ComposeDepositLine(PackKind kind, int index) const {
        const PackEntry& pack =
            (kind == PackKind::Sold ? Receipt().packTable : Receipt().returnPackTable)[index];
        const double amount = dialect.packAmountIsLineValue ? pack.price * pack.quantity : pack.price;
        PayloadText payload(driver.Text());
        payload.Add(kind == PackKind::Sold ? "4$z" : "8$z")
            .Number(pack.code)
            .Add("\r")
            .Number(pack.quantity)
            .Add("\r")
            .Amount(amount)
            .Add("/");
        return payload.Result();
    }

    // Every command this close may send, composed once, before the first is sent: an amount that
    // cannot be written in full stops the close while the printer has seen nothing of it.
    struct Commands {
        std::vector<std::string> paymentLines;  // one per form in use, in form order
        std::string cashClose;                  // for a printer that takes no payment lines
        std::string summary;
        std::vector<std::string> depositLines;  // packs sold, then packs returned
    };

    // Keeps the payload just composed in the CommandText.
    ResultCode Keep(ResultCode composed, std::string* into) const {
        if (!composed) *into = driver.Text().commandText;
        return composed;
    }
    ResultCode KeepNext(ResultCode composed, std::vector<std::string>* into) const {
        into->emplace_back();
        return Keep(composed, &into->back());
    }

    ResultCode ComposeAll(Commands* commands) const {
        for (int form = 0; form < ReceiptState::kPaymentForms && withPayments; ++form) {
            if (!Receipt().PaymentInUse(form)) continue;
            if (const ResultCode result = KeepNext(ComposePaymentLine(form), &commands->paymentLines)) return result;
        }
        if (withPayments) {
            if (const ResultCode result = Keep(ComposeCashClose(), &commands->cashClose)) return result;
        }
        if (const ResultCode result = Keep(ComposeSummary(), &commands->summary)) return result;
        for (int i = 0; i < Receipt().packCount; ++i) {
            if (const ResultCode result = KeepNext(ComposeDepositLine(PackKind::Sold, i), &commands->depositLines)) {
                return result;
            }
        }
        for (int i = 0; i < Receipt().returnPackCount; ++i) {
            if (const ResultCode result =
                    KeepNext(ComposeDepositLine(PackKind::Returned, i), &commands->depositLines)) {
                return result;
            }
        }
        return 0;
    }

    // The deposit lines and "12$z" go out whatever becomes of them, written or not, confirmed or
    // not; only a frame that cannot be built stops the close.
    ResultCode SendRegardless(const char* payload) {
        const CommandOutcome outcome = RunCommand(driver, Command{payload});
        return outcome.what == CommandOutcome::Kind::Unframed ? outcome.code : 0;
    }
};

}  // namespace

ResultCode CloseExStaged(Driver& driver, int totalLength, const char* total) {
    driver.Trace("FP_CLOSERECEIPTEX");
    ReceiptState& receipt = driver.receipt;
    if (receipt.paymentsAdded == 0 && receipt.packCount == 0 && receipt.returnPackCount == 0) {
        return CloseReceipt(driver, totalLength, total, 0, nullptr, 0, nullptr, 0, nullptr);
    }
    StagedClose close{driver, driver.profile.payments, {}};
    const ResultCode read = ReadCloseAmounts(driver, totalLength, total, &close.amounts);
    if (read) return read;
    close.withPayments = receipt.paymentsAdded != 0;
    if (close.withPayments) {
        // Worked out before any payment line goes out, so that a shortfall leaves the printer
        // holding none of them.
        const ResultCode settled = ChangeFor(close.amounts.Balance(), &close.change);
        if (settled) return settled;
    } else {
        close.amounts.paid = 0;
        close.amounts.exactPaid = ExactAmount();
    }
    StagedClose::Commands commands;
    if (const ResultCode composed = close.ComposeAll(&commands)) return composed;

    for (const std::string& line : commands.paymentLines) {
        const CommandOutcome outcome = RunCommand(driver, Command{line.c_str(), true, true});
        // A line that cannot be framed ends the close with its own code, before anything else goes out.
        if (outcome.what == CommandOutcome::Kind::Unframed) return outcome.code;
        const ResultCode result = ResultOf(outcome);
        // The printer takes no payment forms now: the receipt ends with the plain close.
        if (result == 9) return ResultOf(RunCommand(driver, Command{commands.cashClose.c_str()}));
        if (result) return 24;
    }
    if (close.withPayments && close.dialect.paymentsCountAsOne) receipt.PaymentLinesAccepted();

    if (const ResultCode result = ResultOf(RunCommand(driver, Command{commands.summary.c_str()}))) return result;
    for (const std::string& line : commands.depositLines) {
        if (const ResultCode result = close.SendRegardless(line.c_str())) return result;
    }
    if (const ResultCode result = close.SendRegardless("12$z")) return result;
    return ResultOf(RunCommand(driver, Command{"28;0$z"}));
}

}  // namespace tarvik
