// Money counted in whole thousandths of the currency, so that the extended close's sums and its
// thresholds (0.001, 0.005) are decided exactly as written, whatever order the sums are taken in.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/double_precision.h"

namespace tarvik {

// An amount's value rounded half away from zero to three decimals, as a count of thousandths.
// Every amount comes from a decimal text of at most eleven characters, so its value times 1000
// lies within a few units in the last place of a double from that text's exact value; a fraction
// that close to one half is the text's own half (10.0045 is 10004.5 thousandths, however the
// double holds it), while a text's fraction that is not a half lies far further from it than that.
// Magnitudes up to 1e14 thousandths are exact. A sum beyond every limit the driver takes (a form
// paid a billion times) is held at kMaxThousandths, so that the sums of the close stay defined.
constexpr double kMaxThousandths = 1e15;

inline int64_t ToThousandths(double amount) {
    const double magnitude = std::fmin(InDoublePrecision(std::fabs(amount) * 1000), kMaxThousandths);
    double whole = std::floor(magnitude);
    const double nearHalf = (magnitude + 1) * 1e-12;
    if (magnitude - whole >= 0.5 - nearHalf) whole += 1;
    const int64_t count = static_cast<int64_t>(whole);
    return amount < 0 ? -count : count;
}

// A count of thousandths as a double, for writing with two decimals.
inline double FromThousandths(int64_t count) { return static_cast<double>(count) / 1000; }

}  // namespace tarvik
