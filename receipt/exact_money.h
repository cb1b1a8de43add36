// Money at the exact decimal value of the text it was given, so that the extended close's sums and
// its thresholds (0.001 short, 0.005 over) are decided exactly as written, the same way in every
// build: no rounding as an amount enters, no binary fraction, no floating point.
#pragma once

#include <cstdint>

#include "core/receipt_state.h"
#include "core/result_code.h"

namespace tarvik {

// A signed amount held as a count of 10^-36 in base-10^9 limbs, least significant first (the
// receipt state stores it as an ExactValue): 36 decimals and 18 whole digits. Every amount the
// driver takes is at most 11 characters long, so its text has at most 10 decimals, or reaches
// further only through an exponent or a hexadecimal fraction; 36 decimals hold every hexadecimal
// fraction of up to 9 digits as well. A sum that would reach 10^18 (a form paid some hundred
// billion times) stays at the largest amount held.
class ExactAmount {
public:
    static constexpr int kFractionDigits = 36;
    static constexpr int kLimbs = ExactValue::kLimbs;
    static constexpr uint32_t kBase = 1000000000;

    ExactAmount() = default;
    explicit ExactAmount(const ExactValue& stored) : v_(stored) {}
    const ExactValue& Stored() const { return v_; }
    // count x 10^power, for -36 <= power <= 17 and count below 10^9.
    static ExactAmount Scaled(int64_t count, int power);

    bool IsZero() const;
    bool Negative() const { return v_.negative; }

    ExactAmount& operator+=(const ExactAmount& other);
    ExactAmount& operator-=(const ExactAmount& other);
    // Times a whole count of packs (0 to 65535).
    ExactAmount Times(uint32_t count) const;
    // Multiplies in place; false, leaving a meaningless value, when the product would reach 10^18.
    bool ScaleBy(uint32_t factor);
    friend ExactAmount operator+(ExactAmount a, const ExactAmount& b) { return a += b; }
    friend ExactAmount operator-(ExactAmount a, const ExactAmount& b) { return a -= b; }

    // Negative, 0 or positive as this amount is below, equal to or above the other.
    int Compare(const ExactAmount& other) const;
    bool operator<(const ExactAmount& other) const { return Compare(other) < 0; }
    bool operator>=(const ExactAmount& other) const { return Compare(other) >= 0; }
    bool operator==(const ExactAmount& other) const { return Compare(other) == 0; }

    // The amount rounded half away from zero to two decimals, written with a point and two
    // decimals ("-" before a negative one) into at least kCentsTextSize bytes.
    static constexpr int kCentsTextSize = 24;
    void WriteCents(char* text) const;

    // Reads the number at the start of a text the way ParseAmount reads it (white space, a sign,
    // a decimal number with an optional exponent or a 0x hexadecimal one with an optional binary
    // exponent; whatever follows is ignored), at its exact value. False when the text holds no such
    // number or its value cannot be held exactly here: digits below 10^-36 or at 10^18 and above.
    static bool Read(const char* text, ExactAmount* amount);

private:
    int CompareMagnitude(const ExactAmount& other) const;
    void AddMagnitude(const ExactAmount& other);
    void SubtractMagnitude(const ExactAmount& smaller);  // |this| >= |smaller|
    void AddSigned(const ExactAmount& other, bool negate);
    void Saturate();

    ExactValue v_;
};

// ParseAmount that also gives the text's exact value. 1 where ParseAmount gives 1; 0 otherwise,
// with *exactReadable false when the value cannot be held exactly (the caller refuses it once its
// range checks on *value have passed).
ResultCode ParseExactAmount(int length, const char* text, int maxChars, char* workBuffer, double* value,
                            ExactAmount* exact, bool* exactReadable);

}  // namespace tarvik
