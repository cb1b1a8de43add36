// The quantity of a sale line as the printer lays it out: the decimal point in the 8th position,
// as many decimals as the quantity needs (one to four), then the unit, if any, in the 13th
// position, and CR.
#pragma once

#include <cstddef>

namespace tarvik {

struct QuantityCounts {
    int integerDigits;  // 0 for a quantity below 1
    int decimalPlaces;  // 0 to 8, counted at a resolution of eight places
};

// Both counts worked out in double precision, as the printer's own layout rule does: with eight
// integer digits the representation error may count as eight decimal places.
QuantityCounts QuantityDigits(double quantity);

struct QuantityText {
    int length;      // characters written, CR included
    bool showsZero;  // the number as written is 0 (0.00001 written 0.0000)
};

// Writes the quantity text for a quantity above 0 into destination, followed by a zero byte.
// unitField is the unit's CR-ended field, or null when the line has no unit. A text that does not
// fit in size bytes reports a length of size or more and leaves destination cut.
QuantityText BuildQuantityText(double quantity, const char* unitField, char* destination, std::size_t size);

}  // namespace tarvik
