// What became of a receipt whose call failed, or that a restart found in progress, decided from
// how far it got (the journal's stage) and the printer's own reading of its receipt state: whether it
// still holds a receipt, and whether its last transaction was carried out well.
#pragma once

#include <optional>

#include "job.h"
#include "printer/printer.h"

namespace tarvik::service {

enum class Fate {
    Wait,        // the printer did not answer: ask again later, decide nothing yet
    Cancel,      // the printer holds the receipt: cancel it, then read again
    NotPrinted,  // nothing of it was closed: it may be tried again
    Printed,     // the printer closed it without error, whatever the close call said
    Uncertain,   // the printer cannot tell: a person decides
};

struct Verdict {
    Fate fate;
    const char* reason;
};

// reading: the printer's receipt state, which decides nothing unless the printer answered. After a
// cancel it is read again and decides: a cancel that ends a receipt leaves the last transaction not
// carried out well, one that finds nothing held (the close got there first) leaves it as the close
// set it. lastOkBeforeCancel: that flag in the reading that found the receipt held just before the
// cancel went out, when known. A printer may keep the flag from an earlier good receipt while a new
// one is open, so after a close and a cancel only a flag that went from clear to set says printed.
Verdict DecideReceipt(Stage stage, const ReceiptReading& reading,
                      std::optional<bool> lastOkBeforeCancel = std::nullopt);

// A receipt a restart found in progress while a later receipt had gone to the same printer since
// (the journal could not record its end): the printer's answers tell of the later one only, so it
// is decided from its stage. Without a close it cannot have printed; with one, a person decides.
Verdict DecideEarlierReceipt(Stage stage);

// The stage a cancel brings a receipt to: whether a close had gone out before it is kept.
Stage CancelStage(Stage stage);

}  // namespace tarvik::service
