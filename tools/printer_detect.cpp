#include "printer_detect.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <thread>

#include "core/printer_profile.h"
#include "core/serial_link.h"
#include "core/status_word.h"
#include "plan/status_bits.h"

namespace tarvik::detect {
namespace {

constexpr uint8_t kDle = 0x10;
constexpr uint8_t kEnq = 0x05;
// A printer answers a question with exactly one byte: anything more within this time after it
// is a device that talks on its own (a modem, a console, a scanner).
constexpr uint32_t kAfterAnswerMs = 100;

// The models a library is built for, in the order they are offered.
constexpr int32_t kDeliverables[] = {model::Quenda, model::Marbel, model::Ostryk};

std::string Hex(int byte) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", unsigned(byte) & 0xFFu);
    return text;
}

std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

enum class Answer { One, None, Several, Failed };

// Sends one question and reads its answer.
Answer Ask(SerialPort& port, uint8_t question, uint32_t waitMs, uint8_t* byte) {
    port.DiscardInput();
    if (!port.Write(&question, 1)) return Answer::Failed;
    switch (port.ReadByte(byte, waitMs)) {
        case ReadOutcome::TimedOut: return Answer::None;
        case ReadOutcome::Failed: return Answer::Failed;
        case ReadOutcome::Byte: break;
    }
    uint8_t more = 0;
    return port.ReadByte(&more, kAfterAnswerMs) == ReadOutcome::Byte ? Answer::Several : Answer::One;
}

// Asks and says what came when it is not one byte of the expected form (empty when it is).
std::string AskInForm(SerialPort& port, uint8_t question, uint8_t mask, uint8_t form, uint32_t waitMs, int* answer) {
    const char* name = question == kDle ? "DLE" : "ENQ";
    uint8_t byte = 0;
    switch (Ask(port, question, waitMs, &byte)) {
        case Answer::None: return std::string("no answer to ") + name;
        case Answer::Failed: return "the line failed";
        case Answer::Several: return std::string("answers ") + name + " with more than one byte";
        case Answer::One: break;
    }
    if ((byte & mask) != form) return std::string("answers ") + name + " with " + Hex(byte) + ", which no printer sends";
    *answer = byte;
    return std::string();
}

// The bits FP_GETSTATUS sets from the two answers.
uint32_t StatusWordOf(int dle, int enq) {
    using namespace status_bits;
    uint32_t word = Initial;
    if (dle >= 0) {
        if (!(dle & 0x04)) word |= NotReady;
        if (dle & 0x01) word |= DleBit0;
        if (dle & 0x02) word |= DleBit1;
    }
    if (enq & 0x02) word |= ReceiptInProgress;
    if (enq & 0x08) word |= EnqBit3;
    return word;
}

}  // namespace

Probe ProbePort(Platform& platform, const SerialPortName& name, uint32_t waitMs) {
    Probe probe;
    probe.device = name.device;
    probe.port = name.stable.empty() ? name.device : name.stable;
    std::unique_ptr<SerialPort> port = platform.OpenSerial(name.device);
    if (!port) {
        probe.why = "cannot be opened";
        return probe;
    }
    probe.opened = true;
    // The settings the driver's own opening gives the line (speed, framing, raw bytes), so that
    // a printer that answers here answers the driver too.
    uint32_t bitsPerSecond = 0;
    if (!port->Configure(PortTimeouts(model::Quenda), &bitsPerSecond)) {
        probe.why = "does not take the serial settings";
        return probe;
    }
    port->RaiseDtr();

    const std::string dleWhy = AskInForm(*port, kDle, 0xF8, 0x70, waitMs, &probe.dle);
    const bool dleSilent = probe.dle < 0 && dleWhy == "no answer to DLE";
    if (!dleWhy.empty() && !dleSilent) {
        probe.why = dleWhy;  // something else is on this line: it is asked nothing more
    } else {
        const std::string enqWhy = AskInForm(*port, kEnq, 0xF0, 0x60, waitMs, &probe.enq);
        probe.found = enqWhy.empty();
        probe.why = dleSilent && enqWhy == "no answer to ENQ" ? "no answer to DLE or ENQ" : enqWhy;
    }
    port->Restore();
    if (!probe.found) return probe;

    // A library fits when the printer answers every question the library asks.
    for (int32_t code : kDeliverables) {
        const PrinterProfile& profile = ProfileOf(code);
        if (profile.sendsDle && probe.dle < 0) continue;
        probe.fits.push_back({Lower(profile.shortName), code});
    }
    probe.statusWord = StatusWordOf(probe.dle, probe.enq);
    probe.state = plan::FaultCauses(0, probe.statusWord, false);
    return probe;
}

std::vector<Probe> DetectPrinters(Platform& platform, const std::vector<std::string>& addresses, uint32_t waitMs) {
    std::vector<SerialPortName> names = ListSerialPorts();
    for (const std::string& address : addresses) {
        const bool listed = std::any_of(names.begin(), names.end(), [&](const SerialPortName& name) {
            return name.device == address || name.stable == address;
        });
        if (!listed) names.push_back({address, std::string()});
    }
    std::vector<Probe> probes(names.size());
    std::vector<std::thread> askers;
    for (std::size_t i = 0; i < names.size(); ++i) {
        askers.emplace_back([&, i] { probes[i] = ProbePort(platform, names[i], waitMs); });
    }
    for (std::thread& asker : askers) asker.join();
    return probes;
}

const Probe* FirstFound(const std::vector<Probe>& probes) {
    for (const Probe& probe : probes) {
        if (probe.found) return &probe;
    }
    return nullptr;
}

}  // namespace tarvik::detect
