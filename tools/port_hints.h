// A one-line hint for a port the driver could not open (result 8): the device does not exist, the
// user may not open it (not in the dialout group), or another process holds it (named when it can
// be found).
#pragma once

#include <string>

namespace tarvik::cli {

// The port the driver will use: `given` (--port) or the Port value of the settings files; empty
// when none can be found.
std::string ConfiguredPort(const std::string& given);

// Looks at the device the port names and says why it cannot be opened; empty when nothing is found
// wrong with it.
std::string PortHint(const std::string& port);

}  // namespace tarvik::cli
