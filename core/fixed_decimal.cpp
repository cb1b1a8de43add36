#include "core/fixed_decimal.h"

#include <cfloat>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace tarvik {
namespace {

// With up to four decimals, a mantissa (below 2^53) times 5^decimals stays below 2^63.
constexpr int kMostExactDecimals = 4;
constexpr uint64_t kPowersOfFive[kMostExactDecimals + 1] = {1, 5, 25, 125, 625};
// Values below 2^49 keep their scaled digits below 2^63 as well; every amount the printer takes is
// far below it.
constexpr int kLargestExactExponent = 48;

constexpr uint64_t kExactWholeLimit = uint64_t{1} << 53;
constexpr int kMostPlainDecimals = 22;  // 10^22 is the largest power of ten a double holds exactly
constexpr double kPowersOfTen[kMostPlainDecimals + 1] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22,
};
constexpr bool kRoundedAtEachOperation = FLT_EVAL_METHOD == 0;

// Copies like snprintf and returns the whole length.
int Deliver(const char* text, std::size_t length, char* destination, std::size_t size) {
    if (destination != nullptr && size > 0) {
        const std::size_t copied = length < size ? length : size - 1;
        std::memcpy(destination, text, copied);
        destination[copied] = '\0';
    }
    return static_cast<int>(length);
}

// Every other value (huge, infinite, not a number, or more decimals) goes through the library.
int WriteFixedTheLongWay(double value, int decimals, char* destination, std::size_t size) {
    char text[512];  // every finite double in fixed notation with a few decimals
    const std::to_chars_result written =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    const std::size_t length = written.ec == std::errc() ? static_cast<std::size_t>(written.ptr - text) : 0;
    return Deliver(text, length, destination, size);
}

}  // namespace

int WriteFixed(double value, int decimals, char* destination, std::size_t size) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const int biasedExponent = static_cast<int>((bits >> 52) & 0x7FF);
    if (decimals < 0 || decimals > kMostExactDecimals || biasedExponent - 1023 > kLargestExactExponent)
        return WriteFixedTheLongWay(value, decimals, destination, size);

    // |value| = mantissa * 2^exponent exactly, so |value| * 10^decimals =
    // mantissa * 5^decimals / 2^shift, with shift at least 0 below the bound above.
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    const uint64_t mantissa = biasedExponent == 0 ? fraction : fraction | (uint64_t{1} << 52);
    const int exponent = (biasedExponent == 0 ? 1 : biasedExponent) - 1075;
    const uint64_t product = mantissa * kPowersOfFive[decimals];
    const int shift = -(exponent + decimals);
    uint64_t scaled = 0;
    if (shift == 0) {
        scaled = product;
    } else if (shift < 64) {
        scaled = product >> shift;
        const uint64_t rest = product & ((uint64_t{1} << shift) - 1);
        const uint64_t half = uint64_t{1} << (shift - 1);
        if (rest > half || (rest == half && (scaled & 1) != 0)) ++scaled;
    }
    // (shift 64 or more: product < 2^63 is less than half of 2^shift, the value rounds to zero.)

    char reversed[24];
    int digits = 0;
    do {
        reversed[digits++] = static_cast<char>('0' + scaled % 10);
        scaled /= 10;
    } while (scaled != 0);
    while (digits <= decimals) reversed[digits++] = '0';  // one digit at least before the point

    char text[32];
    std::size_t length = 0;
    if (negative) text[length++] = '-';
    for (int i = digits - 1; i >= 0; --i) {
        if (i == decimals - 1) text[length++] = '.';
        text[length++] = reversed[i];
    }
    return Deliver(text, length, destination, size);
}

bool ReadPlainDecimal(const char* text, std::size_t length, double* value) {
    if (!kRoundedAtEachOperation || text == nullptr) return false;
    uint64_t whole = 0;
    int decimals = 0;
    bool point = false;
    bool digit = false;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return false;
        const auto next = static_cast<uint64_t>(c - '0');
        if (whole > (kExactWholeLimit - 1 - next) / 10) return false;
        whole = whole * 10 + next;
        digit = true;
        if (point && ++decimals > kMostPlainDecimals) return false;
    }
    if (!digit) return false;
    *value = static_cast<double>(whole) / kPowersOfTen[decimals];
    return true;
}

}  // namespace tarvik
