#include "core/serial_link.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/printer_profile.h"
#include "core/utf8_hint.h"

namespace tarvik {
namespace {

constexpr uint8_t kEsc = 0x1B;
// A single read waits no longer than this: without a limit of its own the wait is the port's
// read time-out.
constexpr uint32_t kNoLimit = 0xFFFFFFFFu;
constexpr uint64_t kNoDeadline = ~uint64_t{0};
constexpr uint64_t kUsualBitsPerSecond = 9600;

}  // namespace

CommTimeouts PortTimeouts(int32_t modelCode) {
    CommTimeouts t;
    t.readInterval = 400;
    t.readTotalMultiplier = 4;
    t.readTotalConstant = ProfileOf(modelCode).readTimeoutConstantMs;
    t.writeTotalMultiplier = 8;
    t.writeTotalConstant = 2000;
    return t;
}

// The longest one reply may take: every read attempt of one byte waiting out its time-out, plus
// the longest reply the buffer holds arriving at the line's speed (without a speed, at 9600
// bit/s, the printers' usual one). A printer that sends a byte now and then, each within the
// time-out, would otherwise hold the call, and the library's lock, for hours.
static uint64_t ReplyBudgetMs(int32_t modelCode, uint32_t lineBitsPerSecond) {
    const CommTimeouts t = PortTimeouts(modelCode);
    const uint64_t byteTimeout = uint64_t{t.readTotalMultiplier} + t.readTotalConstant;
    const uint64_t bitsPerSecond = lineBitsPerSecond ? lineBitsPerSecond : kUsualBitsPerSecond;
    constexpr uint64_t kBitsPerByte = 10;  // start bit, eight data bits, stop bit
    const uint64_t longestReplyMs =
        ((SerialLink::kBufferSize - 1) * kBitsPerByte * 1000 + bitsPerSecond - 1) / bitsPerSecond;
    return byteTimeout * SerialLink::kReadAttempts + longestReplyMs;
}

SerialLink::SerialLink(Platform& platform, int32_t modelCode) : platform_(platform), modelCode_(modelCode) {}

SerialLink::~SerialLink() { ReleasePort(); }

void SerialLink::Enter(PortState state) {
    state_ = state;
    initialised_ = state != PortState::Released;
    open_ = state == PortState::Open || state == PortState::Started;
    startSent_ = state == PortState::Started;
}

ResultCode SerialLink::TakePortName(std::optional<std::string> portName) {
    if (!portName || portName->empty() || portName->size() > kMaxPortName) {
        ForgetSettings();
        return 9;
    }
    UseSettings(std::move(*portName));
    return 0;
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
    txLength_ = 0;
    replyLength_ = 0;
    if (!AllocateBuffers()) return 9;
    Enter(PortState::Closed);

    std::unique_ptr<SerialPort> port = platform_.OpenSerial(portName_);
    // A port that does not take the driver's settings has been put back by Configure and is
    // not used: a port without the driver's read time-outs could make a read wait forever.
    if (!port || !port->Configure(PortTimeouts(modelCode_), &bitsPerSecond_)) return 5;  // closed until released
    port->RaiseDtr();
    replyBudgetMs_ = ReplyBudgetMs(modelCode_, bitsPerSecond_);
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
    rxUsed_ = 0;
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
    if (!open_ || txLength_ == 0 || txLength_ > kBufferSize) return 9;
    TraceUtf8Hint(platform_, txBuffer_, txLength_);
    return port_->Write(txBuffer_, txLength_) ? 0 : 5;
}

ResultCode SerialLink::ReadByte(uint8_t* place) { return ReadByteBefore(place, kNoDeadline); }

// Up to kReadAttempts reads, each waiting at most the port's read time-out, with a pause after
// each that finds nothing; none waits past the deadline, and once it has passed a byte still to
// be waited for counts as missing. A byte the port already holds arrived within an earlier wait
// and is taken without looking at the clock.
ResultCode SerialLink::ReadByteBefore(uint8_t* place, uint64_t deadlineMs) {
    if (!open_) return 9;
    if (port_->TakeReceived(place)) return 0;
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        uint32_t longestWait = kNoLimit;
        if (deadlineMs != kNoDeadline) {
            const uint64_t now = platform_.MonotonicMs();
            if (now >= deadlineMs) return 5;
            longestWait = uint32_t(std::min<uint64_t>(deadlineMs - now, kNoLimit));
        }
        if (port_->ReadByte(place, longestWait) == ReadOutcome::Byte) return 0;
        if (deadlineMs != kNoDeadline && platform_.MonotonicMs() >= deadlineMs) return 5;  // no pause past it
        platform_.Sleep(kRetryPauseMs);
    }
    return 5;
}

uint64_t SerialLink::ReplyDeadline() const { return platform_.MonotonicMs() + replyBudgetMs_; }

bool SerialLink::StartReply() {
    if (!open_) return false;
    // Only the bytes an earlier reply reached can be other than zero: clearing them leaves the
    // whole buffer zero before a reply, at a fraction of the cost of clearing all of it.
    std::memset(rxBuffer_, 0, rxUsed_);
    rxUsed_ = 0;
    return true;
}

ResultCode SerialLink::ReadReply(uint32_t count) {
    if (!StartReply()) return 9;
    const uint64_t deadline = ReplyDeadline();
    if (count == 0) return 9;
    replyLength_ = count < kBufferSize ? count : kBufferSize - 1;
    for (uint32_t i = 0; i < replyLength_; ++i) {
        const ResultCode result = ReadByteBefore(&rxBuffer_[i], deadline);
        rxUsed_ = i + 1;
        if (result) return result;
    }
    rxBuffer_[replyLength_] = 0;
    return 0;
}

ResultCode SerialLink::ReadReplyFrame() {
    if (!StartReply()) return 9;
    const uint64_t deadline = ReplyDeadline();
    replyLength_ = 0;
    for (;;) {
        const ResultCode result = ReadByteBefore(&rxBuffer_[replyLength_], deadline);
        rxUsed_ = replyLength_ + 1;
        if (result) return result;
        ++replyLength_;
        if (replyLength_ >= 2 && rxBuffer_[replyLength_ - 1] == '\\' && rxBuffer_[replyLength_ - 2] == kEsc) {
            rxBuffer_[replyLength_] = 0;
            return 0;
        }
        // The reply and the zero byte after it must fit the buffer.
        if (replyLength_ >= kBufferSize - 1) return 5;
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
