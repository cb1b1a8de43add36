// The service as a whole: the journal, one worker per printer, and admission of new jobs (the
// idempotency key, the queue's room) under one lock, so that two requests with the same key
// never make two jobs.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "config.h"
#include "job_events.h"
#include "job_journal.h"
#include "printer_worker.h"

namespace tarvik::service {

class PrintService {
public:
    explicit PrintService(Config config);
    ~PrintService();

    // Opens the journal and starts the workers; false with a message when it cannot.
    bool Start(std::string* error);
    void Stop();

    enum class Admission { Created, Existing, Conflict, QueueFull, JournalFailed };
    // Makes a queued job for the printer from a checked document, or finds the job the key already
    // names. Existing: same key, same printer, kind and document; Conflict: the key names another.
    // printByMs: the job's deadline (0: the service's default, if it has one). Intake (intake.h)
    // checks a request before it comes here.
    Admission Admit(PrinterWorker& printer, JobKind kind, const std::string& key, const std::string& document,
                    int64_t printByMs, Job* job);

    // Withdraws a job that nothing of went to the printer yet (queued, or waiting for the printer
    // to answer): it ends cancelled. Refused: *job is the job as it stands (it started, or ended).
    JobJournal::Withdrawal Cancel(int64_t id, Job* job);

    PrinterWorker* FindPrinter(const std::string& id);
    const std::map<std::string, std::unique_ptr<PrinterWorker>>& Printers() const { return workers_; }
    const Config& Settings() const { return config_; }
    JobJournal& Journal() { return journal_; }
    JobEvents& Events() { return events_; }

private:
    // The journal against the marker beside the token: false with a message when the journal is
    // not the one the service took jobs into (deleted, emptied or replaced since).
    bool CheckMarker(std::string* error);

    Config config_;
    std::string marker_;           // the journal marker's path
    bool markerWritten_ = false;   // it names this journal (under admission_)
    JobJournal journal_;
    JobEvents events_;
    std::map<std::string, std::unique_ptr<PrinterWorker>> workers_;
    std::mutex admission_;
};

}  // namespace tarvik::service
