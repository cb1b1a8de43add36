// Serial ports on a POSIX system: a terminal device, held exclusively and used in raw mode.
#pragma once

#include "platform/platform.h"

#include <memory>
#include <string>

namespace tarvik::posix {

// The device a port name stands for: a name that starts with '/' is the device's path; COMn and
// \\.\COMn (any case, n from 1, no leading zero) name /dev/ttyS<n-1>, as Wine maps them. Empty
// for any other name.
std::string SerialDevicePath(const std::string& name);

// Opens the port for exclusive use (TIOCEXCL and a flock held while it is open), close-on-exec and
// never as descriptor 0, 1 or 2. Null when the name stands for no device, the device is not a
// terminal, or another process holds it; *error (when given) then receives the reason as an errno
// value: EINVAL for a name that is no port name, EBUSY for a port another process holds.
std::unique_ptr<SerialPort> OpenSerialPort(const std::string& name, int* error = nullptr);

// The reason an open failed, in words a user understands.
std::string OpenFailureText(int error);

}  // namespace tarvik::posix
