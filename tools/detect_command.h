// tarvik detect: the printers on this system's serial ports and at the addresses given.
#pragma once

#include <string>
#include <vector>

namespace tarvik::cli {

extern const char* const kDetectHelp;

// Runs `tarvik detect` with the words after it; the exit status: 0 when a printer was found, 1
// when none was, 2 for words that do not fit.
int RunDetect(const std::vector<std::string>& words, bool json);

}  // namespace tarvik::cli
