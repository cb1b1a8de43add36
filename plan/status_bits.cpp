/*
 * Names the driver's status-word masks for scripts and for people, and reads a word through those
 * names. StatusBits holds one list, built on first use and shared by TellingBits, which reports
 * matches in the list's order. FaultCauses works from a subset of the same masks and the reading's
 * result code. It turns them into advice in a fixed order of checks.
 */
#include "plan/status_bits.h"

#include "services/status_word.h"

namespace tarvik::plan {

const std::vector<StatusBit>& StatusBits() {
    using namespace tarvik::status_bits;
    // Built once, on first call, and returned by reference afterwards; the order written here is
    // the order TellingBits reports.
    static const std::vector<StatusBit> bits = {
        {NotCarriedOut, "command_error", "the last command was not carried out, or the printer reported a command error"},
        {TransactionError, "transaction_error",
         "transaction error: a close not confirmed by the printer, or an error about the sale"},
        {Error14, "printer_error_14", "the printer reported error number 14"},
        {ReceiptInProgress, "receipt_in_progress", "the printer holds a receipt in progress"},
        {Incomplete, "state_incomplete", "the state was not read to the end (or printer error 2 or 9)"},
        {NotReady, "printer_not_ready", "the printer is not ready (DLE answer bit 2 clear)"},
        {DleBit0, "mechanism_error", "mechanism error (DLE answer bit 0)"},
        {DleBit1, "paper_out", "paper out or printer fault (DLE answer bit 1)"},
        {ClockOrIo, "clock_or_io_error", "clock, date or I/O error (printer error 1, 5 or 40)"},
        {NoRoom, "memory_full", "no room in the printer's memory (printer error 24 or 28)"},
        {EnqBit3, "fiscal_mode", "the printer is in fiscal mode (ENQ answer bit 3)"},
    };
    return bits;
}

uint32_t AlwaysSetBits() { return tarvik::status_bits::Initial; }

std::vector<StatusBit> TellingBits(uint32_t word) {
    std::vector<StatusBit> out;
    // Each listed mask found in the word is copied once, in list order; a set bit with no entry in
    // the list is never reported.
    for (const StatusBit& bit : StatusBits()) {
        if (word & bit.mask) out.push_back(bit);
    }
    return out;
}

bool HoldsReceipt(uint32_t word) { return (word & tarvik::status_bits::ReceiptInProgress) != 0; }

std::vector<std::string> FaultCauses(int statusResult, uint32_t word, bool receiptExpected) {
    using namespace tarvik::status_bits;
    // Result codes 5 and 8 end the reading at once. The word is not looked at, and that single
    // cause is the whole answer.
    if (statusResult == 5) return {"the printer does not answer: check its power, the cable and the port"};
    if (statusResult == 8) return {"the port cannot be opened"};
    std::vector<std::string> causes;
    // Causes come in the order of these checks. A word with DleBit1 and NotReady gives paper-out
    // first, then busy. TransactionError, Error14, Incomplete, ClockOrIo and EnqBit3 add no cause.
    if (word & DleBit1) causes.push_back("paper out (or a printer fault): load paper, close the cover");
    if (word & DleBit0) causes.push_back("mechanism error: check the print head and the cover");
    if (word & NotReady) causes.push_back("the printer is busy (not ready): wait, then try again");
    // A receipt in progress counts only when the caller did not expect one to be open.
    if ((word & ReceiptInProgress) && !receiptExpected) causes.push_back("the printer still holds a receipt in progress");
    if (word & NoRoom) causes.push_back("the printer's memory is full");
    // Empty when none of the checked bits is set.
    return causes;
}

}  // namespace tarvik::plan
