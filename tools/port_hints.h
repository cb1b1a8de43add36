// A one-line hint for a port the driver could not open (result 8): the device does not exist, the
// user may not open it (not in the dialout group), or another process holds it (named when it can
// be found).
#pragma once

#include <string>

namespace tarvik::cli {

// The port the driver will use: `given` (--port), or the Port setting read from the settings files
// by the driver's own code; empty when they name none.
std::string ConfiguredPort(const std::string& given);

// Where the Port setting goes, for a run whose settings name no port: whether the files exist, and
// what a file needs (the header line, the key, a quoted value).
std::string SettingsHint();

// Looks at the device the port names and says why it cannot be opened; empty when nothing is found
// wrong with it.
std::string PortHint(const std::string& port);

}  // namespace tarvik::cli
