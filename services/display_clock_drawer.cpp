// The customer display, the clock shown on it and the cash drawer.
#include "services/display_clock_drawer.h"

#include "core/driver.h"
#include "core/readiness.h"
#include "core/text_fields.h"
#include "receipt/payload_text.h"
#include "receipt/receipt_clearing.h"

namespace tarvik {
namespace {

// Characters in each of the display's two lines.
constexpr int kDisplayWidth = 20;
constexpr uint32_t kDisplayPauseMs = 1000;

// The display and the drawer hang on the printer: "$d" with the device's number.
constexpr Command kClearDisplay{"2$d\f", false, false, 0};
constexpr Command kShowClock{"3$d", true, false, 0};
constexpr Command kOpenDrawer{"1$d", true, false, 0};

// A counter of 0 or more goes through ClearReceipt, which reads the status and cancels a receipt
// the printer still holds. With no receipt counted, only readiness is checked.
ResultCode ClearReceiptOrEnsureReady(Driver& driver) {
    return driver.receipt.lineCounter >= 0 ? ClearReceipt(driver) : EnsureReady(driver);
}

// Only a printer with a display switch asks it.
bool DisplaySwitchedOff(const Driver& driver) {
    // The driver's switch is asked only when the profile says the printer has one.
    return driver.profile.hasDisplaySwitch && driver.DisplaySwitchedOff();
}

}  // namespace

ResultCode ClearDisplay(Driver& driver) {
    driver.Trace("FP_CLEARDISPLAY");
    const ResultCode ready = ClearReceiptOrEnsureReady(driver);
    if (ready) return ready;
    return ResultOf(RunCommand(driver, kClearDisplay));
}

ResultCode ShowDisplay(Driver& driver, int32_t firstLength, const char* firstLine, int32_t secondLength,
                       const char* secondLine) {
    driver.Trace("FP_SHOWDISPLAY");
    // Returns before any traffic, so not even a leftover receipt is settled.
    if (DisplaySwitchedOff(driver)) return 0;
    const ResultCode ready = ClearReceiptOrEnsureReady(driver);
    if (ready) return ready;

    TextBuffers& text = driver.Text();
    FormatTextField(firstLength, kDisplayWidth, text.fieldBuffers[0], firstLine, false);
    FormatTextField(secondLength, kDisplayWidth, text.fieldBuffers[1], secondLine, false);
    PayloadText payload(text);
    // The same "2$d" and FF that ClearDisplay sends, then the first line, CR LF and the second
    // line.
    payload.Add("2$d\f").Add(text.fieldBuffers[0]).Add("\r\n").Add(text.fieldBuffers[1]);
    if (payload.Result()) return payload.Result();

    return ResultOf(RunCommand(driver, Command{text.commandText, false, false, kDisplayPauseMs}));
}

ResultCode ShowClock(Driver& driver) {
    driver.Trace("FP_SHOWCLOCK");
    const ResultCode ready = ClearReceiptOrEnsureReady(driver);
    if (ready) return ready;
    return ResultOf(RunCommand(driver, kShowClock));
}

ResultCode OpenDrawer(Driver& driver) {
    driver.Trace("FP_OPENDRAWER");
    // Only readiness, never ClearReceiptOrEnsureReady, so an open receipt stays as it is.
    const ResultCode ready = EnsureReady(driver);
    if (ready) return ready;
    return ResultOf(RunCommand(driver, kOpenDrawer));
}

}  // namespace tarvik
