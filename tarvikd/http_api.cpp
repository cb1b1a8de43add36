// The routes of the API, each a few lines: parse, check, admit, answer. Every error is a JSON
// document {"error": {"status", "code", "message", "field"?}} with a fitting HTTP status.
#include "http_api.h"

#include <chrono>
#include <cstdlib>
#include <string>

#include "receipt_plan.h"
#include "service_jobs.h"

namespace tarvik::service {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxKeyLength = 200;
constexpr const char* kJson = "application/json";

void Reply(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump() + "\n", kJson);
}

void Error(httplib::Response& res, int status, const std::string& code, const std::string& message,
           const std::string& field = "") {
    json error = {{"status", status}, {"code", code}, {"message", message}};
    if (!field.empty()) error["field"] = field;
    Reply(res, status, {{"error", error}});
}

// The place a plan message names: "items[0].price: must be ..." gives "items[0].price"; an unknown
// key is named with the place it was found in; a message about the whole document names "document".
std::string FieldOf(const std::string& message) {
    const std::size_t end = message.find(": ");
    if (end == std::string::npos) return "document";
    const std::string place = message.substr(0, end);
    if (place.find(' ') != std::string::npos && place != "the receipt") return "document";
    const std::string unknown = "unknown key \"";
    if (const std::size_t at = message.find(unknown, end); at != std::string::npos) {
        const std::size_t from = at + unknown.size();
        const std::string key = message.substr(from, message.find('"', from) - from);
        return place == "the receipt" ? key : place + "." + key;
    }
    return place == "the receipt" ? "document" : place;
}

// An idempotency key: 1 to 200 printable ASCII characters.
bool ValidKey(const std::string& key) {
    if (key.empty() || key.size() > kMaxKeyLength) return false;
    for (unsigned char c : key) {
        if (c < 0x21 || c > 0x7E) return false;
    }
    return true;
}

// ?wait=SECONDS: false (with the reply made) for a value that is not a number from 0 up.
bool WaitOf(const httplib::Request& req, httplib::Response& res, int most, double* seconds) {
    *seconds = 0;
    if (!req.has_param("wait")) return true;
    const std::string text = req.get_param_value("wait");
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(value >= 0) || value > 1e6) {
        Error(res, 400, "bad_parameter", "wait: must be a number of seconds from 0", "wait");
        return false;
    }
    *seconds = value > most ? most : value;
    return true;
}

bool Settled(const std::string& s) { return IsFinal(s) || s == state::Uncertain; }

// Waits for the job's outcome when asked to, then answers with the job: 200 once it has an outcome,
// 202 while it is still on its way.
void AnswerJob(PrintService& service, httplib::Response& res, Job job, double waitSeconds) {
    if (waitSeconds > 0 && !Settled(job.state)) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int64_t>(waitSeconds * 1000));
        service.Events().WaitUntil(deadline, [&] { return Settled(service.Journal().StateOf(job.id)); });
        if (std::optional<Job> now = service.Journal().Find(job.id)) job = *now;
    }
    res.set_header("Location", "/v1/jobs/" + std::to_string(job.id));
    Reply(res, Settled(job.state) ? 200 : 202, JobJson(job));
}

PrinterWorker* PrinterOf(PrintService& service, const httplib::Request& req, httplib::Response& res) {
    PrinterWorker* printer = service.FindPrinter(req.matches[1]);
    if (!printer) Error(res, 404, "unknown_printer", "no printer with id \"" + std::string(req.matches[1]) + "\"");
    return printer;
}

// Admits a checked document and answers for it.
void Submit(PrintService& service, PrinterWorker& printer, JobKind kind, const std::string& key,
            const std::string& document, double waitSeconds, httplib::Response& res) {
    Job job;
    switch (service.Admit(printer, kind, key, document, &job)) {
        case PrintService::Admission::Created:
        case PrintService::Admission::Existing:
            AnswerJob(service, res, job, waitSeconds);
            return;
        case PrintService::Admission::Conflict:
            res.set_header("Location", "/v1/jobs/" + std::to_string(job.id));
            Error(res, 409, "key_reused",
                  "the Idempotency-Key \"" + key + "\" belongs to job " + std::to_string(job.id) +
                      ", made with another document",
                  "Idempotency-Key");
            return;
        case PrintService::Admission::QueueFull:
            res.set_header("Retry-After", "5");
            Error(res, 503, "queue_full", "printer " + printer.Printer().id + " has " +
                                              std::to_string(service.Settings().queueLimit) + " jobs waiting");
            return;
        case PrintService::Admission::JournalFailed:
            res.set_header("Retry-After", "5");
            Error(res, 503, "journal_failed", "the job could not be written to the journal");
            return;
    }
}

// The body as a JSON document; an empty body is {} where the job takes no document.
bool ParseBody(const httplib::Request& req, httplib::Response& res, bool emptyIsObject, json* document) {
    if (req.body.empty() && emptyIsObject) {
        *document = json::object();
        return true;
    }
    *document = json::parse(req.body, nullptr, false);
    if (document->is_discarded()) {
        Error(res, 400, "bad_json", "the body is not a JSON document", "document");
        return false;
    }
    return true;
}

