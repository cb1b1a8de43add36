// One printer: its Printer, its queue and the one thread that owns both. Nothing else touches the
// Printer; the HTTP side only puts job ids in the queue and reads the worker's last known state.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "config.h"
#include "job.h"
#include "job_events.h"
#include "job_journal.h"
#include "printer/printer.h"
#include "printer_platform.h"

namespace tarvik::service {

class PrinterWorker {
public:
    PrinterWorker(const PrinterConfig& printer, const Config& config, JobJournal& journal, JobEvents& events);
    ~PrinterWorker();
    PrinterWorker(const PrinterWorker&) = delete;
    PrinterWorker& operator=(const PrinterWorker&) = delete;

    // Takes up the printer's unfinished jobs from the journal and starts the thread; false with the
    // reason, and no thread, when the journal cannot be read.
    bool Start(std::string* error);
    // Ends the thread after the call in progress; a receipt in progress is finished first.
    void Stop();

    const PrinterConfig& Printer() const { return printer_; }
    // Whether the queue takes one job more; callers hold the service's admission lock.
    bool HasRoom();
    // A queued job; printByMs: its deadline (0: none), after which it expires unless started.
    void Enqueue(int64_t job, int64_t printByMs);
    // A job withdrawn from the queue (the journal has it cancelled already).
    void Forget(int64_t job);
    // The printer for the API: id, model, port, whether it answers, its status word, the queue.
    nlohmann::json Describe();

private:
    void Run();
    std::optional<int64_t> NextJob();
    void PutBack(int64_t job);
    // Pauses; a deadline that comes first ends the pause, so that its job expires on time.
    void Pause(int milliseconds);
    // The queued jobs whose deadline passed end expired (the journal decides which never started).
    void ExpireOverdue();
    void PauseAfterFailure();

    // One reading of the printer's state; true when it answers and is ready for a command.
    bool ReadState();
    // The printer's receipt state; a printer that does not answer is noted as such.
    ReceiptReading ReadReceipt();
    void NoteUnanswered(int result);

    // The job's start in the journal; when the journal cannot take it, the job goes back to the
    // queue and the worker pauses; a job withdrawn or expired meanwhile is left as it is: false,
    // and nothing is sent.
    bool Begin(Job& job);
    // A job whose document cannot become calls: settled with the reason, nothing sent.
    void Refuse(Job& job, const char* outcome, const std::string& reason);
    void RunReceipt(Job& job);
    // Decides the fate of the receipt in recovery_ from the printer's answer; false when the
    // printer must be asked again later.
    bool Recover();
    void RunServiceJob(Job& job);
    // What a job cut short by a restart became, for the jobs besides the newest receipt.
    void SettleInterrupted(const Job& job);

    // A job's settlement; when the journal refuses it, it is kept and written before anything
    // else is sent to the printer. again: the job goes back to the front of the queue once written.
    void SettleOrKeep(Job& job, const std::string& newState, const std::string& reason, bool again = false);
    // The settlements kept, written in order; false while the journal refuses them.
    bool WriteKept();
    // The journal refused a write: nothing more is sent to this printer until it takes one again.
    void StopForJournal();
    // While stopped: tries the journal again (after a pause); true once it takes writes.
    bool JournalTakesWrites();

    // A call recorded in the journal around the driver call it names. False when the journal
    // could not record its start: then it is not made.
    template <typename Call>
    bool Journaled(Job& job, const char* function, const nlohmann::json& args, Stage before,
                   Stage afterSuccess, Sync sync, Call call, int* result);

    void Log(const Job& job, const std::string& what);

    const PrinterConfig printer_;
    const Config& config_;
    JobJournal& journal_;
    JobEvents& events_;
    PrinterPlatform platform_;
    std::unique_ptr<tarvik::Printer> device_;  // the worker thread's only

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<int64_t> queue_;
    std::map<int64_t, int64_t> deadlines_;  // queued jobs with a deadline: id -> print_by (ms)
    bool stopping_ = false;
    std::thread thread_;

    struct Kept {
        int64_t job;
        std::string state, reason;
        bool again;
    };

    // The worker's own bookkeeping (its thread only).
    std::optional<int64_t> recovery_;  // a receipt whose fate is not decided yet
    // Its "last transaction carried out well" flag as read just before its last cancel went out;
    // not known after a restart (then a set flag after a cancel that followed a close is uncertain).
    std::optional<bool> lastOkBeforeCancel_;
    int failedResult_ = -1;            // the result of its failed call; -1 after a restart or a refused write
    std::string failedCall_;           // the FP_ name of that call
    std::string failedNote_;           // why the receipt stopped when no call failed
    std::deque<Kept> kept_;            // settlements the journal refused, to write first
    bool checked_ = false;             // the printer answered and was ready since the last failure
    int backoffMs_ = 0;

    // What the API shows (under mutex_).
    std::optional<bool> answering_;
    uint32_t statusWord_ = 0;
    int statusResult_ = -1;
    int64_t readMs_ = 0;
    int64_t current_ = 0;
    std::string stopped_;  // why the queue is stopped (the journal refused a write); empty when not
};

}  // namespace tarvik::service
