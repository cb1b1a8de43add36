// Finding printers: each serial port the system has and each address given is asked what it is
// with the two status questions only (DLE and ENQ, each answered with one byte), which print and
// change nothing. Shared by `tarvik detect` and the print service.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/serial_ports.h"

namespace tarvik::detect {

// A library that can drive what answered, with the model code it is built for.
struct Fit {
    std::string library;  // the name -l takes: quenda, marbel, ostryk
    int32_t model = 0;
};

struct Probe {
    std::string port;    // the name to configure: the stable name where there is one, else device
    std::string device;  // the name that was opened
    bool opened = false;
    bool found = false;   // it answers as a printer does
    std::string why;      // why it is not taken for a printer
    int dle = -1;         // the answers, -1 for none
    int enq = -1;
    std::vector<Fit> fits;
    // The bits of FP_GETSTATUS's word that the two answers give (without the error query and the
    // driver's receipt flags), and what they say in words; no words: ready.
    uint32_t statusWord = 0;
    std::vector<std::string> state;
};

// How long a port may take to answer one question.
constexpr uint32_t kDefaultWaitMs = 500;

// Asks one port, opened through the platform with the driver's own port settings.
Probe ProbePort(Platform& platform, const SerialPortName& name, uint32_t waitMs = kDefaultWaitMs);

// Every port of ListSerialPorts(), then every address given (tcp://HOST:PORT or a device), each
// once, all asked at the same time; in that order.
std::vector<Probe> DetectPrinters(Platform& platform, const std::vector<std::string>& addresses,
                                  uint32_t waitMs = kDefaultWaitMs);

// The first printer found, or null.
const Probe* FirstFound(const std::vector<Probe>& probes);

}  // namespace tarvik::detect
