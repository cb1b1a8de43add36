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
    uint32_t limbs[kLimbs] = {};
    bool negative = false;
};

struct PaymentSlot {
    int32_t formIndex = -1;  // negative while the slot is empty
    double amount = 0;       // as written on the receipt
    ExactValue exact;        // the exact sum of the amounts' texts, for the close's decisions
    char name[18] = {};      // 15 characters, room for a CR and the zero byte
};

enum class PackKind { Sold, Returned };

struct PackEntry {
    int32_t code = 0;
    int32_t quantity = 0;
    double price = 0;
    ExactValue exactPrice;  // the price text's exact value
};

struct ReceiptState {
    static constexpr int kPaymentForms = 8;
    static constexpr int kMaxPacks = 20;
    static constexpr int32_t kNoReceipt = -1;
    static constexpr int32_t kMaxLines = 255;

    int32_t lineCounter = kNoReceipt;  // number of the next sale line; -1 when no receipt is counted open
    int32_t receiptOpened = 0;
    int32_t closePending = 0;
    std::array<PaymentSlot, kPaymentForms> paymentTable{};
    int32_t paymentsAdded = 0;
    std::array<PackEntry, kMaxPacks> packTable{};
    int32_t packCount = 0;
    std::array<PackEntry, kMaxPacks> returnPackTable{};
    int32_t returnPackCount = 0;

    // A cancel, or a printer that holds no receipt: the driver counts none and nothing is pending.
    void Reset() {
        lineCounter = kNoReceipt;
        closePending = 0;
    }
    // The start of every opening: no payment form and no deposit pack from an earlier receipt.
    void EmptyTables() {
        for (PaymentSlot& slot : paymentTable) slot.formIndex = -1;
        paymentsAdded = 0;
        packCount = 0;
        returnPackCount = 0;
    }
    // The printer confirmed the opening: the first sale line is number 1.
    void Opened() {
        lineCounter = 1;
        receiptOpened = 1;
    }
    // The printer confirmed a sale line.
    void LineAccepted() { ++lineCounter; }
    // The printer confirmed the plain close; the next status reading reports on it.
    void Closed() {
        lineCounter = kNoReceipt;
        closePending = 1;
    }
    bool PaymentInUse(int form) const { return paymentTable[form].formIndex >= 0; }
    // An amount paid with a form: the first one for the form takes the form's name (already in
    // the printer's form), later ones only add to its amount. Every call counts in PaymentsAdded.
    // exactSum is the exact value of every amount paid with the form, this one included.
    void RecordPayment(int form, double amount, const ExactValue& exactSum, const char* name) {
        PaymentSlot& slot = paymentTable[form];
        slot.exact = exactSum;
        if (slot.formIndex < 0) {
            slot.formIndex = form;
            slot.amount = amount;
            std::size_t n = 0;
            for (; n + 1 < sizeof slot.name && name[n] != '\0'; ++n) slot.name[n] = name[n];
            slot.name[n] = '\0';
        } else {
            slot.amount += amount;
        }
        ++paymentsAdded;
    }
    // The "$x" summary prints every slot: those out of use as nothing paid, without a name.
    void BlankUnusedPaymentSlots() {
        for (PaymentSlot& slot : paymentTable) {
            if (slot.formIndex >= 0) continue;
            slot.amount = 0;
            slot.exact = ExactValue{};
            slot.name[0] = '\0';
        }
    }
    // After a staged close's payment lines the printer holds the payments as one settlement.
    void PaymentLinesAccepted() { paymentsAdded = 1; }

    int32_t PackCountOf(PackKind kind) const { return kind == PackKind::Sold ? packCount : returnPackCount; }
    bool PackTableFull(PackKind kind) const { return PackCountOf(kind) >= kMaxPacks; }
    // Stores a pack at the end of its table and gives its ordinal, counted from 1. The caller has
    // made sure the table is not full.
    int32_t StorePack(PackKind kind, const PackEntry& pack) {
        int32_t& count = kind == PackKind::Sold ? packCount : returnPackCount;
        (kind == PackKind::Sold ? packTable : returnPackTable)[count] = pack;
        return ++count;
    }
    // A pack sent as a sale line takes a line number, whether or not a receipt is open.
    void CountPackLine() { ++lineCounter; }
};

}  // namespace tarvik
