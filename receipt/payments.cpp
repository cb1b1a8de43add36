// FP_ADDPAYMENT, FP_ADDPACK and FP_RETURNPACK. None of them brings the printer to readiness; the
// text buffers are made on the spot when no earlier call has made them.
#include "receipt/payments.h"

#include "core/driver.h"
#include "core/frames.h"
#include "core/command_runner.h"
#include "core/readiness.h"
#include "core/text_fields.h"
#include "receipt/exact_money.h"
#include "receipt/payload_text.h"

namespace tarvik {
namespace {

constexpr int kPaymentAmountChars = 10;
constexpr double kMaxPayment = 9999999.99;
constexpr int kPackPriceChars = 11;
constexpr double kMaxPackPrice = 99999999.99;
constexpr int kFormNameWidth = 15;
constexpr int kPaymentAmountField = 9;
constexpr int kPackPriceField = 4;

// The command about one pack, as the printer family expects it.
ResultCode ComposePack(Driver& driver, const PaymentDialect& dialect, PackKind kind, int32_t ordinal,
                       int32_t code, int32_t quantity, double amount) {
    PayloadText payload(driver.Text());
    if (dialect.packsAsSaleLines) {
        // A sale line whose name is the pack's ordinal; a returned pack has line number 0.
        payload.Number(kind == PackKind::Sold ? driver.receipt.lineCounter : 0)
            .Add("$l")
            .Number(ordinal)
            .Add("\r")
            .Number(quantity)
            .Add("\rP/")
            .Amount(amount)
            .Add("/")
            .Amount(quantity * amount)
            .Add("/");
    } else {
        payload.Add(kind == PackKind::Sold ? "6$d" : "10$d")
            .Amount(amount)
            .Add("/")
            .Number(code)
            .Add("\r")
            .Number(quantity)
            .Add("\r");
    }
    return payload.Result();
}

}  // namespace

ResultCode AddPayment(Driver& driver, int32_t form, int amountLength, const char* amount, int nameLength,
                      const char* name) {
    driver.Trace("FP_ADDPAYMENT");
    if (form < 0 || form >= driver.identity.paymentFormCount || form >= ReceiptState::kPaymentForms) return 24;
    if (driver.AllocateTextBuffers()) return 9;
    double value = 0;
    ExactAmount exact;
    bool exactReadable = false;
    if (ParseExactAmount(amountLength, amount, kPaymentAmountChars, driver.Text().fieldBuffers[kPaymentAmountField],
                         &value, &exact, &exactReadable)) {
        return 1;
    }
    if (value < 0 || value > kMaxPayment) return 1;
    // The close counts the amount at its exact value; one whose value cannot be held is not taken.
    if (!exactReadable) return 1;

    // Only the first payment of a form gives it its name; later ones do not look at the name.
    char formName[sizeof PaymentSlot::name] = {};
    if (!driver.receipt.PaymentInUse(form)) {
        FormatTextField(nameLength, kFormNameWidth, formName, name, driver.profile.payments.paymentNameCrEnded);
    }
    ReceiptState& receipt = driver.receipt;
    const ExactAmount formSum =
        receipt.PaymentInUse(form) ? ExactAmount(receipt.paymentTable[form].exact) + exact : exact;
    receipt.RecordPayment(form, value, formSum.Stored(), formName);
    return 0;
}

ResultCode AddPack(Driver& driver, PackKind kind, int32_t code, int32_t quantity, int priceLength,
                   const char* price) {
    driver.Trace(kind == PackKind::Sold ? "FP_ADDPACK" : "FP_RETURNPACK");
    const PaymentDialect& dialect = driver.profile.payments;
    if (dialect.refusesPacks) return 1;
    ReceiptState& receipt = driver.receipt;
    if (receipt.PackTableFull(kind)) return 9;
    if (driver.AllocateTextBuffers()) return 9;
    double value = 0;
    ExactAmount exact;
    bool exactReadable = false;
    if (ParseExactAmount(priceLength, price, kPackPriceChars, driver.Text().fieldBuffers[kPackPriceField], &value,
                         &exact, &exactReadable)) {
        return 1;
    }
    if (!WrittenAboveZero(value) || value > kMaxPackPrice) return 34;
    if (!exactReadable) return 1;
    // Before any readiness check, or after the port was let go, there is nothing to send the pack
    // with: it is refused and not stored, so that the close does not count a pack never printed.
    if (!driver.CanSend()) return 9;

    const double amount = dialect.packAmountIsLineValue ? value * quantity : value;
    const ResultCode composed =
        ComposePack(driver, dialect, kind, receipt.PackCountOf(kind) + 1, code, quantity, amount);
    if (composed) return composed;
    // Stored, and the line counted, before sending: a pack the printer refuses still counts.
    receipt.StorePack(kind, PackEntry{code, quantity, value, exact.Stored()});
    if (dialect.packsAsSaleLines) receipt.CountPackLine();

    return SendCommand(driver, Command{driver.Text().commandText});
}

}  // namespace tarvik
