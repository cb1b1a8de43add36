// The job journal in SQLite.
#include "job_journal.h"

#include "host.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

namespace tarvik::service {
namespace {

// The journal's format, kept in the file as PRAGMA user_version. Version 0 is a journal written before
// formats had numbers: the jobs and calls tables below, with or without the meta table of the
// journal's identity (added later without a number of its own); a new file is version 0 with no
// tables. Each step brings a journal of the version before it to its own; a released step is never
// changed: a new format is a new step at the end.
constexpr const char* kVersion1 = R"(
CREATE TABLE IF NOT EXISTS jobs(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  printer TEXT NOT NULL,
  kind TEXT NOT NULL,
  idem_key TEXT UNIQUE,
  document TEXT NOT NULL,
  state TEXT NOT NULL,
  stage INTEGER NOT NULL DEFAULT 0,
  attempts INTEGER NOT NULL DEFAULT 0,
  reason TEXT NOT NULL DEFAULT '',
  resolution TEXT NOT NULL DEFAULT '',
  result TEXT NOT NULL DEFAULT 'null',
  created INTEGER NOT NULL,
  started INTEGER NOT NULL DEFAULT 0,
  finished INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS jobs_by_printer ON jobs(printer, id);
CREATE INDEX IF NOT EXISTS jobs_by_state ON jobs(state);
CREATE TABLE IF NOT EXISTS calls(
  job INTEGER NOT NULL REFERENCES jobs(id),
  seq INTEGER NOT NULL,
  attempt INTEGER NOT NULL,
  name TEXT NOT NULL,
  args TEXT NOT NULL,
  result INTEGER NOT NULL DEFAULT -1,
  message TEXT NOT NULL DEFAULT '',
  sent INTEGER NOT NULL,
  answered INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(job, seq));
)";

// Version 2: a job's deadline (milliseconds since the epoch; 0: none). The states "cancelled" and
// "expired" are texts like the others and need no step of their own.
constexpr const char* kVersion2 = R"(
ALTER TABLE jobs ADD COLUMN print_by INTEGER NOT NULL DEFAULT 0;
)";

struct Upgrade {
    int to;
    const char* sql;
};
constexpr Upgrade kUpgrades[] = {
    {1, kVersion1},
    {2, kVersion2},
};
constexpr int kCurrentVersion = kUpgrades[sizeof kUpgrades / sizeof kUpgrades[0] - 1].to;

// The stage is stored as its number: these numbers are in journals on disk, so a stage keeps its
// number for good and a new stage takes a new one.
static_assert(static_cast<int>(Stage::NothingSent) == 0 && static_cast<int>(Stage::OpeningSent) == 1 &&
                  static_cast<int>(Stage::Opened) == 2 && static_cast<int>(Stage::ClosingSent) == 3 &&
                  static_cast<int>(Stage::CancelSent) == 4 && static_cast<int>(Stage::CancelAfterClose) == 5,
              "stored stage numbers never change");

// A stored stage. A number no stage has (a damaged row) is taken as a close that may have gone
// out: such a receipt is never printed again without the printer's word or a person's.
Stage StageOf(int64_t number) {
    return number >= 0 && number <= static_cast<int>(Stage::CancelAfterClose) ? static_cast<Stage>(number)
                                                                                : Stage::ClosingSent;
}

constexpr const char* kJobColumns =
    "id, printer, kind, idem_key, document, state, stage, attempts, reason, resolution, result, created, started, "
    "finished, print_by";

// A job that may still be withdrawn or expire: queued, and nothing of it ever went to the printer
// (a receipt queued again after a failed attempt has its calls and is never cut off).
constexpr const char* kNeverSent = "state = 'queued' AND NOT EXISTS (SELECT 1 FROM calls WHERE calls.job = jobs.id)";

}  // namespace

