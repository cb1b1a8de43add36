// The extended close (FP_CLOSERECEIPTEX): the receipt ended with its payment forms and deposit
// packs, in one of two dialects. CloseExSingle sends one "$x" summary; CloseExStaged sends a "$b"
// line per payment form, a "$y" closing command and the "$z" deposit lines.
#pragma once

#include <cstdint>

#include "core/result_code.h"

namespace tarvik {

class Driver;

ResultCode CloseReceiptEx(Driver& driver, int totalLength, const char* total);
ResultCode CloseExSingle(Driver& driver, int totalLength, const char* total);
ResultCode CloseExStaged(Driver& driver, int totalLength, const char* total);

// What both dialects work out before anything is sent. The doubles are the sums as the commands
// write them; the balance is decided on the same amounts in whole thousandths, each amount
// rounded to three decimals as it enters, so that both dialects decide alike and exactly.
struct CloseAmounts {
    double Total = 0;
    double Deposits = 0;  // packs sold: quantity x price
    double Returns = 0;   // packs taken back
    double Paid = 0;      // the payment slots in use
    double Due() const { return Total + Deposits - Returns; }

    int64_t TotalThousandths = 0;
    int64_t DepositThousandths = 0;
    int64_t ReturnThousandths = 0;
    int64_t PaidThousandths = 0;
    // Paid minus due, in thousandths.
    int64_t Balance() const {
        return PaidThousandths - (TotalThousandths + DepositThousandths - ReturnThousandths);
    }
};

// Parses the total (1 when it is not a number of at most 10 characters, 22 outside 0 to
// 9999999.99) and sums the packs and the payments. Makes the text buffers when none exist yet.
ResultCode ReadCloseAmounts(Driver& driver, int totalLength, const char* total, CloseAmounts* amounts);

// The change for a balance of paid minus due in thousandths; 22 when the payments fall short by
// more than a tenth of a grosz. Within that and below half a grosz over, the payment is exact: no
// change.
ResultCode ChangeFor(int64_t balance, double* change);

}  // namespace tarvik
