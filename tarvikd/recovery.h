// What became of a receipt whose call failed, or that a restart found in progress, decided from
// how far it got (the journal's stage) and the printer's own ENQ answer: bit 1, the printer still
// holds a receipt; bit 0, the last receipt was closed without error.
#pragma once

#include <cstdint>
#include <optional>

#include "job.h"

namespace tarvik::service {

enum class Fate {
    Wait,        // the printer gave no ENQ answer: ask again later, decide nothing yet
    Cancel,      // the printer holds the receipt: cancel it, then read again
    NotPrinted,  // nothing of it was closed: it may be tried again
    Printed,     // the printer closed it without error, whatever the close call said
    Uncertain,   // the printer cannot tell: a person decides
};

struct Verdict {
    Fate fate;
    const char* reason;
};

// enq: the printer's answer byte, or nothing when it gave none or one that is not an ENQ answer.
// After a cancel the answer is read again and decides: a cancel that ends a receipt leaves bit 0
// clear, one that finds nothing held (the close got there first) leaves bit 0 as the close set it.
Verdict DecideReceipt(Stage stage, std::optional<uint8_t> enq);

// A receipt a restart found in progress while a later receipt had gone to the same printer since
// (the journal could not record its end): the printer's answers tell of the later one only, so it
// is decided from its stage. Without a close it cannot have printed; with one, a person decides.
Verdict DecideEarlierReceipt(Stage stage);

// The stage a cancel brings a receipt to: whether a close had gone out before it is kept.
Stage CancelStage(Stage stage);

}  // namespace tarvik::service
