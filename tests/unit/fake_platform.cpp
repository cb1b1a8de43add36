#include "fake_platform.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tarvik::testing {
namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

class FakeSerialPort : public SerialPort {
public:
    explicit FakeSerialPort(FakePlatform& os) : os_(os), forked_(os.Forked) { os_.PortOpen = true; }
    ~FakeSerialPort() override {
        if (Inherited()) {
            ++os_.ForgottenPorts;
        } else {
            os_.PortOpen = false;
        }
    }

    bool Inherited() const override { return os_.Forked != forked_; }

    bool Configure(const CommTimeouts& timeouts, uint32_t* bitsPerSecond) override {
        os_.PortCalls.push_back("configure");
        *bitsPerSecond = 0;
        FakePortSettings& port = os_.Port;
        maskSaved_ = port.GetMaskWorks;
        savedMask_ = port.EventMask;
        timeoutsSaved_ = port.GetTimeoutsWorks;
        savedTimeouts_ = port.Timeouts;
        stateSaved_ = port.GetStateWorks;
        savedState_ = port.Current;
        Discard();
        if (!port.SetTimeoutsWorks) {
            PutBack(false);
            return false;
        }
        port.Timeouts = timeouts;
        os_.AppliedTimeouts.push_back(timeouts);
        LineSettings settings = port.DefaultAvailable ? port.Default : port.Current;
        settings.Flags &= ~line_flags::Null;  // received NUL bytes stay in the data
        if (!port.SetStateWorks) {
            if (port.RefusedStateApplied) port.Current = settings;
            PutBack(true);
            return false;
        }
        port.Current = settings;
        os_.AppliedSettings.push_back(settings);
        *bitsPerSecond = settings.BaudRate;
        return true;
    }
    void Restore() override {
        os_.PortCalls.push_back("restore");
        if (Inherited()) return;
        Discard();
        PutBack(true);
    }
    bool RaiseDtr() override {
        os_.PortCalls.push_back("DTR");
        ++os_.DtrRaised;
        return true;
    }
    bool DiscardInput() override {
        os_.PortCalls.push_back("discard input");
        if (Inherited() || !os_.Port.PurgeWorks) return false;
        Discard();
        return true;
    }
    bool Write(const uint8_t* data, uint32_t length) override {
        os_.PortCalls.push_back("write");
        if (Inherited() || os_.Port.WriteFails) return false;
        if (os_.Port.WritesBeforeFailure == 0) return false;
        if (os_.Port.WritesBeforeFailure > 0) --os_.Port.WritesBeforeFailure;
        const uint32_t count = length > os_.Port.WriteShortBy ? length - os_.Port.WriteShortBy : 0;
        os_.Receive(data, count);
        return count == length;
    }
    ReadOutcome ReadByte(uint8_t* byte, uint32_t longestWaitMs) override {
        os_.ReadWaits.push_back(longestWaitMs);
        if (Inherited() || os_.Port.ReadFails) return ReadOutcome::Failed;
        std::deque<uint8_t>& from = !os_.Port.Buffered.empty() ? os_.Port.Buffered : os_.Incoming;
        // Nothing comes in time: the read waits out its total time-out for one byte, or the
        // shorter wait it was allowed.
        const uint64_t timeout = uint64_t{os_.Port.Timeouts.ReadTotalMultiplier} + os_.Port.Timeouts.ReadTotalConstant;
        const uint64_t wait = std::min<uint64_t>(timeout, longestWaitMs);
        const uint64_t arrival = &from == &os_.Incoming ? os_.Port.DripMs : 0;
        if (from.empty() || arrival > wait) {
            os_.NowMs += wait;
            return ReadOutcome::TimedOut;
        }
        os_.NowMs += arrival;
        *byte = from.front();
        from.pop_front();
        return ReadOutcome::Byte;
    }

private:
    void Discard() {
        if (!os_.Port.PurgeKeepsInput) os_.Incoming.clear();
        os_.Port.Buffered.clear();
    }
    void PutBack(bool lineSettingsChanged) {
        FakePortSettings& port = os_.Port;
        if (maskSaved_) {
            port.EventMask = savedMask_;
            os_.AppliedMasks.push_back(savedMask_);
        }
        if (timeoutsSaved_) port.Timeouts = savedTimeouts_;
        if (stateSaved_ && lineSettingsChanged) {
            port.Current = savedState_;
            os_.AppliedSettings.push_back(savedState_);
        }
    }

    FakePlatform& os_;
    const bool forked_;
    bool maskSaved_ = false;
    bool timeoutsSaved_ = false;
    bool stateSaved_ = false;
    uint32_t savedMask_ = 0;
    CommTimeouts savedTimeouts_;
    LineSettings savedState_;
};

}  // namespace

std::string ErrorReply(const std::string& afterHead) { return std::string("\x1bP1#X") + afterHead; }

