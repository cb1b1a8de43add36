// The journal when the disk refuses its writes, and when its file is taken away while it is open.
// A file layer of SQLite's own (a VFS) over the system's one refuses writes (or reads) on demand, so
// SQLite meets the failures a full (or failing) disk gives it.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "job_journal.h"

namespace tarvik::service {
namespace {

// Read by every wrapped file on each write and read; SetUp and TearDown reset both, so a failure
// set by one test never reaches the next.
std::atomic<bool> diskFull{false};
std::atomic<bool> readsFail{false};

// SQLite allocates szOsFile bytes for each open file and hands them over as an sqlite3_file
// pointer; base comes first so that pointer can be cast to FailingFile. real is the system VFS's
// own file, allocated apart in Open.
struct FailingFile {
    sqlite3_file base;
    sqlite3_file* real;
};

sqlite3_file* Real(sqlite3_file* file) { return reinterpret_cast<FailingFile*>(file)->real; }

// Closes the system file only if its open set pMethods, then frees its memory in either case.
int Close(sqlite3_file* file) {
    sqlite3_file* real = Real(file);
    const int rc = real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
    sqlite3_free(real);
    return rc;
}
// Read and Write alone consult the flags; every other method passes straight through to the system
// file.
int Read(sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
    return readsFail ? SQLITE_IOERR_READ : Real(f)->pMethods->xRead(Real(f), b, n, o);
}
int Write(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
    return diskFull ? SQLITE_FULL : Real(f)->pMethods->xWrite(Real(f), b, n, o);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) { return Real(f)->pMethods->xTruncate(Real(f), size); }
int Sync(sqlite3_file* f, int flags) { return Real(f)->pMethods->xSync(Real(f), flags); }
int FileSize(sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); }
int Lock(sqlite3_file* f, int level) { return Real(f)->pMethods->xLock(Real(f), level); }
int Unlock(sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); }
int CheckReserved(sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); }
int Control(sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); }
int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int Characteristics(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }
// The shared-memory methods are forwarded so the locking SQLite's WAL mode needs works the same
// through the wrapper.
int ShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
    return Real(f)->pMethods->xShmMap(Real(f), page, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) { return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags); }
void ShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
int ShmUnmap(sqlite3_file* f, int deleteFlag) { return Real(f)->pMethods->xShmUnmap(Real(f), deleteFlag); }

// Version 2: no memory-mapped reads, which would go around xRead.
const sqlite3_io_methods kMethods = {2,        Close,     Read,          Write,      Truncate,        Sync,
                                     FileSize, Lock,      Unlock,        CheckReserved, Control,     SectorSize,
                                     Characteristics, ShmMap, ShmLock,   ShmBarrier, ShmUnmap,        nullptr,
                                     nullptr};

// The registered VFS must outlive every connection using it, since SQLite keeps the pointer after
// registration; it is a copy of the system VFS, so delete, access and the rest are inherited.
sqlite3_vfs failing;

// pMethods is cleared first: SQLite calls xClose only on a file whose pMethods is set, so a failed
// open never reaches Close. The system file gets its own system->szOsFile bytes, freed again if
// the system open fails.
int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    sqlite3_vfs* system = static_cast<sqlite3_vfs*>(vfs->pAppData);
    auto* wrapper = reinterpret_cast<FailingFile*>(file);
    wrapper->base.pMethods = nullptr;
    wrapper->real = static_cast<sqlite3_file*>(sqlite3_malloc(system->szOsFile));
    if (!wrapper->real) return SQLITE_NOMEM;
    const int rc = system->xOpen(system, name, wrapper->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        sqlite3_free(wrapper->real);
        return rc;
    }
    wrapper->base.pMethods = &kMethods;
    return SQLITE_OK;
}

// SetUp calls this for each test, and done keeps the VFS from being registered twice. The 0 in
// sqlite3_vfs_register leaves the system VFS as default, so only a journal opened by the name
// "tarvik-failing" sees the flags; StateOnDisk and the other connections below read and write
// normally.
void RegisterFailingVfs() {
    static bool done = false;
    if (done) return;
    sqlite3_vfs* system = sqlite3_vfs_find(nullptr);
    failing = *system;
    failing.zName = "tarvik-failing";
    failing.szOsFile = sizeof(FailingFile);
    failing.pAppData = system;
    failing.xOpen = Open;
    sqlite3_vfs_register(&failing, 0);
    done = true;
}

class JournalFaults : public ::testing::Test {
protected:
    // Each test starts with a fresh folder, a journal opened through the failing VFS, and one job
    // for printer "p1" inserted and started, so it is Printing when faults begin.
    void SetUp() override {
        RegisterFailingVfs();
        diskFull = false;
        readsFail = false;
        char folder[] = "/tmp/tarvikd-journal-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        dir_ = folder;
        std::string error;
        // The third argument names the VFS the journal opens its file through.
        ASSERT_TRUE(journal_.Open(dir_, &error, "tarvik-failing")) << error;
        job_.printer = "p1";
        job_.document = "{}";
        ASSERT_TRUE(journal_.Insert(&job_));
        ASSERT_EQ(journal_.Start(job_, NowMs()), JobJournal::Taken::Started);
    }
    // Clearing the flags here also covers a test that stopped midway with the disk still failing.
    void TearDown() override {
        diskFull = false;
        readsFail = false;
        std::filesystem::remove_all(dir_);
    }

