// The checks every new job passes, in the order a caller meets them, and its admission.
#include "intake.h"

#include <cstdio>

#include "print_service.h"
#include "receipt_plan.h"
#include "service_jobs.h"

namespace tarvik::service {
namespace {

using nlohmann::json;

// The same bound that the BadKey message and the Refusal comment quote as 1 to 200; changing it
// means changing those texts.
constexpr std::size_t kMaxKeyLength = 200;
constexpr const char* kPrintBy = "print_by";

IntakeResult Refused(Refusal refusal, const std::string& field, const std::string& message) {
    IntakeResult result;
    result.refusal = refusal;
    result.field = field;
    result.message = message;
    return result;
}

// An idempotency key: 1 to 200 printable ASCII characters.
bool ValidKey(const std::string& key) {
    if (key.empty() || key.size() > kMaxKeyLength) return false;
    for (unsigned char c : key) {
        // Read as unsigned so bytes of 0x80 and above compare high and are refused: a space, a
        // control character or any UTF-8 byte ends the check.
        if (c < 0x21 || c > 0x7E) return false;
    }
    return true;
}

// Takes "print_by" out of the document into *printByMs (0 when not given); false for a value that
// is not a time with its offset.
bool TakeDeadline(json& document, int64_t* printByMs) {
    *printByMs = 0;
    if (!document.is_object() || !document.contains(kPrintBy)) return true;
    // Copied before the erase below, which would leave a reference to the member dangling.
    const json value = document[kPrintBy];
    // Erased before the value is judged, since a bad value refuses the whole request anyway; kept
    // without it, the stored document is the same whatever print_by a repeat carries.
    document.erase(kPrintBy);
    // Only a string is parsed; a number such as milliseconds is refused like a malformed text.
    const std::optional<int64_t> ms = value.is_string() ? TimestampMs(value.get<std::string>()) : std::nullopt;
    if (!ms || *ms <= 0) return false;  // 0 is "no deadline"; a time before 1970 is no shop's
    *printByMs = *ms;
    return true;
}

// Fixed-width digits at text[at..at+count); false when any is not a digit.
bool Digits(const std::string& text, std::size_t at, std::size_t count, int* value) {
    // Checked first so a text too short fails instead of reading past its end.
    if (at + count > text.size()) return false;
    *value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        *value = *value * 10 + (text[i] - '0');
    }
    return true;
}

// Days from 1970-01-01 to the date in the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int m, int d) {
    // January and February count as the last months of the year before, so the leap day comes
    // last. For 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 -
    // 719468 = 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int DaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month must already be 1 to 12; 2000's February has 29 days, 1900's 28.
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

const char* RefusalCode(Refusal refusal) {
    switch (refusal) {
        case Refusal::UnknownPrinter: return "unknown_printer";
        case Refusal::MissingKey: return "missing_key";
        case Refusal::BadKey: return "bad_key";
        case Refusal::BadJson: return "bad_json";
        case Refusal::BadDocument: return "bad_document";
        case Refusal::KeyReused: return "key_reused";
        case Refusal::QueueFull: return "queue_full";
        case Refusal::JournalFailed: return "journal_failed";
    }
    return "bad_document";
}

std::optional<int64_t> TimestampMs(const std::string& text) {
    // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
    int year, month, day, hour, minute, second;
    // The shortest form, with Z and no fraction, has 20 characters, so each fixed index up to 19
    // read here exists.
    if (text.size() < 20 || !Digits(text, 0, 4, &year) || text[4] != '-' || !Digits(text, 5, 2, &month) ||
        text[7] != '-' || !Digits(text, 8, 2, &day) || (text[10] != 'T' && text[10] != 't') ||
        !Digits(text, 11, 2, &hour) || text[13] != ':' || !Digits(text, 14, 2, &minute) || text[16] != ':' ||
        !Digits(text, 17, 2, &second)) {
        return std::nullopt;
    }
    // The month is checked before DaysInMonth indexes its table with it. A second of 60 is let
    // through and counts as the first second of the next minute.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 60) {
        return std::nullopt;
    }
    std::size_t at = 19;
    int64_t ms = 0;
    if (text[at] == '.') {
        const std::size_t from = ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            // Only the first three digits count; more are read and dropped, so ".1239" is 123 ms,
            // not rounded.
            if (at - from < 3) ms = ms * 10 + (text[at] - '0');
            ++at;
        }
        if (at == from) return std::nullopt;
        // Fewer than three digits are scaled up: ".5" is 500 ms.
        for (std::size_t n = at - from; n < 3; ++n) ms *= 10;
    }
    int64_t offsetMinutes = 0;
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z') && at + 1 == text.size()) {
        offsetMinutes = 0;
    } else if (at + 6 == text.size() && (text[at] == '+' || text[at] == '-')) {
        int offsetHours, offsetMins;
        if (!Digits(text, at + 1, 2, &offsetHours) || text[at + 3] != ':' || !Digits(text, at + 4, 2, &offsetMins) ||
            offsetHours > 23 || offsetMins > 59) {
            return std::nullopt;
        }
        // The offset is taken off local time: "10:00:00+01:00" has +60 minutes, so 3600 seconds
        // are subtracted and it is 09:00 UTC.
        offsetMinutes = (text[at] == '+' ? 1 : -1) * (offsetHours * 60 + offsetMins);
    } else {
        return std::nullopt;
    }
    const int64_t seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second -
                            offsetMinutes * 60;
    return seconds * 1000 + ms;
}

