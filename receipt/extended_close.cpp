// FP_CLOSERECEIPTEX: chooses the dialect by the model code, and the sums both dialects share.
#include "receipt/extended_close.h"

#include <array>

#include "core/driver.h"
#include "core/frames.h"
#include "core/readiness.h"
#include "core/text_fields.h"

namespace tarvik {
namespace {

constexpr int kTotalChars = 10;
constexpr double kMaxTotal = 9999999.99;
constexpr int kTotalField = 8;

double PackSum(const std::array<PackEntry, ReceiptState::kMaxPacks>& table, int32_t count) {
    double sum = 0;
    for (int32_t i = 0; i < count; ++i) sum += table[i].Quantity * table[i].Price;
    return sum;
}

// The same sum at the prices' exact values.
ExactAmount ExactPackSum(const std::array<PackEntry, ReceiptState::kMaxPacks>& table, int32_t count) {
    ExactAmount sum;
    for (int32_t i = 0; i < count; ++i) {
        sum += ExactAmount(table[i].ExactPrice).Times(static_cast<uint32_t>(table[i].Quantity));
    }
    return sum;
}

}  // namespace

ResultCode CloseReceiptEx(Driver& driver, int totalLength, const char* total) {
    if (driver.Profile.Payments.SingleClose) return CloseExSingle(driver, totalLength, total);
    return CloseExStaged(driver, totalLength, total);
}

ResultCode ReadCloseAmounts(Driver& driver, int totalLength, const char* total, CloseAmounts* amounts) {
    // Reachable before any readiness check when the close does not fall back to the plain one.
    if (driver.AllocateTextBuffers()) return 9;
    bool exactReadable = false;
    if (ParseExactAmount(totalLength, total, kTotalChars, driver.Text().FieldBuffers[kTotalField], &amounts->Total,
                         &amounts->ExactTotal, &exactReadable)) {
        return 1;
    }
    if (amounts->Total < 0 || amounts->Total > kMaxTotal) return 22;
    if (!exactReadable) return 1;
    const ReceiptState& receipt = driver.Receipt;
    amounts->Deposits = PackSum(receipt.PackTable, receipt.PackCount);
    amounts->ExactDeposits = ExactPackSum(receipt.PackTable, receipt.PackCount);
    amounts->Returns = PackSum(receipt.ReturnPackTable, receipt.ReturnPackCount);
    amounts->ExactReturns = ExactPackSum(receipt.ReturnPackTable, receipt.ReturnPackCount);
    amounts->Paid = 0;
    amounts->ExactPaid = ExactAmount();
    for (const PaymentSlot& slot : receipt.PaymentTable) {
        if (slot.FormIndex < 0) continue;
        amounts->Paid += slot.Amount;
        amounts->ExactPaid += ExactAmount(slot.Exact);
    }
    return 0;
}

ResultCode ChangeFor(const ExactAmount& balance, Change* change) {
    if (balance < ExactAmount::Scaled(-1, -3)) return 22;
    *change = Change{};
    if (balance >= ExactAmount::Scaled(5, -3)) {
        change->Given = true;
        balance.WriteCents(change->Text);
    }
    return 0;
}

}  // namespace tarvik
