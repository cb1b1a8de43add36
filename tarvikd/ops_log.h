// One line per event on standard error. Under systemd (JOURNAL_STREAM set) each line starts with
// its syslog priority in angle brackets, which journald takes as the entry's priority.
#pragma once

#include <string>

namespace tarvik::service {

enum class LogLevel { Error = 3, Warning = 4, Notice = 5, Info = 6 };

// "tarvikd: " + text, its control characters and bytes that are not UTF-8 escaped, written with one
// write().
void LogEvent(LogLevel level, const std::string& text);

}  // namespace tarvik::service
