// Every command the driver sends goes through here. A command is framed and written; a confirmed
// command is then checked with DLE and ENQ and the error query "0#s". The outcome says what
// happened, and ResultOf turns an outcome into the call's result code, in this one place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result_code.h"

namespace tarvik {

class Driver;

// The printer answers DLE and ENQ with one status byte each.
struct StatusByte {
    ResultCode failed = 0;   // the exchange's failing step; 0 once a byte came back
    bool wellFormed = false;  // the byte has the form of its control byte's answer
    uint8_t byte = 0;
    bool Has(uint8_t bit) const { return (byte & bit) != 0; }
};

// The DLE answer, 0111 0xxx: the printer's readiness.
namespace dle_bit {
constexpr uint8_t Fault0 = 0x01;
constexpr uint8_t Fault1 = 0x02;
constexpr uint8_t Online = 0x04;  // able to carry out commands
}  // namespace dle_bit

// The ENQ answer, 0110 xxxx: what became of the last command.
namespace enq_bit {
constexpr uint8_t TransactionOk = 0x01;  // clear after a transaction that went wrong
constexpr uint8_t ReceiptInProgress = 0x02;
constexpr uint8_t CarriedOut = 0x04;  // the last command was carried out
constexpr uint8_t Bit3 = 0x08;
}  // namespace enq_bit

inline bool IsDleAnswer(uint8_t byte) { return (byte & 0xF8) == 0x70; }
inline bool IsEnqAnswer(uint8_t byte) { return (byte & 0xF0) == 0x60; }

StatusByte AskDle(Driver& driver);
StatusByte AskEnq(Driver& driver);

// The error query "0#s" and its reply "\x1bP1#X<number>...".
struct ErrorQuery {
    enum class Outcome { Number, ExchangeFailed, WrongReply, NoNumber };
    Outcome result = Outcome::ExchangeFailed;
    ResultCode exchangeCode = 0;  // with ExchangeFailed: the failing step's result
    // The printer's error number. A number that does not fit 32 bits comes back as
    // kUnmappedErrorNumber.
    int64_t number = 0;
};
constexpr int64_t kUnmappedErrorNumber = -1;

ErrorQuery RunErrorQuery(Driver& driver);

// Reads the error number that follows the reply's five leading bytes, as "%d" does: leading white
// space skipped, a sign, digits up to the first other character. False when there are no digits.
bool ParseErrorNumber(const uint8_t* text, std::size_t length, int64_t* number);

// The result code of a printer error number after a command (never called for 0).
ResultCode MapCommandError(int64_t number);

// A command: its payload (the text between ESC 'P' and the checksum), whether it carries the
// checksum, and what the printer must show afterwards.
struct Command {
    const char* payload = nullptr;
    bool withChecksum = true;
    // The command leaves a receipt in progress (opening, sale line): the printer must say so.
    bool expectOpenReceipt = false;
    // A pause once the command was framed and its writing and confirmation are over, whatever
    // came of them, so the printer can show or print what it got (display, login).
    uint32_t pauseAfterWriteMs = 0;
};

// What became of a command.
struct CommandOutcome {
    enum class Kind {
        CarriedOut,     // confirmed by the printer, or written when no confirmation is asked
        Refused,        // the printer named an error number (PrinterError)
        NotCarriedOut,  // the printer shows a fault, or that it did not do it, without a number
        NotReady,       // the printer says with DLE that it is not able to carry out commands
        NoAnswer,       // written, but an answer did not come or had no sense (Code: the step's)
        NotSent,        // framed, but the port did not take it (Code)
        Unframed,       // no payload, or one too long for a frame (Code): nothing was tried
    };
    Kind what = Kind::NotSent;
    int64_t printerError = 0;  // with Refused
    ResultCode code = 9;       // with NoAnswer, NotSent and Unframed: the failing step's result

    static CommandOutcome Done() { return {Kind::CarriedOut, 0, 0}; }
};

// Frames and writes the command, then has the printer confirm it.
CommandOutcome RunCommand(Driver& driver, const Command& command);
// Frames and writes the command, then one ENQ exchange whose answer nobody waits on: for the
// start command and the reports, which the printer takes its time over.
CommandOutcome RunUnconfirmed(Driver& driver, const Command& command);
// The confirmation after a command was written: DLE (where the printer answers it), ENQ, the
// error query, and a second ENQ.
CommandOutcome Confirm(Driver& driver, bool expectOpenReceipt);

// The one mapping from an outcome to the result code of the call.
ResultCode ResultOf(const CommandOutcome& outcome);

// A confirmed command's result code.
inline ResultCode SendCommand(Driver& driver, const Command& command) { return ResultOf(RunCommand(driver, command)); }

}  // namespace tarvik
