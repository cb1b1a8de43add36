#include "platform/serial_ports.h"

#include <windows.h>

namespace tarvik {

// Every COMn the system has a device for; Windows gives no stable name beyond COMn itself, which
// stays with a USB adapter's serial number.
std::vector<SerialPortName> ListSerialPorts() {
    std::vector<SerialPortName> ports;
    char target[512];
    for (int n = 1; n <= 256; ++n) {
        const std::string name = "COM" + std::to_string(n);
        if (QueryDosDeviceA(name.c_str(), target, sizeof target) != 0) ports.push_back({name, std::string()});
    }
    return ports;
}

}  // namespace tarvik
