// A job withdrawn or expired before it starts, as the journal decides it: a job is either taken by
// its printer or withdrawn (or expired), never both, and one that has sent anything is never cut
// off. And the deadline's time format.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "intake.h"
#include "job_journal.h"

namespace tarvik::service {
namespace {

using Taken = JobJournal::Taken;
using Withdrawal = JobJournal::Withdrawal;

class Withdraw : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/tarvikd-withdraw-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        dir_ = folder;
        std::string error;
        ASSERT_TRUE(journal_.Open(dir_, &error)) << error;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    Job Queued(int64_t printByMs = 0) {
        Job job;
        job.printer = "p1";
        job.document = "{}";
        job.printByMs = printByMs;
        EXPECT_TRUE(journal_.Insert(&job));
        return job;
    }
    // A first attempt that sent a call, then queued again for another.
    void SentOnceThenQueuedAgain(Job& job) {
        ASSERT_EQ(journal_.Start(job, NowMs()), Taken::Started);
        CallRecord call;
        call.seq = 1;
        call.name = "FP_OPENRECEIPT";
        call.args = nlohmann::json::array();
        ASSERT_TRUE(journal_.Announce(job, call, Stage::OpeningSent, Sync::Now));
        ASSERT_TRUE(journal_.Settle(job, state::Queued, "to be tried again", Sync::Now));
    }
    std::string StateOf(const Job& job) { return journal_.StateOf(job.id); }

    std::string dir_;
    JobJournal journal_;
};

TEST_F(Withdraw, AWithdrawnJobIsNeverTakenAndATakenOneIsNeverWithdrawn) {
    Job first = Queued();
    Job taken;
    ASSERT_EQ(journal_.Withdraw(first.id, &taken), Withdrawal::Withdrawn);
    EXPECT_EQ(taken.state, state::Cancelled);
    EXPECT_EQ(journal_.Start(first, NowMs()), Taken::Gone);
    EXPECT_EQ(StateOf(first), state::Cancelled);

    Job second = Queued();
    ASSERT_EQ(journal_.Start(second, NowMs()), Taken::Started);
    EXPECT_EQ(journal_.Withdraw(second.id, &taken), Withdrawal::Refused);
    EXPECT_EQ(taken.state, state::Printing);
    EXPECT_EQ(StateOf(second), state::Printing);

    EXPECT_EQ(journal_.Withdraw(second.id + 100, &taken), Withdrawal::Unknown);
}

TEST_F(Withdraw, AJobThatSentACallIsNeitherWithdrawnNorExpired) {
    Job job = Queued(NowMs() + 60000);
    SentOnceThenQueuedAgain(job);
    Job seen;
    EXPECT_EQ(journal_.Withdraw(job.id, &seen), Withdrawal::Refused);
    EXPECT_EQ(seen.state, state::Queued);
    // Past its deadline it is still taken: started once, never cut off.
    EXPECT_FALSE(journal_.Expire(job, NowMs() + 120000));
    EXPECT_EQ(journal_.Start(job, NowMs() + 120000), Taken::Started);
}

TEST_F(Withdraw, TheDeadlineDecidesAtTheStart) {
    const int64_t now = NowMs();
    Job late = Queued(now + 1000);
    Job timely = Queued(now + 1000);
    Job without = Queued();
    EXPECT_EQ(journal_.Start(late, now + 1000), Taken::Expired);
    EXPECT_EQ(StateOf(late), state::Expired);
    EXPECT_EQ(journal_.Start(timely, now + 999), Taken::Started);
    EXPECT_EQ(journal_.Start(without, now + 100000000), Taken::Started);
    // Expired, it is not withdrawn, and it is not taken later either.
    Job seen;
    EXPECT_EQ(journal_.Withdraw(late.id, &seen), Withdrawal::Refused);
    EXPECT_EQ(journal_.Start(late, now), Taken::Gone);
}

TEST(PrintBy, TimesWithTheirOffset) {
    const int64_t tenUtc = 1797156000000;  // 2026-12-13T10:00:00Z
    const struct {
        const char* text;
        int64_t ms;
    } good[] = {
        {"2026-12-13T10:00:00Z", tenUtc},
        {"2026-12-13t10:00:00z", tenUtc},
        {"2026-12-13T11:00:00+01:00", tenUtc},
        {"2026-12-13T04:30:00-05:30", tenUtc},
        {"2026-12-13T10:00:00.5Z", tenUtc + 500},
        {"2026-12-13T10:00:00.123456Z", tenUtc + 123},
        {"2026-12-14T00:30:00+14:30", tenUtc},
        {"2028-02-29T00:00:00Z", 1835395200000},
        {"1970-01-01T00:00:01Z", 1000},
    };
    for (const auto& c : good) {
        const std::optional<int64_t> ms = TimestampMs(c.text);
        ASSERT_TRUE(ms.has_value()) << c.text;
        EXPECT_EQ(*ms, c.ms) << c.text;
    }
    const char* bad[] = {
        "",
        "2026-12-13",
        "2026-12-13T10:00:00",        // no offset: a local time of an unknown place
        "2026-12-13 10:00:00Z",
        "2026-12-13T10:00Z",
        "2026-13-13T10:00:00Z",
        "2026-02-29T10:00:00Z",
        "2026-12-32T10:00:00Z",
        "2026-12-13T24:00:00Z",
        "2026-12-13T10:60:00Z",
        "2026-12-13T10:00:00.Z",
        "2026-12-13T10:00:00+0100",
        "2026-12-13T10:00:00+24:00",
        "2026-12-13T10:00:00Z ",
        "2026-12-13T10:00:00+01:00x",
        "+2026-12-13T10:00:00Z",
    };
    for (const char* text : bad) EXPECT_FALSE(TimestampMs(text).has_value()) << text;
}

}  // namespace
}  // namespace tarvik::service
