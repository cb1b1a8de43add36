/*
 * Works out sale-line values and sums of amounts as whole grosze held in __int128, so rounding
 * happens once, at a known point. A text is read by strtod after commas become points, printed
 * back with fixed decimals by snprintf, and those digits are read by Scaled as a scaled integer.
 * Grosze turns a count back into text with two decimals.
 */
#include "sale_value.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace tarvik::cli {
namespace {

// Accepts "2,5" as 2.5 and allows trailing spaces or tabs. It refuses empty text, any other
// trailing character, and infinities or NaN.
bool ReadNumber(std::string text, double* value) {
    for (char& c : text) {
        if (c == ',') c = '.';
    }
    char* end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    return !text.empty() && end && *end == '\0' && std::isfinite(*value);
}

// "%.Nf" text of a non-negative number as an integer of 10^-N units.
bool Scaled(const std::string& fixed, __int128* units) {
    __int128 out = 0;
    for (char c : fixed) {
        if (c == '.') continue;
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
        if (out > (__int128(1) << 100)) return false;
    }
    *units = out;
    return true;
}

// The sign is handled apart from the digits: -1234 gives "-12.34".
std::string Grosze(__int128 grosze) {
    const bool negative = grosze < 0;
    if (negative) grosze = -grosze;
    const auto whole = static_cast<unsigned long long>(grosze / 100);
    const auto cents = static_cast<unsigned>(grosze % 100);
    char text[48];
    std::snprintf(text, sizeof text, "%s%llu.%02u", negative ? "-" : "", whole, cents);
    return text;
}

// Rounds the magnitude to two decimals and then restores the sign: "-4,5" gives -450.
bool AmountInGrosze(const std::string& text, __int128* grosze) {
    double value = 0;
    if (!ReadNumber(text, &value) || std::fabs(value) > 1e15) return false;
    char fixed[64];
    std::snprintf(fixed, sizeof fixed, "%.2f", std::fabs(value));
    if (!Scaled(fixed, grosze)) return false;
    if (value < 0) *grosze = -*grosze;
    return true;
}

}  // namespace

// Example: quantity "2,5" and price "4.99" give q4 25000 and p2 499. Their product is 12475000,
// adding 5000 and dividing by 10000 gives 1248, and the result is "12.48".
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
    char qText[64], pText[64];
    std::snprintf(qText, sizeof qText, "%.4f", q);
    std::snprintf(pText, sizeof pText, "%.2f", p);
    __int128 q4 = 0, p2 = 0;
    if (!Scaled(qText, &q4) || !Scaled(pText, &p2)) {
        *error = "quantity or price out of range";
        return false;
    }
    // q4 * p2 counts in 10^-6; half a grosz is 5000 of those.
    *value = Grosze((q4 * p2 + 5000) / 10000);
    return true;
}

// Both amounts are rounded to grosze and added as integers, so "0.10" and "0.20" give exactly
// "0.30".
bool AddAmounts(const std::string& a, const std::string& b, std::string* sum) {
    __int128 x = 0, y = 0;
    if (!AmountInGrosze(a, &x) || !AmountInGrosze(b, &y)) return false;
    *sum = Grosze(x + y);
    return true;
}

}  // namespace tarvik::cli
