// The driver's own record of the receipt it believes is open on the printer, with the payment and
// deposit-pack tables of the receipt being built. It lives from load to unload.
#pragma once

#include <array>
#include <cstdint>

namespace tarvik {

struct PaymentSlot {
    int32_t FormIndex = -1;  // negative while the slot is empty
    double Amount = 0;
    char Name[18] = {};      // 15 characters, room for a CR and the zero byte
};

struct PackEntry {
    int32_t Code = 0;
    int32_t Quantity = 0;
    double Price = 0;
};

struct ReceiptState {
    static constexpr int kPaymentForms = 8;
    static constexpr int kMaxPacks = 20;
    static constexpr int32_t kNoReceipt = -1;
    static constexpr int32_t kMaxLines = 255;

    int32_t LineCounter = kNoReceipt;  // number of the next sale line; -1 when no receipt is counted open
    int32_t ReceiptOpened = 0;
    int32_t ClosePending = 0;
    std::array<PaymentSlot, kPaymentForms> PaymentTable{};
    int32_t PaymentsAdded = 0;
    std::array<PackEntry, kMaxPacks> PackTable{};
    int32_t PackCount = 0;
    std::array<PackEntry, kMaxPacks> ReturnPackTable{};
    int32_t ReturnPackCount = 0;

    // A cancel, or a printer that holds no receipt: the driver counts none and nothing is pending.
    void Reset() {
        LineCounter = kNoReceipt;
        ClosePending = 0;
    }
    // The start of every opening: no payment form and no deposit pack from an earlier receipt.
    void EmptyTables() {
        for (PaymentSlot& slot : PaymentTable) slot.FormIndex = -1;
        PaymentsAdded = 0;
        PackCount = 0;
        ReturnPackCount = 0;
    }
    // The printer confirmed the opening: the first sale line is number 1.
    void Opened() {
        LineCounter = 1;
        ReceiptOpened = 1;
    }
    // The printer confirmed a sale line.
    void LineAccepted() { ++LineCounter; }
    // The printer confirmed the plain close; the next status reading reports on it.
    void Closed() {
        LineCounter = kNoReceipt;
        ClosePending = 1;
    }
};

}  // namespace tarvik
