#include "receipt/quantity_text.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/double_precision.h"
#include "core/fixed_decimal.h"

namespace tarvik {
namespace {

constexpr int kPointColumn = 7;      // integer digits plus leading spaces
constexpr int kDecimalColumns = 4;   // decimals plus spaces before a unit
constexpr int kMostDecimalsWritten = 4;

// Appends without ever writing past the buffer; the count keeps growing so that the caller sees
// how long the whole text would have been.
class Writer {
public:
    Writer(char* destination, std::size_t size) : destination_(destination), size_(size) {}
    void Put(char c) {
        if (length_ + 1 < size_) destination_[length_] = c;
        ++length_;
    }
    void Put(const char* text, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) Put(text[i]);
    }
    void Spaces(int n) {
        for (int i = 0; i < n; ++i) Put(' ');
    }
    int Finish() {
        if (size_ > 0) destination_[length_ < size_ ? length_ : size_ - 1] = '\0';
        return static_cast<int>(length_);
    }

private:
    char* destination_;
    std::size_t size_;
    std::size_t length_ = 0;
};

}  // namespace

QuantityCounts QuantityDigits(double quantity) {
    QuantityCounts counts{0, 8};
    const auto whole = static_cast<int64_t>(InDoublePrecision(std::floor(quantity) + 0.49));
    int64_t power = 1;
    for (int i = 0; i < 10 && whole >= power; ++i) {
        power *= 10;
        ++counts.integerDigits;
    }
    auto scaled = static_cast<int64_t>(InDoublePrecision(InDoublePrecision(quantity * 100000000.0) + 0.49));
    for (int i = 0; i < 8 && scaled % 10 == 0; ++i) {
        --counts.decimalPlaces;
        scaled /= 10;
    }
    return counts;
}

QuantityText BuildQuantityText(double quantity, const char* unitField, char* destination, std::size_t size) {
    const QuantityCounts counts = QuantityDigits(quantity);
    const int digits = counts.integerDigits == 0 ? 1 : counts.integerDigits;
    const int decimals = counts.decimalPlaces == 0 ? 1 : counts.decimalPlaces;
    const int written = decimals < kMostDecimalsWritten ? decimals : kMostDecimalsWritten;

    // Fixed notation with a point whatever the host's locale; rounded as printf rounds.
    char number[400];
    const int fullLength = WriteFixed(quantity, written, number, sizeof number);
    const std::size_t numberLength = fullLength < int(sizeof number) ? static_cast<std::size_t>(fullLength) : 0;

    Writer out(destination, size);
    if (digits < kPointColumn) out.Spaces(kPointColumn - digits);
    out.Put(number, numberLength);
    if (unitField == nullptr) {
        out.Put('\r');
    } else {
        // An eight-digit quantity has one column less before its unit.
        const int columns = digits <= kPointColumn ? kDecimalColumns : 11 - digits;
        if (decimals < columns) out.Spaces(columns - decimals);
        out.Put(unitField, std::strlen(unitField));
    }
    bool showsZero = true;
    for (std::size_t i = 0; i < numberLength; ++i) {
        if (number[i] >= '1' && number[i] <= '9') showsZero = false;
    }
    return {out.Finish(), showsZero};
}

}  // namespace tarvik
