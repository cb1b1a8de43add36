// A sale line (FP_ADDTORECEIPT): name, quantity with an optional unit, tax-rate letter, unit price
// and value in one "$l" command numbered with the line counter.
#pragma once

#include "core/result_code.h"

namespace tarvik {

class Driver;

// 11 with no receipt open, 12 when the receipt holds its last line; 1 for a missing text before
// anything is sent, and for a quantity, price or value that is not a number after the readiness
// check; 33 and 34 for a quantity, price or value out of range. The host's texts are only read.
ResultCode AddToReceipt(Driver& driver, int nameLength, const char* name, int quantityLength, const char* quantity,
                        int unitLength, const char* unit, int priceLength, const char* price, int rateLength,
                        const char* rate, int valueLength, const char* value);

}  // namespace tarvik
