// The receipt's fate after a failure, from the stage it reached and the printer's ENQ answer.
#include <gtest/gtest.h>

#include "recovery.h"

namespace tarvik::service {
namespace {

struct Case {
    Stage stage;
    std::optional<uint8_t> enq;
    Fate fate;
};

TEST(DecideReceipt, FromStageAndEnqAnswer) {
    // ENQ answer 0x60 | bit 3 fiscal | bit 2 no error | bit 1 receipt held | bit 0 last closed well.
    const Case cases[] = {
        {Stage::ClosingSent, std::nullopt, Fate::Wait},        // no answer at all
        {Stage::ClosingSent, uint8_t{0x45}, Fate::Wait},       // not an ENQ answer byte
        {Stage::Opened, uint8_t{0x6E}, Fate::Cancel},          // held: cancelled whatever the stage
        {Stage::ClosingSent, uint8_t{0x6E}, Fate::Cancel},     // a refused close leaves it held
        {Stage::OpeningSent, uint8_t{0x6F}, Fate::Cancel},
        {Stage::NothingSent, uint8_t{0x6D}, Fate::NotPrinted},
        {Stage::OpeningSent, uint8_t{0x6D}, Fate::NotPrinted}, // bit 0 from an earlier receipt
        {Stage::Opened, uint8_t{0x6D}, Fate::NotPrinted},      // no close sent, nothing held
        {Stage::ClosingSent, uint8_t{0x6D}, Fate::Printed},    // closed well though the call failed
        {Stage::ClosingSent, uint8_t{0x61}, Fate::Printed},
        {Stage::ClosingSent, uint8_t{0x6C}, Fate::Uncertain},  // neither held nor closed well
        {Stage::ClosingSent, uint8_t{0x60}, Fate::Uncertain},
        {Stage::CancelSent, uint8_t{0x6C}, Fate::NotPrinted},  // cancelled: bit 0 is the cancel's
        {Stage::CancelSent, uint8_t{0x6D}, Fate::Uncertain},   // no close sent, yet "closed well"
        {Stage::CancelSent, uint8_t{0x6E}, Fate::Cancel},      // still held: cancel again
        // The cancel after a close: the close may have ended the receipt before the cancel came,
        // which then found nothing and left bit 0 as the close set it.
        {Stage::CancelAfterClose, uint8_t{0x6D}, Fate::Printed},
        {Stage::CancelAfterClose, uint8_t{0x61}, Fate::Printed},
        {Stage::CancelAfterClose, uint8_t{0x6C}, Fate::NotPrinted},  // the cancel ended it
        {Stage::CancelAfterClose, uint8_t{0x6F}, Fate::Cancel},      // still held: cancel again
        {Stage::CancelAfterClose, std::nullopt, Fate::Wait},         // no answer: nothing decided
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecideReceipt(c.stage, c.enq).fate, c.fate)
            << "stage " << static_cast<int>(c.stage) << " enq " << (c.enq ? int(*c.enq) : -1);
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
