// Composes a command payload in the CommandText piece by piece. The text is cleared first and never
// holds more than 255 characters: a payload that would not fit is refused, never cut and sent.
#pragma once

#include <cstddef>

#include "core/result_code.h"

namespace tarvik {

struct TextBuffers;

class PayloadText {
public:
    explicit PayloadText(TextBuffers& text);

    PayloadText& Add(const char* text);
    // A number in decimal; one of fewer than minDigits digits gets leading zeros ("%02i" for 2).
    PayloadText& Number(long long value, int minDigits = 1);
    // "%.2f" with a point whatever the host's locale.
    PayloadText& Amount(double value);
    // An amount followed by '/', written into a scratch text of 16 bytes: the pieces of the "$y"
    // command that lists the payment forms.
    PayloadText& AmountPiece(double value);

    // 0 while everything fitted; 1 when an amount could not be written in full; 9 when the
    // payload would not fit the CommandText or there is none. The first failure stays.
    ResultCode Result() const { return result_; }

private:
    void Append(const char* bytes, std::size_t count, ResultCode onOverflow);
    void Fail(ResultCode result);

    char* out_;
    std::size_t limit_;
    std::size_t length_ = 0;
    ResultCode result_ = 0;
};

// Whether an amount is above zero as "%.2f" writes it: 0.004 is written 0.00 and is not.
bool WrittenAboveZero(double value);

}  // namespace tarvik
