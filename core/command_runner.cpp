// The command runner: framing, writing and confirming every command, and the one mapping from
// what the printer answered to the call's result code.
#include "core/command_runner.h"

#include <cstring>

#include "core/driver.h"
#include "core/frames.h"

namespace tarvik {
namespace {

// RunErrorQuery sends this payload and accepts only replies that begin with the bytes of
// kReplyHead. The error number follows directly after them.
constexpr char kErrorQuery[] = "0#s";
constexpr uint8_t kReplyHead[] = {0x1B, 'P', '1', '#', 'X'};
constexpr std::size_t kReplyHeadLength = sizeof kReplyHead;

// Matches the same characters as isspace in the C locale: space, plus tab through carriage return.
bool IsCSpace(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Printer error numbers 0 to 141 and their result codes; everything else is 9.
constexpr uint8_t kCommandErrors[] = {
    0,  3,  1,  1,  1,  5,  9,  9,  9,  5,   // 0-9
    9,  35, 9,  9,  9,  9,  31, 33, 35, 34,  // 10-19
    23, 11, 36, 12, 41, 1,  1,  22, 41, 11,  // 20-29
    1,  9,  36, 1,  31, 22, 1,  9,  31, 35,  // 30-39
    4,  1,  1,  1,  1,  1,  1,  1,  1,  1,   // 40-49
    1,  23,                                  // 50-51
};

// wellFormed is checked only when the exchange itself succeeded, so a failed exchange never
// reports a well-formed byte.
StatusByte Ask(Driver& driver, uint8_t control, bool (*wellFormed)(uint8_t)) {
    const ControlAnswer exchange = ExchangeControlByte(driver.Link(), control);
    StatusByte answer;
    answer.failed = exchange.failed;
    answer.byte = exchange.byte;
    answer.wellFormed = !exchange.failed && wellFormed(exchange.byte);
    return answer;
}

// The code of NotCarriedOut stays 0 because ResultOf maps that kind to 9 without reading it.
CommandOutcome NoAnswer(ResultCode code) { return {CommandOutcome::Kind::NoAnswer, 0, code}; }
CommandOutcome NotSent(ResultCode code) { return {CommandOutcome::Kind::NotSent, 0, code}; }
CommandOutcome NotCarriedOut() { return {CommandOutcome::Kind::NotCarriedOut, 0, 0}; }

}  // namespace

StatusByte AskDle(Driver& driver) { return Ask(driver, control::Dle, IsDleAnswer); }
StatusByte AskEnq(Driver& driver) { return Ask(driver, control::Enq, IsEnqAnswer); }

// Parses like strtol: leading space, an optional sign, then digits, and it ignores anything after
// them. It returns false only when no digit follows. Once the value passes 0x80000000 it is reset
// and flagged, so int64 never overflows. For example, "-2147483648" stays INT32_MIN, "2147483648"
// becomes kUnmappedErrorNumber, and " 12x" gives 12.
bool ParseErrorNumber(const uint8_t* text, std::size_t length, int64_t* number) {
    std::size_t i = 0;
    while (i < length && IsCSpace(text[i])) ++i;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= length || text[i] < '0' || text[i] > '9') return false;
    // Accumulate with a ceiling: anything beyond 32 bits is unmapped whatever its digits.
    int64_t value = 0;
    bool tooLarge = false;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > int64_t{0x80000000}) {
            tooLarge = true;
            value = 0;
        }
    }
    if (negative) value = -value;
    if (tooLarge || value > INT32_MAX || value < INT32_MIN) value = kUnmappedErrorNumber;
    *number = value;
    return true;
}

// When the send or the read fails, the query comes back with only exchangeCode set.
ErrorQuery RunErrorQuery(Driver& driver) {
    ErrorQuery query;
    const SentFrame sent = SendFrame(driver.Link(), kErrorQuery, 0, true);
    if (sent.result != SentFrame::Outcome::Sent) {
        query.exchangeCode = sent.code;
        return query;
    }
    const FrameReply answer = ReadFrameReply(driver.Link());
    if (answer.failed) {
        query.exchangeCode = answer.failed;
        return query;
    }
    const uint8_t* reply = answer.bytes;
    const std::size_t length = answer.length;
    if (length < kReplyHeadLength || std::memcmp(reply, kReplyHead, kReplyHeadLength) != 0) {
        query.result = ErrorQuery::Outcome::WrongReply;
        return query;
    }
    // The number ends at the first ';', backslash or Esc, or at the end of the reply. A reply of
    // the head followed by "12;" gives 12.
    std::size_t end = kReplyHeadLength;
    while (end < length && reply[end] != ';' && reply[end] != '\\' && reply[end] != control::Esc) ++end;
    if (!ParseErrorNumber(reply + kReplyHeadLength, end - kReplyHeadLength, &query.number)) {
        query.result = ErrorQuery::Outcome::NoNumber;
        return query;
    }
    query.result = ErrorQuery::Outcome::Number;
    return query;
}

