// The answers that FP_REPORTASK and FP_DRIVERINFO write into the host's buffers, by the one rule
// for a host buffer (CopyToHostBuffer): nothing through a null pointer or into a size of 0 or
// less, a text cut to the buffer without a terminator, zero bytes behind a shorter one.
#pragma once

#include <cstdint>

#include "printer/printer.h"

namespace tarvik {

// The report's name and flag; an unknown type gives an empty name (when there is room for its
// zero byte) and flag 0.
void WriteReportAnswer(const ReportName& report, int32_t size, char* name, unsigned char* flag);

// The description, the version and the short name; returns the number of version characters
// written, 0 when the file's version cannot be read (the buffer then holds kFallbackVersion) or
// when no version buffer was given. The file's version is read only when a version is wanted.
int32_t WriteDriverInfo(Printer& printer, int32_t descriptionLength, char* description, int32_t versionLength,
                        char* version, int32_t shortNameLength, char* shortName);

}  // namespace tarvik
