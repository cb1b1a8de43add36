/*
 * Stands in for the platform in unit tests. OpenSerial hands out a FakeSerialPort that shares its
 * state with the FakePlatform; each port call is logged in portCalls, changes the port settings,
 * and advances the virtual clock instead of waiting. Written bytes go to Receive, which records
 * them, parses ESC P … ESC '\' frames, and queues the scripted printer's answers in incoming for
 * later ReadByte calls. Registry values are stored and looked up with key and name lower-cased.
 * Allocate and Release count calls and live blocks so tests can make chosen allocations fail.
 */
#include "fake_platform.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tarvik::testing {
namespace {

// Each char is cast to unsigned char before tolower, because bytes above 0x7F would otherwise pass
// a negative value, which tolower does not accept.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The port remembers the platform's forked flag at construction. If the flag differs later, the
// port counts as one a forked child inherited, and every operation except RaiseDtr refuses to
// touch the line.
class FakeSerialPort : public SerialPort {
public:
    // Setting portOpen makes OpenSerial refuse a second port until this one is destroyed.
    explicit FakeSerialPort(FakePlatform& os) : os_(os), forked_(os.forked) { os_.portOpen = true; }
    ~FakeSerialPort() override {
        // An inherited port leaves portOpen set, because the parent still holds the line, and is
        // counted in forgottenPorts instead.
        if (Inherited()) {
            ++os_.forgottenPorts;
        } else {
            os_.portOpen = false;
        }
    }

    // For example, a port opened while forked was false becomes inherited once a test sets forked
    // to true.
    bool Inherited() const override { return os_.forked != forked_; }

