// FP_CLOSERECEIPTEX: chooses the dialect by the model code, and the sums both dialects share.
#include "receipt/extended_close.h"

#include <array>

#include "core/driver.h"
#include "core/frames.h"
#include "core/readiness.h"
#include "core/text_fields.h"

namespace tarvik {
namespace {

// A total text longer than 10 characters is refused by the parse with 1; a parsed total above
// kMaxTotal gives 22.
constexpr int kTotalChars = 10;
constexpr double kMaxTotal = 9999999.99;
constexpr int kTotalField = 8;

// Sums quantity times price over the first count entries in double arithmetic, the form the
// commands write; no decision is taken on this sum.
double PackSum(const std::array<PackEntry, ReceiptState::kMaxPacks>& table, int32_t count) {
    double sum = 0;
    for (int32_t i = 0; i < count; ++i) sum += table[i].quantity * table[i].price;
    return sum;
}

// The same sum at the prices' exact values.
ExactAmount ExactPackSum(const std::array<PackEntry, ReceiptState::kMaxPacks>& table, int32_t count) {
    ExactAmount sum;
    for (int32_t i = 0; i < count; ++i) {
        // A price of exactly 0.35 in 3 packs adds exactly 1.05 here, where the double product in
        // PackSum need not be exact.
        sum += ExactAmount(table[i].exactPrice).Times(static_cast<uint32_t>(table[i].quantity));
    }
    return sum;
}

}  // namespace

ResultCode CloseReceiptEx(Driver& driver, int totalLength, const char* total) {
    if (driver.profile.payments.singleClose) return CloseExSingle(driver, totalLength, total);
    return CloseExStaged(driver, totalLength, total);
}

ResultCode ReadCloseAmounts(Driver& driver, int totalLength, const char* total, CloseAmounts* amounts) {
    // Reachable before any readiness check when the close does not fall back to the plain one.
    if (driver.AllocateTextBuffers()) return 9;
    bool exactReadable = false;
    // A parse failure returns 1 at once. The range check then comes before the exactness check, so
    // an out-of-range total gives 22 even when its value could not be held exactly.
    if (ParseExactAmount(totalLength, total, kTotalChars, driver.Text().fieldBuffers[kTotalField], &amounts->total,
                         &amounts->exactTotal, &exactReadable)) {
        return 1;
    }
    if (amounts->total < 0 || amounts->total > kMaxTotal) return 22;
    if (!exactReadable) return 1;
    const ReceiptState& receipt = driver.receipt;
    amounts->deposits = PackSum(receipt.packTable, receipt.packCount);
    amounts->exactDeposits = ExactPackSum(receipt.packTable, receipt.packCount);
    amounts->returns = PackSum(receipt.returnPackTable, receipt.returnPackCount);
    amounts->exactReturns = ExactPackSum(receipt.returnPackTable, receipt.returnPackCount);
    amounts->paid = 0;
    amounts->exactPaid = ExactAmount();
    // AddPayment stores each form's running exact sum in its slot, so each form in use is counted
    // once; a slot with a negative formIndex is skipped.
    for (const PaymentSlot& slot : receipt.paymentTable) {
        if (slot.formIndex < 0) continue;
        amounts->paid += slot.amount;
        amounts->exactPaid += ExactAmount(slot.exact);
    }
    return 0;
}

ResultCode ChangeFor(const ExactAmount& balance, Change* change) {
    // Scaled(-1, -3) is -0.001: a balance of exactly -0.001 passes with no change, while -0.0011
    // gives 22 and leaves *change untouched.
    if (balance < ExactAmount::Scaled(-1, -3)) return 22;
    *change = Change{};
    // A balance of 0.004 keeps the default "0.00" with given false; 0.005 gives "0.01" and 0.125
    // gives "0.13", rounded half away from zero.
    if (balance >= ExactAmount::Scaled(5, -3)) {
        change->given = true;
        balance.WriteCents(change->text);
    }
    return 0;
}

}  // namespace tarvik
