// The printer's two reports: the daily report "#r" and the report over a period "#o".
#include "services/reports.h"

#include "core/driver.h"
#include "core/readiness.h"
#include "core/result_messages.h"
#include "core/text_fields.h"
#include "receipt/payload_text.h"

namespace tarvik {
namespace {

constexpr int32_t kDailyReport = 1;
constexpr int32_t kPeriodReport = 2;

struct ReportType {
    int32_t type;
    const char* name;    // Windows-1250, as the host shows it
    unsigned char flag;  // 1 for the report that takes two dates
};

constexpr ReportType kReportTypes[] = {
    {kDailyReport, "Raport dobowy", 0},
    {kPeriodReport, "Raport szczeg\xF3\xB3owy", 1},
};

const ReportType* FindReportType(int32_t type) {
    for (const ReportType& report : kReportTypes) {
        if (report.type == type) return &report;
    }
    return nullptr;
}

struct Date {
    int day = 0;
    int month = 0;
    int year = 0;
};

}  // namespace

const char* ReportNameOf(Driver& driver, int32_t type, bool* takesDates) {
    driver.Trace("FP_REPORTASK");
    const ReportType* report = FindReportType(type);
    *takesDates = report && report->flag != 0;
    return report ? report->name : nullptr;
}

ResultCode DoReport(Driver& driver, int32_t type, int32_t firstLength, const char* firstDate, int32_t secondLength,
                    const char* secondDate) {
    driver.Trace("FP_DOREPORT");
    if (!FindReportType(type)) return 1;
    const ResultCode ready = EnsureReady(driver);
    if (ready) return ready;

    PayloadText payload(driver.Text());
    if (type == kDailyReport) {
        payload.Add("#r");
    } else {
        Date from;
        Date to;
        ResultCode parsed = ParseDate(driver.os, firstLength, firstDate, &from.day, &from.month, &from.year);
        if (parsed) return parsed;
        parsed = ParseDate(driver.os, secondLength, secondDate, &to.day, &to.month, &to.year);
        if (parsed) return parsed;
        // Years 1950 to 2049 go as two digits: 50 to 99, then 00 to 49.
        payload.Number(from.year % 100, 2).Add(";").Number(from.month, 2).Add(";").Number(from.day, 2).Add(";");
        payload.Number(to.year % 100, 2).Add(";").Number(to.month, 2).Add(";").Number(to.day, 2).Add("#o");
    }
    if (payload.Result()) return payload.Result();

    // The printer takes its time over a report; nobody waits for its confirmation.
    return ResultOf(RunUnconfirmed(driver, Command{driver.Text().commandText, true, false, 0}));
}

}  // namespace tarvik
