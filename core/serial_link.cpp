#include "core/serial_link.h"

#include <cstring>
#include <utility>

#include "core/utf8_hint.h"

namespace tarvik {
namespace {

constexpr uint32_t kQueueSize = 4096;
constexpr uint16_t kXonXoffLimit = 128;
constexpr uint32_t kPurgeAll = purge::TxAbort | purge::RxAbort | purge::TxClear | purge::RxClear;  // 15
constexpr uint32_t kPurgeBothQueues = purge::TxClear | purge::RxClear;                            // 12
constexpr uint32_t kPurgeReading = purge::RxAbort | purge::RxClear;                               // 10
constexpr uint8_t kEsc = 0x1B;

}  // namespace

CommTimeouts PortTimeouts(int32_t modelCode) {
    CommTimeouts t;
    t.ReadInterval = 400;
    t.ReadTotalMultiplier = 4;
    t.ReadTotalConstant = modelCode == 1 ? 7000 : 2000;
    t.WriteTotalMultiplier = 8;
    t.WriteTotalConstant = 2000;
    return t;
}

SerialLink::SerialLink(Platform& platform, int32_t modelCode) : platform_(platform), modelCode_(modelCode) {}

SerialLink::~SerialLink() { ReleasePort(); }

void SerialLink::UseSettings(std::string portName) {
    portName_ = std::move(portName);
    settingsLoaded_ = 1;
}

void SerialLink::ForgetSettings() {
    portName_.clear();
    settingsLoaded_ = 0;
}

ResultCode SerialLink::OpenPort() {
    if (initialised_) return 0;
    TxLength = 0;
    FrameMode = 0;
    if (!AllocateBuffers()) return 9;
    initialised_ = 1;

    std::unique_ptr<SerialPort> port = platform_.OpenSerial(portName_);
    if (!port || !Configure(*port)) return 5;  // closed until released
    port_ = std::move(port);
    open_ = 1;
    return 0;
}

void SerialLink::NoteStartSent() {
    if (open_) startSent_ = 1;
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

// Saves what the port had, then applies queues, time-outs and line settings. A port that does not
// take them all gets back what was changed (a port without read time-outs would make a read
// wait forever) and is not used.
bool SerialLink::Configure(SerialPort& port) {
    MaskSaved = port.GetEventMask(&SavedMask);
    TimeoutsSaved = port.GetTimeouts(&SavedTimeouts);
    StateSaved = port.GetLineSettings(&SavedState);
    port.SetQueueSizes(kQueueSize, kQueueSize);
    port.Purge(kPurgeAll);
    if (!port.SetTimeouts(PortTimeouts(modelCode_))) {
        PutBackSavedSettings(port, false);
        return false;
    }
    if (ConfigurePort(port) != 0) {
        PutBackSavedSettings(port, true);  // a refused setting may still have been applied in part
        return false;
    }
    port.RaiseDtr();
    return true;
}

ResultCode SerialLink::ConfigurePort(SerialPort& port) {
    LineSettings settings;
    // Without a default configuration from the system, the port's current settings stand for it.
    if (!port.GetDefaultLineSettings(&settings) && !port.GetLineSettings(&settings)) settings = SavedState;
    settings.Flags &= ~line_flags::Null;  // received NUL bytes stay in the data
    settings.XonLim = kXonXoffLimit;
    settings.XoffLim = kXonXoffLimit;
    settings.Length = 28;
    return port.SetLineSettings(settings) ? 0 : 5;
}

// Only what could be saved is set back. Line settings that were never touched are left alone:
// setting them again could change what the saved record does not show.
void SerialLink::PutBackSavedSettings(SerialPort& port, bool lineSettingsChanged) {
    if (MaskSaved) port.SetEventMask(SavedMask);
    if (TimeoutsSaved) port.SetTimeouts(SavedTimeouts);
    if (StateSaved && lineSettingsChanged) port.SetLineSettings(SavedState);
}

void SerialLink::RestorePort() {
    if (!open_) return;
    port_->Purge(kPurgeAll);
    PutBackSavedSettings(*port_, true);
    port_.reset();
    open_ = 0;
    startSent_ = 0;
}

void SerialLink::RestoreAtProcessExit() {
    if (!open_) return;
    port_->Purge(kPurgeAll);
    PutBackSavedSettings(*port_, true);
}

ResultCode SerialLink::PurgeInput() {
    if (!port_) return 5;
    return port_->Purge(kPurgeReading) ? 0 : 5;
}

ResultCode SerialLink::SendTx() {
    if (!open_ || TxLength == 0 || TxLength > kBufferSize) return 9;
    TraceUtf8Hint(platform_, txBuffer_, TxLength);
    port_->Purge(kPurgeBothQueues);
    uint32_t written = 0;
    if (!port_->Write(txBuffer_, TxLength, &written)) return 5;
    return written == TxLength ? 0 : 5;
}

ResultCode SerialLink::ReadByte(uint8_t* place) {
    if (!open_) return 9;
    port_->ClearError();
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        uint32_t count = 0;
        if (port_->ReadByte(place, &count) && count == 1) return 0;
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
    if (!initialised_) return 0;
    RestorePort();
    ReleaseBuffers();
    initialised_ = 0;
    ForgetSettings();
    return 0;
}

}  // namespace tarvik
