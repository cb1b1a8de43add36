// What the printer families behind the model codes expect of payment forms, deposit packs and the
// extended close. Every difference between them is decided in DialectOf, nowhere else.
#pragma once

#include <cstdint>

namespace tarvik {

struct PaymentDialect {
    // The form name stored by a payment ends with CR instead of being filled with spaces (4).
    bool PaymentNameCrEnded;
    // The printer takes no deposit packs: the pack calls are refused at once (2).
    bool RefusesPacks;
    // Packs travel as sale lines with tax-rate letter P and take a line number (3).
    bool PacksAsSaleLines;
    // Pack amounts on the line are the unit price times the quantity, not the unit price (4).
    bool PackAmountIsLineValue;
    // The close carries the whole payment summary in one "$x" command (2, 3) rather than the
    // staged "$b", "$y", "$z" sequence.
    bool SingleClose;
    // "$x" is sent even with no payment, the amount due counting as paid (3); otherwise a close
    // with no payment falls back to the plain close.
    bool SingleCloseWithoutPayment;
    // The "$y" command lists the forms in use with their amounts (5) instead of one of the four
    // fixed layouts.
    bool AssembledSummary;
    // The second variable field ahead of "$y" in the fixed layouts.
    int FixedSummaryFlag;
    // After accepted payment lines the payments count as one (all but 5).
    bool PaymentsCountAsOne;
};

const PaymentDialect& DialectOf(int32_t modelCode);

}  // namespace tarvik
