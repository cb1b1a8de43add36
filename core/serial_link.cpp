#include "core/serial_link.h"

#include <cstring>
#include <utility>

#include "core/printer_profile.h"

namespace tarvik {
namespace {

constexpr uint8_t kEsc = 0x1B;
// A single read waits no longer than this: without a limit of its own the wait is the port's
// read time-out.
constexpr uint32_t kNoLimit = 0xFFFFFFFFu;

}  // namespace

CommTimeouts PortTimeouts(int32_t modelCode) {
    CommTimeouts t;
    t.ReadInterval = 400;
    t.ReadTotalMultiplier = 4;
    t.ReadTotalConstant = ProfileOf(modelCode).ReadTimeoutConstantMs;
    t.WriteTotalMultiplier = 8;
    t.WriteTotalConstant = 2000;
    return t;
}

SerialLink::SerialLink(Platform& platform, int32_t modelCode) : platform_(platform), modelCode_(modelCode) {}

SerialLink::~SerialLink() { ReleasePort(); }

void SerialLink::Enter(PortState state) {
    state_ = state;
    initialised_ = state != PortState::Released;
    open_ = state == PortState::Open || state == PortState::Started;
    startSent_ = state == PortState::Started;
}

void SerialLink::UseSettings(std::string portName) {
    portName_ = std::move(portName);
    settingsLoaded_ = 1;
}

void SerialLink::ForgetSettings() {
    portName_.clear();
    settingsLoaded_ = 0;
}

ResultCode SerialLink::OpenPort() {
    if (port_ && port_->Inherited()) ForgetInheritedPort();
    if (state_ != PortState::Released) return 0;
    TxLength = 0;
    FrameMode = 0;
    if (!AllocateBuffers()) return 9;
    Enter(PortState::Closed);

    std::unique_ptr<SerialPort> port = platform_.OpenSerial(portName_);
    // A port that does not take the driver's settings has been put back by Configure and is
    // not used: a port without the driver's read time-outs could make a read wait forever.
    if (!port || !port->Configure(PortTimeouts(modelCode_), &bitsPerSecond_)) return 5;  // closed until released
    port->RaiseDtr();
    port_ = std::move(port);
    Enter(PortState::Open);
    return 0;
}

void SerialLink::NoteStartSent() {
    if (state_ == PortState::Open) Enter(PortState::Started);
}

bool SerialLink::AllocateBuffers() {
    txBuffer_ = static_cast<uint8_t*>(platform_.Allocate(kBufferSize));
    if (!txBuffer_) return false;
    rxBuffer_ = static_cast<uint8_t*>(platform_.Allocate(kBufferSize));
    if (!rxBuffer_) {
        ReleaseBuffers();
        return false;
    }
    std::memset(txBuffer_, 0, kBufferSize);
    std::memset(rxBuffer_, 0, kBufferSize);
    return true;
}

void SerialLink::ReleaseBuffers() {
    platform_.Release(rxBuffer_);
    platform_.Release(txBuffer_);
    rxBuffer_ = nullptr;
    txBuffer_ = nullptr;
}

void SerialLink::RestorePort() {
    if (!port_) return;
    port_->Restore();
    port_.reset();
    if (state_ != PortState::Released) Enter(PortState::Closed);
}

// The settings stay: the child's next open tries the same port (and finds it the parent's).
void SerialLink::ForgetInheritedPort() {
    port_.reset();  // an inherited port closes nothing on the line
    ReleaseBuffers();
    Enter(PortState::Released);
}

void SerialLink::RestoreAtProcessExit() {
    if (!port_ || port_->Inherited()) return;
    port_->Restore();
}

ResultCode SerialLink::PurgeInput() {
    if (!port_) return 5;
    return port_->DiscardInput() ? 0 : 5;
}

ResultCode SerialLink::SendTx() {
    if (!open_ || TxLength == 0 || TxLength > kBufferSize) return 9;
    return port_->Write(txBuffer_, TxLength) ? 0 : 5;
}

ResultCode SerialLink::ReadByte(uint8_t* place) {
    if (!open_) return 9;
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        if (port_->ReadByte(place, kNoLimit) == ReadOutcome::Byte) return 0;
        platform_.Sleep(kRetryPauseMs);
    }
    return 5;
}

ResultCode SerialLink::ReadReply() {
    if (!open_) return 9;
    std::memset(rxBuffer_, 0, kBufferSize);
    if (!FrameMode) {
        if (TxLength == 0) return 9;
        if (TxLength >= kBufferSize) TxLength = kBufferSize - 1;
        for (uint32_t i = 0; i < TxLength; ++i) {
            const ResultCode result = ReadByte(&rxBuffer_[i]);
            if (result) return result;
        }
        rxBuffer_[TxLength] = 0;
        return 0;
    }
    TxLength = 0;
    for (;;) {
        const ResultCode result = ReadByte(&rxBuffer_[TxLength]);
        if (result) return result;
        ++TxLength;
        if (TxLength >= 2 && rxBuffer_[TxLength - 1] == '\\' && rxBuffer_[TxLength - 2] == kEsc) {
            rxBuffer_[TxLength] = 0;
            return 0;
        }
        // The reply and the zero byte after it must fit the buffer.
        if (TxLength >= kBufferSize - 1) return 5;
    }
}

ResultCode SerialLink::ReleasePort() {
    if (port_ && port_->Inherited()) port_.reset();  // the parent's: nothing to put back
    if (state_ == PortState::Released) return 0;
    RestorePort();
    ReleaseBuffers();
    Enter(PortState::Released);
    ForgetSettings();
    return 0;
}

}  // namespace tarvik
