/*
 * Holds the table of status-word bits, built once on first call as a function-local static and
 * returned by reference to every caller. Entries are in ascending mask order and pair a mask with
 * a key for scripts and a sentence for people. The four always-set bits share one key, so the key
 * alone does not tell them apart.
 */
#include "status_word.h"

namespace tarvik::cli {

const std::vector<StatusBit>& StatusBits() {
    static const std::vector<StatusBit> bits = {
        {0x00000001, "command_error", "the last command was not carried out, or the printer reported a command error"},
        {0x00000002, "transaction_error",
         "transaction error: a close not confirmed by the printer, or an error about the sale"},
        {0x00000020, "printer_error_14", "the printer reported error number 14"},
        {0x00000080, "receipt_in_progress", "the printer holds a receipt in progress"},
        {0x00000100, "state_incomplete", "the state was not read to the end (or printer error 2 or 9)"},
        {0x00000200, "printer_not_ready", "the printer is not ready (DLE answer bit 2 clear)"},
        {0x00000400, "mechanism_error", "mechanism error (DLE answer bit 0)"},
        {0x00000800, "paper_out", "paper out or printer fault (DLE answer bit 1)"},
        {0x00002000, "clock_or_io_error", "clock, date or I/O error (printer error 1, 5 or 40)"},
        {0x00004000, "memory_full", "no room in the printer's memory (printer error 24 or 28)"},
        {0x00020000, "always_set", "always set"},
        {0x00100000, "always_set", "always set"},
        {0x00400000, "always_set", "always set"},
        {0x01000000, "fiscal_mode", "the printer is in fiscal mode (ENQ answer bit 3)"},
        {0x04000000, "always_set", "always set"},
    };
    // The reference stays valid for the whole run, since the table is static.
    return bits;
}

}  // namespace tarvik::cli
