// The customer display, the clock shown on it and the cash drawer.
#include "services/display_clock_drawer.h"

#include "core/driver.h"
#include "core/frames.h"
#include "core/readiness.h"

namespace tarvik {
namespace {

// Frame, write, confirmation: the first step that fails gives the result.
ResultCode SendConfirmed(Driver& driver, const char* payload, int withChecksum) {
    ResultCode result = BuildFrame(driver.Link, payload, withChecksum);
    if (!result) result = driver.Link.SendTx();
    if (!result) result = ConfirmCommand(driver, 0);
    return result;
}

}  // namespace

ResultCode OpenDrawer(Driver& driver) {
    driver.Trace("FP_OPENDRAWER");
    const ResultCode ready = EnsureReady(driver);
    if (ready) return ready;
    return SendConfirmed(driver, "1$d", 1);
}

}  // namespace tarvik
