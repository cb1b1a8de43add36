/*
 * Builds in the link's transmit buffer the bytes the driver writes, and runs the three exchanges:
 * a framed payload, a control byte with its one-byte answer, and a bare CAN. A step gives 9 when
 * nothing could be staged and SendTx's own code when writing fails. The control exchange gives 5
 * for an invalid handle, a failed purge, a failed read or an answer that is not one byte.
 */
#include "core/frames.h"

#include <cstring>

#include "core/serial_link.h"

namespace tarvik {
namespace {

constexpr uint32_t kFrameOverhead = 6;  // ESC 'P', two checksum digits, ESC '\'
constexpr char kHexDigits[] = "0123456789ABCDEF";

ResultCode PutControlByte(SerialLink& link, uint8_t byte) {
    if (!link.txBuffer) return 9;
    link.txBuffer[0] = byte;
    link.TransmissionReady(1);
    return 0;
}

}  // namespace

ResultCode BuildFrame(SerialLink& link, const char* payload, int withChecksum) {
    if (!link.txBuffer || !payload) return 9;
    const std::size_t n = std::strlen(payload);
    // The frame takes the payload plus six bytes, and its closing zero must fit as well: with a
    // buffer of S bytes, the longest payload taken is S - 7 bytes, with or without the checksum.
    if (n == 0 || n + kFrameOverhead >= SerialLink::kBufferSize) return 9;

    uint8_t* out = link.txBuffer;
    std::size_t at = 0;
    out[at++] = control::Esc;
    out[at++] = 'P';
    // The checksum starts at 0xFF and takes the XOR of every payload byte: for "AB" (0x41, 0x42)
    // it is 0xFF ^ 0x41 ^ 0x42 = 0xFC, written as "FC".
    uint8_t checksum = 0xFF;
    for (std::size_t i = 0; i < n; ++i) {
        const auto byte = static_cast<uint8_t>(payload[i]);
        checksum ^= byte;
        out[at++] = byte;
    }
    // Only the low byte of withChecksum counts, so 0x100 sends no checksum.
    if (withChecksum & 0xFF) {
        out[at++] = kHexDigits[checksum >> 4];
        out[at++] = kHexDigits[checksum & 0x0F];
    }
    out[at++] = control::Esc;
    out[at++] = '\\';
    out[at] = 0;  // only the frame's bytes are sent; the zero keeps the buffer a terminated text
    link.TransmissionReady(static_cast<uint32_t>(at));
    return 0;
}

ResultCode SendControlByte(SerialLink& link, uint8_t byte) {
    if (PutControlByte(link, byte)) return 9;
    if (!link.HandleValid()) return 5;
    // Pending input is discarded so that the byte read next is this control byte's answer.
    if (link.PurgeInput()) return 5;
    const ResultCode sent = link.SendTx();
    if (sent) return sent;
    // The answer is one byte, as long as the control byte sent.
    if (link.ReadReply(1)) return 5;
    return link.ReplyLength() == 1 ? 0 : 5;
}

ControlAnswer ExchangeControlByte(SerialLink& link, uint8_t byte) {
    ControlAnswer answer;
    answer.failed = SendControlByte(link, byte);
    if (!answer.failed) answer.byte = link.rxBuffer[0];
    return answer;
}

SentFrame SendFrame(SerialLink& link, const char* payload, int withChecksum, bool discardInputFirst) {
    SentFrame sent;
    sent.code = BuildFrame(link, payload, withChecksum);
    if (sent.code) return sent;
    // From here on the frame exists, so a failure is NotWritten with the purge's or SendTx's code.
    sent.result = SentFrame::Outcome::NotWritten;
    if (discardInputFirst) sent.code = link.PurgeInput();
    if (!sent.code) sent.code = link.SendTx();
    if (!sent.code) sent.result = SentFrame::Outcome::Sent;
    return sent;
}

FrameReply ReadFrameReply(SerialLink& link) {
    FrameReply reply;
    reply.failed = link.ReadReplyFrame();
    if (reply.failed) return reply;
    reply.bytes = link.rxBuffer;
    reply.length = link.ReplyLength();
    return reply;
}

ResultCode SendCan(SerialLink& link) {
    if (PutControlByte(link, control::Can)) return 9;
    return link.SendTx();
}

}  // namespace tarvik
