// Exact amounts: read from an amount's text, summed, compared and written to the grosz.
#include "receipt/exact_money.h"

#include "core/text_fields.h"

namespace tarvik {
namespace {

constexpr int kDigitsPerLimb = 9;
constexpr int kWholeDigits = ExactAmount::kLimbs * kDigitsPerLimb - ExactAmount::kFractionDigits;
// An exponent beyond this puts every digit out of reach either way; it only has to stay an int.
constexpr long kExponentCap = 100000;

constexpr uint32_t kPowersOfTen[kDigitsPerLimb] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// White space as the C locale's isspace sees it, as ParseAmount skips it.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An optional exponent after a number: the letter, an optional sign and at least one digit;
// otherwise the letter is text after the number and the exponent is 0.
long ReadExponent(const char*& p, char lower, char upper) {
    if (*p != lower && *p != upper) return 0;
    const char* q = p + 1;
    bool negative = false;
    if (*q == '+' || *q == '-') negative = *q++ == '-';
    if (!IsDigit(*q)) return 0;
    long exponent = 0;
    for (; IsDigit(*q); ++q) {
        if (exponent < kExponentCap) exponent = exponent * 10 + (*q - '0');
    }
    p = q;
    return negative ? -exponent : exponent;
}

// [digits][.digits][e[sign]digits], at least one digit before the exponent.
bool ReadDecimal(const char* p, ExactAmount* amount) {
    const char* digits = p;
    while (IsDigit(*p)) ++p;
    const long whole = p - digits;
    const char* fraction = p;
    long decimals = 0;
    if (*p == '.') {
        fraction = ++p;
        while (IsDigit(*p)) ++p;
        decimals = p - fraction;
    }
    if (whole + decimals == 0) return false;
    const long exponent = ReadExponent(p, 'e', 'E');
    ExactAmount sum;
    for (long i = 0; i < whole + decimals; ++i) {
        const char digit = i < whole ? digits[i] : fraction[i - whole];
        if (digit == '0') continue;
        const long power = whole - 1 - i + exponent;
        if (power < -ExactAmount::kFractionDigits || power >= kWholeDigits) return false;
        sum += ExactAmount::Scaled(digit - '0', static_cast<int>(power));
    }
    *amount = sum;
    return true;
}

// [hexdigits][.hexdigits][p[sign]digits] after the 0x, at least one hexadecimal digit: the digits
// as one whole number times a power of two.
bool ReadHexadecimal(const char* p, ExactAmount* amount) {
    uint64_t mantissa = 0;
    long shift = 0;  // the power of two
    bool any = false;
    bool afterPoint = false;
    for (;; ++p) {
        if (*p == '.' && !afterPoint) {
            afterPoint = true;
            continue;
        }
        const int value = HexValue(*p);
        if (value < 0) break;
        any = true;
        if (afterPoint) shift -= 4;
        if (mantissa == 0 && value == 0) continue;
        // Fifteen significant hexadecimal digits are more than any amount text of the driver holds.
        if (mantissa >> 56) return false;
        mantissa = mantissa * 16 + static_cast<uint64_t>(value);
    }
    if (!any) {
        *amount = ExactAmount();  // "0x" alone is the number 0 followed by the letter
        return true;
    }
    shift += ReadExponent(p, 'p', 'P');
    if (mantissa == 0) {
        *amount = ExactAmount();
        return true;
    }
    while ((mantissa & 1) == 0) {
        mantissa >>= 1;
        ++shift;
    }
    // mantissa x 2^shift in counts of 10^-36: the mantissa, times 2^shift or, for a fraction of
    // k binary places, times 5^k and at k decimals instead of 36.
    if (shift < -ExactAmount::kFractionDigits || shift > 63) return false;
    ExactAmount value;
    for (int power = -ExactAmount::kFractionDigits; mantissa != 0; power += kDigitsPerLimb) {
        value += ExactAmount::Scaled(static_cast<int64_t>(mantissa % ExactAmount::kBase), power);
        mantissa /= ExactAmount::kBase;
    }
    const long places = shift < 0 ? -shift : 0;
    for (long i = 0; i < shift; ++i) {
        if (!value.ScaleBy(2)) return false;
    }
    for (long i = 0; i < places; ++i) {
        if (!value.ScaleBy(5)) return false;
    }
    for (long i = places; i < ExactAmount::kFractionDigits; ++i) {
        if (!value.ScaleBy(10)) return false;
    }
    *amount = value;
    return true;
}

}  // namespace

ExactAmount ExactAmount::Scaled(int64_t count, int power) {
    ExactAmount amount;
    const int position = power + kFractionDigits;
    amount.v_.negative = count < 0;
    const uint64_t magnitude = static_cast<uint64_t>(count < 0 ? -count : count) *
                               kPowersOfTen[position % kDigitsPerLimb];
    const int limb = position / kDigitsPerLimb;
    amount.v_.limbs[limb] = static_cast<uint32_t>(magnitude % kBase);
    if (limb + 1 < kLimbs) amount.v_.limbs[limb + 1] = static_cast<uint32_t>(magnitude / kBase);
    if (amount.IsZero()) amount.v_.negative = false;
    return amount;
}

bool ExactAmount::IsZero() const {
    for (uint32_t limb : v_.limbs) {
        if (limb != 0) return false;
    }
    return true;
}

int ExactAmount::CompareMagnitude(const ExactAmount& other) const {
    for (int i = kLimbs - 1; i >= 0; --i) {
        if (v_.limbs[i] != other.v_.limbs[i]) return v_.limbs[i] < other.v_.limbs[i] ? -1 : 1;
    }
    return 0;
}

int ExactAmount::Compare(const ExactAmount& other) const {
    if (v_.negative != other.v_.negative) return v_.negative ? -1 : 1;
    const int magnitude = CompareMagnitude(other);
    return v_.negative ? -magnitude : magnitude;
}

void ExactAmount::Saturate() {
    for (uint32_t& limb : v_.limbs) limb = kBase - 1;
}

void ExactAmount::AddMagnitude(const ExactAmount& other) {
    uint32_t carry = 0;
    for (int i = 0; i < kLimbs; ++i) {
        const uint32_t sum = v_.limbs[i] + other.v_.limbs[i] + carry;
        carry = sum >= kBase ? 1 : 0;
        v_.limbs[i] = sum - carry * kBase;
    }
    if (carry) Saturate();
}

void ExactAmount::SubtractMagnitude(const ExactAmount& smaller) {
    uint32_t borrow = 0;
    for (int i = 0; i < kLimbs; ++i) {
        const uint32_t take = smaller.v_.limbs[i] + borrow;
        borrow = v_.limbs[i] < take ? 1 : 0;
        v_.limbs[i] = v_.limbs[i] + borrow * kBase - take;
    }
}

void ExactAmount::AddSigned(const ExactAmount& other, bool negate) {
    const bool otherNegative = other.v_.negative != negate && !other.IsZero();
    if (v_.negative == otherNegative) {
        AddMagnitude(other);
    } else if (CompareMagnitude(other) >= 0) {
        SubtractMagnitude(other);
    } else {
        ExactAmount larger = other;
        larger.SubtractMagnitude(*this);
        *this = larger;
        v_.negative = otherNegative;
    }
    if (IsZero()) v_.negative = false;
}

ExactAmount& ExactAmount::operator+=(const ExactAmount& other) {
    AddSigned(other, false);
    return *this;
}

ExactAmount& ExactAmount::operator-=(const ExactAmount& other) {
    AddSigned(other, true);
    return *this;
}

bool ExactAmount::ScaleBy(uint32_t factor) {
    uint64_t carry = 0;
    for (uint32_t& limb : v_.limbs) {
        const uint64_t product = static_cast<uint64_t>(limb) * factor + carry;
        limb = static_cast<uint32_t>(product % kBase);
        carry = product / kBase;
    }
    return carry == 0;
}

ExactAmount ExactAmount::Times(uint32_t count) const {
    ExactAmount product = *this;
    if (!product.ScaleBy(count)) product.Saturate();
    if (product.IsZero()) product.v_.negative = false;
    return product;
}

void ExactAmount::WriteCents(char* text) const {
    // Half a grosz added to the magnitude, then everything below the grosz left out.
    ExactAmount rounded = *this;
    rounded.v_.negative = false;
    rounded.AddMagnitude(Scaled(5, -3));
    const int centsLimb = (kFractionDigits - kDigitsPerLimb) / kDigitsPerLimb;  // 10^-9 to 10^-1
    const uint32_t cents = rounded.v_.limbs[centsLimb] / kPowersOfTen[kDigitsPerLimb - 2];
    const unsigned long long whole =
        static_cast<unsigned long long>(rounded.v_.limbs[kLimbs - 1]) * kBase + rounded.v_.limbs[kLimbs - 2];
    char* out = text;
    if (v_.negative && (whole != 0 || cents != 0)) *out++ = '-';
    char digits[20];
    int count = 0;
    for (unsigned long long rest = whole; count == 0 || rest != 0; rest /= 10) {
        digits[count++] = static_cast<char>('0' + rest % 10);
    }
    while (count > 0) *out++ = digits[--count];
    *out++ = '.';
    *out++ = static_cast<char>('0' + cents / 10);
    *out++ = static_cast<char>('0' + cents % 10);
    *out = '\0';
}

bool ExactAmount::Read(const char* text, ExactAmount* amount) {
    const char* p = text;
    while (IsSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    ExactAmount value;
    const bool read = (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) ? ReadHexadecimal(p + 2, &value)
                                                                      : ReadDecimal(p, &value);
    if (!read) return false;
    value.v_.negative = negative && !value.IsZero();
    *amount = value;
    return true;
}

ResultCode ParseExactAmount(int length, const char* text, int maxChars, char* workBuffer, double* value,
                            ExactAmount* exact, bool* exactReadable) {
    const ResultCode parsed = ParseAmount(length, text, maxChars, workBuffer, value);
    if (parsed) return parsed;
    // ParseAmount leaves the text it read in the work buffer, its commas made points.
    *exactReadable = ExactAmount::Read(workBuffer, exact);
    return 0;
}

}  // namespace tarvik
