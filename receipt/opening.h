// Opening a receipt (FP_OPENRECEIPT, FP_OPENRECEIPTNUM): the bookkeeping starts afresh, a receipt
// the printer still holds is settled, and "$h" opens the new one with up to three header lines.
#pragma once

#include "core/result_code.h"

namespace tarvik {

class Driver;

// Header lines are taken strictly in order: a line left out (absent or empty) ends the chain. On
// success the first sale line is number 1.
ResultCode OpenReceipt(Driver& driver, int length1, const char* line1, int length2, const char* line2,
                       int length3, const char* line3);

// A receipt whose only header line is '#' and the receipt number (its first 39 characters).
ResultCode OpenReceiptNum(Driver& driver, int length, const char* number);

}  // namespace tarvik