// Numbers 0 to 51 go through the table and 141 gives 35. For example, 11 gives 35, 60 gives 9 and
// -1 gives 9.
ResultCode MapCommandError(int64_t number) {
    if (number >= 0 && number < static_cast<int64_t>(sizeof kCommandErrors)) return kCommandErrors[number];
    if (number == 141) return 35;
    return 9;
}

// Checks run in this order. The DLE check runs only when the profile sends it, and handles online
// and fault state. Then comes ENQ, then the error query. A nonzero printer error wins over the ENQ
// bits. Only after error 0 is the first ENQ's CarriedOut bit consulted, and a second ENQ then
// confirms an open receipt when one is expected. Exchange failures pass their code through, and
// malformed answers give 5.
CommandOutcome Confirm(Driver& driver, bool expectOpenReceipt) {
    if (driver.profile.sendsDle) {
        const StatusByte dle = AskDle(driver);
        if (dle.failed) return NoAnswer(dle.failed);
        if (!dle.wellFormed) return NoAnswer(5);
        if (!dle.Has(dle_bit::Online)) return {CommandOutcome::Kind::NotReady, 0, 0};
        if (dle.Has(dle_bit::Fault0 | dle_bit::Fault1)) return NotCarriedOut();
    }
    const StatusByte first = AskEnq(driver);
    if (first.failed) return NoAnswer(first.failed);
    if (!first.wellFormed) return NoAnswer(5);

    const ErrorQuery query = RunErrorQuery(driver);
    switch (query.result) {
        case ErrorQuery::Outcome::ExchangeFailed: return NoAnswer(query.exchangeCode);
        case ErrorQuery::Outcome::WrongReply:
        case ErrorQuery::Outcome::NoNumber: return NoAnswer(5);
        case ErrorQuery::Outcome::Number: break;
    }
    if (query.number != 0) return {CommandOutcome::Kind::Refused, query.number, 0};

    if (!first.Has(enq_bit::CarriedOut)) return NotCarriedOut();  // no error, yet not carried out
    const StatusByte second = AskEnq(driver);
    if (second.failed) return NoAnswer(second.failed);
    if (!second.wellFormed) return NoAnswer(5);
    if (expectOpenReceipt && !second.Has(enq_bit::ReceiptInProgress)) return NotCarriedOut();
    return CommandOutcome::Done();
}

namespace {

// Frames the command and writes it; the pause the command asks for follows every attempt to
// write, after whatever came next.
template <typename Then>
CommandOutcome WriteThen(Driver& driver, const Command& command, Then then) {
    // When the frame cannot be built, the command returns before the pause. A frame that fails to
    // write still waits out the pause.
    const SentFrame sent = SendFrame(driver.Link(), command.payload, command.withChecksum ? 1 : 0);
    if (sent.result == SentFrame::Outcome::Unframed) return {CommandOutcome::Kind::Unframed, 0, sent.code};
    const CommandOutcome outcome = sent.result == SentFrame::Outcome::NotWritten ? NotSent(sent.code) : then();
    if (command.pauseAfterWriteMs) driver.os.Sleep(command.pauseAfterWriteMs);
    return outcome;
}

}  // namespace

CommandOutcome RunCommand(Driver& driver, const Command& command) {
    return WriteThen(driver, command, [&] { return Confirm(driver, command.expectOpenReceipt); });
}

// The ENQ answer is read and discarded. Any outcome other than Unframed or NotSent is Done.
CommandOutcome RunUnconfirmed(Driver& driver, const Command& command) {
    return WriteThen(driver, command, [&] {
        AskEnq(driver);
        return CommandOutcome::Done();
    });
}

// The final 9 covers a kind value outside the listed enumerators.
ResultCode ResultOf(const CommandOutcome& outcome) {
    switch (outcome.what) {
        case CommandOutcome::Kind::CarriedOut: return 0;
        case CommandOutcome::Kind::Refused: return MapCommandError(outcome.printerError);
        case CommandOutcome::Kind::NotCarriedOut: return 9;
        case CommandOutcome::Kind::NotReady: return 5;
        case CommandOutcome::Kind::NoAnswer:
        case CommandOutcome::Kind::NotSent:
        case CommandOutcome::Kind::Unframed: return outcome.code;
    }
    return 9;
}

}  // namespace tarvik
