// The printer's worker: takes jobs from its queue one at a time, writes each call to the journal
// before making it, and decides from the printer's own answers what became of a receipt whose call
// failed. A printer that does not answer keeps its jobs queued and is asked again with back-off.
#include "printer_worker.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "plan/status_bits.h"
#include "plan/text_encoding.h"
#include "auto_port.h"
#include "receipt_plan.h"
#include "recovery.h"
#include "service_jobs.h"
#include "core/status_word.h"

namespace tarvik::service {
namespace {

std::string MessageOf(int result) {
    return result == 0 ? "" : plan::Windows1250ToUtf8(tarvik::Printer::Message(result));
}

// The failures a fresh attempt can get past: the printer did not answer, the port could not be
// reached, or the printer did not carry the command out. A refusal for the document's own content
// would only be refused again.
bool Retryable(int result) { return result < 0 || result == 5 || result == 8 || result == 9; }

// The results that say the line itself is gone: the port is let go, so that the next attempt
// opens the device anew (a printer switched off and on, a cable pulled and put back).
bool LineLost(int result) { return result == 5 || result == 8; }

nlohmann::json DecodeStatus(uint32_t word) {
    nlohmann::json bits = nlohmann::json::array();
    for (const plan::StatusBit& bit : plan::TellingBits(word)) bits.push_back(bit.name);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", word);
    return {{"word", hex}, {"bits", bits}};
}

}  // namespace

PrinterWorker::PrinterWorker(const PrinterConfig& printer, const Config& config, JobJournal& journal,
                             JobEvents& events)
    : printer_(printer),
      config_(config),
      journal_(journal),
      events_(events),
      platform_(printer.id),
      device_(MakePrinter(platform_, printer)) {}

PrinterWorker::~PrinterWorker() {
    Stop();
    device_.reset();
}

bool PrinterWorker::Start(std::string* error) {
    // The receipt that last sent something to the printer is the one its answers tell of: the
    // printer decides it before anything else runs. Any other receipt in progress (the journal
    // could not record its end) is decided from its stage.
    std::optional<int64_t> newest;
    int64_t newestOrder = -1;
    std::string readError;
    const std::vector<Job> unfinished = journal_.Unfinished(printer_.id, &readError);
    if (!readError.empty()) {
        // Jobs not read now would wait unseen until the next start, and the printer may hold one.
        *error = "cannot take up printer " + printer_.id + "'s unfinished jobs: " + readError;
        return false;
    }
    for (const Job& job : unfinished) {
        if (job.state == state::Queued || job.kind != JobKind::Receipt) continue;
        const int64_t order = journal_.LastCallOrder(job.id);
        if (order >= newestOrder) {
            newest = job.id;
            newestOrder = order;
        }
    }
    for (const Job& job : unfinished) {
        if (job.state == state::Queued) {
            queue_.push_back(job.id);
            if (job.printByMs != 0) deadlines_[job.id] = job.printByMs;
        } else if (job.id == newest) {
            recovery_ = job.id;
            failedResult_ = -1;
        } else {
            SettleInterrupted(job);
        }
    }
    thread_ = std::thread([this] { Run(); });
    return true;
}

void PrinterWorker::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool PrinterWorker::HasRoom() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size() < config_.queueLimit;
}

void PrinterWorker::Enqueue(int64_t job, int64_t printByMs) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(job);
        if (printByMs != 0) deadlines_[job] = printByMs;
    }
    wake_.notify_all();
}

void PrinterWorker::Forget(int64_t job) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.erase(std::remove(queue_.begin(), queue_.end(), job), queue_.end());
    deadlines_.erase(job);
}

void PrinterWorker::ExpireOverdue() {
    const int64_t now = NowMs();
    std::vector<int64_t> due;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [id, printBy] : deadlines_) {
            if (printBy <= now) due.push_back(id);
        }
    }
    for (int64_t id : due) {
        std::string readError;
        std::optional<Job> job = journal_.Find(id, &readError);
        if (!readError.empty()) return;  // asked again on the next round
        if (job && journal_.Expire(*job, now)) {
            Forget(id);
            events_.Changed(id);
            Log(*job, "expired: " + job->reason);
        } else if (!job || job->state != state::Queued || !job->calls.empty()) {
            // Gone, or started before: a job that has started is never cut off by its deadline.
            std::lock_guard<std::mutex> lock(mutex_);
            deadlines_.erase(id);
        }
    }
}