// A prepared statement that finalizes itself. A statement SQLite cannot prepare (a table gone from
// under the journal, no memory) is never taken for an empty answer: the journal is stopped.
class JournalStatement {
public:
    JournalStatement(JobJournal& journal, const std::string& sql) {
        if (sqlite3_prepare_v2(journal.db_, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK || !Ok()) {
            journal.PrepareFailed(sql);
        }
    }
    ~JournalStatement() { sqlite3_finalize(stmt_); }
    JournalStatement(const JournalStatement&) = delete;
    JournalStatement& operator=(const JournalStatement&) = delete;

    bool Ok() const { return stmt_ != nullptr; }
    JournalStatement& Bind(int index, const std::string& text) {
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    JournalStatement& Bind(int index, int64_t number) {
        sqlite3_bind_int64(stmt_, index, number);
        return *this;
    }
    JournalStatement& BindNull(int index) {
        sqlite3_bind_null(stmt_, index);
        return *this;
    }
    // A row; false at the end of the rows and when the step failed (an I/O error, a busy time-out),
    // which Failed() tells apart: a read that failed is never taken for "no such row".
    bool Step() {
        const int rc = stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR;
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) failed_ = true;
        return rc == SQLITE_ROW;
    }
    bool Failed() const { return failed_; }
    bool Run() { return stmt_ && sqlite3_step(stmt_) == SQLITE_DONE; }
    std::string Text(int column) const {
        const unsigned char* text = sqlite3_column_text(stmt_, column);
        return text ? reinterpret_cast<const char*>(text) : "";
    }
    int64_t Number(int column) const { return sqlite3_column_int64(stmt_, column); }

private:
    sqlite3_stmt* stmt_ = nullptr;
    bool failed_ = false;
};

namespace {

Job ReadJob(const JournalStatement& row) {
    Job job;
    job.id = row.Number(0);
    job.printer = row.Text(1);
    KindFromName(row.Text(2), &job.kind);
    job.key = row.Text(3);
    job.document = row.Text(4);
    job.state = row.Text(5);
    job.stage = StageOf(row.Number(6));
    job.attempts = static_cast<int>(row.Number(7));
    job.reason = row.Text(8);
    job.resolution = row.Text(9);
    job.result = nlohmann::json::parse(row.Text(10), nullptr, false);
    if (job.result.is_discarded()) job.result = nullptr;
    job.createdMs = row.Number(11);
    job.startedMs = row.Number(12);
    job.finishedMs = row.Number(13);
    job.printByMs = row.Number(14);
    return job;
}

// 16 random bytes in hex: the journal's identity.
std::string RandomIdentity() {
    unsigned char bytes[16] = {};
    const bool random = host::RandomBytes(bytes, sizeof bytes);
    std::string hex;
    char digits[3];
    for (unsigned char b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        hex += digits;
    }
    // Without the random source the clock and the process still tell two journals apart.
    if (!random) hex = std::to_string(NowMs()) + "-" + std::to_string(host::ProcessNumber());
    return hex;
}

}  // namespace

JobJournal::~JobJournal() {
    // A file that is no longer the journal is not written into, not even by the closing checkpoint.
    if (db_ && lost_) sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    if (db_) sqlite3_close(db_);
}

bool JobJournal::Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

void JobJournal::Use(Sync sync) {
    if (sync == mode_) return;
    Exec(sync == Sync::Now ? "PRAGMA synchronous=FULL;" : "PRAGMA synchronous=NORMAL;");
    mode_ = sync;
}

bool JobJournal::Open(const std::string& dir, std::string* error, const char* vfs) {
    path_ = dir + "/journal.sqlite";
    if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        vfs) != SQLITE_OK) {
        *error = "cannot open " + path_ + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
        return false;
    }
    sqlite3_busy_timeout(db_, 5000);
    // SQLite opens a file it may not write read-only, without a word: every later write would fail.
    if (sqlite3_db_readonly(db_, "main") == 1) {
        *error = path_ + " can only be read: tarvikd needs a state folder it can write";
        return false;
    }
    // WAL; FULL syncs a commit before the call that follows it is made (see Use).
    if (!Exec("PRAGMA journal_mode=WAL;") || !Exec("PRAGMA synchronous=FULL;") || !Upgrade(error)) {
        if (error->empty()) *error = "cannot set up the journal in " + path_ + ": " + sqlite3_errmsg(db_);
        return false;
    }
    {
        JournalStatement select(*this, "SELECT value FROM meta WHERE key = 'id'");
        if (select.Step()) identity_ = select.Text(0);
    }
    // A journal made now gets its identity; the write also shows that the folder takes writes.
    const std::string identity = identity_.empty() ? RandomIdentity() : identity_;
    JournalStatement write(*this, "INSERT OR REPLACE INTO meta(key, value) VALUES('id', ?)");
    if (!write.Bind(1, identity).Run()) {
        *error = "cannot write to the journal " + path_ + ": " + sqlite3_errmsg(db_) +
                 " (tarvikd needs a state folder it can write, on a disk with room)";
        return false;
    }
    identity_ = identity;
    {
        JournalStatement highest(*this, "SELECT COALESCE(MAX(id), 0) FROM jobs");
        if (highest.Step()) highestId_ = highest.Number(0);
    }
    const std::optional<host::FileIdentity> file = host::IdentityOfFile(path_);
    if (!file) {
        *error = "cannot read " + path_ + " after opening it";
        return false;
    }
    device_ = file->device;
    inode_ = file->inode;
    size_ = file->size;
    return true;
}

