// Amounts as the driver reads them: the text whole, so that nothing the driver would quietly leave
// unread ('1 234,50' is read as 1, '4,50 zł' as 4.50) can pass, each with the exact value on which
// the driver's extended close decides.
#pragma once

#include <cstdint>
#include <string>

#include "receipt/exact_money.h"

namespace tarvik::plan {

struct Amount {
    double value = 0;         // what the driver reads from the text
    int64_t thousandths = 0;  // the text's exact value in thousandths, rounded half away from zero
    ExactAmount exact;        // the text's exact value, as the driver holds it for the extended close
};

// True when the whole text is an amount the driver reads as written: an optional minus, digits,
// and a point or a comma with decimals ("4.50", "4,5", "12", ".5"), at most 30 characters.
bool ReadAmount(const std::string& text, Amount* amount);

// The amount's value with two decimals, as the driver writes it on the line ("%.2f").
std::string WrittenWithTwoDecimals(double value);

// An exact amount in full, with two decimals at least: 9 -> "9.00", 9.9985 -> "9.9985".
std::string WrittenExactly(const ExactAmount& amount);

// Thousandths as a decimal text with two or three decimals: 9000 -> "9.00", 1005 -> "1.005".
std::string FromThousandths(int64_t thousandths);

}  // namespace tarvik::plan
