// The extended close (FP_CLOSERECEIPTEX): the receipt ended with its payment forms and deposit
// packs, in one of two dialects. CloseExSingle sends one "$x" summary; CloseExStaged sends a "$b"
// line per payment form, a "$y" closing command and the "$z" deposit lines.
#pragma once

#include <cstdint>

#include "core/result_code.h"
#include "receipt/exact_money.h"

namespace tarvik {

class Driver;

ResultCode CloseReceiptEx(Driver& driver, int totalLength, const char* total);
ResultCode CloseExSingle(Driver& driver, int totalLength, const char* total);
ResultCode CloseExStaged(Driver& driver, int totalLength, const char* total);

// What both dialects work out before anything is sent. The doubles are the sums as the commands
// write them; every decision is taken on the exact sums of the amounts' texts.
struct CloseAmounts {
    double total = 0;
    double deposits = 0;  // packs sold: quantity x price
    double returns = 0;   // packs taken back
    double paid = 0;      // the payment slots in use
    double Due() const { return total + deposits - returns; }

    ExactAmount exactTotal;
    ExactAmount exactDeposits;
    ExactAmount exactReturns;
    ExactAmount exactPaid;
    // Paid minus due.
    ExactAmount Balance() const { return exactPaid - (exactTotal + exactDeposits - exactReturns); }
};

// Parses the total (1 when it is not a number of at most 10 characters or its value cannot be held
// exactly, 22 outside 0 to 9999999.99) and sums the packs and the payments. Makes the text buffers
// when none exist yet.
ResultCode ReadCloseAmounts(Driver& driver, int totalLength, const char* total, CloseAmounts* amounts);

// The change as the close sends it: a flag and the text written in the change's place.
struct Change {
    bool given = false;
    char text[ExactAmount::kCentsTextSize] = "0.00";
};

// The change for a balance of paid minus due: 22 when the payments fall short by more than a tenth
// of a grosz. Within that and below half a grosz over, the payment is exact: no change. From half a
// grosz over, the change is the balance rounded half away from zero to the grosz, as the printer
// counts it.
ResultCode ChangeFor(const ExactAmount& balance, Change* change);

}  // namespace tarvik