bool JobJournal::Upgrade(std::string* error) {
    int version = -1;
    {
        JournalStatement read(*this, "PRAGMA user_version");
        if (read.Step()) version = static_cast<int>(read.Number(0));
    }
    if (version < 0) return false;
    if (version > kCurrentVersion) {
        *error = "the journal " + path_ + " has format " + std::to_string(version) + ", written by a later tarvikd; " +
                 "this one reads formats up to " + std::to_string(kCurrentVersion) + " and leaves it untouched";
        return false;
    }
    for (const auto& step : kUpgrades) {
        if (step.to <= version) continue;
        // One transaction a step: a journal is at one version or the next, never between them.
        const std::string setVersion = "PRAGMA user_version = " + std::to_string(step.to);
        if (!Exec("BEGIN IMMEDIATE")) return false;
        if (!Exec(step.sql) || !Exec(setVersion.c_str()) || !Exec("COMMIT")) {
            *error = "cannot bring the journal " + path_ + " to format " + std::to_string(step.to) + ": " +
                     sqlite3_errmsg(db_);
            Exec("ROLLBACK");
            return false;
        }
        std::fprintf(stderr, "tarvikd: journal %s brought from format %d to %d\n", path_.c_str(), version, step.to);
        version = step.to;
    }
    return true;
}

void JobJournal::PrepareFailed(const std::string& sql) {
    const std::string why = std::string("the journal cannot be used (") + sqlite3_errmsg(db_) + " in: " + sql +
                            "). Nothing more is printed; restart the service";
    std::fprintf(stderr, "tarvikd: %s\n", why.c_str());
    if (lost_) return;
    fault_ = why;
    lost_ = true;
}

std::string JobJournal::Identity() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return identity_;
}

bool JobJournal::HasJobs() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    JournalStatement select(*this, "SELECT EXISTS(SELECT 1 FROM jobs)");
    return select.Step() && select.Number(0) != 0;
}

std::string JobJournal::Fault() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return fault_;
}

bool JobJournal::Lost() { return lost_; }

bool JobJournal::StillOurs() {
    if (lost_) return false;
    std::string why;
    const std::optional<host::FileIdentity> file = host::IdentityOfFile(path_);
    if (!file) {
        why = "was deleted";
    } else if (file->device != device_ || file->inode != inode_) {
        why = "was replaced by another file";
    } else if (file->size < size_) {
        why = "was emptied or cut short";
    } else {
        size_ = file->size;
        JournalStatement check(*this, "SELECT (SELECT value FROM meta WHERE key = 'id'), (SELECT COALESCE(MAX(id), 0) FROM jobs)");
        if (!check.Step()) {
            fault_ = std::string("the journal cannot be read: ") + sqlite3_errmsg(db_);
            return false;
        }
        if (check.Text(0) != identity_) {
            why = "lost its identity record";
        } else if (check.Number(1) < highestId_) {
            why = "lost jobs it held";
        }
    }
    if (why.empty()) return true;
    lost_ = true;
    fault_ = "the journal " + path_ + " " + why +
             " while the service ran: jobs it knew could be printed again. Nothing more is printed; put the "
             "journal back and restart the service";
    std::fprintf(stderr, "tarvikd: %s\n", fault_.c_str());
    return false;
}

