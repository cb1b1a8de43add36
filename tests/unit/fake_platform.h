// A platform for unit tests: a scripted printer on the serial line, virtual time, in-memory hives,
// a captured trace and allocation failure on demand. Every time-out and pause advances the virtual
// clock instead of waiting.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/platform.h"

namespace tarvik::testing {

// What the printer on the far end of the line answers. Control bytes are answered at once; frames
// are recorded and only the error query is answered.
struct FakePrinter {
    uint8_t dleAnswer = 0x74;           // online, no fault
    uint8_t enqAnswer = 0x64;           // last command carried out
    std::deque<uint8_t> dleAnswers;     // used first, one per DLE
    std::deque<uint8_t> enqAnswers;     // used first, one per ENQ
    int errorNumber = 0;                // answered to "0#s" as ESC P 1 # X <n> ESC '\'
    std::deque<std::string> errorReplies;  // used first, raw bytes, one per error query
    bool silentDle = false;
    bool silentEnq = false;
    bool silentErrorQuery = false;

    // What arrived, in order: "DLE", "ENQ", "CAN", "F:<payload and checksum>", or "?xx" for a byte
    // outside a frame.
    std::vector<std::string> events;
    std::vector<uint8_t> written;
};

// The line settings of the fake port: its speed and a flag word in which Null set means that
// received NUL bytes are thrown away.
struct LineSettings {
    uint32_t baudRate = 0;
    uint32_t flags = 0;
};

namespace line_flags {
constexpr uint32_t Binary = 0x0001;
constexpr uint32_t Null = 0x0800;
}  // namespace line_flags

// A port that behaves as a Windows one: Configure saves the event mask, the time-outs and the line
// settings (as far as they can be read), applies the driver's time-outs and the default line
// settings with NUL bytes kept, and puts back what it changed when something is refused.
struct FakePortSettings {
    bool defaultAvailable = true;
    LineSettings defaultSettings;
    LineSettings current;
    bool getMaskWorks = true;
    bool getTimeoutsWorks = true;
    bool getStateWorks = true;
    bool setStateWorks = true;
    bool refusedStateApplied = false;  // a refused SetLineSettings still changes the line, as a
                                       // terminal that takes part of a configuration does
    bool setTimeoutsWorks = true;
    bool purgeWorks = true;
    bool writeFails = false;
    uint32_t writeShortBy = 0;
    int writesBeforeFailure = -1;  // from 0 up: that many writes go through, every later one fails
    bool readFails = false;
    bool purgeKeepsInput = false;  // a printer that talks whenever it likes
    // Bytes the port has taken off the line into a buffer of its own, as the POSIX port does:
    // they are read before Incoming, and a discard of the input must throw them away too.
    std::deque<uint8_t> buffered;
    // A printer that sends a byte now and then: each byte of Incoming arrives this long after a
    // read starts waiting for it (0: at once).
    uint32_t dripMs = 0;
    uint32_t eventMask = 0x1FF;
    CommTimeouts timeouts;
};

class FakePlatform : public Platform {
public:
    FakePlatform();
    ~FakePlatform() override;

    std::unique_ptr<SerialPort> OpenSerial(const std::string& name) override;
    bool QueryRegistryValue(Hive hive, const std::string& keyPath, const std::string& valueName, uint32_t* type,
                            uint8_t* data, uint32_t* size) override;
    void Trace(const std::string& line) override { traceLines.push_back(line); }
    void Sleep(uint32_t milliseconds) override;
    uint64_t MonotonicMs() override { return nowMs; }
    bool FileVersion(uint32_t* mostSignificant, uint32_t* leastSignificant) override;
    void* Allocate(std::size_t size) override;
    void Release(void* block) override;

    // Settings: a string value (with its zero byte, as the registry stores it) or raw bytes.
    void SetString(Hive hive, const std::string& key, const std::string& name, const std::string& text,
                   uint32_t type = reg_type::Sz);
    void SetValue(Hive hive, const std::string& key, const std::string& name, uint32_t type,
                  std::vector<uint8_t> data);
    void SetPort(const std::string& name) { SetString(Hive::CurrentUser, "Software\\Korvan\\Tarvik", "Port", name); }

    // The line and the printer.
    std::set<std::string> existingPorts{"COM1"};
    std::set<std::string> heldByOthers;
    FakePrinter printer;
    FakePortSettings port;
    std::deque<uint8_t> incoming;  // bytes waiting to be read
    int opens = 0;
    bool portOpen = false;
    // What the driver asked of the port, in order: "configure", "restore", "discard input",
    // "write", "DTR".
    std::vector<std::string> portCalls;
    std::vector<LineSettings> appliedSettings;
    std::vector<CommTimeouts> appliedTimeouts;
    std::vector<uint32_t> appliedMasks;
    int dtrRaised = 0;
    // The port's reads, each with the longest wait the driver allowed it.
    std::vector<uint32_t> readWaits;
    // A child made by fork(): the open port is the parent's from now on.
    bool forked = false;
    int forgottenPorts = 0;

    // Virtual time in milliseconds, and the pauses the driver asked for.
    uint64_t nowMs = 0;
    std::vector<uint32_t> sleeps;

    std::vector<std::string> traceLines;

    // Allocation: the calls are numbered from 1; those in FailAllocations return null.
    std::set<int> failAllocations;
    bool failAllAllocations = false;
    int allocations = 0;
    int liveBlocks = 0;

    bool versionReadable = true;
    uint32_t versionMs = (1u << 16) | 4;
    uint32_t versionLs = (2u << 16) | 35;

    // Called by the fake port.
    void Receive(const uint8_t* data, uint32_t length);

private:
    void Answer(const std::string& bytes);

    std::map<std::tuple<Hive, std::string, std::string>, std::pair<uint32_t, std::vector<uint8_t>>> registry_;
    std::vector<uint8_t> frame_;  // a frame being received
    bool inFrame_ = false;
};

std::string ErrorReply(const std::string& afterHead);

}  // namespace tarvik::testing
