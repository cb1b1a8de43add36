// Cancelling a receipt on the printer and settling one left over from earlier work.
#include "receipt/receipt_clearing.h"

#include "core/driver.h"
#include "core/frames.h"
#include "core/readiness.h"
#include "core/status_word.h"

namespace tarvik {
namespace {

constexpr Command kCancel{"0$e", true, false, 0};

}  // namespace

ResultCode CancelReceipt(Driver& driver) {
    driver.Trace("FP_CANCELRECEIPT");
    ResultCode step = EnsureReady(driver);
    // CAN makes the printer drop a frame it may be halfway through; it answers nothing.
    if (!step) step = driver.SendCan();
    if (!step) step = ResultOf(RunCommand(driver, kCancel));
    if (step) return step;
    driver.receipt.Reset();
    return 0;
}

ResultCode ClearReceipt(Driver& driver) {
    // The procedure's own name, FT_ rather than FP_: it is no exported function. Trace readers
    // look for it by this name.
    driver.Trace("FT_CLEARRECEIPT");
    uint32_t word = 0;
    const ResultCode status = GetStatus(driver, &word);
    if (status) return status;
    if (word & status_bits::ReceiptInProgress) return CancelReceipt(driver);
    // A reading that stopped early has the bit clear as well: the driver then forgets its receipt
    // without cancelling anything on the printer.
    driver.receipt.Reset();
    return 0;
}

}  // namespace tarvik
