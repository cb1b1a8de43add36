// FP_CLOSERECEIPTEX: chooses the dialect by the model code, and the sums both dialects share.
#include "receipt/extended_close.h"

#include <array>

#include "core/driver.h"
#include "core/frames.h"
#include "core/readiness.h"
#include "core/text_fields.h"
#include "receipt/exact_money.h"
#include "receipt/payment_dialect.h"

namespace tarvik {
namespace {

constexpr int kTotalChars = 10;
constexpr double kMaxTotal = 9999999.99;
constexpr int kTotalField = 8;
// In thousandths of the currency.
constexpr int64_t kShortfallTolerance = 1;
constexpr int64_t kSmallestChange = 5;

double PackSum(const std::array<PackEntry, ReceiptState::kMaxPacks>& table, int32_t count) {
    double sum = 0;
    for (int32_t i = 0; i < count; ++i) sum += table[i].Quantity * table[i].Price;
    return sum;
}

// The same sum, exact: each price in thousandths times its whole quantity.
int64_t PackThousandths(const std::array<PackEntry, ReceiptState::kMaxPacks>& table, int32_t count) {
    int64_t sum = 0;
    for (int32_t i = 0; i < count; ++i) sum += table[i].Quantity * ToThousandths(table[i].Price);
    return sum;
}

}  // namespace

ResultCode CloseReceiptEx(Driver& driver, int totalLength, const char* total) {
    if (DialectOf(driver.Model()).SingleClose) return CloseExSingle(driver, totalLength, total);
    return CloseExStaged(driver, totalLength, total);
}

ResultCode ReadCloseAmounts(Driver& driver, int totalLength, const char* total, CloseAmounts* amounts) {
    // Reachable before any readiness check when the close does not fall back to the plain one.
    if (AllocateTextBuffers(driver.Os, driver.Text)) return 9;
    if (ParseAmount(totalLength, total, kTotalChars, driver.Text.FieldBuffers[kTotalField], &amounts->Total)) {
        return 1;
    }
    if (amounts->Total < 0 || amounts->Total > kMaxTotal) return 22;
    const ReceiptState& receipt = driver.Receipt;
    amounts->TotalThousandths = ToThousandths(amounts->Total);
    amounts->Deposits = PackSum(receipt.PackTable, receipt.PackCount);
    amounts->DepositThousandths = PackThousandths(receipt.PackTable, receipt.PackCount);
    amounts->Returns = PackSum(receipt.ReturnPackTable, receipt.ReturnPackCount);
    amounts->ReturnThousandths = PackThousandths(receipt.ReturnPackTable, receipt.ReturnPackCount);
    amounts->Paid = 0;
    amounts->PaidThousandths = 0;
    for (const PaymentSlot& slot : receipt.PaymentTable) {
        if (slot.FormIndex < 0) continue;
        amounts->Paid += slot.Amount;
        amounts->PaidThousandths += ToThousandths(slot.Amount);
    }
    return 0;
}

ResultCode ChangeFor(int64_t balance, double* change) {
    if (balance < -kShortfallTolerance) return 22;
    *change = balance >= kSmallestChange ? FromThousandths(balance) : 0;
    return 0;
}

}  // namespace tarvik