    // bitsPerSecond is zeroed first, so every failure reports 0. Each setting is saved only if
    // reading it works, and flags remember which ones were saved. The time-outs are applied before
    // the line settings, so a refusal of the time-outs restores everything except the line state,
    // which has not been changed yet.
    bool Configure(const CommTimeouts& timeouts, uint32_t* bitsPerSecond) override {
        os_.portCalls.push_back("configure");
        *bitsPerSecond = 0;
        FakePortSettings& port = os_.port;
        maskSaved_ = port.getMaskWorks;
        savedMask_ = port.eventMask;
        timeoutsSaved_ = port.getTimeoutsWorks;
        savedTimeouts_ = port.timeouts;
        stateSaved_ = port.getStateWorks;
        savedState_ = port.current;
        Discard();
        if (!port.setTimeoutsWorks) {
            PutBack(false);
            return false;
        }
        port.timeouts = timeouts;
        os_.appliedTimeouts.push_back(timeouts);
        // With the constructor's values, this applies 9600 with only Binary set and reports 9600.
        // With defaultAvailable false, the current 19200 is kept instead.
        LineSettings settings = port.defaultAvailable ? port.defaultSettings : port.current;
        settings.flags &= ~line_flags::Null;  // received NUL bytes stay in the data
        if (!port.setStateWorks) {
            // refusedStateApplied leaves the line changed, and PutBack(true) then writes the saved
            // state back if it could be read.
            if (port.refusedStateApplied) port.current = settings;
            PutBack(true);
            return false;
        }
        port.current = settings;
        os_.appliedSettings.push_back(settings);
        *bitsPerSecond = settings.baudRate;
        return true;
    }
    void Restore() override {
        os_.portCalls.push_back("restore");
        // An inherited port only logs the call and changes nothing.
        if (Inherited()) return;
        Discard();
        PutBack(true);
    }
    bool RaiseDtr() override {
        os_.portCalls.push_back("DTR");
        ++os_.dtrRaised;
        return true;
    }
    bool DiscardInput() override {
        os_.portCalls.push_back("discard input");
        if (Inherited() || !os_.port.purgeWorks) return false;
        Discard();
        return true;
    }
    bool Write(const uint8_t* data, uint32_t length) override {
        os_.portCalls.push_back("write");
        if (Inherited() || os_.port.writeFails) return false;
        // A negative count never limits writes. With 2, two writes go through and every later one
        // fails, because the count stays at 0.
        if (os_.port.writesBeforeFailure == 0) return false;
        if (os_.port.writesBeforeFailure > 0) --os_.port.writesBeforeFailure;
        // writeShortBy drops that many trailing bytes from what the printer gets. For example,
        // length 9 with shortBy 2 delivers 7 bytes and returns false. A shortBy at or above the
        // length delivers nothing.
        const uint32_t count = length > os_.port.writeShortBy ? length - os_.port.writeShortBy : 0;
        // Receive queues any answer in incoming during the write, so the next ReadByte can find
        // it.
        os_.Receive(data, count);
        return count == length;
    }
    ReadOutcome ReadByte(uint8_t* byte, uint32_t longestWaitMs) override {
        os_.readWaits.push_back(longestWaitMs);
        if (Inherited() || os_.port.readFails) return ReadOutcome::Failed;
        // Bytes in the port's own buffer are read before incoming, and only bytes from incoming
        // are delayed by dripMs.
        std::deque<uint8_t>& from = !os_.port.buffered.empty() ? os_.port.buffered : os_.incoming;
        // Nothing comes in time: the read waits out its total time-out for one byte, or the
        // shorter wait it was allowed.
        const uint64_t timeout = uint64_t{os_.port.timeouts.readTotalMultiplier} + os_.port.timeouts.readTotalConstant;
        // For example, with readTotalConstant 50, multiplier 0 and longestWaitMs 20, an empty
        // queue advances the clock by 20 and the read times out.
        const uint64_t wait = std::min<uint64_t>(timeout, longestWaitMs);
        // With dripMs 30 and a wait of 20, the byte stays queued and the read times out after 20.
        const uint64_t arrival = &from == &os_.incoming ? os_.port.dripMs : 0;
        if (from.empty() || arrival > wait) {
            os_.nowMs += wait;
            return ReadOutcome::TimedOut;
        }
        os_.nowMs += arrival;
        *byte = from.front();
        from.pop_front();
        return ReadOutcome::Byte;
    }

private:
    void Discard() {
        // purgeKeepsInput keeps bytes the printer already sent, but the port's own buffer is
        // always emptied.
        if (!os_.port.purgeKeepsInput) os_.incoming.clear();
        os_.port.buffered.clear();
    }
    // The mask is put back and logged in appliedMasks whenever it was saved, even though Configure
    // never changes it. The line state is put back only when the caller says it changed.
    void PutBack(bool lineSettingsChanged) {
        FakePortSettings& port = os_.port;
        if (maskSaved_) {
            port.eventMask = savedMask_;
            os_.appliedMasks.push_back(savedMask_);
        }
        if (timeoutsSaved_) port.timeouts = savedTimeouts_;
        if (stateSaved_ && lineSettingsChanged) {
            port.current = savedState_;
            os_.appliedSettings.push_back(savedState_);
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

// The error reply head followed by afterHead. Callers supply the number and the closing ESC '\'.
std::string ErrorReply(const std::string& afterHead) { return std::string("\x1bP1#X") + afterHead; }

// The current speed starts at 19200, unlike the default 9600, so tests can tell whether the
// default or the current settings were applied or restored.
FakePlatform::FakePlatform() {
    port.defaultSettings.baudRate = 9600;
    port.defaultSettings.flags = line_flags::Binary | line_flags::Null;
    port.current = port.defaultSettings;
    port.current.baudRate = 19200;
    port.timeouts.readTotalConstant = 50;
}

FakePlatform::~FakePlatform() = default;

std::unique_ptr<SerialPort> FakePlatform::OpenSerial(const std::string& name) {
    // Refuses unknown names, ports held by others, and any open while another port from this
    // platform is still open.
    if (!existingPorts.count(name) || heldByOthers.count(name) || portOpen) return nullptr;
    ++opens;
    return std::make_unique<FakeSerialPort>(*this);
}

bool FakePlatform::QueryRegistryValue(Hive hive, const std::string& keyPath, const std::string& valueName,
                                      uint32_t* type, uint8_t* data, uint32_t* size) {
    const auto it = registry_.find({hive, Lower(keyPath), Lower(valueName)});
    if (it == registry_.end()) return false;
    const std::vector<uint8_t>& bytes = it->second.second;
    // A buffer that is too small fails and leaves *type and *size unchanged.
    if (bytes.size() > *size) return false;
    *type = it->second.first;
    std::copy(bytes.begin(), bytes.end(), data);
    *size = static_cast<uint32_t>(bytes.size());
    return true;
}

void FakePlatform::Sleep(uint32_t milliseconds) {
    sleeps.push_back(milliseconds);
    nowMs += milliseconds;
}

bool FakePlatform::FileVersion(uint32_t* mostSignificant, uint32_t* leastSignificant) {
    if (!versionReadable) return false;
    *mostSignificant = versionMs;
    *leastSignificant = versionLs;
    return true;
}

// The counter goes up before the check, so calls are numbered from 1: failAllocations {1} fails
// the first call. Failed calls are counted but do not raise liveBlocks.
void* FakePlatform::Allocate(std::size_t size) {
    ++allocations;
    if (failAllAllocations || failAllocations.count(allocations)) return nullptr;
    ++liveBlocks;
    return std::malloc(size);
}

void FakePlatform::Release(void* block) {
    // Releasing null does not lower liveBlocks.
    if (!block) return;
    --liveBlocks;
    std::free(block);
}

void FakePlatform::SetString(Hive hive, const std::string& key, const std::string& name, const std::string& text,
                             uint32_t type) {
    // The zero byte is stored with the text, so "COM1" is kept as 5 bytes.
    std::vector<uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    SetValue(hive, key, name, type, std::move(data));
}

void FakePlatform::SetValue(Hive hive, const std::string& key, const std::string& name, uint32_t type,
                            std::vector<uint8_t> data) {
    registry_[{hive, Lower(key), Lower(name)}] = {type, std::move(data)};
}

void FakePlatform::Answer(const std::string& bytes) { incoming.insert(incoming.end(), bytes.begin(), bytes.end()); }

// Every byte goes to printer.written. Bytes inside a frame collect in frame_ until ESC '\', and
// the payload, which includes any checksum, is recorded as "F:<payload>".
void FakePlatform::Receive(const uint8_t* data, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t byte = data[i];
        printer.written.push_back(byte);
        // A frame start is seen only when ESC and 'P' arrive in the same write.
        const bool frameStart = byte == 0x1B && i + 1 < length && data[i + 1] == 'P';
        if (inFrame_ && !frameStart) {
            frame_.push_back(byte);
            const std::size_t n = frame_.size();
            if (n >= 2 && frame_[n - 2] == 0x1B && frame_[n - 1] == '\\') {
                const std::string payload(frame_.begin(), frame_.end() - 2);
                printer.events.push_back("F:" + payload);
                inFrame_ = false;
                frame_.clear();
                // Only an exact "0#s" payload, sent without a checksum, gets an answer. Scripted
                // replies come first; after that, errorNumber 0 gives ErrorReply("0\x1b\\").
                if (payload == "0#s" && !printer.silentErrorQuery) {
                    if (!printer.errorReplies.empty()) {
                        Answer(printer.errorReplies.front());
                        printer.errorReplies.pop_front();
                    } else {
                        Answer(ErrorReply(std::to_string(printer.errorNumber) + "\x1b\\"));
                    }
                }
            }
            continue;
        }
        if (frameStart) {  // also where a frame cut short is followed by a new one
            inFrame_ = true;
            frame_.clear();
            // The 'P' is consumed here and recorded by hand, because the loop skips over it.
            ++i;
            printer.written.push_back('P');
            continue;
        }
        switch (byte) {
            case 0x10:
                printer.events.push_back("DLE");
                if (printer.silentDle) break;
                // Scripted answers are used one per DLE, and the fixed dleAnswer once they run
                // out; ENQ below works the same way.
                if (!printer.dleAnswers.empty()) {
                    incoming.push_back(printer.dleAnswers.front());
                    printer.dleAnswers.pop_front();
                } else {
                    incoming.push_back(printer.dleAnswer);
                }
                break;
            case 0x05:
                printer.events.push_back("ENQ");
                if (printer.silentEnq) break;
                if (!printer.enqAnswers.empty()) {
                    incoming.push_back(printer.enqAnswers.front());
                    printer.enqAnswers.pop_front();
                } else {
                    incoming.push_back(printer.enqAnswer);
                }
                break;
            // CAN is recorded but never answered.
            case 0x18: printer.events.push_back("CAN"); break;
            default: {
                // Any other byte outside a frame is logged in hex, so 0x41 becomes "?41".
                char text[8];
                std::snprintf(text, sizeof text, "?%02X", byte);
                printer.events.push_back(text);
            }
        }
    }
}

}  // namespace tarvik::testing