    // What another process reading the journal's file sees of the job.
    std::string StateOnDisk() {
        // Opened read-only through the default VFS, so the answer comes from the file whatever the
        // flags say; an empty string means the file could not be opened or the job has no row.
        sqlite3* db = nullptr;
        std::string state;
        if (sqlite3_open_v2((dir_ + "/journal.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* select = nullptr;
            sqlite3_prepare_v2(db, "SELECT state FROM jobs WHERE id = ?", -1, &select, nullptr);
            sqlite3_bind_int64(select, 1, job_.id);
            if (sqlite3_step(select) == SQLITE_ROW) state = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
            sqlite3_finalize(select);
        }
        sqlite3_close(db);
        return state;
    }

    std::string dir_;
    JobJournal journal_;
    Job job_;
};

TEST_F(JournalFaults, ARefusedWriteIsReportedAndTheNextOneIsKept) {
    CallRecord call;
    call.seq = 1;
    call.name = "FP_OPENRECEIPT";
    diskFull = true;
    // With the disk full, all three writes report failure and Fault names it; Probe fails while
    // the disk does, but Lost stays false because a full disk is a passing fault.
    EXPECT_FALSE(journal_.Announce(job_, call, Stage::OpeningSent, Sync::Now));
    EXPECT_FALSE(journal_.Answer(job_, 1, 0, "", Stage::Opened));
    EXPECT_FALSE(journal_.Settle(job_, state::Printed, "every call succeeded", Sync::WithNext));
    EXPECT_EQ(job_.state, state::Printing);  // the job in memory follows the journal, not the wish
    EXPECT_NE(journal_.Fault().find("full"), std::string::npos) << journal_.Fault();
    EXPECT_FALSE(journal_.Probe());
    EXPECT_FALSE(journal_.Lost());

    diskFull = false;
    // A Probe that succeeds also clears Fault, and a Settle with Sync::Now is then kept.
    EXPECT_TRUE(journal_.Probe());
    EXPECT_EQ(journal_.Fault(), "");
    ASSERT_TRUE(journal_.Settle(job_, state::Printed, "every call succeeded", Sync::Now));
    // Written for real, not held in a transaction a refused COMMIT left open.
    EXPECT_EQ(StateOnDisk(), state::Printed);
}

TEST_F(JournalFaults, AReadThatFailsIsNotTakenForNoJob) {
    // Another connection's write, so that the journal reads the file again rather than its cache.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ + "/journal.sqlite").c_str(), &other), SQLITE_OK);
    // The reason written here is what Find must return once reads work again, showing the journal
    // read the changed file.
    ASSERT_EQ(sqlite3_exec(other, "UPDATE jobs SET reason = 'seen'", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);

    readsFail = true;
    std::string error;
    // A failed read yields no job but an error and a Fault saying "cannot be read", unlike the
    // missing job below, which leaves the error empty.
    EXPECT_FALSE(journal_.Find(job_.id, &error).has_value());
    EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
    EXPECT_NE(journal_.Fault().find("cannot be read"), std::string::npos) << journal_.Fault();
    error.clear();
    // Unfinished gives an empty list on failure too, so the error is the only way to tell a failed
    // read from no unfinished jobs.
    EXPECT_TRUE(journal_.Unfinished("p1", &error).empty());
    EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
    EXPECT_FALSE(journal_.Lost());  // a passing fault: the journal is read again once the disk answers

    readsFail = false;
    error.clear();
    const std::optional<Job> found = journal_.Find(job_.id, &error);
    ASSERT_TRUE(found.has_value()) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(found->reason, "seen");
    EXPECT_EQ(journal_.Unfinished("p1", &error).size(), 1u);
    EXPECT_FALSE(journal_.Find(job_.id + 1, &error).has_value());  // no such job: not a failed read
    EXPECT_EQ(error, "");
}

// Three ways the file can vanish while open; after each, Start fails, Lost is set, Fault names
// how, and Probe stays false.
TEST_F(JournalFaults, AFileDeletedReplacedOrEmptiedIsNoLongerWritten) {
    const std::string path = dir_ + "/journal.sqlite";
    const struct {
        const char* how;
        void (*act)(const std::string& path);
    } rows[] = {
        {"deleted", [](const std::string& p) { std::filesystem::remove(p); }},
        {"replaced", [](const std::string& p) {
             std::filesystem::remove(p);
             std::ofstream(p) << "another file";
         }},
        {"emptied", [](const std::string& p) { std::filesystem::resize_file(p, 0); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.how);
        JobJournal journal;
        std::string error;
        // Each row starts from an empty folder and its own journal, opened through the default
        // VFS.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directory(dir_);
        ASSERT_TRUE(journal.Open(dir_, &error)) << error;
        Job job;
        job.printer = "p1";
        job.document = "{}";
        ASSERT_TRUE(journal.Insert(&job));
        row.act(path);
        EXPECT_EQ(journal.Start(job, NowMs()), JobJournal::Taken::Failed);
        EXPECT_TRUE(journal.Lost());
        EXPECT_NE(journal.Fault().find(row.how), std::string::npos) << journal.Fault();
        EXPECT_FALSE(journal.Probe());  // for good: not a passing fault
    }
}

// Another connection empties both tables; the Settle that follows finds no row for the job and its
// Fault must say "lost jobs".
TEST_F(JournalFaults, RowsDeletedBehindItsBackAreSeen) {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ + "/journal.sqlite").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "DELETE FROM calls; DELETE FROM jobs;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_FALSE(journal_.Settle(job_, state::Printed, "", Sync::Now));
    EXPECT_NE(journal_.Fault().find("lost jobs"), std::string::npos) << journal_.Fault();
}

}  // namespace
}  // namespace tarvik::service