bool JobJournal::Done(bool ok) {
    if (ok) {
        if (!lost_) fault_.clear();
        return true;
    }
    if (!lost_) fault_ = std::string("the journal refused a write: ") + sqlite3_errmsg(db_);
    if (!sqlite3_get_autocommit(db_)) Exec("ROLLBACK");
    return false;
}

bool JobJournal::Probe() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!StillOurs()) return false;
    Use(Sync::Now);
    JournalStatement write(*this, "INSERT OR REPLACE INTO meta(key, value) VALUES('probe', ?)");
    return Done(write.Bind(1, NowMs()).Run());
}

int64_t JobJournal::LastCallOrder(int64_t job) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    JournalStatement select(*this, "SELECT COALESCE(MAX(rowid), 0) FROM calls WHERE job = ?");
    select.Bind(1, job);
    return select.Step() ? select.Number(0) : 0;
}

std::vector<Job> JobJournal::Query(const std::string& where, const std::vector<std::string>& binds, bool withCalls,
                                   std::string* error) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    JournalStatement select(*this, std::string("SELECT ") + kJobColumns + " FROM jobs " + where);
    for (std::size_t i = 0; i < binds.size(); ++i) select.Bind(static_cast<int>(i + 1), binds[i]);
    std::vector<Job> jobs;
    while (select.Step()) jobs.push_back(ReadJob(select));
    bool read = !select.Failed();
    if (read && withCalls) {
        for (Job& job : jobs) {
            if (!LoadCalls(job)) {
                read = false;
                break;
            }
        }
    }
    if (read) return jobs;
    ReadFailed(error);
    return {};
}

void JobJournal::ReadFailed(std::string* error) {
    const std::string why = std::string("the journal cannot be read: ") + sqlite3_errmsg(db_);
    // Kept as the fault (a lost journal keeps its own), so that a printer stopped by it says why;
    // the next write that succeeds clears it.
    if (!lost_) fault_ = why;
    if (error) *error = why;
}

bool JobJournal::LoadCalls(Job& job) {
    JournalStatement select(*this, "SELECT seq, attempt, name, args, result, message, sent, answered FROM calls "
                          "WHERE job = ? ORDER BY seq");
    select.Bind(1, job.id);
    job.calls.clear();
    while (select.Step()) {
        CallRecord call;
        call.seq = static_cast<int>(select.Number(0));
        call.attempt = static_cast<int>(select.Number(1));
        call.name = select.Text(2);
        call.args = nlohmann::json::parse(select.Text(3), nullptr, false);
        if (call.args.is_discarded()) call.args = nullptr;
        call.result = static_cast<int>(select.Number(4));
        call.message = select.Text(5);
        call.sentMs = select.Number(6);
        call.answeredMs = select.Number(7);
        job.calls.push_back(call);
    }
    return !select.Failed();
}

std::optional<Job> JobJournal::FindByKey(const std::string& key) {
    auto jobs = Query("WHERE idem_key = ?", {key}, true);
    if (jobs.empty()) return std::nullopt;
    return jobs.front();
}

std::optional<Job> JobJournal::Find(int64_t id, std::string* error) {
    auto jobs = Query("WHERE id = ?", {std::to_string(id)}, true, error);
    if (jobs.empty()) return std::nullopt;
    return jobs.front();
}

std::string JobJournal::StateOf(int64_t id) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    JournalStatement select(*this, "SELECT state FROM jobs WHERE id = ?");
    select.Bind(1, id);
    return select.Step() ? select.Text(0) : std::string();
}

std::vector<Job> JobJournal::Latest(const std::string& printer, int limit) {
    return Query("WHERE printer = ? ORDER BY id DESC LIMIT " + std::to_string(limit), {printer}, true);
}

std::vector<Job> JobJournal::Unfinished(const std::string& printer, std::string* error) {
    return Query("WHERE printer = ? AND state IN ('queued', 'printing', 'running') ORDER BY id", {printer}, true,
                 error);
}