void PostServiceJob(PrintService& service, JobKind kind, const httplib::Request& req, httplib::Response& res) {
    PrinterWorker* printer = PrinterOf(service, req, res);
    if (!printer) return;
    const std::string key = req.get_header_value("Idempotency-Key");
    if (req.has_header("Idempotency-Key") && !ValidKey(key)) {
        Error(res, 400, "bad_key", "Idempotency-Key: 1 to 200 printable ASCII characters", "Idempotency-Key");
        return;
    }
    double wait = 0;
    if (!WaitOf(req, res, service.Settings().maxWaitSeconds, &wait)) return;
    json document;
    if (!ParseBody(req, res, kind == JobKind::Drawer || kind == JobKind::Status, &document)) return;
    std::string field, error;
    plan::Call call;
    if (!ServiceCallOf(kind, document, &call, &field, &error)) {
        Error(res, 400, "bad_document", error, field);
        return;
    }
    Submit(service, *printer, kind, key, document.dump(), wait, res);
}

}  // namespace

void InstallApi(httplib::Server& server, PrintService& service) {
    server.set_payload_max_length(service.Settings().bodyLimit);

    server.Get("/v1/printers", [&](const httplib::Request&, httplib::Response& res) {
        json list = json::array();
        for (const auto& [id, worker] : service.Printers()) list.push_back(worker->Describe());
        Reply(res, 200, {{"printers", list}});
    });

    server.Get(R"(/v1/printers/([^/]+))", [&](const httplib::Request& req, httplib::Response& res) {
        if (PrinterWorker* printer = PrinterOf(service, req, res)) Reply(res, 200, printer->Describe());
    });

    server.Post(R"(/v1/printers/([^/]+)/receipts)", [&](const httplib::Request& req, httplib::Response& res) {
        PrinterWorker* printer = PrinterOf(service, req, res);
        if (!printer) return;
        if (!req.has_header("Idempotency-Key")) {
            Error(res, 400, "missing_key", "Idempotency-Key: the header is required for a receipt", "Idempotency-Key");
            return;
        }
        const std::string key = req.get_header_value("Idempotency-Key");
        if (!ValidKey(key)) {
            Error(res, 400, "bad_key", "Idempotency-Key: 1 to 200 printable ASCII characters", "Idempotency-Key");
            return;
        }
        double wait = 0;
        if (!WaitOf(req, res, service.Settings().maxWaitSeconds, &wait)) return;
        json document;
        if (!ParseBody(req, res, false, &document)) return;
        plan::Plan calls;
        std::string error;
        if (!PlanReceipt(req.body, &calls, &error)) {
            Error(res, 400, "bad_document", error, FieldOf(error));
            return;
        }
        Submit(service, *printer, JobKind::Receipt, key, document.dump(), wait, res);
    });

    const std::pair<const char*, JobKind> serviceJobs[] = {
        {"reports", JobKind::Report}, {"display", JobKind::Display}, {"drawer", JobKind::Drawer},
        {"login", JobKind::Login},    {"status", JobKind::Status},
    };
    for (const auto& [path, kind] : serviceJobs) {
        const JobKind jobKind = kind;
        server.Post(std::string(R"(/v1/printers/([^/]+)/)") + path,
                    [&service, jobKind](const httplib::Request& req, httplib::Response& res) {
                        PostServiceJob(service, jobKind, req, res);
                    });
    }

    server.Get(R"(/v1/printers/([^/]+)/jobs)", [&](const httplib::Request& req, httplib::Response& res) {
        PrinterWorker* printer = PrinterOf(service, req, res);
        if (!printer) return;
        int limit = 20;
        if (req.has_param("limit")) {
            const std::string text = req.get_param_value("limit");
            char* end = nullptr;
            const long value = std::strtol(text.c_str(), &end, 10);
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

    server.Get(R"(/v1/jobs/(\d{1,18}))", [&](const httplib::Request& req, httplib::Response& res) {
        std::optional<Job> job = service.Journal().Find(std::strtoll(std::string(req.matches[1]).c_str(), nullptr, 10));
        if (!job) {
            Error(res, 404, "unknown_job", "no job " + std::string(req.matches[1]));
            return;
        }
        double wait = 0;
        if (!WaitOf(req, res, service.Settings().maxWaitSeconds, &wait)) return;
        AnswerJob(service, res, *job, wait);
    });

    server.Post(R"(/v1/jobs/(\d{1,18})/resolve)", [&](const httplib::Request& req, httplib::Response& res) {
        std::optional<Job> job = service.Journal().Find(std::strtoll(std::string(req.matches[1]).c_str(), nullptr, 10));
        if (!job) {
            Error(res, 404, "unknown_job", "no job " + std::string(req.matches[1]));
            return;
        }
        json document;
        if (!ParseBody(req, res, false, &document)) return;
        const bool receipt = job->kind == JobKind::Receipt;
        const std::string yes = receipt ? state::Printed : state::Done;
        const std::string no = receipt ? state::NotPrinted : state::Failed;
        if (!document.is_object() || document.size() != 1 || !document.contains("outcome") ||
            (document["outcome"] != yes && document["outcome"] != no)) {
            Error(res, 400, "bad_document", "outcome: must be \"" + yes + "\" or \"" + no + "\", the only key",
                  "outcome");
            return;
        }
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
        service.Events().Changed(job->id);
        std::fprintf(stderr, "tarvikd: job %lld resolved as %s\n", static_cast<long long>(job->id), outcome.c_str());
        Reply(res, 200, JobJson(*job));
    });

    // Whatever no route answered, and the library's own refusals (413 above all), as JSON.
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return;
        switch (res.status) {
            case 404: Error(res, 404, "not_found", "no such resource"); break;
            case 413: Error(res, 413, "body_too_large", "the body is larger than the service takes"); break;
            case 400: Error(res, 400, "bad_request", "the request is not well-formed HTTP"); break;
            default: Error(res, res.status, "http_error", "the request was refused"); break;
        }
    });
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        Error(res, 500, "internal_error", "the request could not be handled");
    });
}

}  // namespace tarvik::service
