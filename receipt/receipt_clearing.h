// Cancelling the receipt on the printer (FP_CANCELRECEIPT), and settling a receipt left over from
// earlier work before a call that needs a clean printer (FT_CLEARRECEIPT).
#pragma once

#include "core/result_code.h"

namespace tarvik {

class Driver;

// CAN, then the cancel command "0$e"; the driver's record is reset only once the printer confirmed.
// Allowed at any time, whatever the driver counts.
ResultCode CancelReceipt(Driver& driver);

// Reads the status word: a receipt in progress on the printer is cancelled, otherwise the driver
// only forgets its own record. A failed status reading changes nothing.
ResultCode ClearReceipt(Driver& driver);

}  // namespace tarvik
