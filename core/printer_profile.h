// What differs between the printer models behind the model codes 0 to 5, in one table with a row
// per model: how the driver talks to the printer, what it tells the host about itself, and how
// payments, packs and the extended close are sent. Code asks the profile by meaning; no step
// compares model codes.
#pragma once

#include <cstdint>

namespace tarvik {

// Printer model codes. The three deliverables use 0, 5 and 1; the driver keeps the rows of 2, 3
// and 4 as well.
namespace model {
constexpr int32_t Quenda = 0;
constexpr int32_t Ostryk = 1;
constexpr int32_t Marbel = 5;
constexpr int32_t Count = 6;
}  // namespace model

// How a printer expects payment forms, deposit packs and the extended close.
struct PaymentDialect {
    // The form name stored by a payment ends with CR instead of being filled with spaces (4).
    bool paymentNameCrEnded;
    // The printer takes no deposit packs: the pack calls are refused at once (2).
    bool refusesPacks;
    // Packs travel as sale lines with tax-rate letter P and take a line number (3).
    bool packsAsSaleLines;
    // Pack amounts on the line are the unit price times the quantity, not the unit price (4).
    bool packAmountIsLineValue;
    // The close carries the whole payment summary in one "$x" command (2, 3) rather than the
    // staged "$b", "$y", "$z" sequence.
    bool singleClose;
    // "$x" is sent even with no payment, the amount due counting as paid (3); otherwise a close
    // with no payment falls back to the plain close.
    bool singleCloseWithoutPayment;
    // The "$y" command lists the forms in use with their amounts (5) instead of one of the four
    // fixed layouts.
    bool assembledSummary;
    // The second variable field ahead of "$y" in the fixed layouts.
    int fixedSummaryFlag;
    // After accepted payment lines the payments count as one (all but 5).
    bool paymentsCountAsOne;
};

struct PrinterProfile {
    int32_t modelCode;
    // What FP_DRIVERINFO tells the host (Windows-1250).
    const char* description;
    const char* shortName;
    // The payment forms FP_ADDPAYMENT takes, 0 to PaymentFormCount - 1.
    int32_t paymentFormCount;
    // The printer answers DLE with its status byte; one that does not (1) is asked with ENQ only.
    bool sendsDle;
    // The constant part of the total read time-out: a printer that thinks longer (1) gets more.
    uint32_t readTimeoutConstantMs;
    // A printer that needs a breather after a sale line (5): PauseMs after each line that brings
    // the line counter to a multiple of PauseEveryLines; 0 for none.
    int32_t pauseEveryLines;
    uint32_t pauseMs;
    // A per-user setting can turn FP_SHOWDISPLAY off (4).
    bool hasDisplaySwitch;
    PaymentDialect payments;

    // The pause owed after a confirmed sale line, given the number of the next line.
    uint32_t PauseAfterLine(int32_t nextLine) const {
        return pauseEveryLines > 0 && nextLine % pauseEveryLines == 0 ? pauseMs : 0;
    }
};

// The row of a model code; a code the driver does not know is served as Quenda (0).
const PrinterProfile& ProfileOf(int32_t modelCode);

}  // namespace tarvik
