// The options of tarvik-printer.
#pragma once

#include <string>
#include <vector>

namespace tarvik::emu {

struct CommandLine {
    std::string link;
    std::string listen;  // HOST:PORT: serve the printer over TCP instead of a pseudo-terminal
    int baud = 0;
    int model = 0;  // the driver's model code whose printer family to be
    std::string journal;
    std::string log;
    std::string control;
    std::vector<std::string> faults;
    bool help = false;
    bool version = false;
};

// Fills `line` from argv; false with a message for options it cannot take.
bool ParseCommandLine(int argc, const char* const* argv, CommandLine* line, std::string* error);

std::string Usage();

// "tarvik-printer" and the version of the build.
std::string VersionText();

}  // namespace tarvik::emu
