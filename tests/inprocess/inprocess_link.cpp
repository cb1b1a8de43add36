/*
 * Implements the in-process platform: a serial port that hands the driver's writes to a virtual
 * printer's protocol engine and reads its answers back on a virtual clock. Transmit feeds the
 * bytes, moves the clock by their time on the line and queues each answer byte with the time it
 * arrives; Receive hands those bytes out and moves the clock to the byte's arrival or to the read
 * deadline. A generation number ties each open port to the line: a hang-up raises it, so any port
 * opened before the hang-up stays down. Settings lookups, allocation and trace calls update public
 * counters that tests read.
 */
#include "tests/inprocess/inprocess_link.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tarvik::inprocess {
namespace {

// Compared with a lowercased key path, so this must stay all lowercase.
constexpr char kSettingsKey[] = "software\\korvan\\tarvik";

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

// The driver's port: settings are kept as given; reads and writes go to the printer while the
// line of its generation is up.
class InProcessPort : public SerialPort {
public:
    // The port takes the generation current at opening; a later hang-up leaves it down even after
    // the line comes back.
    explicit InProcessPort(InProcessPlatform& os) : os_(os), generation_(os.Generation()) { os_.portOpen = true; }
    // What is still on its way when the port closes is lost, as on a real line.
    ~InProcessPort() override { os_.LineClosed(); }

    // The speed is reported even when the line is down; answer bytes already on the line are
    // dropped only while it is up.
    bool Configure(const CommTimeouts& timeouts, uint32_t* bitsPerSecond) override {
        timeouts_ = timeouts;
        *bitsPerSecond = os_.BitsPerSecond();
        if (up()) os_.DropArrived();
        return up();
    }
    void Restore() override {
        if (up()) os_.DropArrived();
    }
    bool RaiseDtr() override { return up(); }
    bool DiscardInput() override {
        if (!up()) return false;
        os_.DropArrived();
        return true;
    }
    bool Write(const uint8_t* data, uint32_t length) override {
        if (!up()) return false;
        os_.Transmit(data, length);
        return true;
    }
    // With a multiplier of 4 and a constant of 2000, one byte may take 2004 ms, and longestWaitMs
    // can shorten that further.
    ReadOutcome ReadByte(uint8_t* byte, uint32_t longestWaitMs) override {
        if (!up()) return ReadOutcome::Failed;
        // One byte: the total time-out is the multiplier once plus the constant (zero: no limit,
        // which the driver never sets; a minute stands for it so that a soak still ends).
        uint64_t totalMs = uint64_t{timeouts_.readTotalMultiplier} + timeouts_.readTotalConstant;
        if (totalMs == 0) totalMs = 60000;
        totalMs = std::min<uint64_t>(totalMs, longestWaitMs);
        return os_.Receive(os_.nowUs + totalMs * 1000, byte) ? ReadOutcome::Byte : ReadOutcome::TimedOut;
    }

private:
    bool up() const { return os_.LineUp(generation_); }

    InProcessPlatform& os_;
    const uint64_t generation_;
    CommTimeouts timeouts_;
};

}  // namespace

// One byte is ten bit times: at 9600 baud, 10,000,000 / 9600 gives 1041 µs. A baud of zero or less
// makes bytes take no time.
InProcessPlatform::InProcessPlatform(int baud, int modelCode)
    : modelCode_(modelCode),
      printer_(std::make_unique<VirtualPrinter>(modelCode)), byteTimeUs_(baud > 0 ? 10'000'000ull / baud : 0) {
    printer_->engine.SetKeepHistory(false);
}

InProcessPlatform::~InProcessPlatform() = default;

// The new printer has a new fault plan, so a hang-up is cleared without a new generation;
// lineFreeAtUs_ and the generation stay as they were.
void InProcessPlatform::ResetPrinter() {
    printer_ = std::make_unique<VirtualPrinter>(modelCode_);
    printer_->engine.SetKeepHistory(false);
    incoming_.clear();
}

