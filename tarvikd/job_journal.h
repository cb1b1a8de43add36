// The job journal: every job, its key, its document, its state, how far it got on the printer and
// each call with its result, in SQLite (WAL mode). A state is written before the step it announces,
// so after a crash the journal says where every job stood.
//
// Durability: a write that a decision rests on is synced to the disk before the step it announces
// (a new job before it is acknowledged, the opening and the close of a receipt, every call of the
// other jobs, every settlement after a failure, a person's resolution). The others (a sale line's
// record, an answer, a success) are written at once, which a killed process never loses, and
// reach the disk with the next synced write: the WAL keeps the order, so after a power cut the
// journal is a prefix of what happened and never holds a later state without the earlier ones.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "job.h"

struct sqlite3;

namespace tarvik::service {

class JournalStatement;

enum class Sync { Now, WithNext };

class JobJournal {
public:
    JobJournal() = default;
    ~JobJournal();
    JobJournal(const JobJournal&) = delete;
    JobJournal& operator=(const JobJournal&) = delete;

    // Opens (or creates) DIR/journal.sqlite and writes to it once, synced; false with a message
    // when it cannot (a read-only folder, a full disk). vfs: SQLite's file layer by name (tests).
    bool Open(const std::string& dir, std::string* error, const char* vfs = nullptr);

    // The journal's own identity, made with it: a marker beside the token names the journal the
    // service printed with, so that a journal deleted or emptied is told from a new one.
    std::string Identity();
    bool HasJobs();

    // Why the last write was refused (SQLite's message, or the journal's file gone or emptied);
    // empty while writes succeed. Writes are refused for good once the file is not the one opened.
    std::string Fault();
    bool Lost();
    // A synced write of nothing that matters: whether the journal takes writes again.
    bool Probe();

    // The job that holds this idempotency key, if any.
    std::optional<Job> FindByKey(const std::string& key);
    // Writes a new queued job and gives it its id. False when the journal refused the write.
    bool Insert(Job* job);

    // Reads that fail (an I/O error, a busy time-out) give nothing, as no such job does; with error,
    // a failed read is told apart: *error holds SQLite's reason (empty when the read succeeded). The
    // reason is the journal's fault as well, until a write succeeds.
    std::optional<Job> Find(int64_t id, std::string* error = nullptr);
    // Only the job's state: what a waiting request asks after every change.
    std::string StateOf(int64_t id);
    // The printer's latest jobs, newest first.
    std::vector<Job> Latest(const std::string& printer, int limit);
    // The printer's jobs that are queued or in progress, oldest first.
    std::vector<Job> Unfinished(const std::string& printer, std::string* error = nullptr);

    // The job starts an attempt: printing (running), one attempt more, nothing sent yet; only a
    // queued job, and one never sent whose deadline passed is expired instead. The journal's lock
    // makes this and a withdrawal one after the other: a job is taken or withdrawn, never both.
    enum class Taken { Started, Expired, Gone, Failed };  // Gone: no longer queued (withdrawn)
    Taken Start(Job& job, int64_t nowMs);
    // A queued job never sent whose deadline is past at nowMs ends expired; false when it is not
    // such a job (or the write was refused).
    bool Expire(Job& job, int64_t nowMs);
    // Withdraws a queued job never sent: it ends cancelled. Refused: *job is the job as it stands
    // (on the printer or finished).
    enum class Withdrawal { Withdrawn, Refused, Unknown, Failed };
    Withdrawal Withdraw(int64_t id, Job* job);
    // A call is about to go out: recorded with the stage it brings the job to, before it is made.
    bool Announce(Job& job, const CallRecord& call, Stage stage, Sync sync);
    // The call's answer, and the stage the job stands at after it.
    bool Answer(Job& job, int seq, int result, const std::string& message, Stage stage);
    // The job's final state (or queued again, for another attempt), with the reason.
    bool Settle(Job& job, const std::string& newState, const std::string& reason, Sync sync);
    bool SetResult(Job& job, const nlohmann::json& result);
    // An uncertain job settled by a person.
    bool Resolve(Job& job, const std::string& newState, const std::string& resolution);

    // Jobs by state over every printer, for the figures of a test or an operator.
    std::vector<std::pair<std::string, int>> CountByState();

    // The highest "call order" among the job's calls: which of two jobs last sent something.
    int64_t LastCallOrder(int64_t job);

private:
    friend class JournalStatement;

    bool Exec(const char* sql);
    // Brings the file to the current format, a step per version; false with *error (or SQLite's
    // message) for a file of a later format or a step that failed.
    bool Upgrade(std::string* error);
    // A statement could not be prepared: the journal is lost, with SQLite's reason.
    void PrepareFailed(const std::string& sql);
    // Before every write: the file at the journal's path is still the one opened (same device
    // and inode, never shorter) and still holds its identity and its jobs. False (for good) when not.
    bool StillOurs();
    // After a write: remembers its failure (or that writes succeed again); a transaction a
    // failed COMMIT left open is rolled back, so that later writes are not held in it unseen.
    bool Done(bool ok);
    // The sync mode of the writes that follow.
    void Use(Sync sync);
    // The jobs that match; none, with the reason in *error and in the fault, when the read failed.
    std::vector<Job> Query(const std::string& where, const std::vector<std::string>& binds, bool withCalls,
                           std::string* error = nullptr);
    bool LoadCalls(Job& job);  // false when the read failed
    void ReadFailed(std::string* error);

    std::recursive_mutex mutex_;
    sqlite3* db_ = nullptr;
    Sync mode_ = Sync::Now;
    std::string path_;
    std::string identity_;
    uint64_t device_ = 0, inode_ = 0;
    int64_t size_ = 0;       // the file never shrinks: SQLite does not give pages back here
    int64_t highestId_ = 0;  // jobs are never deleted: the highest id only grows
    std::string fault_;
    std::atomic<bool> lost_{false};  // read without the lock by the printers' descriptions
};

}  // namespace tarvik::service
