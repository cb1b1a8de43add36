// The driver's own code talking to the virtual printer in the same process: a platform whose serial
// port feeds the printer's protocol engine and fiscal model directly, with virtual time. No
// pseudo-terminal, no thread, no real sleep: a read that finds nothing waits out its time-out on
// the virtual clock, and answers arrive as a line of the configured speed would bring them.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "emulator/fiscal_model_backend.h"
#include "emulator/protocol_engine.h"
#include "platform/platform.h"

namespace tarvik::inprocess {

// The printer end of the line, of the printer family behind the driver's model code.
struct VirtualPrinter {
    explicit VirtualPrinter(int modelCode) : model(OptionsFor(modelCode)), engine(model) {}
    static emu::ModelOptions OptionsFor(int modelCode) {
        emu::ModelOptions options;
        options.modelCode = modelCode;
        return options;
    }
    emu::FiscalModelBackend model;
    emu::ProtocolEngine engine;
};

class InProcessPlatform : public Platform {
public:
    // The printer is of the family of `modelCode`, as the driver loaded with that code expects.
    explicit InProcessPlatform(int baud = 9600, int modelCode = 0);
    ~InProcessPlatform() override;

    std::unique_ptr<SerialPort> OpenSerial(const std::string& name) override;
    bool QueryRegistryValue(Hive hive, const std::string& keyPath, const std::string& valueName, uint32_t* type,
                            uint8_t* data, uint32_t* size) override;
    void Trace(const std::string&) override { ++traceLines; }
    void Sleep(uint32_t milliseconds) override { nowUs += uint64_t{milliseconds} * 1000; }
    uint64_t MonotonicMs() override { return nowUs / 1000; }
    bool FileVersion(uint32_t* mostSignificant, uint32_t* leastSignificant) override;
    void* Allocate(std::size_t size) override;
    void Release(void* block) override;

    // A fresh printer (new fiscal day, no faults) on the same line; the driver's port stays open.
    void ResetPrinter();
    VirtualPrinter& Printer() { return *printer_; }
    emu::FaultPlan& Faults() { return printer_->engine.Faults(); }
    // The line drops (the port the driver holds is dead for good) or comes back as a new device.
    void SetHangup(bool on);

    // Replies from a script instead of the printer: each write is answered with the next entry
    // (nothing once they run out). For fuzzing the driver against any bytes on the line.
    bool scripted = false;
    std::deque<std::string> scriptedAnswers;

    // The port name the settings give; the only port that exists.
    std::string portName = "COM1";

    // Virtual time in microseconds since the platform was made.
    uint64_t nowUs = 0;
    // Counters a soak or benchmark reads.
    uint64_t bytesToPrinter = 0;
    uint64_t bytesToDriver = 0;
    uint64_t readTimeouts = 0;
    uint64_t allocations = 0;
    uint64_t traceLines = 0;
    int liveBlocks = 0;
    bool portOpen = false;

    // Called by the port.
    uint32_t BitsPerSecond() const { return byteTimeUs_ ? uint32_t(10'000'000ull / byteTimeUs_) : 0; }
    bool LineUp(uint64_t generation) const { return generation == generation_ && !Faults().hangup; }
    uint64_t Generation() const { return generation_; }
    void Transmit(const uint8_t* data, uint32_t length);
    // One byte that has arrived by `deadlineUs`; the clock moves to its arrival, or to the
    // deadline when none comes.
    bool Receive(uint64_t deadlineUs, uint8_t* byte);
    void DropArrived();
    void LineClosed();

private:
    const emu::FaultPlan& Faults() const { return printer_->engine.Faults(); }

    struct Arriving {
        uint64_t atUs;
        uint8_t byte;
    };
    int modelCode_;
    std::unique_ptr<VirtualPrinter> printer_;
    std::deque<Arriving> incoming_;
    uint64_t byteTimeUs_;
    uint64_t lineFreeAtUs_ = 0;  // when the printer's last answer byte is on the line
    uint64_t generation_ = 1;    // a hang-up ends the port of its generation
};

}  // namespace tarvik::inprocess
