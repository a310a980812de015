// Store work runs beside the HTTP threads: while another connection holds the lock the writes
// need, the waiting writes hold up nothing else, and a write beyond the queue is told to come
// back later. Ordering, not timing: every write is inside the server before anything else is
// asked, and none can finish before the lock goes.
#include "server/store/sqlite_store.h"
#include "tests/server/service_fixture.h"
#include "tests/server_pg/scratch_database.h"
#include "tests/support/temp_folder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace server::test {
namespace {

constexpr int accountCount = 16;

/// A second connection to the test's database holding the lock every UpdateData needs, as
/// the admin CLI or another server could: SQLite's write lock, or PostgreSQL's strongest lock
/// on the accounts table, each inside a transaction.
class WriteLock {
public:
    explicit WriteLock(const StoreConfig& config) {
        if (config.databaseUrl.empty()) {
            sqlite3_open((config.dataDir + "/" + sqliteFileName).c_str(), &m_sqlite);
            m_held = sqlite3_exec(m_sqlite, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
            return;
        }
        m_postgres = PQconnectdb(config.databaseUrl.c_str());
        // Should the server wait for this lock in the wrong place, the test fails instead of hanging.
        PGresult* result = PQexec(m_postgres, "SET idle_in_transaction_session_timeout = '20s'; BEGIN; "
                                              "LOCK TABLE accounts IN ACCESS EXCLUSIVE MODE");
        m_held = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    ~WriteLock() { release(); }

    bool held() const { return m_held; }

    void release() {
        if (m_sqlite) {
            sqlite3_exec(m_sqlite, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(m_sqlite);
            m_sqlite = nullptr;
        }
        if (m_postgres) {
            PQclear(PQexec(m_postgres, "ROLLBACK"));
            PQfinish(m_postgres);
            m_postgres = nullptr;
        }
    }

private:
    sqlite3* m_sqlite = nullptr;
    PGconn* m_postgres = nullptr;
    bool m_held = false;
};

class StoreQueueTest : public ServiceTest {
protected:
    static constexpr std::size_t queueDepth = 3;

    ServerConfig serverConfig() const override {
        auto config = ServiceTest::serverConfig();
        config.queueDepth = queueDepth;
        config.readyTimeout = std::chrono::milliseconds(200);
        return config;
    }

    void SetUp() override {
        ServiceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        for (int a = 0; a < accountCount; ++a) {
            registerAccount("fb" + std::to_string(a), "Cat", code(a));
        }
    }

    void TearDown() override {
        m_lock.reset();
        joinWrites();
        ServiceTest::TearDown();
    }

    static std::string code(int account) { return "code" + std::to_string(account); }

    static HttpReply update(TestClient& client, int account, int coins = 100) {
        return client.post(
            "/LoginData/UpdateData.php",
            {{"referencecode", code(account)}, {"updatecoins", std::to_string(coins)}, {"updatelevel", "2"}});
    }

    void lockWrites() {
        m_lock = std::make_unique<WriteLock>(scratch().config());
        ASSERT_TRUE(m_lock->held());
    }

    /// Waits (boundedly) until `condition` holds; false if it never did.
    static bool eventually(const std::function<bool()>& condition) {
        for (int poll = 0; poll < 20'000; ++poll) {
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return condition();
    }

    std::size_t writesInServer() {
        const auto load = gameServer().storeLoad(StoreAccess::write);
        return load.waiting + load.running;
    }

    /// The coins the queue test's write number `write` sends to the first account.
    static int coinsOfWrite(std::size_t write) { return 100 + static_cast<int>(write); }

    /// Fills the write queue with updates of the first account, each on a connection of its
    /// own: its writer takes the first and waits for the lock; the others queue behind it (one
    /// account's writes go to one writer), where no writer can take them while the lock is
    /// held. Each is where it waits before the next is sent.
    void fillWriteQueue() {
        // An earlier job (a /readyz probe) may still count as running after its reply.
        ASSERT_TRUE(eventually([&] { return writesInServer() == 0; }));
        while (m_writes.size() <= queueDepth) {
            const std::size_t write = m_writes.size();
            m_writes.emplace_back([this, write] {
                TestClient client(gameServer().port());
                m_replies[write] = update(client, 0, coinsOfWrite(write));
                ++m_completed;
            });
            const StoreWorkers::Load expected{write == 0 ? 0 : write, 1};
            ASSERT_TRUE(eventually([&] {
                const auto load = gameServer().storeLoad(StoreAccess::write);
                return load.waiting == expected.waiting && load.running == expected.running;
            })) << "write "
                << write << " never reached its place in the store workers";
        }
    }

    void joinWrites() {
        for (auto& write : m_writes) {
            write.join();
        }
    }

    /// Every write sent has its normal reply, and they were stored in the order they came.
    void expectEveryWriteDone() {
        joinWrites();
        const auto accounts = store().accounts();
        ASSERT_TRUE(accounts.ok()) << accounts.error().message;
        for (std::size_t w = 0; w < m_writes.size(); ++w) {
            EXPECT_EQ(m_replies[w].status, 200u) << "write " << w;
            EXPECT_EQ(m_replies[w].body, "1") << "write " << w;
        }
        EXPECT_EQ((*accounts)[0].coins, coinsOfWrite(m_writes.size() - 1));
        m_writes.clear();
    }

    std::unique_ptr<WriteLock> m_lock;
    std::vector<std::thread> m_writes;
    std::array<HttpReply, accountCount> m_replies;
    std::atomic<int> m_completed{0};
};

TEST_P(StoreQueueTest, HealthAndLockFreeReadsAreAnsweredWhileWritesWaitForALock) {
    lockWrites();
    ASSERT_NO_FATAL_FAILURE(fillWriteQueue());

    // A new connection, accepted and answered while every write waits.
    const auto health = client().get("/healthz");
    EXPECT_EQ(health.status, 200u);
    EXPECT_EQ(health.body, "ok\n");
    EXPECT_EQ(client().get("/LoginData/SelectNewURLs.php").body, "1|||");
    EXPECT_EQ(m_completed, 0) << "a write finished while the lock was held";

    m_lock->release();
    expectEveryWriteDone();
}

TEST_P(StoreQueueTest, AWriteBeyondAFullQueueIsAnsweredBusyWithRetryAfter) {
    lockWrites();
    ASSERT_NO_FATAL_FAILURE(fillWriteQueue());

    const auto refused = update(client(), accountCount - 1);
    EXPECT_EQ(refused.status, 503u);
    EXPECT_EQ(refused.retryAfter, "1");
    EXPECT_EQ(refused.body, "busy, try again shortly\n");
    EXPECT_EQ(m_completed, 0);

    m_lock->release();
    expectEveryWriteDone();
    EXPECT_EQ(update(client(), accountCount - 1).body, "1") << "the queue has room again";
}

TEST_P(StoreQueueTest, ReadinessFailsWhileNoWriteCanStartAndLivenessStays) {
    EXPECT_EQ(client().get("/readyz").body, "ready\n");
    lockWrites();
    ASSERT_NO_FATAL_FAILURE(fillWriteQueue());

    const auto notReady = client().get("/readyz");
    EXPECT_EQ(notReady.status, 503u);
    EXPECT_EQ(notReady.body, "not ready: the store's write queue is full\n");
    EXPECT_EQ(client().get("/healthz").status, 200u);

    m_lock->release();
    expectEveryWriteDone();
    const auto ready = client().get("/readyz");
    EXPECT_EQ(ready.status, 200u);
    EXPECT_EQ(ready.body, "ready\n");
}

TEST_P(StoreQueueTest, ReadinessFailsWhenAWriteWaitsPastTheReadyTimeout) {
    if (GetParam() != Backend::sqlite) {
        GTEST_SKIP() << "a PostgreSQL write starts without the lock this test holds";
    }
    lockWrites();
    const auto notReady = client().get("/readyz");
    EXPECT_EQ(notReady.status, 503u);
    EXPECT_EQ(notReady.body, "not ready: no store write could start in time\n");
    m_lock->release();
    EXPECT_EQ(client().get("/readyz").status, 200u);
}

/// The store cannot answer for a while, as in production: SQLite's write lock held past the
/// busy timeout by another process, or the PostgreSQL database refusing connections (as a
/// server that is down does) with every connection to it cut.
class StoreOutage {
public:
    explicit StoreOutage(const StoreConfig& config) {
        if (config.databaseUrl.empty()) {
            m_lock = std::make_unique<WriteLock>(config);
            m_started = m_lock->held();
            return;
        }
        PGconn* scratch = PQconnectdb(config.databaseUrl.c_str());
        m_database = PQdb(scratch);
        PQfinish(scratch);
        // From the cluster's own database: a database cannot shut itself out.
        PGconn* db = PQconnectdb(testing::testClusterUrl().c_str());
        m_started =
            run(db, "ALTER DATABASE \"" + m_database + "\" ALLOW_CONNECTIONS false") &&
            run(db, "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE datname = '" +
                        m_database + "'");
        PQfinish(db);
    }
    StoreOutage(const StoreOutage&) = delete;
    StoreOutage& operator=(const StoreOutage&) = delete;
    ~StoreOutage() { end(); }

    bool started() const { return m_started; }
    /// Why it could not start (or end).
    const std::string& why() const { return m_why; }

    void end() {
        m_lock.reset();
        if (!m_database.empty()) {
            PGconn* db = PQconnectdb(testing::testClusterUrl().c_str());
            run(db, "ALTER DATABASE \"" + m_database + "\" ALLOW_CONNECTIONS true");
            PQfinish(db);
            m_database.clear();
        }
    }

private:
    bool run(PGconn* db, const std::string& sql) {
        PGresult* result = PQexec(db, sql.c_str());
        const auto status = PQresultStatus(result);
        PQclear(result);
        const bool done = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
        if (!done) {
            m_why = PQerrorMessage(db);
        }
        return done;
    }

    std::unique_ptr<WriteLock> m_lock;
    std::string m_database;
    std::string m_why;
    bool m_started = false;
};

// A store that cannot answer for now is a temporary failure: 503 with Retry-After, never 500,
// and not ready; all is well again when it is back.
TEST_P(StoreQueueTest, AStoreThatCannotAnswerForNowIsTemporaryAndNotReady) {
    auto storeConfig = scratch().config();
    storeConfig.busyTimeout = std::chrono::milliseconds(50);
    auto opened = openStore(storeConfig);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    auto config = serverConfig();
    config.readyTimeout = std::chrono::milliseconds(5'000); // the probe fails before it is late
    auto server = GameServer::start(config, std::move(*opened));
    ASSERT_TRUE(server.ok()) << server.error().message;
    TestClient client((*server)->port());
    ASSERT_EQ(update(client, 0).body, "1");

    StoreOutage outage(storeConfig);
    ASSERT_TRUE(outage.started()) << outage.why();
    const auto refused = update(client, 0);
    EXPECT_EQ(refused.status, 503u) << refused.body;
    EXPECT_EQ(refused.retryAfter, "1");
    const auto notReady = client.get("/readyz");
    EXPECT_EQ(notReady.status, 503u) << notReady.body;

    outage.end();
    EXPECT_EQ(client.get("/readyz").body, "ready\n");
    EXPECT_EQ(update(client, 0).body, "1");
}

PURRVALE_ALL_BACKENDS(StoreQueueTest);

/// Another process holding every read-mark lock of the SQLite log's index, as a stuck or
/// misbehaving reader could: no read can begin until it lets go.
class ReadMarksHeld {
public:
    explicit ReadMarksHeld(const std::string& dataDir) {
        int ready[2];
        if (::pipe(ready) != 0) {
            return;
        }
        const auto shm = dataDir + "/" + sqliteFileName + "-shm";
        m_child = ::fork();
        if (m_child == 0) {
            // SQLite's locks of the index: bytes 120 + 3 … 120 + 7 of it are the five read marks.
            struct flock marks {};
            marks.l_type = F_WRLCK;
            marks.l_whence = SEEK_SET;
            marks.l_start = 123;
            marks.l_len = 5;
            const int fd = ::open(shm.c_str(), O_RDWR);
            const bool held = fd >= 0 && ::fcntl(fd, F_SETLKW, &marks) == 0;
            (void)!::write(ready[1], held ? "1" : "0", 1);
            ::pause();
            ::_exit(0);
        }
        char held = '0';
        m_held = m_child > 0 && ::read(ready[0], &held, 1) == 1 && held == '1';
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ReadMarksHeld(const ReadMarksHeld&) = delete;
    ReadMarksHeld& operator=(const ReadMarksHeld&) = delete;
    ~ReadMarksHeld() { release(); }

    bool held() const { return m_held; }

    void release() {
        if (m_child > 0) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
            m_child = -1;
        }
    }

private:
    pid_t m_child = -1;
    bool m_held = false;
};

/// One I/O thread, so a read it waited for would hold up every other request.
class ReadOnTheIoThreadTest : public ServiceTest {
protected:
    ServerConfig serverConfig() const override {
        auto config = ServiceTest::serverConfig();
        config.threads = 1;
        return config;
    }
};

// A read that cannot begin without waiting goes to the read workers: its I/O thread answers
// other requests meanwhile, and the read is answered once the locks are free.
TEST_P(ReadOnTheIoThreadTest, AReadThatWouldWaitForALockLeavesTheIoThreadFree) {
    registerAccount("9001", "Ann", "ann1");
    ASSERT_EQ(client().post("/LoginData/checkuser.php", {{"fbid", "9001"}}).body, "1");
    registerAccount("9002", "Bob", "bob1"); // a commit: the I/O thread's snapshot is out of date
    // Taken once the I/O thread has let go of its snapshot, which it does every so often.
    ReadMarksHeld marks(scratch().config().dataDir);
    ASSERT_TRUE(marks.held());

    auto blocked = std::async(std::launch::async, [&] {
        TestClient reader(gameServer().port());
        return reader.post("/LoginData/checkuser.php", {{"fbid", "9002"}});
    });
    // SQLite alone tries the locks for about ten seconds before it gives up; the I/O thread
    // hands the read on long before.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (gameServer().storeLoad(StoreAccess::read).running == 0 &&
           std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(gameServer().storeLoad(StoreAccess::read).running, 1u);
    EXPECT_EQ(client().get("/no/such/path").status, 404u);
    EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    marks.release();
    EXPECT_EQ(blocked.get().body, "1");
}

INSTANTIATE_TEST_SUITE_P(Sqlite, ReadOnTheIoThreadTest, ::testing::Values(Backend::sqlite), backendName);

// The serve setting reaches the store: with another process holding SQLite's write lock, a write
// gives up after the configured wait with the store's error, not after the default 10 s.
TEST(SqliteBusyTimeout, AWriteBehindAnotherProcesssLockFailsAfterTheConfiguredWait) {
    testsupport::TempFolder folder;
    StoreConfig config{folder.path().string(), ""};
    config.busyTimeout = std::chrono::milliseconds(20);
    auto store = openStore(config);
    ASSERT_TRUE(store.ok()) << store.error().message;
    WriteLock lock(config);
    ASSERT_TRUE(lock.held());
    const auto refused = (*store)->updateProgress("nobody", 1, 1, Actor::admin());
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().message.find("locked"), std::string::npos) << refused.error().message;
    lock.release();
    EXPECT_TRUE((*store)->updateProgress("nobody", 1, 1, Actor::admin()).ok());
}

/// Makes every update that sets an account's coins to `refusedCoins` fail in the database, as a
/// broken statement would: an SQLite trigger, or a PostgreSQL one.
constexpr std::int32_t refusedCoins = 666;

bool failUpdatesSettingRefusedCoins(const StoreConfig& config) {
    const std::string coins = std::to_string(refusedCoins);
    if (config.databaseUrl.empty()) {
        sqlite3* db = nullptr;
        sqlite3_open((config.dataDir + "/" + sqliteFileName).c_str(), &db);
        const std::string trigger =
            "CREATE TRIGGER refuse BEFORE UPDATE ON accounts WHEN NEW.coins = " + coins +
            " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END";
        const bool made = sqlite3_exec(db, trigger.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return made;
    }
    PGconn* db = PQconnectdb(config.databaseUrl.c_str());
    const std::string trigger =
        "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF NEW.coins = " + coins +
        " THEN RAISE EXCEPTION 'refused by the test'; END IF; RETURN NEW; END $$; "
        "CREATE TRIGGER refuse BEFORE UPDATE ON accounts FOR EACH ROW EXECUTE FUNCTION refuse()";
    PGresult* result = PQexec(db, trigger.c_str());
    const bool made = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    PQfinish(db);
    return made;
}

/// Hands out `writes` one after the other, as a group of writes that are all waiting, each
/// keyed as a write of an account of its own.
Store::NextWrite each(std::span<const std::function<void()>> writes) {
    std::vector<Store::GroupWrite> keyed;
    for (const auto& write : writes) {
        keyed.push_back({write, "account " + std::to_string(keyed.size())});
    }
    return [keyed = std::move(keyed), handedOut = std::size_t{0}]() mutable {
        return handedOut < keyed.size() ? &keyed[handedOut++] : nullptr;
    };
}

// Writes that waited behind a lock are committed together: the one whose statement fails gets
// its error and changes nothing; the others answer "1" and are stored. One writer, so that the
// writes of all accounts wait in one group.
class GroupCommitTest : public StoreQueueTest {
protected:
    ServerConfig serverConfig() const override {
        auto config = StoreQueueTest::serverConfig();
        config.queueDepth = accountCount;
        config.threads = 1;
        return config;
    }
};

TEST_P(GroupCommitTest, AFailingWriteInAGroupFailsAloneAndTheOthersAreCommitted) {
    ASSERT_TRUE(failUpdatesSettingRefusedCoins(scratch().config()));
    constexpr int writes = 6;
    constexpr int failing = 3;
    const auto coinsOf = [](int account) { return account == failing ? refusedCoins : 100 + account; };
    lockWrites();
    std::vector<std::thread> senders;
    std::array<HttpReply, writes> replies;
    for (int a = 0; a < writes; ++a) {
        senders.emplace_back([&, a] {
            TestClient client(gameServer().port());
            replies[a] =
                client.post("/LoginData/UpdateData.php", {{"referencecode", code(a)},
                                                          {"updatecoins", std::to_string(coinsOf(a))},
                                                          {"updatelevel", "2"}});
        });
        // One at a time into the server, so all but the first wait together behind the lock.
        ASSERT_TRUE(eventually([&] { return writesInServer() == static_cast<std::size_t>(a + 1); }));
    }
    m_lock->release();
    for (auto& sender : senders) {
        sender.join();
    }
    const auto accounts = store().accounts();
    ASSERT_TRUE(accounts.ok()) << accounts.error().message;
    for (int a = 0; a < writes; ++a) {
        if (a == failing) {
            EXPECT_EQ(replies[a].status, 500u);
            EXPECT_EQ((*accounts)[a].coins, 0) << "the failed write changed nothing";
            EXPECT_EQ((*accounts)[a].level, 1);
        } else {
            EXPECT_EQ(replies[a].status, 200u) << "write " << a;
            EXPECT_EQ(replies[a].body, "1") << "write " << a;
            EXPECT_EQ((*accounts)[a].coins, coinsOf(a)) << "write " << a;
            EXPECT_EQ((*accounts)[a].level, 2) << "write " << a;
        }
    }
}

// The store's side of it.
TEST_P(GroupCommitTest, WritesTogetherCommitOnceAndAFailingOneLeavesOutOnlyItsOwnChanges) {
    ASSERT_TRUE(failUpdatesSettingRefusedCoins(scratch().config()));
    // A store without savepoints calls every write of a group that failed again alone: each
    // call's outcome replaces the one before.
    std::vector<base::Result<Refusal>> outcomes(4, base::Error{"not run"});
    const auto updateOf = [&](std::size_t write, std::string code, std::int32_t coins, std::int32_t level) {
        return std::function<void()>([&, write, code, coins, level] {
            outcomes[write] = store().updateProgress(code, coins, level, server::Actor::admin());
        });
    };
    const std::array writes{updateOf(0, code(0), 5, 2), updateOf(1, code(1), refusedCoins, 2),
                            updateOf(2, "no such code", 6, 2), updateOf(3, code(2), 7, 3)};
    const auto group = store().writeTogether(each(writes));
    ASSERT_TRUE(group.ok()) << group.error().message;
    EXPECT_TRUE(outcomes[0].ok() && *outcomes[0] == Refusal::none);
    EXPECT_FALSE(outcomes[1].ok()) << "the failing statement reports its error";
    EXPECT_TRUE(outcomes[2].ok() && *outcomes[2] == Refusal::unknownAccount);
    EXPECT_TRUE(outcomes[3].ok() && *outcomes[3] == Refusal::none);
    const auto accounts = store().accounts();
    ASSERT_TRUE(accounts.ok()) << accounts.error().message;
    EXPECT_EQ((*accounts)[0].coins, 5);
    EXPECT_EQ((*accounts)[1].coins, 0);
    EXPECT_EQ((*accounts)[2].coins, 7);
    EXPECT_EQ((*accounts)[2].level, 3);
}

// An order refused for its balance takes out only its own row: the orders placed beside it in
// the group, before and after it, keep theirs and their payment.
TEST_P(GroupCommitTest, AnOrderRefusedInAGroupTakesOutOnlyItsOwnOrder) {
    const auto item = store().addCatalogueItem({"Cat plush", 30, "1.99 EUR", std::nullopt}, Actor::admin());
    ASSERT_TRUE(item.ok()) << item.error().message;
    constexpr std::array<std::int32_t, 3> balances{100, 10, 100};
    std::vector<base::Result<Refusal>> outcomes(balances.size(), base::Error{"not run"});
    std::vector<std::function<void()>> writes;
    for (std::size_t a = 0; a < balances.size(); ++a) {
        const int account = static_cast<int>(a);
        ASSERT_EQ(store().updateProgress(code(account), balances[a], 2, Actor::admin()).value(),
                  Refusal::none);
        writes.emplace_back([&, a, account] {
            const NewOrder order{
                "fb" + std::to_string(account), code(account), *item, "Cat plush", 30, std::nullopt, ""};
            outcomes[a] = store().placeOrder(order, Actor::client());
        });
    }
    const auto group = store().writeTogether(each(writes));
    ASSERT_TRUE(group.ok()) << group.error().message;
    const std::array expected{Refusal::none, Refusal::shortBalance, Refusal::none};
    for (std::size_t a = 0; a < balances.size(); ++a) {
        ASSERT_TRUE(outcomes[a].ok()) << outcomes[a].error().message;
        EXPECT_EQ(*outcomes[a], expected[a]) << "order " << a;
    }
    const auto orders = store().orders();
    ASSERT_TRUE(orders.ok()) << orders.error().message;
    std::vector<std::string> buyers;
    for (const auto& order : *orders) {
        buyers.push_back(order.buyerAccountId);
    }
    EXPECT_EQ(buyers, (std::vector<std::string>{"fb0", "fb2"}));
    const auto accounts = store().accounts();
    ASSERT_TRUE(accounts.ok()) << accounts.error().message;
    EXPECT_EQ((*accounts)[0].coins, 70);
    EXPECT_EQ((*accounts)[1].coins, 10);
    EXPECT_EQ((*accounts)[2].coins, 70);
}

/// Runs `text` on `db`; whether it succeeded.
bool ran(PGconn* db, const std::string& text) {
    PGresult* result = PQexec(db, text.c_str());
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
    PQclear(result);
    return ok;
}

// A group's write that deadlocks with another transaction is not failed for it: the group is
// taken back, and its writes run again alone once the other transaction is done.
TEST_P(GroupCommitTest, AWriteThatDeadlocksInAGroupRunsAgainAloneAndSucceeds) {
    if (GetParam() != Backend::postgres) {
        GTEST_SKIP() << "SQLite's one writer never waits for a row another transaction holds";
    }
    PGconn* other = PQconnectdb(scratch().config().databaseUrl.c_str());
    PGconn* watcher = PQconnectdb(scratch().config().databaseUrl.c_str());
    ASSERT_TRUE(ran(other, "BEGIN; UPDATE accounts SET coins = 1 WHERE reference_code = '" + code(1) + "'"));
    std::array<base::Result<Refusal>, 2> outcomes{base::Error{"not run"}, base::Error{"not run"}};
    base::Result<void> group;
    std::thread grouping([&] {
        const std::array writes{std::function<void()>([&] {
                                    outcomes[0] = store().updateProgress(code(0), 10, 2, Actor::admin());
                                }),
                                std::function<void()>([&] {
                                    outcomes[1] = store().updateProgress(code(1), 11, 2, Actor::admin());
                                })};
        group = store().writeTogether(each(writes));
    });
    // The group holds code 0 and waits for code 1; now the other wants code 0. PostgreSQL looks
    // for deadlocks one deadlock_timeout (1 s) after a wait began, so the group, which began
    // waiting first, is the one to find it and lose; should the other lose instead, the group
    // commits both writes at once. Either way the group's writes are the last.
    EXPECT_TRUE(eventually([&] {
        PGresult* waits = PQexec(watcher, "SELECT 1 FROM pg_stat_activity WHERE datname = current_database() "
                                          "AND wait_event_type = 'Lock'");
        const bool waiting = PQntuples(waits) > 0;
        PQclear(waits);
        return waiting;
    })) << "the group never waited for the other's row";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(PQsendQuery(other,
                          ("UPDATE accounts SET coins = 2 WHERE reference_code = '" + code(0) + "'").c_str()),
              1);
    bool otherLost = false;
    while (PGresult* result = PQgetResult(other)) {
        otherLost = otherLost || PQresultStatus(result) != PGRES_COMMAND_OK;
        PQclear(result);
    }
    EXPECT_TRUE(ran(other, "COMMIT"));
    grouping.join();
    PQfinish(other);
    PQfinish(watcher);

    ASSERT_TRUE(group.ok()) << group.error().message;
    for (const auto& outcome : outcomes) {
        EXPECT_TRUE(outcome.ok() && *outcome == Refusal::none)
            << (outcome.ok() ? "refused" : outcome.error().message);
    }
    const auto accounts = store().accounts();
    ASSERT_TRUE(accounts.ok()) << accounts.error().message;
    // When the group lost, its first write runs again alone beside the other's update of that
    // row, and either may take it first; it is never lost.
    if (otherLost) {
        EXPECT_EQ((*accounts)[0].coins, 10) << "the group committed after the other lost";
    } else {
        EXPECT_TRUE((*accounts)[0].coins == 10 || (*accounts)[0].coins == 2) << (*accounts)[0].coins;
    }
    const auto ledger = store().coinLedger((*accounts)[0].accountId).value();
    EXPECT_EQ(std::ranges::count_if(ledger, [](const LedgerEntry& row) { return row.after == 10; }), 1)
        << "the group's first write, committed once";
    EXPECT_EQ((*accounts)[1].coins, 11) << "the lost write, run again after the other's commit";
}

PURRVALE_ALL_BACKENDS(GroupCommitTest);

} // namespace
} // namespace server::test