// The checks run printer, key, JSON, receipt reader, deadline, then the plan or call, so a request
// with several faults hears of the first; nothing reaches the journal before Admit.
IntakeResult TakeJob(PrintService& service, const JobRequest& request) {
    PrinterWorker* printer = service.FindPrinter(request.printer);
    if (!printer) return Refused(Refusal::UnknownPrinter, "", "no printer with id \"" + request.printer + "\"");
    const bool receipt = request.kind == JobKind::Receipt;
    if (receipt && !request.key) {
        return Refused(Refusal::MissingKey, "Idempotency-Key", "Idempotency-Key: the header is required for a receipt");
    }
    if (request.key && !ValidKey(*request.key)) {
        return Refused(Refusal::BadKey, "Idempotency-Key", "Idempotency-Key: 1 to 200 printable ASCII characters");
    }

    json document;
    // Only these kinds may come without a body; an empty receipt, report, display or login fails
    // the parse as bad JSON.
    const bool emptyIsObject = request.kind == JobKind::Drawer || request.kind == JobKind::Status;
    if (request.document.empty() && emptyIsObject) {
        document = json::object();
    } else {
        document = json::parse(request.document, nullptr, false);
        if (document.is_discarded()) return Refused(Refusal::BadJson, "document", "the body is not a JSON document");
    }
    // A receipt is read again by the plan's own reader, which refuses what a plain parse lets
    // pass (a key given twice, a control character in a text).
    DocumentFault fault;
    if (receipt && !ReadReceipt(request.document, &document, &fault)) {
        return Refused(Refusal::BadDocument, fault.field, fault.message);
    }
    int64_t printByMs = 0;
    // Taken after the receipt reader and before the plan, so the plan is checked on the document
    // as it will be stored, without print_by.
    if (!TakeDeadline(document, &printByMs)) {
        return Refused(Refusal::BadDocument, kPrintBy,
                       "print_by: must be a time with its offset, such as 2026-12-13T10:00:00+01:00");
    }
    if (receipt) {
        plan::Plan calls;
        // The plan is built only to check the document and then dropped; only the document is
        // kept.
        if (!PlanReadReceipt(document, &calls, &fault)) return Refused(Refusal::BadDocument, fault.field, fault.message);
    } else {
        plan::Call call;
        if (!ServiceCallOf(request.kind, document, &call, &fault.field, &fault.message)) {
            return Refused(Refusal::BadDocument, fault.field, fault.message);
        }
    }

    IntakeResult result;
    // A job without a key goes to Admit with an empty string, the Job's mark for none.
    const std::string key = request.key.value_or("");
    switch (service.Admit(*printer, request.kind, key, document.dump(), printByMs, &result.job)) {
        case PrintService::Admission::Created:
            result.created = true;
            result.admitted = true;
            return result;
        case PrintService::Admission::Existing:
            result.admitted = true;
            return result;
        // Admit fills result.job with the job that holds the key; admitted stays false, so the
        // caller gets a refusal that still names that job.
        case PrintService::Admission::Conflict:
            result.refusal = Refusal::KeyReused;
            result.field = "Idempotency-Key";
            result.message = "the Idempotency-Key \"" + key + "\" belongs to job " + std::to_string(result.job.id) +
                             ", made with another document";
            return result;
        case PrintService::Admission::QueueFull:
            // The message quotes the configured limit rather than a count read now.
            return Refused(Refusal::QueueFull, "",
                           "printer " + printer->Printer().id + " has " +
                               std::to_string(service.Settings().queueLimit) + " jobs waiting");
        case PrintService::Admission::JournalFailed:
            return Refused(Refusal::JournalFailed, "", "the job could not be written to the journal");
    }
    return Refused(Refusal::JournalFailed, "", "the job could not be written to the journal");
}

}  // namespace tarvik::service