void PrinterWorker::PutBack(int64_t job) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_front(job);
}

nlohmann::json PrinterWorker::Describe() {
    // The journal's fault is read before the worker's lock: it waits for the journal's lock, which a
    // write on a failing disk may hold for long, and the worker's thread must not wait behind it.
    const std::string journalFault = journal_.Lost() ? journal_.Fault() : std::string();
    std::lock_guard<std::mutex> lock(mutex_);
    nlohmann::json out = {{"id", printer_.id},
                          {"model", ModelName(printer_.model)},
                          {"model_code", printer_.model},
                          {"port", printer_.port},
                          {"answering", answering_ ? nlohmann::json(*answering_) : nlohmann::json(nullptr)},
                          {"queue", queue_.size()},
                          {"job_in_progress", current_ ? nlohmann::json(std::to_string(current_)) : nlohmann::json(nullptr)},
                          {"stopped", nullptr}};
    // A journal found lost by any write stops every printer, whether or not it has tried one.
    const std::string stopped = stopped_.empty() ? journalFault : stopped_;
    if (!stopped.empty()) out["stopped"] = stopped;
    if (statusResult_ >= 0) {
        nlohmann::json status = DecodeStatus(statusWord_);
        status["result"] = statusResult_;
        status["message"] = MessageOf(statusResult_);
        status["read_ms_ago"] = NowMs() - readMs_;
        out["status"] = status;
    } else {
        out["status"] = nullptr;
    }
    return out;
}

std::optional<int64_t> PrinterWorker::NextJob() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The first reading comes at once: a fresh start does not show the printer unknown for an interval.
    const bool firstReading = config_.statusIntervalMs > 0 && !answering_.has_value();
    const auto idle = std::chrono::milliseconds(firstReading ? 0 : config_.statusIntervalMs > 0 ? config_.statusIntervalMs : 3600000);
    wake_.wait_for(lock, idle, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_ || queue_.empty()) return std::nullopt;
    const int64_t job = queue_.front();
    queue_.pop_front();
    current_ = job;
    return job;
}

void PrinterWorker::Pause(int milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    int64_t until = NowMs() + milliseconds;
    for (const auto& [id, printBy] : deadlines_) {
        // Only deadlines still ahead: one already past that could not be written must not spin.
        if (printBy > NowMs()) until = std::min(until, printBy);
    }
    wake_.wait_for(lock, std::chrono::milliseconds(until - NowMs()), [this] { return stopping_; });
}

void PrinterWorker::PauseAfterFailure() {
    backoffMs_ = backoffMs_ == 0 ? config_.backoffMinMs : std::min(backoffMs_ * 2, config_.backoffMaxMs);
    Pause(backoffMs_);
}

void PrinterWorker::Log(const Job& job, const std::string& what) {
    std::fprintf(stderr, "tarvikd: printer %s job %lld %s %s\n", printer_.id.c_str(), static_cast<long long>(job.id),
                 KindName(job.kind), what.c_str());
}

void PrinterWorker::NoteUnanswered(int result) {
    if (LineLost(result)) device_->ReleasePort();
    checked_ = false;
}

bool PrinterWorker::ReadState() {
    plan::Call reading;
    reading.function = plan::Function::GetStatus;
    const plan::CallResult outcome = RunCall(*device_, reading);
    const int result = outcome.code;
    const uint32_t word = outcome.statusWord;
    const bool answers = result == 0 || result == 1;
    const bool ready = answers && !(word & (status_bits::NotReady | status_bits::DleBit0 | status_bits::DleBit1));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        answering_ = answers;
        statusWord_ = word;
        statusResult_ = result;
        readMs_ = NowMs();
    }
    if (!answers) NoteUnanswered(result);
    checked_ = ready;
    return ready;
}

ReceiptReading PrinterWorker::ReadReceipt() {
    const ReceiptReading reading = device_->ReadReceiptState();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        answering_ = reading.Answered();
    }
    if (!reading.Answered()) NoteUnanswered(CodeOf(reading.outcome));
    return reading;
}

