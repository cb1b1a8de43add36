// The event log line.
#include "ops_log.h"

#include <cstdlib>

#include "host.h"
#include "plan/text_encoding.h"

namespace tarvik::service {

void LogEvent(LogLevel level, const std::string& text) {
    static const bool journal = [] {
        const char* stream = std::getenv("JOURNAL_STREAM");
        return stream && *stream;
    }();
    std::string line;
    if (journal) line = "<" + std::to_string(static_cast<int>(level)) + ">";
    line += "tarvikd: ";
    // Much of a line comes from clients (a path, a Host, an origin): every control character is
    // written as \xNN, as the driver's trace writes them, so no line can be split or carry ESC or
    // BEL to the terminal that shows the log.
    line += plan::Printable(text);
    line.push_back('\n');
    host::WriteLogLine(line);
}

}  // namespace tarvik::service
