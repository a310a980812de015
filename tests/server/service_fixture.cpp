/*
 * Builds the surroundings of a server test for one back end: a scratch place for data, a store on
 * it, an in-process server that owns the store, and a client on the server's port. Each stage
 * needs the one before it, so SetUp builds them in that order and TearDown takes them down in
 * reverse. The helpers write through the running server's own store, while query opens the data
 * beside it. A null scratch store makes SetUp skip the test.
 */
#include "tests/server/service_fixture.h"

#include "server/store/sqlite_store.h"
#include "tests/server_pg/scratch_database.h"

#include <sqlite3.h>
#include <unistd.h>

namespace server::test {

namespace {

// Memory-backed when the machine has it: with synchronous=FULL every commit waits for the disk,
// which would make the tests (above all the concurrency test) measure the disk instead of the
// service. The PostgreSQL test cluster runs without fsync for the same reason.
std::filesystem::path scratchRoot() {
    // The error code overload reports a missing /dev/shm as false instead of throwing, so such
    // machines fall through to the temporary directory.
    std::error_code failure;
    const std::filesystem::path memory = "/dev/shm";
    if (std::filesystem::is_directory(memory, failure) && ::access(memory.c_str(), W_OK) == 0) {
        return memory;
    }
    return std::filesystem::temp_directory_path();
}

} // namespace

std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::sqlite ? "Sqlite" : "Postgres";
}

void PrintTo(Backend backend, std::ostream* out) {
    *out << (backend == Backend::sqlite ? "SQLite" : "PostgreSQL");
}

std::unique_ptr<ScratchStore> ScratchStore::create(Backend backend, std::string& whyNot) {
    std::unique_ptr<ScratchStore> scratch(new ScratchStore());
    if (backend == Backend::sqlite) {
        scratch->m_config.dataDir = (scratch->tempDir() / "data").string();
        return scratch;
    }
    const auto clusterUrl = server::testing::testClusterUrl();
    if (clusterUrl.empty()) {
        whyNot = "PURRVALE_TEST_PG_URL is not set; no PostgreSQL server for this test";
        return nullptr;
    }
    scratch->m_database = std::make_unique<server::testing::ScratchDatabase>(clusterUrl);
    if (scratch->m_database->url().empty()) {
        whyNot = "cannot create a scratch database: " + scratch->m_database->failure();
        // A configured server that gives no database is recorded as a failure, whereas a missing
        // URL only leads to a skip.
        ADD_FAILURE() << whyNot;
        return nullptr;
    }
    scratch->m_config.databaseUrl = scratch->m_database->url();
    return scratch;
}

ScratchStore::ScratchStore() : m_temp(scratchRoot()) {}

std::string ScratchStore::query(const std::string& sql) const {
    if (m_database) {
        return m_database->query(sql);
    }
    sqlite3* db = nullptr;
    sqlite3_open((std::filesystem::path(m_config.dataDir) / sqliteFileName).c_str(), &db);
    // The store may hold a lock on the same file, so wait up to ten seconds for it.
    sqlite3_busy_timeout(db, 10'000);
    std::string value;
    sqlite3_exec(
        db, sql.c_str(),
        [](void* out, int columns, char** values, char**) {
            *static_cast<std::string*>(out) = columns > 0 && values[0] ? values[0] : "";
            // A nonzero result stops sqlite3_exec after the first row, so a query giving 3 and
            // then 7 returns 3.
            return 1;
        },
        &value, nullptr);
    sqlite3_close(db);
    return value;
}

// The database goes first (members in reverse order), then the folder.
ScratchStore::~ScratchStore() = default;

ServerConfig ServiceTest::serverConfig() const {
    ServerConfig config;
    config.port = 0;
    config.threads = 4;
    config.catalogueCacheTime = std::chrono::milliseconds(0); // changes show at once
    return config;
}

void ServiceTest::SetUp() {
    std::string whyNot;
    m_scratch = ScratchStore::create(GetParam(), whyNot);
    if (!m_scratch) {
        GTEST_SKIP() << whyNot;
    }
    auto store = openStore(m_scratch->config());
    ASSERT_TRUE(store.ok()) << store.error().message;
    auto server = GameServer::start(serverConfig(), std::move(*store));
    ASSERT_TRUE(server.ok()) << server.error().message;
    m_server = std::move(*server);
    m_client = std::make_unique<TestClient>(m_server->port());
}

// The server holds the store, so it must go before the scratch data under it. Resetting a pointer
// that SetUp never filled does nothing.
void ServiceTest::TearDown() {
    m_client.reset();
    m_server.reset();
    m_scratch.reset();
}

void ServiceTest::registerAccount(const std::string& fbid, const std::string& name, const std::string& code,
                                  const std::string& image) {
    // The image comes before the code here, the other way round from this function's parameters;
    // all four are strings, so a swap would compile.
    auto registered = store().registerAccount(NewAccount{fbid, name, image, code});
    ASSERT_TRUE(registered.ok()) << registered.error().message;
    // A refusal arrives as the value of a successful call, so ok() alone would let it pass.
    ASSERT_EQ(*registered, Refusal::none);
}

void ServiceTest::giveCoins(const std::string& code, std::int32_t coins) {
    auto given = store().updateProgress(code, coins, 1, Actor::client());
    ASSERT_TRUE(given.ok()) << given.error().message;
    ASSERT_EQ(*given, Refusal::none);
}

std::int64_t ServiceTest::addItem(const std::string& title, std::int32_t coins, const std::string& price,
                                  std::optional<std::string> picture) {
    auto id =
        store().addCatalogueItem(NewCatalogueItem{title, coins, price, std::move(picture)}, Actor::admin());
    // ASSERT needs a void function, so a failure is recorded here and the id comes back as 0.
    EXPECT_TRUE(id.ok()) << id.error().message;
    return id.ok() ? *id : 0;
}

} // namespace server::test
