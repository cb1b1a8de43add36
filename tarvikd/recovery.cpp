// The receipt's fate from the stage it reached and the printer's reading of its receipt state.
#include "recovery.h"

namespace tarvik::service {

Verdict DecideReceipt(Stage stage, const ReceiptReading& reading, std::optional<bool> lastOkBeforeCancel) {
    if (!reading.Answered()) return {Fate::Wait, "the printer does not answer ENQ"};
    const bool held = reading.receiptHeld;
    const bool closedWell = reading.lastTransactionOk;
    if (held) return {Fate::Cancel, "the printer still holds the receipt"};
    if (stage == Stage::CancelAfterClose) {
        // The printer said it held the receipt after its close went out: the close may still have
        // been under way and ended it before the cancel came, which then found nothing to cancel.
        if (closedWell && lastOkBeforeCancel.has_value() && !*lastOkBeforeCancel)
            return {Fate::Printed, "the close ended the receipt before the cancel came: the printer reports it "
                                   "closed without error"};
        // Set before the cancel as well (or not known): the flag may be an earlier receipt's, kept
        // while this one was open, and this one may have been cancelled. A person decides.
        if (closedWell)
            return {Fate::Uncertain, "the printer held the receipt after its close and it was cancelled; the "
                                     "printer reports the last receipt closed without error, but it may tell of "
                                     "an earlier one"};
        return {Fate::NotPrinted, "the printer held the receipt after its close; it was cancelled"};
    }
    if (stage == Stage::CancelSent) {
        // No close went out: the printer cannot have printed it. The last transaction carried out
        // well after a cancel that ended a receipt is an answer this service does not understand (or the stage comes from
        // a journal that did not tell a cancel after a close apart): a person decides.
        if (closedWell)
            return {Fate::Uncertain,
                    "the receipt was cancelled, yet the printer reports the last receipt closed without error"};
        return {Fate::NotPrinted, "the printer held the receipt; it was cancelled"};
    }
    if (stage == Stage::NothingSent) return {Fate::NotPrinted, "nothing of the receipt reached the printer"};
    // Without a close the printer cannot have ended the receipt as printed, and it holds none.
    if (stage != Stage::ClosingSent) return {Fate::NotPrinted, "the printer holds no receipt and no close was sent"};
    if (closedWell) return {Fate::Printed, "the printer closed the receipt without error"};
    return {Fate::Uncertain,
            "the close was sent; the printer holds no receipt but does not report the last one closed without error"};
}

Verdict DecideEarlierReceipt(Stage stage) {
    if (stage == Stage::ClosingSent || stage == Stage::CancelAfterClose)
        return {Fate::Uncertain, "its close was sent, and a later receipt went to the printer before its outcome "
                                 "was recorded: the printer can tell only of the later one"};
    return {Fate::NotPrinted, "no close of it was sent, and a later receipt went to the printer since"};
}

Stage CancelStage(Stage stage) {
    return stage == Stage::ClosingSent || stage == Stage::CancelAfterClose ? Stage::CancelAfterClose
                                                                           : Stage::CancelSent;
}

}  // namespace tarvik::service
