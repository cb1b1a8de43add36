// The event log line.
#include "ops_log.h"

#include <unistd.h>

#include <cstdlib>

namespace tarvik::service {

void LogEvent(LogLevel level, const std::string& text) {
    static const bool journal = [] {
        const char* stream = std::getenv("JOURNAL_STREAM");
        return stream && *stream;
    }();
    std::string line;
    if (journal) line = "<" + std::to_string(static_cast<int>(level)) + ">";
    line += "tarvikd: ";
    for (char c : text) line.push_back(c == '\n' || c == '\r' ? ' ' : c);
    line.push_back('\n');
    // One write: lines of several threads never interleave.
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

}  // namespace tarvik::service
