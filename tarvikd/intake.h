// Intake: the one way a job comes into the service. A request (printer, kind, key, document)
// becomes an admitted job, the job its key already names, or a refusal carried as data (a reason,
// the field at fault and a message) that each way in words in its own terms: the HTTP API as a
// status and an error document, a later link as whatever it speaks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "job.h"

namespace tarvik::service {

class PrintService;

enum class Refusal {
    UnknownPrinter,  // no printer with that id
    MissingKey,      // a receipt needs an idempotency key
    BadKey,          // the key is not 1 to 200 printable ASCII characters
    BadJson,         // the document is not JSON
    BadDocument,     // the document does not fit the job (field and message say where and why)
    KeyReused,       // the key belongs to another job (job: that one)
    QueueFull,       // the printer's queue has no room
    JournalFailed,   // the job could not be written down
};

// "unknown_printer", "missing_key", ...: the refusal's code in the API's error documents.
const char* RefusalCode(Refusal refusal);

struct JobRequest {
    std::string printer;
    JobKind kind = JobKind::Receipt;
    std::optional<std::string> key;  // the idempotency key, when one was given
    std::string document;            // as sent; empty is {} for a drawer or a status reading
};

struct IntakeResult {
    bool admitted = false;
    bool created = false;  // admitted as a new job (else the key's earlier job)
    Job job;               // the admitted job; for KeyReused the job that holds the key
    Refusal refusal = Refusal::BadDocument;
    std::string field;     // where the fault lies ("items[2].price", "Idempotency-Key"); may be empty
    std::string message;
};

// Checks the request whole (the key, the document and its plan, a deadline given as "print_by")
// and admits it. The document is kept without "print_by", which becomes the job's deadline; a
// request again with the same key and document answers the first job, whatever its print_by.
IntakeResult TakeJob(PrintService& service, const JobRequest& request);

// An RFC 3339 time with its offset ("2026-12-13T10:00:00+01:00", "...Z", fractions of a second
// allowed) as milliseconds since the epoch; nothing for anything else.
std::optional<int64_t> TimestampMs(const std::string& text);

}  // namespace tarvik::service
