// The driver's own record of the receipt it believes is open on the printer, with the payment and
// deposit-pack tables of the receipt being built. It lives from load to unload.
#pragma once

#include <array>
#include <cstdint>
#include <cstddef>

namespace tarvik {

// An amount at the exact decimal value of its text, as the receipt layer counts money
// (receipt/exact_money.h): a count of 10^-36 in base-10^9 limbs, least significant first, and a sign.
struct ExactValue {
    static constexpr int kLimbs = 6;
    uint32_t Limbs[kLimbs] = {};
    bool Negative = false;
};

struct PaymentSlot {
    int32_t FormIndex = -1;  // negative while the slot is empty
    double Amount = 0;       // as written on the receipt
    ExactValue Exact;        // the exact sum of the amounts' texts, for the close's decisions
    char Name[18] = {};      // 15 characters, room for a CR and the zero byte
};

enum class PackKind { Sold, Returned };

struct PackEntry {
    int32_t Code = 0;
    int32_t Quantity = 0;
    double Price = 0;
    ExactValue ExactPrice;  // the price text's exact value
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
    bool PaymentInUse(int form) const { return PaymentTable[form].FormIndex >= 0; }
    // An amount paid with a form: the first one for the form takes the form's name (already in
    // the printer's form), later ones only add to its amount. Every call counts in PaymentsAdded.
    // exactSum is the exact value of every amount paid with the form, this one included.
    void RecordPayment(int form, double amount, const ExactValue& exactSum, const char* name) {
        PaymentSlot& slot = PaymentTable[form];
        slot.Exact = exactSum;
        if (slot.FormIndex < 0) {
            slot.FormIndex = form;
            slot.Amount = amount;
            std::size_t n = 0;
            for (; n + 1 < sizeof slot.Name && name[n] != '\0'; ++n) slot.Name[n] = name[n];
            slot.Name[n] = '\0';
        } else {
            slot.Amount += amount;
        }
        ++PaymentsAdded;
    }
    // The "$x" summary prints every slot: those out of use as nothing paid, without a name.
    void BlankUnusedPaymentSlots() {
        for (PaymentSlot& slot : PaymentTable) {
            if (slot.FormIndex >= 0) continue;
            slot.Amount = 0;
            slot.Exact = ExactValue{};
            slot.Name[0] = '\0';
        }
    }
    // After a staged close's payment lines the printer holds the payments as one settlement.
    void PaymentLinesAccepted() { PaymentsAdded = 1; }

    int32_t PackCountOf(PackKind kind) const { return kind == PackKind::Sold ? PackCount : ReturnPackCount; }
    bool PackTableFull(PackKind kind) const { return PackCountOf(kind) >= kMaxPacks; }
    // Stores a pack at the end of its table and gives its ordinal, counted from 1. The caller has
    // made sure the table is not full.
    int32_t StorePack(PackKind kind, const PackEntry& pack) {
        int32_t& count = kind == PackKind::Sold ? PackCount : ReturnPackCount;
        (kind == PackKind::Sold ? PackTable : ReturnPackTable)[count] = pack;
        return ++count;
    }
    // A pack sent as a sale line takes a line number, whether or not a receipt is open.
    void CountPackLine() { ++LineCounter; }
};

}  // namespace tarvik
