// Journals written by earlier services, opened by this one: brought to the current format in place,
// every job as it was left; a journal of a later format is refused untouched; a statement SQLite
// cannot prepare stops the journal instead of reading as an empty answer.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>

#include "job_journal.h"

namespace tarvik::service {
namespace {

namespace fs = std::filesystem;

// A run of SQL on the file, as another process would, and the first column of its last row.
std::string OnFile(const std::string& dir, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string value;
    if (sqlite3_open_v2((dir + "/journal.sqlite").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                const unsigned char* text = sqlite3_column_text(statement, 0);
                value = text ? reinterpret_cast<const char*>(text) : "";
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

class JournalUpgrade : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        char folder[] = "/tmp/tarvikd-upgrade-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        dir_ = folder;
    }
    void TearDown() override { fs::remove_all(dir_); }
    // The fixture's journal in the test's folder (the fixture itself is never written).
    void CopyFixture(const std::string& name) {
        fs::copy_file(fs::path(TARVIKD_FIXTURES) / name / "journal.sqlite", fs::path(dir_) / "journal.sqlite");
    }
    std::string dir_;
};

TEST_P(JournalUpgrade, EveryJobIsServedAsItWasLeft) {
    CopyFixture(GetParam());
    const std::string identityBefore = OnFile(dir_, "SELECT value FROM meta WHERE key = 'id'");
    EXPECT_EQ(OnFile(dir_, "PRAGMA user_version"), "0");
    {
        JobJournal journal;
        std::string error;
        ASSERT_TRUE(journal.Open(dir_, &error)) << error;
        EXPECT_FALSE(journal.Lost()) << journal.Fault();
        EXPECT_TRUE(journal.HasJobs());
        // A journal that had an identity keeps it (its marker beside the token names it).
        if (!identityBefore.empty()) {
            EXPECT_EQ(journal.Identity(), identityBefore);
        }
        EXPECT_FALSE(journal.Identity().empty());

        const std::map<std::string, std::string> finals = {
            {"old-printed", state::Printed},     {"old-not-printed", state::NotPrinted},
            {"old-uncertain", state::Uncertain}, {"old-resolved", state::Printed},
            {"old-cancelled", state::NotPrinted}, {"old-display-done", state::Done},
            {"old-drawer-failed", state::Failed},
        };
        for (const auto& [key, expected] : finals) {
            const std::optional<Job> job = journal.FindByKey(key);
            ASSERT_TRUE(job) << key;
            EXPECT_EQ(job->state, expected) << key;
            EXPECT_FALSE(job->calls.empty()) << key;
        }
        EXPECT_EQ(journal.FindByKey("old-resolved")->resolution, "on the roll");
        EXPECT_EQ(journal.FindByKey("old-not-printed")->attempts, 3);
        if (const std::optional<Job> afterClose = journal.FindByKey("old-cancel-after-close")) {
            EXPECT_EQ(afterClose->stage, Stage::CancelAfterClose);
        }

        // What the kill left: the receipt between its line and its close, the queued one, and on
        // the other printer the display call without an answer.
        const std::vector<Job> unfinished = journal.Unfinished("p1");
        ASSERT_EQ(unfinished.size(), 2u);
        EXPECT_EQ(unfinished[0].key, "old-printing");
        EXPECT_EQ(unfinished[0].state, state::Printing);
        EXPECT_EQ(unfinished[0].stage, Stage::Opened);
        ASSERT_EQ(unfinished[0].calls.size(), 2u);
        EXPECT_EQ(unfinished[0].calls[1].name, "FP_ADDTORECEIPT");
        EXPECT_EQ(unfinished[1].key, "old-queued");
        EXPECT_EQ(unfinished[1].state, state::Queued);
        EXPECT_EQ(unfinished[1].printByMs, 0) << "a job from before deadlines has none";
        const std::vector<Job> running = journal.Unfinished("p2");
        ASSERT_EQ(running.size(), 1u);
        EXPECT_EQ(running[0].state, state::Running);
        EXPECT_EQ(running[0].calls.at(0).result, -1);

        // It takes writes as before: a new job gets the next id.
        Job job;
        job.printer = "p1";
        job.document = "{}";
        job.state = state::Queued;
        ASSERT_TRUE(journal.Insert(&job));
        EXPECT_GT(job.id, unfinished[1].id);
    }
    EXPECT_EQ(OnFile(dir_, "PRAGMA user_version"), "2");
    // Opened again at the current format: nothing is changed a second time.
    JobJournal again;
    std::string error;
    ASSERT_TRUE(again.Open(dir_, &error)) << error;
    EXPECT_EQ(again.Unfinished("p1").size(), 3u);
}

// e379a37: no identity, no marker. 8421798: the identity and a cancel after a close.
INSTANTIATE_TEST_SUITE_P(Fixtures, JournalUpgrade, ::testing::Values("journal-e379a37", "journal-8421798"));

TEST_F(JournalUpgrade, AJournalOfALaterFormatIsRefusedUntouched) {
    CopyFixture("journal-8421798");
    OnFile(dir_, "PRAGMA user_version = 99");
    const auto size = fs::file_size(fs::path(dir_) / "journal.sqlite");
    JobJournal journal;
    std::string error;
    EXPECT_FALSE(journal.Open(dir_, &error));
    EXPECT_NE(error.find("format 99"), std::string::npos) << error;
    EXPECT_EQ(OnFile(dir_, "PRAGMA user_version"), "99");
    EXPECT_EQ(OnFile(dir_, "SELECT COUNT(*) FROM jobs"), "12");
    EXPECT_EQ(fs::file_size(fs::path(dir_) / "journal.sqlite"), size);
}

TEST_F(JournalUpgrade, AStatementThatCannotBePreparedStopsTheJournal) {
    JobJournal journal;
    std::string error;
    ASSERT_TRUE(journal.Open(dir_, &error)) << error;
    Job job;
    job.printer = "p1";
    job.key = "k1";
    job.document = "{}";
    job.state = state::Queued;
    ASSERT_TRUE(journal.Insert(&job));
    // The calls table taken away behind the journal's back: reading a job's calls cannot be
    // prepared. That must not read as "a job without calls".
    OnFile(dir_, "DROP TABLE calls");
    journal.Find(job.id);
    EXPECT_TRUE(journal.Lost());
    EXPECT_NE(journal.Fault().find("no such table: calls"), std::string::npos) << journal.Fault();
    Job next = job;
    next.key = "k2";
    EXPECT_FALSE(journal.Insert(&next));
}

}  // namespace
}  // namespace tarvik::service
