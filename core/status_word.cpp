// FP_GETSTATUS: the DLE and ENQ answers, the receipt flags and the error number in one word.
#include "core/status_word.h"

#include "core/driver.h"
#include "core/readiness.h"

namespace tarvik {
namespace {

// mapped is false for an error number the table does not know; bits is then 0.
struct ErrorBits {
    bool mapped;
    uint32_t bits;
};

// The switch catches the scattered numbers and the ranges after it catch the rest, so 24 gives
// NoRoom, 30 gives TransactionError, and 52 or a negative number gives no mapping.
ErrorBits StatusBitsOf(int64_t number) {
    using namespace status_bits;
    switch (number) {
        case 0: return {true, 0};
        case 1: case 5: case 40: return {true, ClockOrIo};
        case 2: case 9: return {true, Incomplete};
        case 3: case 4: case 7: case 15: case 16: return {true, NotCarriedOut};
        case 14: return {true, Error14};
        case 24: case 28: return {true, NoRoom};
        case 6: case 8: case 11: case 13: case 141: return {true, TransactionError};
        default: break;
    }
    if ((number >= 17 && number <= 23) || (number >= 25 && number <= 27) || (number >= 29 && number <= 39) ||
        (number >= 41 && number <= 51))
        return {true, status_bits::TransactionError};
    return {false, 0};
}

}  // namespace

ResultCode GetStatus(Driver& driver, uint32_t* status) {
    using namespace status_bits;
    driver.Trace("FP_GETSTATUS");
    uint32_t own = 0;
    // With a null status the bits go to a local word, so the steps below never test for null.
    uint32_t& word = status ? *status : own;
    word = Initial;
    // Any failed step marks the word Incomplete and keeps the bits set so far.
    auto fail = [&word](ResultCode result) {
        word |= Incomplete;
        return result;
    };

    const ResultCode ready = EnsureReady(driver);
    if (ready) return fail(ready);

    if (driver.profile.sendsDle) {
        const StatusByte dle = AskDle(driver);
        if (dle.failed) return fail(dle.failed);
        // An answer without sense stops the reading with code 0; only Incomplete tells the caller
        // that the word is partial.
        if (!dle.wellFormed) return fail(0);
        if (!dle.Has(dle_bit::Online)) word |= NotReady;
        if (dle.Has(dle_bit::Fault0)) word |= DleBit0;
        if (dle.Has(dle_bit::Fault1)) word |= DleBit1;
    }

    const StatusByte enq = AskEnq(driver);
    if (enq.failed) return fail(enq.failed);
    if (!enq.wellFormed) return fail(0);
    // closePending is set by a confirmed plain close, so this bit reports on that close.
    if (!enq.Has(enq_bit::TransactionOk) && driver.receipt.closePending) word |= TransactionError;
    if (enq.Has(enq_bit::ReceiptInProgress)) word |= ReceiptInProgress;
    if (!enq.Has(enq_bit::CarriedOut) && driver.receipt.receiptOpened) word |= NotCarriedOut;
    if (enq.Has(enq_bit::Bit3)) word |= EnqBit3;

    const ErrorQuery query = RunErrorQuery(driver);
    switch (query.result) {
        case ErrorQuery::Outcome::ExchangeFailed: return fail(query.exchangeCode);
        case ErrorQuery::Outcome::WrongReply:
        case ErrorQuery::Outcome::NoNumber: return fail(0);
        case ErrorQuery::Outcome::Number: break;
    }
    const ErrorBits mapped = StatusBitsOf(query.number);
    // An unknown number gives 1 and leaves closePending set for the next reading.
    if (!mapped.mapped) return 1;
    word |= mapped.bits;
    // The close has been reported once, so later readings no longer flag it.
    driver.receipt.closePending = 0;
    return 0;
}

}  // namespace tarvik
