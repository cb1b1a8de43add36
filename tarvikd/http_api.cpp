// The routes of the API, each a few lines: parse, check, admit, answer. Every error is a JSON
// document {"error": {"status", "code", "message", "field"?}} with a fitting HTTP status. New jobs
// come in through intake (intake.h); the routes only word its answer in HTTP.
#include "http_api.h"

#include <chrono>
#include <cstdlib>
#include <string>

#include "intake.h"

namespace tarvik::service {
namespace {

using nlohmann::json;

constexpr const char* kJson = "application/json";

void Reply(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump() + "\n", kJson);
}

// The field key is left out when empty. For example, Error(res, 404, "unknown_job", "no job 7")
// sends {"error":{"status":404,"code":"unknown_job","message":"no job 7"}} with a trailing
// newline.
void Error(httplib::Response& res, int status, const std::string& code, const std::string& message,
           const std::string& field = "") {
    json error = {{"status", status}, {"code", code}, {"message", message}};
    if (!field.empty()) error["field"] = field;
    Reply(res, status, {{"error", error}});
}

// ?wait=SECONDS: false (with the reply made) for a value that is not a number from 0 up.
bool WaitOf(const httplib::Request& req, httplib::Response& res, int most, double* seconds) {
    *seconds = 0;
    // An absent wait means answer at once: seconds stays 0.
    if (!req.has_param("wait")) return true;
    const std::string text = req.get_param_value("wait");
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod takes forms such as "1.5" or "2e1". The end check refuses trailing text such as "5s".
    // !(value >= 0) refuses negatives and NaN, and anything above 1e6, infinity included, is
    // refused rather than capped.
    if (text.empty() || *end != '\0' || !(value >= 0) || value > 1e6) {
        Error(res, 400, "bad_parameter", "wait: must be a number of seconds from 0", "wait");
        return false;
    }
    *seconds = value > most ? most : value;
    return true;
}

// Uncertain counts as settled, so a wait ends on it just as on a final state, and the answer is
// 200.
bool Settled(const std::string& s) { return IsFinal(s) || s == state::Uncertain; }

// Waits for the job's outcome when asked to, then answers with the job: 200 once it has an outcome,
// 202 while it is still on its way.
void AnswerJob(PrintService& service, httplib::Response& res, Job job, double waitSeconds) {
    if (waitSeconds > 0 && !Settled(job.state)) {
        // Seconds become whole milliseconds, so 2.5 gives 2500 and anything below a millisecond is
        // dropped.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int64_t>(waitSeconds * 1000));
        // The condition reads the state from the journal each time it is tested, not from the copy
        // held here.
        service.Events().WaitUntil(deadline, [&] { return Settled(service.Journal().StateOf(job.id)); });
        // If the journal no longer finds the job, the copy read before the wait is answered.
        if (std::optional<Job> now = service.Journal().Find(job.id)) job = *now;
    }
    res.set_header("Location", "/v1/jobs/" + std::to_string(job.id));
    // Location is set on both 200 and 202.
    Reply(res, Settled(job.state) ? 200 : 202, JobJson(job));
}

PrinterWorker* PrinterOf(PrintService& service, const httplib::Request& req, httplib::Response& res) {
    // matches[1] is the printer id captured by the route's first group.
    PrinterWorker* printer = service.FindPrinter(req.matches[1]);
    if (!printer) Error(res, 404, "unknown_printer", "no printer with id \"" + std::string(req.matches[1]) + "\"");
    return printer;
}

// The HTTP status and headers of a refusal; the error document is the same for every way in.
int StatusOf(Refusal refusal) {
    switch (refusal) {
        case Refusal::UnknownPrinter: return 404;
        case Refusal::KeyReused: return 409;
        case Refusal::QueueFull:
        case Refusal::JournalFailed: return 503;
        // Every refusal not listed, input errors among them, is answered with 400.
        default: return 400;
    }
}

// A new job from a request: through intake, then answered as the job or as the refusal.
void PostJob(PrintService& service, JobKind kind, const httplib::Request& req, httplib::Response& res) {
    double wait = 0;
    // A false return means WaitOf has already written the 400 reply.
    if (!WaitOf(req, res, service.Settings().maxWaitSeconds, &wait)) return;
    JobRequest request;
    request.printer = req.matches[1];
    request.kind = kind;
    // The Idempotency-Key header is optional; without it the request's key keeps its default.
    if (req.has_header("Idempotency-Key")) request.key = req.get_header_value("Idempotency-Key");
    // The body is handed over as it came; intake checks it.
    request.document = req.body;
    const IntakeResult taken = TakeJob(service, request);
    if (taken.admitted) {
        AnswerJob(service, res, taken.job, wait);
        return;
    }
    // For a reused key, Location points at the job intake returned for that key.
    if (taken.refusal == Refusal::KeyReused) res.set_header("Location", "/v1/jobs/" + std::to_string(taken.job.id));
    // Only the two 503 refusals carry Retry-After, set to 5 seconds.
    if (taken.refusal == Refusal::QueueFull || taken.refusal == Refusal::JournalFailed) res.set_header("Retry-After", "5");
    Error(res, StatusOf(taken.refusal), RefusalCode(taken.refusal), taken.message, taken.field);
}

// The body as a JSON document.
bool ParseBody(const httplib::Request& req, httplib::Response& res, json* document) {
    *document = json::parse(req.body, nullptr, false);
    // Parsing with exceptions turned off gives a discarded value for bad JSON instead of throwing.
    if (document->is_discarded()) {
        Error(res, 400, "bad_json", "the body is not a JSON document", "document");
        return false;
    }
    return true;
}

// The job a /v1/jobs/ID route names; nothing (with the reply made) for an unknown one.
std::optional<Job> JobOf(PrintService& service, const httplib::Request& req, httplib::Response& res) {
    // The route allows only 1 to 18 digits, which stays below the long long maximum of about
    // 9.22e18, so strtoll cannot overflow.
    std::optional<Job> job = service.Journal().Find(std::strtoll(std::string(req.matches[1]).c_str(), nullptr, 10));
    if (!job) Error(res, 404, "unknown_job", "no job " + std::string(req.matches[1]));
    return job;
}

void InstallPrinterRoutes(httplib::Server& server, PrintService& service) {
    server.Get("/v1/printers", [&](const httplib::Request&, httplib::Response& res) {
        json list = json::array();
        for (const auto& [id, worker] : service.Printers()) list.push_back(worker->Describe());
        Reply(res, 200, {{"printers", list}});
    });

    server.Get(R"(/v1/printers/([^/]+))", [&](const httplib::Request& req, httplib::Response& res) {
        if (PrinterWorker* printer = PrinterOf(service, req, res)) Reply(res, 200, printer->Describe());
    });

    server.Get(R"(/v1/printers/([^/]+)/jobs)", [&](const httplib::Request& req, httplib::Response& res) {
        PrinterWorker* printer = PrinterOf(service, req, res);
        if (!printer) return;
        // With no limit parameter, 20 jobs are listed.
        int limit = 20;
        if (req.has_param("limit")) {
            const std::string text = req.get_param_value("limit");
            char* end = nullptr;
            const long value = std::strtol(text.c_str(), &end, 10);
            // The same checks as for wait apply, so "0", "abc", "5x" and "1001" are all refused.
            if (text.empty() || *end != '\0' || value < 1 || value > 1000) {
                Error(res, 400, "bad_parameter", "limit: must be a whole number from 1 to 1000", "limit");
                return;
            }
            limit = static_cast<int>(value);
        }
        json list = json::array();
        for (const Job& job : service.Journal().Latest(printer->Printer().id, limit)) list.push_back(JobJson(job));
        Reply(res, 200, {{"jobs", list}});
    });
}

void InstallJobIntake(httplib::Server& server, PrintService& service) {
    // Each pair adds one POST route, for example "receipts" gives /v1/printers/([^/]+)/receipts
    // taking Receipt jobs.
    const std::pair<const char*, JobKind> kinds[] = {
        {"receipts", JobKind::Receipt}, {"reports", JobKind::Report}, {"display", JobKind::Display},
        {"drawer", JobKind::Drawer},    {"login", JobKind::Login},    {"status", JobKind::Status},
    };
    for (const auto& [path, kind] : kinds) {
        // The kind is copied so each lambda holds its own value. service is captured by reference,
        // so it must outlive the server.
        const JobKind jobKind = kind;
        server.Post(std::string(R"(/v1/printers/([^/]+)/)") + path,
                    [&service, jobKind](const httplib::Request& req, httplib::Response& res) {
                        PostJob(service, jobKind, req, res);
                    });
    }
}

void Resolve(PrintService& service, const httplib::Request& req, httplib::Response& res) {
    std::optional<Job> job = JobOf(service, req, res);
    if (!job) return;
    json document;
    if (!ParseBody(req, res, &document)) return;
    // Receipts are resolved as Printed or NotPrinted; every other kind as Done or Failed.
    const bool receipt = job->kind == JobKind::Receipt;
    const std::string yes = receipt ? state::Printed : state::Done;
    const std::string no = receipt ? state::NotPrinted : state::Failed;
    // The body must be an object with exactly the one key outcome holding one of those two values.
    // An extra key is refused because the size is then 2.
    if (!document.is_object() || document.size() != 1 || !document.contains("outcome") ||
        (document["outcome"] != yes && document["outcome"] != no)) {
        Error(res, 400, "bad_document", "outcome: must be \"" + yes + "\" or \"" + no + "\", the only key",
              "outcome");
        return;
    }
    // The body is checked before the state, so a bad body on a job that is not uncertain gets 400,
    // not 409. The state seen here can still change before the journal write, which is handled
    // below.
    if (job->state != state::Uncertain) {
        Error(res, 409, "not_uncertain", "job " + std::to_string(job->id) + " is " + job->state +
                                             "; only an uncertain job is resolved");
        return;
    }
    const std::string outcome = document["outcome"];
    if (!service.Journal().Resolve(*job, outcome, "resolved by the operator as " + outcome)) {
        // Resolved meanwhile, or the journal did not take the write: the job is then still uncertain.
        const std::optional<Job> now = service.Journal().Find(job->id);
        if (now && now->state != state::Uncertain) {
            Error(res, 409, "not_uncertain", "job " + std::to_string(job->id) + " was resolved meanwhile");
        } else {
            res.set_header("Retry-After", "5");
            Error(res, 503, "journal_failed",
                  "the resolution could not be written to the journal; job " + std::to_string(job->id) +
                      " is still uncertain");
        }
        return;
    }
    // Events is told only after the journal took the write, so a waiter that re-reads the journal
    // sees the new state.
    service.Events().Changed(job->id);
    std::fprintf(stderr, "tarvikd: job %lld resolved as %s\n", static_cast<long long>(job->id), outcome.c_str());
    Reply(res, 200, JobJson(*job));
}

// Withdraws a job nothing of went to the printer yet; the body, if any, is not read.
void Cancel(PrintService& service, const httplib::Request& req, httplib::Response& res) {
    const std::string id = req.matches[1];
    Job job;
    // Cancel fills job; its state is used in the Refused answer.
    switch (service.Cancel(std::strtoll(id.c_str(), nullptr, 10), &job)) {
        case JobJournal::Withdrawal::Withdrawn: Reply(res, 200, JobJson(job)); return;
        case JobJournal::Withdrawal::Unknown: Error(res, 404, "unknown_job", "no job " + id); return;
        case JobJournal::Withdrawal::Refused:
            res.set_header("Location", "/v1/jobs/" + id);
            Error(res, 409, "not_cancellable",
                  "job " + id + " is " + job.state +
                      (IsFinal(job.state)
                           ? "; it has ended"
                           : "; it has gone to the printer, and only a job nothing of went to the printer is cancelled"));
            return;
        case JobJournal::Withdrawal::Failed:
            res.set_header("Retry-After", "5");
            Error(res, 503, "journal_failed", "the cancellation could not be written to the journal; job " + id +
                                                  " is as it was");
            return;
    }
}

void InstallJobRoutes(httplib::Server& server, PrintService& service) {
    // Only digits match, so /v1/jobs/abc reaches no route and gets the JSON 404.
    server.Get(R"(/v1/jobs/(\d{1,18}))", [&](const httplib::Request& req, httplib::Response& res) {
        std::optional<Job> job = JobOf(service, req, res);
        if (!job) return;
        double wait = 0;
        // The job is looked up before wait is read, so an unknown job with a bad wait gets 404.
        if (!WaitOf(req, res, service.Settings().maxWaitSeconds, &wait)) return;
        AnswerJob(service, res, *job, wait);
    });
    server.Post(R"(/v1/jobs/(\d{1,18})/resolve)",
                [&](const httplib::Request& req, httplib::Response& res) { Resolve(service, req, res); });
    server.Post(R"(/v1/jobs/(\d{1,18})/cancel)",
                [&](const httplib::Request& req, httplib::Response& res) { Cancel(service, req, res); });
}

// Whatever no route answered, and the library's own refusals (413 above all), as JSON.
void InstallErrorAnswers(httplib::Server& server) {
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // A body already written means a route made its own error, so it is kept.
        if (!res.body.empty()) return;
        switch (res.status) {
            case 404: Error(res, 404, "not_found", "no such resource"); break;
            case 413: Error(res, 413, "body_too_large", "the body is larger than the service takes"); break;
            case 400: Error(res, 400, "bad_request", "the request is not well-formed HTTP"); break;
            // Other statuses keep their number and get a generic code.
            default: Error(res, res.status, "http_error", "the request was refused"); break;
        }
    });
    // Any exception escaping a route is answered as 500; the exception itself is not reported.
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        Error(res, 500, "internal_error", "the request could not be handled");
    });
}

}  // namespace

void InstallApi(httplib::Server& server, PrintService& service) {
    // Bodies over bodyLimit are refused by the library with 413, which the error handler installed
    // below words as JSON.
    server.set_payload_max_length(service.Settings().bodyLimit);
    InstallPrinterRoutes(server, service);
    InstallJobIntake(server, service);
    InstallJobRoutes(server, service);
    InstallErrorAnswers(server);
}

}  // namespace tarvik::service
