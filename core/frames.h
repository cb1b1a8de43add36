// Everything the driver sends is a frame (ESC 'P', payload, optional two-digit XOR checksum,
// ESC '\') or a single control byte. DLE and ENQ are answered with one status byte each; CAN is not
// answered.
#pragma once

#include <cstdint>

#include "core/result_code.h"

namespace tarvik {

class SerialLink;

namespace control {
constexpr uint8_t Enq = 0x05;
constexpr uint8_t Dle = 0x10;
constexpr uint8_t Can = 0x18;
constexpr uint8_t Esc = 0x1B;
}  // namespace control

// Wraps a zero-terminated payload into the transmit buffer, ready for SendTx. 9 when there is no
// transmit buffer or no payload, and for an empty payload or one whose frame would not fit.
ResultCode BuildFrame(SerialLink& link, const char* payload, int withChecksum);

// Sends one control byte and reads its one-byte answer into the first byte of RxBuffer.
ResultCode SendControlByte(SerialLink& link, uint8_t byte);

// The three exchanges the driver has with the printer, each with a typed result. They are the only
// code that reads a reply from the link.

// A control byte and its one-byte answer.
struct ControlAnswer {
    ResultCode failed = 0;  // the failing step's result; 0 once the answer came
    uint8_t byte = 0;
};
ControlAnswer ExchangeControlByte(SerialLink& link, uint8_t byte);

// A frame sent: built from the payload and written, pending input discarded first where the
// reply that follows must be the printer's answer alone.
struct SentFrame {
    enum class Outcome { Sent, Unframed, NotWritten };
    Outcome result = Outcome::Unframed;
    ResultCode code = 9;  // with Unframed and NotWritten: the failing step's result
};
SentFrame SendFrame(SerialLink& link, const char* payload, int withChecksum, bool discardInputFirst = false);

// A reply read: the printer's frame up to and with ESC ''. Its bytes stay in the link's receive
// buffer until the next exchange.
struct FrameReply {
    ResultCode failed = 0;  // the failing step's result; 0 once the whole frame came
    const uint8_t* bytes = nullptr;
    std::size_t length = 0;
};
FrameReply ReadFrameReply(SerialLink& link);

// Sends CAN; no answer is read.
ResultCode SendCan(SerialLink& link);

}  // namespace tarvik