template <typename Call>
bool PrinterWorker::Journaled(Job& job, const char* function, const nlohmann::json& args, Stage before,
                              Stage afterSuccess, Sync sync, Call call, int* result) {
    CallRecord record;
    record.seq = job.calls.empty() ? 1 : job.calls.back().seq + 1;
    record.attempt = job.attempts;
    record.name = function;
    record.args = args;
    record.sentMs = NowMs();
    if (!journal_.Announce(job, record, before, sync)) return false;
    events_.Changed(job.id);
    const plan::CallResult outcome = call();
    *result = outcome.code;
    // The call was made: its answer that the journal refuses stops the queue (the caller sees it).
    if (!journal_.Answer(job, record.seq, outcome.code, outcome.message, outcome.code == 0 ? afterSuccess : before)) {
        StopForJournal();
    }
    events_.Changed(job.id);
    return true;
}

void PrinterWorker::Run() {
    while (true) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) break;
        }
        if (stopped_.empty() && journal_.Lost()) StopForJournal();
        if (!stopped_.empty() && !JournalTakesWrites()) continue;
        if (!kept_.empty() && !WriteKept()) continue;
        ExpireOverdue();
        if (recovery_) {
            if (Recover()) {
                backoffMs_ = 0;
            } else {
                PauseAfterFailure();
            }
            continue;
        }
        const std::optional<int64_t> id = NextJob();
        if (!id) {
            // Idle: the state is read now and then, so that the API shows a printer switched off.
            bool stopping;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                stopping = stopping_;
            }
            if (!stopping && config_.statusIntervalMs > 0) ReadState();
            continue;
        }
        std::string readError;
        std::optional<Job> job = journal_.Find(*id, &readError);
        if (!readError.empty()) {
            // Not read is not gone: the job waits at the front of the queue for the journal.
            PutBack(*id);
            StopForJournal();
        } else if (job && job->state == state::Queued) {
            // After a failure the printer must answer and be ready before the next job starts on it.
            if (!checked_ && !ReadState()) {
                PutBack(*id);
                PauseAfterFailure();
            } else {
                backoffMs_ = 0;
                if (job->kind == JobKind::Receipt) {
                    RunReceipt(*job);
                } else {
                    RunServiceJob(*job);
                }
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        current_ = 0;
    }
}

bool PrinterWorker::Begin(Job& job) {
    switch (journal_.Start(job, NowMs())) {
        case JobJournal::Taken::Started:
            Forget(job.id);  // out of the queue already; started, it is never cut off by its deadline
            events_.Changed(job.id);
            return true;
        case JobJournal::Taken::Expired:
            Forget(job.id);
            events_.Changed(job.id);
            Log(job, "expired: " + job.reason);
            return false;
        case JobJournal::Taken::Gone: return false;  // withdrawn meanwhile
        case JobJournal::Taken::Failed: break;
    }
    PutBack(job.id);
    StopForJournal();
    return false;
}

void PrinterWorker::Refuse(Job& job, const char* outcome, const std::string& reason) {
    SettleOrKeep(job, outcome, reason);
}

void PrinterWorker::SettleOrKeep(Job& job, const std::string& newState, const std::string& reason, bool again) {
    if (journal_.Settle(job, newState, reason, Sync::Now)) {
        events_.Changed(job.id);
        if (again) PutBack(job.id);
        return;
    }
    kept_.push_back({job.id, newState, reason, again});
    StopForJournal();
}

bool PrinterWorker::WriteKept() {
    while (!kept_.empty()) {
        const Kept& kept = kept_.front();
        std::optional<Job> job = journal_.Find(kept.job);
        if (!job || !journal_.Settle(*job, kept.state, kept.reason, Sync::Now)) {
            StopForJournal();
            return false;
        }
        events_.Changed(job->id);
        Log(*job, kept.state + ": " + kept.reason);
        if (kept.again) PutBack(kept.job);
        kept_.pop_front();
    }
    return true;
}

void PrinterWorker::StopForJournal() {
    std::string fault = journal_.Fault();
    if (fault.empty()) fault = "the journal refused a write";
    const std::string why = fault + "; nothing is sent to this printer until the journal takes writes again";
    bool first;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        first = stopped_.empty();
        stopped_ = why;
    }
    if (first) std::fprintf(stderr, "tarvikd: printer %s stopped: %s\n", printer_.id.c_str(), why.c_str());
}

