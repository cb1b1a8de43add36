/*
 * Reads an amount text digit by digit into exact thousandths and checks it against the driver's
 * own parser. Also writes amounts back as text in three forms: two decimals, the full exact value
 * from its limbs, and thousandths.
 */
#include "plan/amounts.h"

#include <algorithm>
#include <cstdlib>

#include "core/text_fields.h"

namespace tarvik::plan {

bool ReadAmount(const std::string& text, Amount* amount) {
    constexpr size_t kMostChars = 30;
    if (text.empty() || text.size() > kMostChars) return false;
    size_t at = text[0] == '-' ? 1 : 0;
    const bool negative = at == 1;
    int64_t whole = 0;
    int integerDigits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        // Keeps whole small enough that the later whole * 1000 plus the fraction cannot overflow.
        if (whole > INT64_MAX / 100000) return false;
        whole = whole * 10 + (text[at++] - '0');
        ++integerDigits;
    }
    // Thousandths and the digit after them, for rounding.
    int64_t fraction = 0;
    int decimals = 0;
    bool roundUp = false;
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
        ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            if (decimals < 3) fraction = fraction * 10 + (text[at] - '0');
            // Only the fourth decimal decides rounding; later ones are read but ignored. So
            // "1.0005" gives 1001 thousandths and "-0.0005" gives -1.
            if (decimals == 3) roundUp = text[at] >= '5';
            ++decimals;
            ++at;
        }
    }
    // Refuses anything left unread and any text with no digit, such as "-" or ".". In "4,5" the 5
    // is padded to 500, giving 4500 thousandths.
    if (at != text.size() || integerDigits + decimals == 0) return false;
    for (int i = decimals; i < 3; ++i) fraction *= 10;
    int64_t thousandths = whole * 1000 + fraction + (roundUp ? 1 : 0);
    // The driver's own reading, for the value it works with and the exact one its close decides on.
    char work[kMostChars + 1];
    double value = 0;
    ExactAmount exact;
    bool exactReadable = false;
    // A true return, or an exact value that could not be read, refuses the text even though the
    // digit scan above took it.
    if (ParseExactAmount(static_cast<int>(text.size()), text.c_str(), static_cast<int>(kMostChars), work, &value,
                         &exact, &exactReadable) ||
        !exactReadable) {
        return false;
    }
    amount->value = value;
    amount->exact = exact;
    amount->thousandths = negative ? -thousandths : thousandths;
    return true;
}

std::string WrittenWithTwoDecimals(double value) {
    char text[512];
    FormatAmount(value, text, sizeof text);
    return text;
}

std::string WrittenExactly(const ExactAmount& amount) {
    // The limbs from the most significant, nine digits each; the last kFractionDigits are decimals.
    const ExactValue& stored = amount.Stored();
    std::string digits;
    for (int i = ExactAmount::kLimbs - 1; i >= 0; --i) {
        // Adding kBase and dropping the first character pads each limb with leading zeros.
        digits += std::to_string(stored.limbs[i] + uint64_t{ExactAmount::kBase}).substr(1);
    }
    const size_t point = digits.size() - ExactAmount::kFractionDigits;
    // Keeps at least one digit before the point and at least two after it; trailing zeros beyond
    // those are dropped.
    const size_t firstWhole = std::min(digits.find_first_not_of('0'), point - 1);
    size_t end = digits.find_last_not_of('0') + 1;
    end = std::max(end, point + 2);
    return (amount.Negative() ? "-" : "") + digits.substr(firstWhole, point - firstWhole) + "." +
           digits.substr(point, end - point);
}

std::string FromThousandths(int64_t thousandths) {
    const bool negative = thousandths < 0;
    // Negating as unsigned keeps the most negative value from overflowing. 1050 gives "050", cut
    // to "05", so "1.05".
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(thousandths) : static_cast<uint64_t>(thousandths);
    std::string decimals = std::to_string(magnitude % 1000 + 1000).substr(1);
    if (decimals.back() == '0') decimals.pop_back();
    return (negative ? "-" : "") + std::to_string(magnitude / 1000) + "." + decimals;
}

}  // namespace tarvik::plan
