// What only the PostgreSQL back end can get wrong: its connection pool, concurrent schema
// creation, and texts crossing libpq. The rules every store shares are tested over HTTP
// against both back ends in tests/server.
#include "server/store/postgres_store.h"
#include "tests/server_pg/scratch_database.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace server {
namespace {

using testing::ScratchDatabase;
using testing::testClusterUrl;

class PostgresStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(testClusterUrl().empty())
            << "PURRVALE_TEST_PG_URL is not set: run through ctest, whose fixture starts the cluster";
        ASSERT_TRUE(m_database.failure().empty()) << m_database.failure();
    }

    std::unique_ptr<Store> open() {
        auto store = openPostgresStore(m_database.url());
        EXPECT_TRUE(store.ok()) << (store.ok() ? "" : store.error().message);
        return store.ok() ? std::move(*store) : nullptr;
    }

    int serverConnections() const {
        return std::stoi(
            m_database.query("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                             "AND application_name = 'purrvale-server'"));
    }

    ScratchDatabase m_database{testClusterUrl()};
};

TEST_F(PostgresStoreTest, ConcurrentStartsOnOneDatabaseAllSucceedAndRecordOneSchemaVersion) {
    std::vector<std::thread> starts;
    std::atomic<int> failures{0};
    for (int i = 0; i < 8; ++i) {
        starts.emplace_back([&] {
            if (!openPostgresStore(m_database.url()).ok()) {
                ++failures;
            }
        });
    }
    for (auto& start : starts) {
        start.join();
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(m_database.query("SELECT count(*) FROM schema_version"), "1");
}

TEST_F(PostgresStoreTest, ADatabaseOfANewerSchemaIsRefused) {
    ASSERT_NE(open(), nullptr);
    ASSERT_EQ(m_database.query("UPDATE schema_version SET version = 99"), "");
    auto reopened = openPostgresStore(m_database.url());
    ASSERT_FALSE(reopened.ok());
    EXPECT_NE(reopened.error().message.find("newer"), std::string::npos) << reopened.error().message;
}

TEST(PostgresStoreConnect, AnUnreachableServerIsAnErrorThatHidesThePassword) {
    auto store = openPostgresStore("postgresql://purrvale:secret-word@127.0.0.1:1/purrvale");
    ASSERT_FALSE(store.ok());
    EXPECT_EQ(store.error().message.find("secret-word"), std::string::npos) << store.error().message;
    EXPECT_NE(store.error().message.find("127.0.0.1"), std::string::npos) << store.error().message;
}

TEST_F(PostgresStoreTest, ManyThreadsShareABoundedPoolAndEveryCallCompletes) {
    auto store = open();
    ASSERT_NE(store, nullptr);
    constexpr int threads = 48;
    constexpr int updatesEach = 25;
    for (int t = 0; t < threads; ++t) {
        const auto id = std::to_string(t);
        ASSERT_EQ(store->registerAccount({"fb" + id, "Cat" + id, "", "code" + id}).value(), Refusal::none);
    }
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            const auto code = "code" + std::to_string(t);
            for (int n = 1; n <= updatesEach; ++n) {
                auto updated = store->updateProgress(code, n, t, Actor::client());
                if (!updated.ok() || *updated != Refusal::none) {
                    ++failures;
                }
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(failures, 0);
    EXPECT_LE(serverConnections(), 16);
    for (int t = 0; t < threads; ++t) {
        auto account = store->findAccount("fb" + std::to_string(t));
        ASSERT_TRUE(account.ok() && account->has_value());
        EXPECT_EQ((*account)->coins, updatesEach);
        EXPECT_EQ((*account)->level, t);
    }
}

TEST_F(PostgresStoreTest, ConnectionsTheServerClosedAreReplacedWithoutFailingACall) {
    auto store = open();
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->accountExists("fb").ok());
    ASSERT_GE(serverConnections(), 1);
    // As after a server restart or an idle-session timeout: the pooled connections are gone.
    m_database.query("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
                     "WHERE datname = current_database() AND application_name = 'purrvale-server'");
    for (int wait = 0; wait < 500 && serverConnections() > 0; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto exists = store->accountExists("fb");
    ASSERT_TRUE(exists.ok()) << exists.error().message;
    EXPECT_FALSE(*exists);
}

TEST_F(PostgresStoreTest, TextsComeBackByteForByte) {
    auto store = open();
    ASSERT_NE(store, nullptr);
    const std::vector<std::string> texts = {
        "'; DROP TABLE accounts; --", "Mi\xc3\xa9 \xf0\x9f\x90\xb1 \xe7\x8c\xab", "back\\slash $1 %s", "",
        std::string(70000, 'x'),
    };
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto fbid = "fb" + std::to_string(i);
        ASSERT_EQ(store->registerAccount({fbid, texts[i], texts[i], "code" + std::to_string(i)}).value(),
                  Refusal::none);
        auto account = store->findAccount(fbid);
        ASSERT_TRUE(account.ok() && account->has_value());
        EXPECT_EQ((*account)->name, texts[i]);
        EXPECT_EQ((*account)->image, texts[i]);
    }
}

TEST_F(PostgresStoreTest, TextsPostgreSQLCannotHoldAreAnErrorNotAChangedText) {
    auto store = open();
    ASSERT_NE(store, nullptr);
    for (const std::string& name : {std::string("be\0fore", 7), std::string("bad \xff byte")}) {
        auto registered = store->registerAccount({"fb", name, "", "code"});
        EXPECT_FALSE(registered.ok());
    }
    EXPECT_FALSE(*store->accountExists("fb"));
}

} // namespace
} // namespace server
