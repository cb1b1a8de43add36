// Readiness before a command: EnsureReady brings up buffers, settings and port, checks the
// printer's DLE answer and sends the start command once per opening. The commands themselves then
// go through the command runner.
#pragma once

#include "core/command_runner.h"
#include "core/result_code.h"

namespace tarvik {

class Driver;

ResultCode EnsureReady(Driver& driver);

}  // namespace tarvik