bool JobJournal::Insert(Job* job) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!StillOurs()) return false;
    job->createdMs = NowMs();
    Use(Sync::Now);
    JournalStatement insert(*this, "INSERT INTO jobs(printer, kind, idem_key, document, state, created, print_by) "
                                   "VALUES(?,?,?,?,?,?,?)");
    insert.Bind(1, job->printer).Bind(2, std::string(KindName(job->kind)));
    if (job->key.empty()) {
        insert.BindNull(3);
    } else {
        insert.Bind(3, job->key);
    }
    insert.Bind(4, job->document).Bind(5, job->state).Bind(6, job->createdMs).Bind(7, job->printByMs);
    if (!Done(insert.Run())) return false;
    job->id = sqlite3_last_insert_rowid(db_);
    highestId_ = std::max(highestId_, job->id);
    return true;
}

JobJournal::Taken JobJournal::Start(Job& job, int64_t nowMs) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!StillOurs()) return Taken::Failed;
    const std::string running = job.kind == JobKind::Receipt ? state::Printing : state::Running;
    const int64_t started = job.startedMs == 0 ? nowMs : job.startedMs;
    Use(Sync::WithNext);
    // Only from queued, and not past a deadline unless it has started before: a withdrawal or an
    // expiry written first wins, and the job is then not taken.
    JournalStatement update(*this, std::string("UPDATE jobs SET state = ?, stage = 0, attempts = attempts + 1, "
                                               "started = ? WHERE id = ? AND state = 'queued' AND "
                                               "(print_by = 0 OR print_by > ? OR NOT (") +
                                       kNeverSent + "))");
    if (!Done(update.Bind(1, running).Bind(2, started).Bind(3, job.id).Bind(4, nowMs).Run())) return Taken::Failed;
    if (sqlite3_changes(db_) == 1) {
        job.state = running;
        job.stage = Stage::NothingSent;
        job.attempts += 1;
        job.startedMs = started;
        return Taken::Started;
    }
    return Expire(job, nowMs) ? Taken::Expired : Taken::Gone;
}

bool JobJournal::Expire(Job& job, int64_t nowMs) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!StillOurs()) return false;
    Use(Sync::Now);
    const std::string reason = "not started by its deadline; nothing was sent to the printer";
    JournalStatement update(*this, std::string("UPDATE jobs SET state = 'expired', reason = ?, finished = ?, stage = 0 "
                                               "WHERE id = ? AND print_by != 0 AND print_by <= ? AND ") +
                                       kNeverSent);
    if (!Done(update.Bind(1, reason).Bind(2, nowMs).Bind(3, job.id).Bind(4, nowMs).Run())) return false;
    if (sqlite3_changes(db_) != 1) return false;
    job.state = state::Expired;
    job.reason = reason;
    job.finishedMs = nowMs;
    return true;
}

JobJournal::Withdrawal JobJournal::Withdraw(int64_t id, Job* job) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::string readError;
    std::optional<Job> found = Find(id, &readError);
    if (!readError.empty()) return Withdrawal::Failed;
    if (!found) return Withdrawal::Unknown;
    *job = *found;
    if (job->state != state::Queued || !job->calls.empty()) return Withdrawal::Refused;
    if (!StillOurs()) return Withdrawal::Failed;
    Use(Sync::Now);
    const int64_t now = NowMs();
    const std::string reason = "withdrawn before anything was sent to the printer";
    JournalStatement update(*this, std::string("UPDATE jobs SET state = 'cancelled', reason = ?, finished = ?, "
                                               "stage = 0 WHERE id = ? AND ") +
                                       kNeverSent);
    if (!Done(update.Bind(1, reason).Bind(2, now).Bind(3, id).Run())) return Withdrawal::Failed;
    // Under the lock nothing changed the job since it was read; this holds it to that.
    if (sqlite3_changes(db_) != 1) return Withdrawal::Refused;
    job->state = state::Cancelled;
    job->reason = reason;
    job->finishedMs = now;
    return Withdrawal::Withdrawn;
}

