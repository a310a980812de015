/*
 * Checks how Rounds interleaves jobs that share one connection. A job runs until Rounds::pause(),
 * where it would wait for an answer; the others get their turn, the round's callback runs, and the
 * paused jobs go on. Jobs are handed over with start(), and finish() runs what is left.
 */
#include "server/store/rounds.h"
#include "server/store/sqlite_store.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace server::sql {
namespace {

/// A real connection, only for the identity of the pipeline the jobs wait on.
class RoundsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto driver = openSqliteDriver((m_folder.path() / "rounds.sqlite3").string());
        ASSERT_TRUE(driver.ok()) << driver.error().message;
        auto connection = driver->connect();
        ASSERT_TRUE(connection.ok()) << connection.error().message;
        m_pipeline = std::move(*connection);
    }

    /// Runs one job per key, each sending, waiting for one answer and sending again; what
    /// happened in order: "a" for a job keyed a that sent, "|" for the end of a round.
    std::string trace(const std::vector<std::string>& keys) {
        std::string happened;
        std::vector<std::function<void()>> jobs;
        for (const auto& key : keys) {
            const std::string name = key.empty() ? "-" : key;
            jobs.emplace_back([&, name] {
                // Written before and after the pause, so a job leaves its letter twice. name is
                // captured by value because it ends with the loop's pass.
                happened += name;
                EXPECT_TRUE(Rounds::pause(*m_pipeline));
                happened += name;
            });
        }
        Rounds rounds(*m_pipeline, [&] { happened += "|"; });
        // The list of jobs is complete before the first starts, so it cannot grow and move them.
        for (std::size_t j = 0; j < keys.size(); ++j) {
            rounds.start(jobs[j], keys[j]);
        }
        rounds.finish();
        return happened;
    }

    testsupport::TempFolder m_folder;
    std::unique_ptr<Connection> m_pipeline;
};

TEST_F(RoundsTest, JobsOfOtherKeysTakeTurnsAndOneOfTheSameKeyOrNoneWaitsForThoseBefore) {
    struct Case {
        std::vector<std::string> keys;
        std::string happened;
    };
    // In "ab|aba|a" the second job keyed a sends only once the first has ended, in round two. In
    // "a|a-|-b|b" the job without a key waits for a, and b waits for it.
    const Case cases[] = {
        {{"a", "b", "c"}, "abc|abc"},
        {{"a", "b", "a"}, "ab|aba|a"},
        {{"a", "", "b"}, "a|a-|-b|b"},
        {{"a"}, "a|a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trace(c.keys), c.happened) << ::testing::PrintToString(c.keys);
    }
}

TEST_F(RoundsTest, AWaitOutsideTheJobsOrOnAnotherConnectionDoesNotPause) {
    EXPECT_FALSE(Rounds::pause(*m_pipeline));
    auto driver = openSqliteDriver((m_folder.path() / "rounds.sqlite3").string());
    auto other = driver->connect();
    ASSERT_TRUE(other.ok());
    // Starts as true, so the false expected below has to come from the job. The other connection
    // is to the same file: the connection counts, not the database.
    bool paused = true;
    const std::function<void()> job = [&] { paused = Rounds::pause(**other); };
    Rounds rounds(*m_pipeline, [] {});
    rounds.start(job, "a");
    rounds.finish();
    EXPECT_FALSE(paused);
}

TEST_F(RoundsTest, AJobThatThrowsLetsTheOthersEndAndTheExceptionComesOutOfTheRound) {
    int ended = 0;
    const std::function<void()> throws = [&] {
        Rounds::pause(*m_pipeline);
        throw std::runtime_error("refused");
    };
    const std::function<void()> ends = [&] {
        Rounds::pause(*m_pipeline);
        ++ended;
    };
    Rounds rounds(*m_pipeline, [] {});
    rounds.start(ends, "a");
    rounds.start(throws, "b");
    rounds.start(ends, "c");
    // The exception leaves finish(), not start(), and not before the jobs on both sides of the
    // throwing one have ended, which makes ended 2.
    EXPECT_THROW(rounds.finish(), std::runtime_error);
    EXPECT_EQ(ended, 2);
}

} // namespace
} // namespace server::sql
