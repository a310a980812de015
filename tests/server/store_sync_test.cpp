// The SQLite writer commits its groups without waiting for the disk, and a thread of the store
// workers syncs them: a reply may leave only after a sync that began once its write was
// committed, the writer goes on with the next group while a sync waits, and a sync that fails
// answers its writes as failed. The store is the real SQLite one; only its sync is watched, by
// reading which accounts are committed (through a connection of the test's own) when each sync
// begins.
#include "base/log.h"
#include "server/service/store_workers.h"
#include "server/store/sql_store.h"
#include "server/store/sqlite_store.h"
#include "tests/support/temp_folder.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <set>
#include <sqlite3.h>
#include <string>
#include <thread>
#include <vector>

namespace server::test {
namespace {

using namespace std::chrono_literals;

constexpr int accountCount = 4;
constexpr auto patience = 10s;

std::string code(int account) {
    return "code" + std::to_string(account);
}

class StoreSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        base::Log::setStderrEcho(std::nullopt);
        m_path = (m_folder.path() / sqliteFileName).string();
        auto driver = openSqliteDriver(m_path);
        ASSERT_TRUE(driver.ok()) << driver.error().message;
        driver->syncCommits = [this, sync = driver->syncCommits] { return watchedSync(sync); };
        auto store = openSqlStore(std::move(*driver));
        ASSERT_TRUE(store.ok()) << store.error().message;
        m_store = std::move(*store);
        for (int a = 0; a < accountCount; ++a) {
            const auto id = std::to_string(a);
            ASSERT_EQ(m_store->registerAccount({id, "Cat " + id, "", code(a)}).value(), Refusal::none);
        }
        std::lock_guard lock(m_mutex);
        m_watching = true;
    }

    void TearDown() override {
        m_workers.reset(); // before the store it writes to
    }

    /// Store workers of one writer over the store, made once the store is open.
    StoreWorkers& workers() {
        if (!m_workers) {
            m_workers = std::make_unique<StoreWorkers>(StoreWorkers::Sizes{1, 1, 16}, *m_store);
        }
        return *m_workers;
    }

    /// Sends a progress update of `account` through the writer; its reply is kept.
    void send(int account) {
        ASSERT_TRUE(workers().submit(
            StoreAccess::write, {[this, account] {
                                     const auto updated =
                                         m_store->updateProgress(code(account), 10, 2, Actor::admin());
                                     return updated && *updated == Refusal::none
                                                ? Reply{200, "1"}
                                                : Reply{500, "internal error\n"};
                                 },
                                 [this, account](Reply reply) { answered(account, std::move(reply)); }}));
    }

    bool waitFor(const std::function<bool()>& condition) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, patience, condition);
    }

    /// The accounts whose update is committed, read beside the store.
    std::set<int> committedAccounts() const {
        sqlite3* db = nullptr;
        sqlite3_open_v2(m_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        std::set<int> committed;
        sqlite3_exec(
            db, "SELECT fbid FROM accounts WHERE coins > 0",
            [](void* out, int, char** values, char**) {
                static_cast<std::set<int>*>(out)->insert(std::stoi(values[0]));
                return 0;
            },
            &committed, nullptr);
        sqlite3_close(db);
        return committed;
    }

    std::string m_path;
    std::unique_ptr<Store> m_store;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_watching = false;
    /// Run inside the first sync, before it syncs.
    std::function<void()> m_duringFirstSync;
    bool m_failFirstSync = false;
    std::vector<std::set<int>> m_syncsBegun; ///< what each sync found committed as it began
    std::set<int> m_synced;                  ///< covered by a sync that has ended
    std::map<int, Reply> m_replies;
    std::map<int, bool> m_answeredBeforeItsSync; ///< by account

private:
    base::Result<void> watchedSync(const std::function<base::Result<void>()>& sync) {
        std::unique_lock lock(m_mutex);
        if (!m_watching) {
            return sync();
        }
        const bool first = m_syncsBegun.empty();
        m_syncsBegun.push_back(committedAccounts());
        const auto begun = m_syncsBegun.back();
        m_changed.notify_all();
        if (first && m_duringFirstSync) {
            lock.unlock();
            m_duringFirstSync();
            lock.lock();
        }
        if (first && m_failFirstSync) {
            return base::Error{"the disk went away"};
        }
        auto synced = sync();
        m_synced.insert(begun.begin(), begun.end());
        return synced;
    }

    void answered(int account, Reply reply) {
        std::lock_guard lock(m_mutex);
        m_answeredBeforeItsSync[account] = !m_synced.contains(account);
        m_replies[account] = std::move(reply);
        m_changed.notify_all();
    }

    testsupport::TempFolder m_folder;
    std::unique_ptr<StoreWorkers> m_workers;
};

TEST_F(StoreSyncTest, AWriteIsAnsweredOnlyAfterASyncThatBeganOnceItWasCommittedAndTheWriterRunsOnMeanwhile) {
    // The first sync holds on until the next write is committed: only a writer that does not
    // wait for the sync can commit it.
    bool nextCommittedDuringSync = false;
    m_duringFirstSync = [&] {
        send(1);
        const auto giveUp = std::chrono::steady_clock::now() + patience;
        while (!committedAccounts().contains(1) && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(1ms);
        }
        nextCommittedDuringSync = committedAccounts().contains(1);
    };
    send(0);
    ASSERT_TRUE(waitFor([&] { return m_replies.size() == 2; })) << "both writes answered";
    EXPECT_TRUE(nextCommittedDuringSync);
    for (int account : {0, 1}) {
        EXPECT_EQ(m_replies[account].status, 200u) << "account " << account;
        EXPECT_FALSE(m_answeredBeforeItsSync[account]) << "account " << account;
    }
    ASSERT_GE(m_syncsBegun.size(), 2u);
    EXPECT_EQ(m_syncsBegun[0], std::set<int>{0});
    EXPECT_FALSE(m_syncsBegun[0].contains(1)) << "the second write needs a sync of its own";
}

TEST_F(StoreSyncTest, ASyncThatFailsAnswersItsWritesAsFailedAndTheNextWritesGoOn) {
    m_failFirstSync = true;
    send(0);
    ASSERT_TRUE(waitFor([&] { return m_replies.contains(0); }));
    EXPECT_EQ(m_replies[0].status, 500u) << "a write that may not be on disk is not answered \"1\"";
    send(2);
    ASSERT_TRUE(waitFor([&] { return m_replies.contains(2); }));
    EXPECT_EQ(m_replies[2].status, 200u);
    EXPECT_FALSE(m_answeredBeforeItsSync[2]);
    bool logged = false;
    for (const auto& line : base::Log::recent()) {
        logged = logged || line.find("syncing 1 committed writes to disk failed") != std::string::npos;
    }
    EXPECT_TRUE(logged);
}

// Writes outside a group (the admin's, a migration's) are synced before they return.
TEST_F(StoreSyncTest, AWriteOutsideAGroupIsSyncedBeforeItReturns) {
    ASSERT_EQ(m_store->updateProgress(code(3), 10, 2, Actor::admin()).value(), Refusal::none);
    std::lock_guard lock(m_mutex);
    EXPECT_TRUE(m_synced.contains(3));
}

} // namespace
} // namespace server::test
