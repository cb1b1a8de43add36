// The printer's serial port: opened once per initialisation, readied for the driver by the
// platform (which keeps what it changed and puts it back when the driver lets the port go). Replies
// are read one byte at a time with retries. The link gives no meaning to the bytes it moves.
//
// Its states (PortState), and the flags that show them:
//
//   Released ──OpenPort──► Open ──NoteStartSent──► Started
//   (no buffers)  │        Initialised, Open       Initialised, Open, StartSent
//                 │
//                 │ the port cannot be opened, or its settings cannot be applied (OpenPort
//                 ▼ reports 5; what was changed on the port is put back first)
//              Closed      Initialised: OpenPort tries nothing more; a control byte fails with
//                          5, a transmission or a read with 9
//
//   ReleasePort, from every state: the port's saved settings put back, the port closed, the
//   buffers freed and the settings forgotten; back to Released. In a process that did not open
//   the port (a child made by fork()), the port is forgotten instead: nothing on the line is put
//   back, unlocked or closed, since it is still the parent's.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/result_code.h"
#include "platform/platform.h"

namespace tarvik {

// The longest port name the settings may give; a longer one counts as not configured.
constexpr std::size_t kMaxPortName = 255;

class SerialLink {
public:
    static constexpr uint32_t kBufferSize = 4096;
    static constexpr int kReadAttempts = 5;
    static constexpr uint32_t kRetryPauseMs = 200;

    SerialLink(Platform& platform, int32_t modelCode);
    ~SerialLink();
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    // The port name for this initialisation, kept until the link is released. 9, and nothing
    // kept, for no name, an empty one or one longer than kMaxPortName: the name is used in full,
    // since cutting it would send fiscal commands to another device.
    ResultCode TakePortName(std::optional<std::string> portName);
    void UseSettings(std::string portName);
    void ForgetSettings();

    // 0 once the port is open and configured, also when an earlier attempt already ran; 5 when the
    // port cannot be opened or configured; 9 when the link buffers cannot be allocated.
    ResultCode OpenPort();
    // The start command reached the printer since the port was opened.
    void NoteStartSent();
    ResultCode PurgeInput();
    // The transmission: the frame code (frames.h) fills TxBuffer and says how many of its bytes
    // SendTx writes.
    void TransmissionReady(uint32_t length) { txLength_ = length; }
    uint32_t TxLength() const { return txLength_; }
    ResultCode SendTx();
    // One byte, with up to kReadAttempts reads that each wait the port's read time-out.
    ResultCode ReadByte(uint8_t* place);
    // A reply of `count` bytes (at most kBufferSize - 1), or one up to ESC '\' (ReadReplyFrame),
    // into RxBuffer with a zero byte after it; ReplyLength says how many bytes came, also when the
    // read failed. Both are given up when the reply has not arrived within the read time-out times
    // the read attempts plus the longest reply at the line's speed: 5 as for silence.
    ResultCode ReadReply(uint32_t count);
    ResultCode ReadReplyFrame();
    uint32_t ReplyLength() const { return replyLength_; }
    // FP_RELEASEPORT: restore and close the port, release the link buffers, forget the settings.
    ResultCode ReleasePort();
    // When the process ends: the port's saved settings put back, nothing closed or freed.
    void RestoreAtProcessExit();

    bool HandleValid() const { return port_ != nullptr; }

    enum class PortState { Released, Closed, Open, Started };
    PortState State() const { return state_; }

    // The transmission and the reply, from OpenPort to ReleasePort.
    uint8_t* const& txBuffer = txBuffer_;
    uint8_t* const& rxBuffer = rxBuffer_;

    // Read-only views of the state; only the link's operations change it (through Enter).
    const int32_t& initialised = initialised_;  // the buffers exist and an open was attempted
    const int32_t& open = open_;                // the port is open and configured
    const int32_t& startSent = startSent_;      // the start command reached the printer since the open
    const int32_t& settingsLoaded = settingsLoaded_;
    const std::string& portName = portName_;

private:
    void Enter(PortState state);
    // The byte read with retries, given up at the deadline (platform milliseconds).
    ResultCode ReadByteBefore(uint8_t* place, uint64_t deadlineMs);
    // When the reply now being read must have arrived in full.
    uint64_t ReplyDeadline() const;
    // Clears what an earlier reply left in RxBuffer; false when the port is not open.
    bool StartReply();
    bool AllocateBuffers();
    void ReleaseBuffers();
    void RestorePort();
    // In a child made by fork(): lets go of the parent's port without a request on the line.
    void ForgetInheritedPort();

    Platform& platform_;
    const int32_t modelCode_;

    uint8_t* txBuffer_ = nullptr;
    uint8_t* rxBuffer_ = nullptr;
    std::unique_ptr<SerialPort> port_;  // set exactly while Open or Started
    PortState state_ = PortState::Released;
    uint32_t bitsPerSecond_ = 0;        // the line speed, 0 when the port has none
    uint32_t rxUsed_ = 0;               // RxBuffer is zero from here on
    uint32_t txLength_ = 0;             // bytes of TxBuffer that SendTx writes
    uint32_t replyLength_ = 0;          // bytes of the last reply in RxBuffer
    uint64_t replyBudgetMs_ = 0;        // the longest one reply may take, from the open
    // Derived from state_ by Enter, for the views above.
    int32_t initialised_ = 0;
    int32_t open_ = 0;
    int32_t startSent_ = 0;
    int32_t settingsLoaded_ = 0;
    std::string portName_;
};

// The time-outs applied at every opening; the constant of the total read time-out depends on the
// printer model.
CommTimeouts PortTimeouts(int32_t modelCode);

}  // namespace tarvik
