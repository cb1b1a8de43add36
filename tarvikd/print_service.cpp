// Admission of jobs and the workers' lives.
#include "print_service.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "api_token.h"
#include "host.h"

namespace tarvik::service {

PrintService::PrintService(Config config) : config_(std::move(config)) {}

// Stops the workers even when Serve returns early, for example after Start failed partway with
// some workers already running.
PrintService::~PrintService() { Stop(); }

// Order: folder, journal, marker path, marker check, then the workers are created and started. The
// marker sits beside the token file in use, or beside STATE/token when there is none.
bool PrintService::Start(std::string* error) {
    if (!host::MakePrivateFolders(config_.stateDir, error)) return false;
    if (!journal_.Open(config_.stateDir, error)) return false;
    const std::string token = TokenFileInUse();
    marker_ = JournalMarkerPath(token.empty() ? config_.stateDir + "/token" : token);
    if (!CheckMarker(error)) return false;
    for (const PrinterConfig& printer : config_.printers) {
        workers_[printer.id] = std::make_unique<PrinterWorker>(printer, config_, journal_, events_);
    }
    for (auto& [id, worker] : workers_) {
        // Stops at the first worker that fails to start; the ones already started are stopped by
        // the destructor.
        if (!worker->Start(error)) return false;
    }
    return true;
}

// Three cases. No marker and a journal with jobs: the marker is written now. No marker and an
// empty journal: only a write probe is made, so a folder that cannot be written fails at start. A
// marker naming another journal: the start is refused.
bool PrintService::CheckMarker(std::string* error) {
    std::string named;
    bool missing = false;
    if (!ReadJournalMarker(marker_, &named, &missing, error)) return false;
    if (missing) {
        // A journal with jobs from before the marker existed: it is the one from now on. Without
        // jobs the marker waits for the first one, but a place it cannot be written in is told now,
        // not at the first receipt.
        const bool used = journal_.HasJobs();
        if (!WriteJournalMarker(used ? marker_ : marker_ + ".probe", journal_.Identity(), error)) return false;
        // The probe only shows the marker could be written; markerWritten_ stays false so that
        // Admit writes the real marker with the first job.
        if (!used) std::remove((marker_ + ".probe").c_str());
        markerWritten_ = used;
        return true;
    }
    // A mismatch means the journal is not the one the jobs went into, and starting with it could
    // print known receipts a second time.
    if (named != journal_.Identity()) {
        *error = "the journal " + config_.stateDir + "/journal.sqlite is not the one this service took jobs into (" +
                 marker_ + " names journal " + named + ", this one is " + journal_.Identity() +
                 "): it was deleted, emptied or replaced, and receipts it knew would print again. Put that "
                 "journal back; or, to begin with a new journal, remove " + marker_ + " and start again";
        return false;
    }
    markerWritten_ = true;
    return true;
}

void PrintService::Stop() {
    for (auto& [id, worker] : workers_) worker->Stop();
}

JobJournal::Withdrawal PrintService::Cancel(int64_t id, Job* job) {
    // Only a Withdrawn result changes anything further; every other result is returned untouched,
    // with no forget, event or log line.
    const JobJournal::Withdrawal withdrawal = journal_.Withdraw(id, job);
    if (withdrawal != JobJournal::Withdrawal::Withdrawn) return withdrawal;
    if (PrinterWorker* printer = FindPrinter(job->printer)) printer->Forget(id);
    events_.Changed(id);
    std::fprintf(stderr, "tarvikd: printer %s job %lld %s cancelled: %s\n", job->printer.c_str(),
                 static_cast<long long>(id), KindName(job->kind), job->reason.c_str());
    return withdrawal;
}

PrinterWorker* PrintService::FindPrinter(const std::string& id) {
    const auto found = workers_.find(id);
    return found == workers_.end() ? nullptr : found->second.get();
}

PrintService::Admission PrintService::Admit(PrinterWorker& printer, JobKind kind, const std::string& key,
                                            const std::string& document, int64_t printByMs, Job* job) {
    // Lookup and insert happen under one mutex, so two concurrent requests with the same key
    // cannot both insert a job.
    std::lock_guard<std::mutex> lock(admission_);
    if (!key.empty()) {
        if (std::optional<Job> existing = journal_.FindByKey(key)) {
            *job = *existing;
            const bool same = existing->printer == printer.Printer().id && existing->kind == kind &&
                              existing->document == document;
            // A known key is answered with the stored job either way: Existing when printer, kind
            // and document all match, Conflict otherwise. An empty key skips this check entirely.
            return same ? Admission::Existing : Admission::Conflict;
        }
    }
    // The room check comes after the key lookup, so a retry of a known job is still answered while
    // the queue is full.
    if (!printer.HasRoom()) return Admission::QueueFull;
    job->printer = printer.Printer().id;
    job->kind = kind;
    job->key = key;
    job->document = document;
    job->state = state::Queued;
    job->printByMs = printByMs;
    // A printByMs of 0 means no deadline was given; with defaultPrintWithinS = 120 the deadline
    // becomes NowMs() + 120000.
    if (printByMs == 0 && config_.defaultPrintWithinS > 0) job->printByMs = NowMs() + config_.defaultPrintWithinS * 1000;
    // The first job: from now on a journal without it is not this one.
    if (!markerWritten_) {
        std::string error;
        if (!WriteJournalMarker(marker_, journal_.Identity(), &error)) {
            std::fprintf(stderr, "tarvikd: %s\n", error.c_str());
            return Admission::JournalFailed;
        }
        markerWritten_ = true;
    }
    if (!journal_.Insert(job)) return Admission::JournalFailed;
    // The worker receives the job only after the journal holds it.
    printer.Enqueue(job->id, job->printByMs);
    return Admission::Created;
}

}  // namespace tarvik::service
