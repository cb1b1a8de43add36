// The receipt's fate after a failure, from the stage it reached and the printer's receipt state.
#include <gtest/gtest.h>

#include <optional>

#include "recovery.h"

namespace tarvik::service {
namespace {

// The printer's reading: answered with its two flags, or the failure that left it unanswered.
ReceiptReading Answer(bool held, bool lastOk) {
    ReceiptReading reading;
    reading.outcome = Result::Ok;
    reading.receiptHeld = held;
    reading.lastTransactionOk = lastOk;
    return reading;
}
ReceiptReading Unanswered(Result failure) {
    ReceiptReading reading;
    reading.outcome = failure;
    reading.receiptHeld = true;  // meaningless without an answer, and must not be taken for one
    reading.lastTransactionOk = true;
    return reading;
}

struct Case {
    Stage stage;
    ReceiptReading reading;
    Fate fate;
    // The flag "last transaction carried out well" as read just before the cancel; not known after a restart.
    std::optional<bool> lastOkBeforeCancel = std::nullopt;
};

TEST(DecideReceipt, FromStageAndReceiptState) {
    const ReceiptReading held = Answer(true, false), heldLastOk = Answer(true, true);
    const ReceiptReading closedWell = Answer(false, true), neither = Answer(false, false);
    const Case cases[] = {
        {Stage::ClosingSent, Unanswered(Result::IoError), Fate::Wait},          // no answer, or not an ENQ answer
        {Stage::ClosingSent, Unanswered(Result::PortUnavailable), Fate::Wait},  // the port is gone
        {Stage::CancelSent, Unanswered(Result::NotPossible), Fate::Wait},
        {Stage::Opened, held, Fate::Cancel},  // held: cancelled whatever the stage
        {Stage::ClosingSent, held, Fate::Cancel},  // a refused close leaves it held
        {Stage::OpeningSent, heldLastOk, Fate::Cancel},
        {Stage::NothingSent, closedWell, Fate::NotPrinted},
        {Stage::OpeningSent, closedWell, Fate::NotPrinted},  // "carried out well" of an earlier receipt
        {Stage::Opened, closedWell, Fate::NotPrinted},       // no close sent, nothing held
        {Stage::Opened, neither, Fate::NotPrinted},
        {Stage::ClosingSent, closedWell, Fate::Printed},  // closed well though the call failed
        {Stage::ClosingSent, neither, Fate::Uncertain},   // neither held nor closed well
        {Stage::CancelSent, neither, Fate::NotPrinted},   // cancelled: the flag is the cancel's
        {Stage::CancelSent, closedWell, Fate::Uncertain}, // no close sent, yet "closed well"
        {Stage::CancelSent, held, Fate::Cancel},          // still held: cancel again
        // The cancel after a close: the close may have ended the receipt before the cancel came,
        // which then found nothing and left the flag as the close set it: clear before, set after.
        {Stage::CancelAfterClose, closedWell, Fate::Printed, false},
        // Set before the cancel already (kept from an earlier receipt while this one was open), or
        // not known after a restart: the cancel may have ended this one. Never printed, never retried.
        {Stage::CancelAfterClose, closedWell, Fate::Uncertain, true},
        {Stage::CancelAfterClose, closedWell, Fate::Uncertain},
        {Stage::CancelAfterClose, neither, Fate::NotPrinted, false},  // the cancel ended it
        {Stage::CancelAfterClose, neither, Fate::NotPrinted, true},
        {Stage::CancelAfterClose, neither, Fate::NotPrinted},
        {Stage::CancelAfterClose, heldLastOk, Fate::Cancel},   // still held: cancel again
        {Stage::CancelAfterClose, held, Fate::Cancel},
        {Stage::CancelAfterClose, Unanswered(Result::IoError), Fate::Wait},  // no answer: nothing decided
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecideReceipt(c.stage, c.reading, c.lastOkBeforeCancel).fate, c.fate)
            << "stage " << static_cast<int>(c.stage) << " outcome " << static_cast<int>(c.reading.outcome) << " held "
            << c.reading.receiptHeld << " last ok " << c.reading.lastTransactionOk << " before the cancel "
            << (c.lastOkBeforeCancel ? (*c.lastOkBeforeCancel ? "set" : "clear") : "not known");
    }
}

TEST(DecideReceipt, AReceiptALaterOneFollowedIsDecidedFromItsStage) {
    const std::pair<Stage, Fate> cases[] = {
        {Stage::NothingSent, Fate::NotPrinted}, {Stage::OpeningSent, Fate::NotPrinted},
        {Stage::Opened, Fate::NotPrinted},      {Stage::CancelSent, Fate::NotPrinted},
        {Stage::ClosingSent, Fate::Uncertain},  {Stage::CancelAfterClose, Fate::Uncertain},
    };
    for (const auto& [stage, fate] : cases) EXPECT_EQ(DecideEarlierReceipt(stage).fate, fate) << static_cast<int>(stage);
}

TEST(DecideReceipt, CancelKeepsWhetherACloseWentOut) {
    EXPECT_EQ(CancelStage(Stage::OpeningSent), Stage::CancelSent);
    EXPECT_EQ(CancelStage(Stage::Opened), Stage::CancelSent);
    EXPECT_EQ(CancelStage(Stage::CancelSent), Stage::CancelSent);
    EXPECT_EQ(CancelStage(Stage::ClosingSent), Stage::CancelAfterClose);
    EXPECT_EQ(CancelStage(Stage::CancelAfterClose), Stage::CancelAfterClose);  // a second cancel
}

}  // namespace
}  // namespace tarvik::service