bool PrinterWorker::JournalTakesWrites() {
    PauseAfterFailure();
    if (!journal_.Probe()) {
        StopForJournal();
        return false;
    }
    backoffMs_ = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_.clear();
    }
    std::fprintf(stderr, "tarvikd: printer %s: the journal takes writes again; the queue goes on\n",
                 printer_.id.c_str());
    return true;
}

void PrinterWorker::RunReceipt(Job& job) {
    plan::Plan calls;
    DocumentFault fault;
    if (!PlanReceipt(job.document, &calls, &fault)) {
        Refuse(job, state::NotPrinted, "the document does not plan: " + fault.message);
        return;
    }
    if (!Begin(job)) return;
    for (const plan::Call& call : calls) {
        const Stage before = Opens(call) ? Stage::OpeningSent : Closes(call) ? Stage::ClosingSent : job.stage;
        const Stage after = Opens(call) ? Stage::Opened : before;
        const char* function = plan::FunctionName(call.function);
        int result = 0;
        // The opening and the close are on the disk before they go out: a restart decides from them.
        const Sync sync = before != job.stage ? Sync::Now : Sync::WithNext;
        const bool made = Journaled(job, function, CallArguments(call), before, after, sync,
                                    [&] { return RunCall(*device_, call); }, &result);
        if (!made) StopForJournal();
        if (!made || !stopped_.empty()) {
            // Nothing is made that the journal could not record first, nor after a record it
            // refused; once it takes writes again, the printer decides where the receipt stands.
            failedResult_ = result != 0 ? result : -1;
            failedCall_ = function;
            failedNote_ = "the journal refused a write during the receipt";
            recovery_ = job.id;
            lastOkBeforeCancel_.reset();
            return;
        }
        if (result != 0) {
            Log(job, std::string(function) + " gave " + std::to_string(result));
            NoteUnanswered(result);
            failedResult_ = result;
            failedCall_ = function;
            recovery_ = job.id;
            lastOkBeforeCancel_.reset();
            return;
        }
    }
    // A printed receipt whose settlement a power cut took is decided again from the printer; one
    // the journal refused is kept and written before anything else goes to the printer.
    if (!journal_.Settle(job, state::Printed, "every call succeeded", Sync::WithNext)) {
        kept_.push_back({job.id, state::Printed, "every call succeeded", false});
        StopForJournal();
        return;
    }
    events_.Changed(job.id);
    Log(job, "printed");
}

bool PrinterWorker::Recover() {
    std::string readError;
    std::optional<Job> found = journal_.Find(*recovery_, &readError);
    if (!readError.empty()) {
        // The receipt is still to be decided, and the printer may hold it: nothing else goes out
        // until the journal can be read again.
        StopForJournal();
        return false;
    }
    if (!found || found->state != state::Printing) {
        recovery_.reset();
        return true;
    }
    Job& job = *found;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        current_ = job.id;
    }
    const ReceiptReading reading = ReadReceipt();
    Verdict verdict = DecideReceipt(job.stage, reading, lastOkBeforeCancel_);
    if (verdict.fate == Fate::Wait) return false;
    if (verdict.fate == Fate::Cancel) {
        // The reading that found the receipt held: its flag tells a close that ends the receipt
        // before the cancel comes from a flag the printer kept from an earlier receipt.
        lastOkBeforeCancel_ = reading.lastTransactionOk;
        int result = 0;
        plan::Call cancel;
        cancel.function = plan::Function::CancelReceipt;
        const Stage cancelled = CancelStage(job.stage);
        if (!Journaled(job, "FP_CANCELRECEIPT", nlohmann::json::array(), cancelled, cancelled, Sync::Now,
                       [&] { return RunCall(*device_, cancel); }, &result)) {
            StopForJournal();
            return false;
        }
        if (!stopped_.empty()) return false;  // decided once the journal has the cancel's answer
        // The cancel's own result may be lost as well, and it may have found nothing to cancel:
        // only the printer's answer after it counts. No answer, or the receipt still held: later.
        verdict = DecideReceipt(job.stage, ReadReceipt(), lastOkBeforeCancel_);
        if (verdict.fate == Fate::Wait || verdict.fate == Fate::Cancel) return false;
    }
    std::string reason = verdict.reason;
    if (failedResult_ > 0) {
        reason += " (" + failedCall_ + " gave " + std::to_string(failedResult_) + ": " +
                  MessageOf(failedResult_) + ")";
    } else if (!failedNote_.empty()) {
        reason += " (" + failedNote_ + ")";
    } else if (failedResult_ < 0) {
        reason += " (the service stopped during the receipt)";
    }
    switch (verdict.fate) {
        case Fate::Printed: SettleOrKeep(job, state::Printed, reason); break;
        case Fate::Uncertain: SettleOrKeep(job, state::Uncertain, reason); break;
        default:
            if (Retryable(failedResult_) && job.attempts < config_.receiptAttempts) {
                SettleOrKeep(job, state::Queued, reason + "; to be tried again", true);
            } else {
                SettleOrKeep(job, state::NotPrinted, reason);
            }
            break;
    }
    Log(job, job.state + ": " + reason);
    recovery_.reset();
    lastOkBeforeCancel_.reset();
    failedResult_ = -1;
    failedNote_.clear();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        current_ = 0;
    }
    return true;
}

