// Amounts as the driver reads them: the text whole, so that nothing the driver would quietly leave
// unread ('1 234,50' is read as 1, '4,50 zł' as 4.50) can pass, and sums of amounts in exact
// thousandths.
#pragma once

#include <cstdint>
#include <string>

namespace tarvik::plan {

struct Amount {
    double value = 0;         // what the driver reads from the text
    int64_t thousandths = 0;  // the text's exact value in thousandths, rounded half away from zero
};

// True when the whole text is an amount the driver reads as written: an optional minus, digits,
// and a point or a comma with decimals ("4.50", "4,5", "12", ".5"), at most 30 characters.
bool ReadAmount(const std::string& text, Amount* amount);

// The amount's value with two decimals, as the driver writes it on the line ("%.2f").
std::string WrittenWithTwoDecimals(double value);

// Thousandths as a decimal text with two or three decimals: 9000 -> "9.00", 1005 -> "1.005".
std::string FromThousandths(int64_t thousandths);

}  // namespace tarvik::plan
