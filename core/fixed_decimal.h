// Numbers written with a fixed count of decimals and numbers read from plain decimal texts, exactly
// as the C library's "%.Nf" and strtod do in the C locale, at a small part of their cost: every sale
// line writes three amounts and reads three.
#pragma once

#include <cstddef>

namespace tarvik {

// Writes value in fixed notation with `decimals` digits after a point, rounded to the nearest
// (an exact tie to the even digit) from the double's exact binary value, as printf rounds; a '-'
// for a negative value, "-0.00" included. Like snprintf: at most size - 1 characters and a zero
// byte (nothing when size is 0); returns the length of the whole text.
int WriteFixed(double value, int decimals, char* destination, std::size_t size);

// Reads a text of the form [digits][.digits] (at least one digit, no sign, no exponent) whose
// digits hold a whole number below 2^53 once the point is left out, with at most 22 decimals.
// Such a number is one division of two doubles that hold their values exactly, so the one
// rounding of that division is the correctly rounded value strtod gives. False for every other
// text (the caller then reads it the long way), and where the build's double arithmetic is not
// rounded at each operation (the x87 unit would round the quotient twice).
bool ReadPlainDecimal(const char* text, std::size_t length, double* value);

}  // namespace tarvik