void PrinterWorker::RunServiceJob(Job& job) {
    const nlohmann::json document = nlohmann::json::parse(job.document, nullptr, false);
    plan::Call call;
    std::string field, error;
    if (!ServiceCallOf(job.kind, document, &call, &field, &error)) {
        Refuse(job, state::Failed, "the document does not fit: " + error);
        return;
    }
    if (!Begin(job)) return;
    if (job.kind == JobKind::Status) {
        const bool ready = ReadState();
        nlohmann::json reading;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            reading = DecodeStatus(statusWord_);
            reading["result"] = statusResult_;
            reading["message"] = MessageOf(statusResult_);
        }
        reading["ready"] = ready;
        if (!journal_.SetResult(job, reading)) StopForJournal();
        SettleOrKeep(job, reading["result"] == 0 ? state::Done : state::Failed, ready ? "ready" : "not ready");
        Log(job, job.state);
        return;
    }
    const char* function = plan::FunctionName(call.function);
    int result = 0;
    if (!Journaled(job, function, CallArguments(call), Stage::NothingSent, Stage::NothingSent, Sync::Now,
                   [&] { return RunCall(*device_, call); }, &result)) {
        // Not sent: the job waits in the queue for the journal.
        SettleOrKeep(job, state::Queued, "the journal refused a write; nothing was sent", true);
        return;
    }
    if (result == 0) {
        SettleOrKeep(job, state::Done, "the call succeeded");
    } else {
        NoteUnanswered(result);
        SettleOrKeep(job, state::Failed,
                     std::string(function) + " gave " + std::to_string(result) + ": " + MessageOf(result));
    }
    Log(job, job.state + (result ? ": " + job.reason : ""));
}

void PrinterWorker::SettleInterrupted(const Job& job) {
    // Written by the worker's thread before anything is sent (kept_ is written first).
    if (job.kind == JobKind::Receipt) {
        const Verdict verdict = DecideEarlierReceipt(job.stage);
        const std::string reason = std::string(verdict.reason) + " (the service stopped during the receipt)";
        if (verdict.fate == Fate::Uncertain) {
            kept_.push_back({job.id, state::Uncertain, reason, false});
        } else if (job.attempts < config_.receiptAttempts) {
            kept_.push_back({job.id, state::Queued, reason + "; to be tried again", true});
        } else {
            kept_.push_back({job.id, state::NotPrinted, reason, false});
        }
        return;
    }
    const nlohmann::json document = nlohmann::json::parse(job.document, nullptr, false);
    plan::Call call;
    std::string field, error;
    const bool harmless = ServiceCallOf(job.kind, document, &call, &field, &error) && Harmless(call);
    if (harmless) {
        kept_.push_back({job.id, state::Failed, "the service stopped during the call", false});
    } else {
        kept_.push_back({job.id, state::Uncertain,
                         "the service stopped during the call; the printer cannot tell whether it was carried out",
                         false});
    }
}

}  // namespace tarvik::service
