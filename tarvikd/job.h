// A job: one piece of work for one printer (a receipt, a report, the display, the drawer, a
// login, a status reading) with its state and every call it made. Jobs are data; the journal
// holds them and a printer's worker carries them out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvik::service {

enum class JobKind { Receipt, Report, Display, Drawer, Login, Status };

const char* KindName(JobKind kind);
bool KindFromName(const std::string& name, JobKind* kind);

// States. A receipt: queued → printing → printed | not_printed | uncertain. Any other job:
// queued → running → done | failed | uncertain. An uncertain job waits for a person's answer.
// A job that never started ends cancelled (withdrawn by its sender) or expired (its deadline
// passed first): nothing of it went to the printer.
namespace state {
constexpr const char* Queued = "queued";
constexpr const char* Printing = "printing";
constexpr const char* Running = "running";
constexpr const char* Printed = "printed";
constexpr const char* NotPrinted = "not_printed";
constexpr const char* Done = "done";
constexpr const char* Failed = "failed";
constexpr const char* Uncertain = "uncertain";
constexpr const char* Cancelled = "cancelled";
constexpr const char* Expired = "expired";
}  // namespace state

bool IsFinal(const std::string& state);

// How far a receipt got on the printer, written before the step it names: the worker and a restart
// decide a receipt's fate from it together with the printer's own answer.
enum class Stage : int {
    NothingSent = 0,
    OpeningSent = 1,  // the opening may have reached the printer
    Opened = 2,       // the printer confirmed the opening
    ClosingSent = 3,  // the close may have reached the printer
    CancelSent = 4,   // the printer held the receipt, no close had been sent, the cancel may have reached it
    CancelAfterClose = 5,  // the close had been sent, then the printer held the receipt and the
                           // cancel may have reached it: the close may have ended it first
};

struct CallRecord {
    int seq = 0;
    int attempt = 0;
    std::string name;                 // the driver function, e.g. FP_OPENRECEIPT
    nlohmann::json args;              // what it was given, for people
    int result = -1;                  // -1 while no answer is recorded
    std::string message;              // the result code's message (UTF-8)
    int64_t sentMs = 0;
    int64_t answeredMs = 0;
};

struct Job {
    int64_t id = 0;
    std::string printer;
    JobKind kind = JobKind::Receipt;
    std::string key;                  // Idempotency-Key; empty when none was given
    std::string document;             // the request's document, as canonical JSON
    std::string state = state::Queued;
    Stage stage = Stage::NothingSent;
    int attempts = 0;
    std::string reason;               // why it ended as it did, in words
    std::string resolution;           // for an uncertain job: who settled it and how
    nlohmann::json result;            // what a job that reads something read (a status reading)
    int64_t createdMs = 0;
    int64_t startedMs = 0;
    int64_t finishedMs = 0;
    int64_t printByMs = 0;            // not started by then, it expires; 0: no deadline
    std::vector<CallRecord> calls;
};

// Milliseconds since the epoch, the journal's clock.
int64_t NowMs();

// A job for the API: id, URL, printer, kind, state, calls and the times in ISO 8601.
nlohmann::json JobJson(const Job& job);

}  // namespace tarvik::service
