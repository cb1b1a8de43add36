// Composing payloads in the CommandText without ever cutting one.
#include "receipt/payload_text.h"

#include <charconv>
#include <cstring>

#include "core/text_buffers.h"
#include "core/text_fields.h"

namespace tarvik {
namespace {

// Long enough for any amount a field can take; a longer one cannot be written in full anywhere.
constexpr std::size_t kAmountText = 64;
// The piece holds at most 14 amount characters and the '/'; FormatAmount is given 15 bytes of it.
constexpr std::size_t kPieceText = 16;

}  // namespace

PayloadText::PayloadText(TextBuffers& text)
    : out_(text.commandText), limit_(text.CommandSize > 0 ? static_cast<std::size_t>(text.CommandSize) - 1 : 0) {
    if (!out_) {
        result_ = 9;
        return;
    }
    std::memset(out_, 0, limit_ + 1);
}

void PayloadText::Fail(ResultCode result) {
    if (!result_) result_ = result;
}

void PayloadText::Append(const char* bytes, std::size_t count, ResultCode onOverflow) {
    if (result_) return;
    // length_ never passes limit_, so the subtraction cannot wrap; a piece that does not fit is
    // dropped whole, and the earlier text and its terminator stay as they were.
    if (count > limit_ - length_) {
        Fail(onOverflow);
        return;
    }
    std::memcpy(out_ + length_, bytes, count);
    length_ += count;
    out_[length_] = '\0';
}

PayloadText& PayloadText::Add(const char* text) {
    Append(text, std::strlen(text), 9);
    return *this;
}

PayloadText& PayloadText::Number(long long value, int minDigits) {
    char digits[24];
    // A long long takes at most 20 characters with its sign, so the 24 bytes always hold it.
    const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value);
    const auto count = static_cast<std::size_t>(written.ptr - digits);
    // As "%0Ni" pads: zeros after the sign, up to minDigits digits.
    const std::size_t sign = value < 0 ? 1 : 0;
    // -5 with minDigits 3 has count 2 and one digit, so two zeros go after the sign: "-005".
    if (minDigits > 0 && count - sign < static_cast<std::size_t>(minDigits)) {
        const std::size_t zeros = static_cast<std::size_t>(minDigits) - (count - sign);
        static constexpr char kZeros[] = "0000000000000000000000";
        if (sign) Append("-", 1, 9);
        Append(kZeros, zeros < sizeof kZeros - 1 ? zeros : sizeof kZeros - 1, 9);
        Append(digits + sign, count - sign, 9);
        return *this;
    }
    Append(digits, count, 9);
    return *this;
}

PayloadText& PayloadText::Amount(double value) {
    char text[kAmountText];
    const int length = FormatAmount(value, text, sizeof text);
    // A failed or overlong formatting reports 1, not 9, and appends nothing.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof text) {
        Fail(1);
    } else {
        Append(text, static_cast<std::size_t>(length), 1);
    }
    return *this;
}

PayloadText& PayloadText::AmountPiece(double value) {
    char piece[kPieceText];
    const int length = FormatAmount(value, piece, sizeof piece - 1);
    // The amount and its '/' must fit the 15 characters of the piece.
    if (length < 0 || static_cast<std::size_t>(length) + 1 >= sizeof piece) {
        Fail(1);
        return *this;
    }
    // The '/' takes the place of the terminator; Append copies exactly length + 1 bytes and ends
    // the payload itself.
    piece[length] = '/';
    Append(piece, static_cast<std::size_t>(length) + 1, 1);
    return *this;
}

bool WrittenAboveZero(double value) {
    char text[kAmountText];
    const int length = FormatAmount(value, text, sizeof text);
    // When the text cannot be formatted, the raw value decides.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text) return value > 0;
    // A negative value written "-0.00" is not above zero.
    if (text[0] == '-') return false;
    for (int i = 0; i < length; ++i) {
        if (text[i] >= '1' && text[i] <= '9') return true;
    }
    return false;
}

}  // namespace tarvik