bool JobJournal::Announce(Job& job, const CallRecord& call, Stage stage, Sync sync) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!StillOurs()) return false;
    Use(sync);
    if (!Done(Exec("BEGIN IMMEDIATE"))) return false;
    bool written;
    {
        JournalStatement insert(*this, "INSERT INTO calls(job, seq, attempt, name, args, sent) VALUES(?,?,?,?,?,?)");
        insert.Bind(1, job.id).Bind(2, call.seq).Bind(3, call.attempt).Bind(4, call.name);
        insert.Bind(5, call.args.dump()).Bind(6, call.sentMs);
        JournalStatement update(*this, "UPDATE jobs SET stage = ? WHERE id = ?");
        update.Bind(1, static_cast<int64_t>(stage)).Bind(2, job.id);
        written = insert.Run() && update.Run();
    }
    if (!written || !Exec("COMMIT")) return Done(false);
    Done(true);
    job.calls.push_back(call);
    job.stage = stage;
    return true;
}

bool JobJournal::Answer(Job& job, int seq, int result, const std::string& message, Stage stage) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!StillOurs()) return false;
    const int64_t now = NowMs();
    Use(Sync::WithNext);
    if (!Done(Exec("BEGIN IMMEDIATE"))) return false;
    bool written;
    {
        JournalStatement call(*this, "UPDATE calls SET result = ?, message = ?, answered = ? WHERE job = ? AND seq = ?");
        call.Bind(1, static_cast<int64_t>(result)).Bind(2, message).Bind(3, now).Bind(4, job.id).Bind(5, seq);
        JournalStatement update(*this, "UPDATE jobs SET stage = ? WHERE id = ?");
        update.Bind(1, static_cast<int64_t>(stage)).Bind(2, job.id);
        written = call.Run() && update.Run();
    }
    if (!written || !Exec("COMMIT")) return Done(false);
    Done(true);
    for (CallRecord& record : job.calls) {
        if (record.seq != seq) continue;
        record.result = result;
        record.message = message;
        record.answeredMs = now;
    }
    job.stage = stage;
    return true;
}

bool JobJournal::Settle(Job& job, const std::string& newState, const std::string& reason, Sync sync) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!StillOurs()) return false;
    Use(sync);
    JournalStatement update(*this, "UPDATE jobs SET state = ?, reason = ?, finished = ?, stage = ? WHERE id = ?");
    const int64_t finished = IsFinal(newState) || newState == state::Uncertain ? NowMs() : 0;
    const Stage stage = newState == state::Queued ? Stage::NothingSent : job.stage;
    update.Bind(1, newState).Bind(2, reason).Bind(3, finished).Bind(4, static_cast<int64_t>(stage));
    if (!Done(update.Bind(5, job.id).Run())) return false;
    // The job in memory changes only with the journal, so that a refused settlement is tried again
    // from what the journal holds.
    job.state = newState;
    job.reason = reason;
    job.finishedMs = finished;
    job.stage = stage;
    return true;
}

bool JobJournal::SetResult(Job& job, const nlohmann::json& result) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!StillOurs()) return false;
    job.result = result;
    Use(Sync::WithNext);
    JournalStatement update(*this, "UPDATE jobs SET result = ? WHERE id = ?");
    return Done(update.Bind(1, result.dump()).Bind(2, job.id).Run());
}

bool JobJournal::Resolve(Job& job, const std::string& newState, const std::string& resolution) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!StillOurs()) return false;
    Use(Sync::Now);
    JournalStatement update(*this, "UPDATE jobs SET state = ?, resolution = ? WHERE id = ? AND state = 'uncertain'");
    if (!Done(update.Bind(1, newState).Bind(2, resolution).Bind(3, job.id).Run())) return false;
    if (sqlite3_changes(db_) != 1) return false;
    job.state = newState;
    job.resolution = resolution;
    return true;
}

std::vector<std::pair<std::string, int>> JobJournal::CountByState() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    JournalStatement select(*this, "SELECT state, COUNT(*) FROM jobs GROUP BY state ORDER BY state");
    std::vector<std::pair<std::string, int>> counts;
    while (select.Step()) counts.emplace_back(select.Text(0), static_cast<int>(select.Number(1)));
    return counts;
}

}  // namespace tarvik::service
