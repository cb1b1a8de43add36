// FP_REPORTASK and FP_DOREPORT: the report types the driver offers, and the daily or period report
// printed by the printer. Neither touches the receipt state.
#pragma once

#include <cstdint>

#include "core/result_code.h"

namespace tarvik {

class Driver;

// FP_REPORTASK: the name of report type (0 to 255), Windows-1250, and in *takesDates whether it is
// the report over two dates; null (and false) for a type the driver does not offer.
const char* ReportNameOf(Driver& driver, int32_t type, bool* takesDates);

// Has the printer print report type (0 to 255): 1 daily, 2 over the period between two
// day/month/year dates. 1 for any other type, before the port is touched. The report is not
// confirmed: once its frame is written and one ENQ exchange is over the result is 0.
ResultCode DoReport(Driver& driver, int32_t type, int32_t firstLength, const char* firstDate, int32_t secondLength,
                    const char* secondDate);

}  // namespace tarvik
