// FP_REPORTASK and FP_DOREPORT: the report types the driver offers, and the daily or period report
// printed by the printer. Neither touches the receipt state.
#pragma once

#include <cstdint>

#include "core/result_code.h"

namespace tarvik {

class Driver;

// Names report type (0 to 255) into the host's buffer of size bytes (Windows-1250, cut without a
// terminator when the buffer is short) and sets *flag to 1 for the report that takes dates. A null
// name or flag is not written through; an unknown type gives an empty name and flag 0.
void ReportAsk(Driver& driver, int32_t type, int32_t size, char* name, unsigned char* flag);

// Has the printer print report type (0 to 255): 1 daily, 2 over the period between two
// day/month/year dates. 1 for any other type, before the port is touched. The report is not
// confirmed: once its frame is written and one ENQ exchange is over the result is 0.
ResultCode DoReport(Driver& driver, int32_t type, int32_t firstLength, const char* firstDate, int32_t secondLength,
                    const char* secondDate);

}  // namespace tarvik
