// The receipt's fate from the stage it reached and the printer's ENQ answer.
#include "recovery.h"

#include "core/readiness.h"

namespace tarvik::service {

Verdict DecideReceipt(Stage stage, std::optional<uint8_t> enq) {
    if (!enq || !IsEnqAnswer(*enq)) return {Fate::Wait, "the printer does not answer ENQ"};
    const bool held = (*enq & 0x02) != 0;
    const bool closedWell = (*enq & 0x01) != 0;
    if (held) return {Fate::Cancel, "the printer still holds the receipt"};
    // A receipt the printer held is never printed once it was cancelled, whatever bit 0 says.
    if (stage == Stage::CancelSent) return {Fate::NotPrinted, "the printer held the receipt; it was cancelled"};
    if (stage == Stage::NothingSent) return {Fate::NotPrinted, "nothing of the receipt reached the printer"};
    // Without a close the printer cannot have ended the receipt as printed, and it holds none.
    if (stage != Stage::ClosingSent) return {Fate::NotPrinted, "the printer holds no receipt and no close was sent"};
    if (closedWell) return {Fate::Printed, "the printer closed the receipt without error"};
    return {Fate::Uncertain,
            "the close was sent; the printer holds no receipt but does not report the last one closed without error"};
}

}  // namespace tarvik::service
