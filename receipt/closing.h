// The plain close (FP_CLOSERECEIPT): the receipt's total and up to three footer lines in one "$e"
// command.
#pragma once

#include "core/result_code.h"

namespace tarvik {

class Driver;

// 11 when no receipt is open, 12 when the line counter is past the last line a receipt can hold;
// 1 for a total that is missing, not a number, or too large to be written in full. On success the
// driver counts no receipt and the next status reading reports on the closed one.
ResultCode CloseReceipt(Driver& driver, int totalLength, const char* total, int length1, const char* line1,
                        int length2, const char* line2, int length3, const char* line3);

}  // namespace tarvik
