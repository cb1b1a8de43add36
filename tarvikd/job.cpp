// Job kinds, states and the job's JSON form.
#include "job.h"

#include <chrono>
#include <ctime>

namespace tarvik::service {
namespace {

struct KindEntry {
    JobKind kind;
    const char* name;
};
// One table serves both directions, so a kind added to the enum without an entry here comes out as
// "receipt" and cannot be read back by name.
constexpr KindEntry kKinds[] = {
    {JobKind::Receipt, "receipt"}, {JobKind::Report, "report"}, {JobKind::Display, "display"},
    {JobKind::Drawer, "drawer"},   {JobKind::Login, "login"},   {JobKind::Status, "status"},
};

nlohmann::json Time(int64_t ms) {
    // 0 marks a time not yet set, such as a job never started, and comes out as null rather than
    // 1970.
    if (ms == 0) return nullptr;
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    // The milliseconds go right after the seconds strftime wrote: 1500 becomes
    // "1970-01-01T00:00:01.500Z".
    std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(ms % 1000));
    return text;
}

}  // namespace

const char* KindName(JobKind kind) {
    for (const KindEntry& entry : kKinds) {
        if (entry.kind == kind) return entry.name;
    }
    return "receipt";
}

// On no match *kind is left as it was; ReadJob in the journal then keeps the Job's default,
// Receipt.
bool KindFromName(const std::string& name, JobKind* kind) {
    for (const KindEntry& entry : kKinds) {
        if (name == entry.name) {
            *kind = entry.kind;
            return true;
        }
    }
    return false;
}

// Uncertain is not final: it waits for a person's answer, and Resolve moves it on.
bool IsFinal(const std::string& s) {
    return s == state::Printed || s == state::NotPrinted || s == state::Done || s == state::Failed ||
           s == state::Cancelled || s == state::Expired;
}

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

nlohmann::json JobJson(const Job& job) {
    nlohmann::json calls = nlohmann::json::array();
    for (const CallRecord& call : job.calls) {
        nlohmann::json entry = {{"attempt", call.attempt}, {"call", call.name}, {"args", call.args},
                                {"sent", Time(call.sentMs)}};
        // A result of -1 marks a call with no answer yet: it shows result null and no message or
        // answered time.
        if (call.result >= 0) {
            entry["result"] = call.result;
            entry["message"] = call.message;
            entry["answered"] = Time(call.answeredMs);
        } else {
            entry["result"] = nullptr;
        }
        calls.push_back(entry);
    }
    nlohmann::json out = {{"id", std::to_string(job.id)},
                          {"url", "/v1/jobs/" + std::to_string(job.id)},
                          {"printer", job.printer},
                          {"kind", KindName(job.kind)},
                          {"state", job.state},
                          {"attempts", job.attempts},
                          {"reason", job.reason},
                          {"calls", calls},
                          {"created", Time(job.createdMs)},
                          {"started", Time(job.startedMs)},
                          {"finished", Time(job.finishedMs)}};
    // These members appear only when set, so a client tells absent from empty by the key's
    // absence.
    if (!job.key.empty()) out["idempotency_key"] = job.key;
    if (!job.resolution.empty()) out["resolution"] = job.resolution;
    if (job.printByMs != 0) out["print_by"] = Time(job.printByMs);
    if (!job.result.is_null()) out["result"] = job.result;
    return out;
}

}  // namespace tarvik::service