FakePlatform::FakePlatform() {
    Port.Default.BaudRate = 9600;
    Port.Default.Flags = line_flags::Binary | line_flags::Null;
    Port.Current = Port.Default;
    Port.Current.BaudRate = 19200;
    Port.Timeouts.ReadTotalConstant = 50;
}

FakePlatform::~FakePlatform() = default;

std::unique_ptr<SerialPort> FakePlatform::OpenSerial(const std::string& name) {
    if (!ExistingPorts.count(name) || HeldByOthers.count(name) || PortOpen) return nullptr;
    ++Opens;
    return std::make_unique<FakeSerialPort>(*this);
}

bool FakePlatform::QueryRegistryValue(Hive hive, const std::string& keyPath, const std::string& valueName,
                                      uint32_t* type, uint8_t* data, uint32_t* size) {
    const auto it = registry_.find({hive, Lower(keyPath), Lower(valueName)});
    if (it == registry_.end()) return false;
    const std::vector<uint8_t>& bytes = it->second.second;
    if (bytes.size() > *size) return false;
    *type = it->second.first;
    std::copy(bytes.begin(), bytes.end(), data);
    *size = static_cast<uint32_t>(bytes.size());
    return true;
}

void FakePlatform::Sleep(uint32_t milliseconds) {
    Sleeps.push_back(milliseconds);
    NowMs += milliseconds;
}

bool FakePlatform::FileVersion(uint32_t* mostSignificant, uint32_t* leastSignificant) {
    if (!VersionReadable) return false;
    *mostSignificant = VersionMs;
    *leastSignificant = VersionLs;
    return true;
}

void* FakePlatform::Allocate(std::size_t size) {
    ++Allocations;
    if (FailAllAllocations || FailAllocations.count(Allocations)) return nullptr;
    ++LiveBlocks;
    return std::malloc(size);
}

void FakePlatform::Release(void* block) {
    if (!block) return;
    --LiveBlocks;
    std::free(block);
}

void FakePlatform::SetString(Hive hive, const std::string& key, const std::string& name, const std::string& text,
                             uint32_t type) {
    std::vector<uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    SetValue(hive, key, name, type, std::move(data));
}

void FakePlatform::SetValue(Hive hive, const std::string& key, const std::string& name, uint32_t type,
                            std::vector<uint8_t> data) {
    registry_[{hive, Lower(key), Lower(name)}] = {type, std::move(data)};
}

void FakePlatform::Answer(const std::string& bytes) { Incoming.insert(Incoming.end(), bytes.begin(), bytes.end()); }

void FakePlatform::Receive(const uint8_t* data, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t byte = data[i];
        Printer.Written.push_back(byte);
        const bool frameStart = byte == 0x1B && i + 1 < length && data[i + 1] == 'P';
        if (inFrame_ && !frameStart) {
            frame_.push_back(byte);
            const std::size_t n = frame_.size();
            if (n >= 2 && frame_[n - 2] == 0x1B && frame_[n - 1] == '\\') {
                const std::string payload(frame_.begin(), frame_.end() - 2);
                Printer.Events.push_back("F:" + payload);
                inFrame_ = false;
                frame_.clear();
                if (payload == "0#s" && !Printer.SilentErrorQuery) {
                    if (!Printer.ErrorReplies.empty()) {
                        Answer(Printer.ErrorReplies.front());
                        Printer.ErrorReplies.pop_front();
                    } else {
                        Answer(ErrorReply(std::to_string(Printer.ErrorNumber) + "\x1b\\"));
                    }
                }
            }
            continue;
        }
        if (frameStart) {  // also where a frame cut short is followed by a new one
            inFrame_ = true;
            frame_.clear();
            ++i;
            Printer.Written.push_back('P');
            continue;
        }
        switch (byte) {
            case 0x10:
                Printer.Events.push_back("DLE");
                if (Printer.SilentDle) break;
                if (!Printer.DleAnswers.empty()) {
                    Incoming.push_back(Printer.DleAnswers.front());
                    Printer.DleAnswers.pop_front();
                } else {
                    Incoming.push_back(Printer.DleAnswer);
                }
                break;
            case 0x05:
                Printer.Events.push_back("ENQ");
                if (Printer.SilentEnq) break;
                if (!Printer.EnqAnswers.empty()) {
                    Incoming.push_back(Printer.EnqAnswers.front());
                    Printer.EnqAnswers.pop_front();
                } else {
                    Incoming.push_back(Printer.EnqAnswer);
                }
                break;
            case 0x18: Printer.Events.push_back("CAN"); break;
            default: {
                char text[8];
                std::snprintf(text, sizeof text, "?%02X", byte);
                Printer.Events.push_back(text);
            }
        }
    }
}

}  // namespace tarvik::testing
