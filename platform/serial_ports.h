// The serial ports this system has, for a look at what is attached to them.
#pragma once

#include <string>
#include <vector>

namespace tarvik {

struct SerialPortName {
    std::string device;  // the name Platform::OpenSerial takes (/dev/ttyUSB0, COM3)
    std::string stable;  // a name that stays with the device when it is plugged in again; empty if none
};

// The ports to look at, in a fixed order, each once. On Linux the devices matching
// $TARVIK_SERIAL_PORTS (glob patterns separated by ':'; default /dev/ttyUSB*:/dev/ttyACM*:/dev/ttyS*),
// with the names in $TARVIK_SERIAL_BY_ID (default /dev/serial/by-id) that lead to them; on Windows
// the COM ports the system knows.
std::vector<SerialPortName> ListSerialPorts();

}  // namespace tarvik
