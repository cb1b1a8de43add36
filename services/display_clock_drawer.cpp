// The customer display, the clock shown on it and the cash drawer.
#include "services/display_clock_drawer.h"

#include <cstdio>
#include <cstring>

#include "core/driver.h"
#include "core/frames.h"
#include "core/readiness.h"
#include "core/settings_store.h"
#include "core/text_fields.h"
#include "receipt/receipt_clearing.h"

namespace tarvik {
namespace {

constexpr int kDisplayWidth = 20;
constexpr uint32_t kDisplayPauseMs = 1000;

ResultCode ClearReceiptOrEnsureReady(Driver& driver) {
    return driver.Receipt.LineCounter >= 0 ? ClearReceipt(driver) : EnsureReady(driver);
}

// Read afresh on every call, so an edit counts at once.
bool DisplaySwitchedOff(Driver& driver) {
    if (!driver.Profile.HasDisplaySwitch) return false;
    return ReadSetting(driver.Os, "", "0", kDisplaySwitchKey) == "1";
}

}  // namespace

ResultCode ClearDisplay(Driver& driver) {
    driver.Trace("FP_CLEARDISPLAY");
    const ResultCode ready = ClearReceiptOrEnsureReady(driver);
    if (ready) return ready;
    return SendConfirmed(driver, "2$d\f", 0, 0);
}

ResultCode ShowDisplay(Driver& driver, int32_t firstLength, const char* firstLine, int32_t secondLength,
                       const char* secondLine) {
    driver.Trace("FP_SHOWDISPLAY");
    if (DisplaySwitchedOff(driver)) return 0;
    const ResultCode ready = ClearReceiptOrEnsureReady(driver);
    if (ready) return ready;

    TextBuffers& text = driver.Text;
    FormatTextField(firstLength, kDisplayWidth, text.FieldBuffers[0], firstLine, false);
    FormatTextField(secondLength, kDisplayWidth, text.FieldBuffers[1], secondLine, false);
    std::memset(text.CommandText, 0, static_cast<std::size_t>(text.CommandSize));
    std::snprintf(text.CommandText, static_cast<std::size_t>(text.CommandSize), "2$d\f%s\r\n%s", text.FieldBuffers[0],
                  text.FieldBuffers[1]);

    const ResultCode framed = BuildFrame(driver.Link, text.CommandText, 0);
    if (framed) return framed;
    ResultCode result = driver.Link.SendTx();
    if (!result) result = ConfirmCommand(driver, 0);
    driver.Os.Sleep(kDisplayPauseMs);
    return result;
}

ResultCode ShowClock(Driver& driver) {
    driver.Trace("FP_SHOWCLOCK");
    const ResultCode ready = ClearReceiptOrEnsureReady(driver);
    if (ready) return ready;
    return SendConfirmed(driver, "3$d", 1, 0);
}

ResultCode OpenDrawer(Driver& driver) {
    driver.Trace("FP_OPENDRAWER");
    const ResultCode ready = EnsureReady(driver);
    if (ready) return ready;
    return SendConfirmed(driver, "1$d", 1, 0);
}

}  // namespace tarvik
