// Result codes: one unsigned byte, 0 for success, for every entry point that reports one. Inside the
// driver a step returns the code as a ResultCode; the typed printer interface hands it on as a
// Result, whose values are the same numbers.
#pragma once

#include <cstdint>

namespace tarvik {

using ResultCode = uint8_t;

// The codes the driver gives, named after their messages (core/result_messages.cpp). The numbers
// are the ABI's and never change. A Result may hold any byte: a code without a name here is
// answered with the message of 255.
enum class Result : uint8_t {
    Ok = 0,
    WrongSequence = 1,          // a text or number the printer would not take; nothing was sent
    ReceiptSumOverflow = 2,
    ClockError = 3,
    DateError = 4,
    IoError = 5,                // the printer did not answer, or answered without sense
    PortUnavailable = 8,        // the port cannot be opened or configured
    NotPossible = 9,            // the operation cannot be carried out
    WrongReceiptOrder = 11,
    ReceiptTooLong = 12,
    ItemNameTooLong = 13,
    ReceiptTimeExceeded = 14,
    UnprintableCharacter = 15,
    WrongDiscount = 21,
    TotalMismatch = 22,
    LineValueMismatch = 23,
    UnsupportedPaymentForm = 24,
    WrongItemName = 31,
    ItemBlocked = 32,
    QuantityTooLarge = 33,
    PriceTooLarge = 34,
    WrongTaxRate = 35,
    SaleCorrectionError = 36,
    NoRoomForItem = 41,
    NoTaxRates = 42,
    DriverCallError = 198,
    DriverLoadError = 199,
    Unspecified = 255,
};

constexpr Result ToResult(ResultCode code) { return static_cast<Result>(code); }
constexpr int CodeOf(Result result) { return static_cast<int>(result); }

}  // namespace tarvik
