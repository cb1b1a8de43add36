/*
 * Works out a sale line's value as exact integers. Each text is read as a finite amount and
 * written out with four and with two decimals. Those decimal texts, not the doubles, become counts
 * of 10^-4 and 10^-2 units, whose product is rounded half up to grosze. After the two fixed texts
 * are made, all arithmetic is in __int128, so no floating-point rounding enters.
 */
#include "plan/sale_value.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "plan/amounts.h"

namespace tarvik::plan {
namespace {

bool ReadNumber(const std::string& text, double* value) {
    Amount amount;
    // Infinities and NaN are refused here as well as whatever ReadAmount refuses, so the range
    // checks that follow compare real numbers.
    if (!ReadAmount(text, &amount) || !std::isfinite(amount.value)) return false;
    *value = amount.value;
    return true;
}

// "%.Nf" text of a non-negative number as an integer of 10^-N units.
bool Scaled(const std::string& fixed, __int128* units) {
    __int128 out = 0;
    for (char c : fixed) {
        if (c == '.') continue;
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
        // Caps the count at 2^100. Inputs up to 1e12 reach at most 1e16 units, so the product of
        // two counts stays far inside __int128.
        if (out > (__int128(1) << 100)) return false;
    }
    *units = out;
    return true;
}

std::string Grosze(__int128 grosze) {
    const bool negative = grosze < 0;
    if (negative) grosze = -grosze;
    const auto whole = static_cast<unsigned long long>(grosze / 100);
    const auto cents = static_cast<unsigned>(grosze % 100);
    char text[48];
    std::snprintf(text, sizeof text, "%s%llu.%02u", negative ? "-" : "", whole, cents);
    return text;
}

}  // namespace

bool WorkOutValue(const std::string& quantity, const std::string& price, std::string* value, std::string* error) {
    double q = 0, p = 0;
    if (!ReadNumber(quantity, &q) || q <= 0 || q > 1e12) {
        *error = "quantity '" + quantity + "' is not a number above 0";
        return false;
    }
    if (!ReadNumber(price, &p) || p <= 0 || p > 1e12) {
        *error = "price '" + price + "' is not a number above 0";
        return false;
    }
    // Written as the driver writes them, with a point whatever the locale.
    char qText[64] = {}, pText[64] = {};
    // to_chars never writes the last byte of the zeroed buffer, so the text always ends in a NUL
    // where the std::string given to Scaled stops.
    std::to_chars(qText, qText + sizeof qText - 1, q, std::chars_format::fixed, 4);
    std::to_chars(pText, pText + sizeof pText - 1, p, std::chars_format::fixed, 2);
    __int128 q4 = 0, p2 = 0;
    if (!Scaled(qText, &q4) || !Scaled(pText, &p2)) {
        *error = "quantity or price out of range";
        return false;
    }
    // q4 * p2 counts in 10^-6; half a grosz is 5000 of those.
    *value = Grosze((q4 * p2 + 5000) / 10000);
    return true;
}

}  // namespace tarvik::plan