// Only the change from off to on raises the generation and drops queued bytes; setting it on again
// does neither.
void InProcessPlatform::SetHangup(bool on) {
    if (on && !Faults().hangup) {
        ++generation_;
        incoming_.clear();
    }
    Faults().hangup = on;
}

std::unique_ptr<SerialPort> InProcessPlatform::OpenSerial(const std::string& name) {
    // Unlike the settings lookup, the port name must match exactly, and only one port can be open
    // at a time.
    if (name != portName || portOpen || Faults().hangup) return nullptr;
    return std::make_unique<InProcessPort>(*this);
}

bool InProcessPlatform::QueryRegistryValue(Hive hive, const std::string& keyPath, const std::string& valueName,
                                           uint32_t* type, uint8_t* data, uint32_t* size) {
    if (hive != Hive::CurrentUser || Lower(keyPath) != kSettingsKey || Lower(valueName) != "port") return false;
    // The size counts the terminating NUL: "COM1" needs 5 bytes. A smaller buffer fails with
    // nothing written and *size unchanged.
    if (portName.size() + 1 > *size) return false;
    std::memcpy(data, portName.c_str(), portName.size() + 1);
    *size = static_cast<uint32_t>(portName.size() + 1);
    *type = reg_type::Sz;
    return true;
}

// These halves read as 1.4 and 2.35.
bool InProcessPlatform::FileVersion(uint32_t* mostSignificant, uint32_t* leastSignificant) {
    *mostSignificant = (1u << 16) | 4;
    *leastSignificant = (2u << 16) | 35;
    return true;
}

// allocations counts every request, while liveBlocks counts only blocks actually obtained; Release
// of null leaves it unchanged.
void* InProcessPlatform::Allocate(std::size_t size) {
    ++allocations;
    void* block = std::malloc(size);
    if (block) ++liveBlocks;
    return block;
}

void InProcessPlatform::Release(void* block) {
    if (block) --liveBlocks;
    std::free(block);
}

void InProcessPlatform::Transmit(const uint8_t* data, uint32_t length) {
    bytesToPrinter += length;
    // The write ends when its bytes are on the line; the printer answers as the last one arrives.
    nowUs += length * byteTimeUs_;
    std::string answer;
    if (!scripted) {
        answer = printer_->engine.Feed(std::string_view(reinterpret_cast<const char*>(data), length));
    } else if (!scriptedAnswers.empty()) {
        answer = std::move(scriptedAnswers.front());
        scriptedAnswers.pop_front();
    }
    // A negative byte delay counts as zero.
    const uint64_t perByte = byteTimeUs_ + uint64_t(std::max(0, Faults().byteDelayMs)) * 1000;
    // An answer queues behind any earlier answer still on the line. At 1041 µs a byte with no
    // delay, three bytes arrive at now+1041, +2082 and +3123.
    uint64_t at = std::max(nowUs, lineFreeAtUs_);
    for (char c : answer) {
        at += perByte;
        incoming_.push_back({at, static_cast<uint8_t>(c)});
    }
    lineFreeAtUs_ = at;
}

bool InProcessPlatform::Receive(uint64_t deadlineUs, uint8_t* byte) {
    // Nothing by the deadline moves the clock to the deadline and counts a time-out.
    if (incoming_.empty() || incoming_.front().atUs > deadlineUs) {
        nowUs = deadlineUs;
        ++readTimeouts;
        return false;
    }
    // max keeps the clock from going back when the byte arrived before now.
    nowUs = std::max(nowUs, incoming_.front().atUs);
    *byte = incoming_.front().byte;
    incoming_.pop_front();
    ++bytesToDriver;
    return true;
}

void InProcessPlatform::LineClosed() {
    portOpen = false;
    incoming_.clear();
}

// Only bytes whose arrival time has passed go; bytes still on their way stay queued.
void InProcessPlatform::DropArrived() {
    while (!incoming_.empty() && incoming_.front().atUs <= nowUs) incoming_.pop_front();
}

}  // namespace tarvik::inprocess
