#include "server/store/sqlite_store.h"
#include "tests/server/schema_two_database.h"
#include "tests/server/service_fixture.h"
#include "tests/support/file_modes.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace server::test {
namespace {

/// Runs one statement on the data directory's database, outside the store.
std::string sqliteValue(const std::string& dataDir, const std::string& statement) {
    sqlite3* db = nullptr;
    sqlite3_open((dataDir + "/" + sqliteFileName).c_str(), &db);
    std::string value;
    sqlite3_exec(
        db, statement.c_str(),
        [](void* out, int, char** values, char**) {
            *static_cast<std::string*>(out) = values[0] ? values[0] : "";
            return 0;
        },
        &value, nullptr);
    sqlite3_close(db);
    return value;
}

class SqliteStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        m_scratch = ScratchStore::create(Backend::sqlite, whyNot);
        ASSERT_TRUE(m_scratch) << whyNot;
    }
    const std::string& dataDir() const { return m_scratch->config().dataDir; }

    std::unique_ptr<ScratchStore> m_scratch;
};

TEST_F(SqliteStoreTest, DatabaseIsInWalModeAndKeepsDataAcrossReopening) {
    {
        auto store = openStore(m_scratch->config());
        ASSERT_TRUE(store.ok()) << store.error().message;
        ASSERT_EQ((*store)->registerAccount({"1", "Ann", "aW1n", "ann1"}).value(), Refusal::none);
    }
    EXPECT_EQ(sqliteValue(dataDir(), "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(sqliteValue(dataDir(), "PRAGMA page_size"), "1024");
    auto reopened = openStore(m_scratch->config());
    ASSERT_TRUE(reopened.ok()) << reopened.error().message;
    EXPECT_TRUE((*reopened)->accountExists("1").value());
}

TEST_F(SqliteStoreTest, DatabaseOfANewerSchemaIsRefused) {
    ASSERT_TRUE(openStore(m_scratch->config()).ok());
    sqliteValue(dataDir(), "UPDATE schema_version SET version = version + 1");
    auto store = openStore(m_scratch->config());
    ASSERT_FALSE(store.ok());
    EXPECT_NE(store.error().message.find("newer purrvale-server"), std::string::npos)
        << store.error().message;
}

TEST_F(SqliteStoreTest, ServersStartingTogetherOnANewDatabaseAllStart) {
    ASSERT_NE(openedTogether([&] { return openStore(m_scratch->config()); }), nullptr);
    EXPECT_EQ(sqliteValue(dataDir(), "PRAGMA journal_mode"), "wal");
}

TEST_F(SqliteStoreTest, PicturesOfASchemaTwoDatabaseMoveOutOfTheAccountsRowsAndStay) {
    std::filesystem::create_directories(dataDir());
    sqliteValue(dataDir(), schemaTwoAccounts("INTEGER PRIMARY KEY AUTOINCREMENT"));
    auto store = openedTogether([&] { return openStore(m_scratch->config()); });
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(sqliteValue(dataDir(), "SELECT group_concat(version) FROM schema_version"), "6");
    EXPECT_EQ(sqliteValue(dataDir(), "PRAGMA page_size"), "4096") << "a database keeps its pages";
    EXPECT_EQ(
        sqliteValue(dataDir(), "SELECT count(*) FROM pragma_table_info('accounts') WHERE name = 'image'"),
        "0");
    expectSchemaTwoAccountsKept(*store);
    EXPECT_EQ(sqliteValue(dataDir(), "SELECT count(*) FROM account_images"), "2");
    EXPECT_EQ(sqliteValue(dataDir(), "SELECT count(*) FROM coin_ledger"), "2") << "the reports since";
    EXPECT_EQ(sqliteValue(dataDir(), "SELECT group_concat(account) FROM earn_baselines"), "1,3")
        << "Ann's and Cy's";
}

TEST_F(SqliteStoreTest, ASchemaFourDatabaseGainsBansStockAndShopOrderKeepingItsItemsInIdOrder) {
    {
        auto store = openStore(m_scratch->config());
        ASSERT_TRUE(store.ok()) << store.error().message;
        ASSERT_EQ((*store)->addCatalogueItem({"Mug", 5, "$1", std::nullopt}, Actor::admin()).value(), 1);
        ASSERT_EQ((*store)->addCatalogueItem({"Hat", 7, "$2", std::nullopt}, Actor::admin()).value(), 2);
    }
    // As version 4 left it: none of the columns the console added.
    sqliteValue(dataDir(),
                "ALTER TABLE accounts DROP COLUMN banned; ALTER TABLE catalogue DROP COLUMN position; "
                "ALTER TABLE catalogue DROP COLUMN in_stock; ALTER TABLE orders DROP COLUMN tracking; "
                "ALTER TABLE orders DROP COLUMN updated_at; DROP TABLE operators; "
                "UPDATE schema_version SET version = 4");
    auto store = openedTogether([&] { return openStore(m_scratch->config()); });
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(sqliteValue(dataDir(), "SELECT group_concat(version) FROM schema_version"), "6");
    const auto items = store->catalogue().value();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].title, "Mug");
    EXPECT_EQ(items[0].position, 1);
    EXPECT_TRUE(items[1].inStock);
    EXPECT_EQ(store->addOperator("ann", "$argon2id$hash", Actor::admin()).value(), Refusal::none);
    EXPECT_EQ(store->addCatalogueItem({"Cap", 3, "$3", std::nullopt}, Actor::admin()).value(), 3);
    EXPECT_EQ(store->catalogue().value().back().position, 3) << "a new item comes last";
}

// The writer leaves copying its log into the database file to another thread; the log must
// still start over rather than grow with every write.
TEST_F(SqliteStoreTest, TheLogStaysShortUnderManyWritesAndTheDatabaseFileKeepsThemAll) {
    auto store = openStore(m_scratch->config());
    ASSERT_TRUE(store.ok()) << store.error().message;
    const std::string picture(64 * 1024, 'p');
    // Beyond the longest the log may grow before the writer copies it itself.
    const int accounts = 5 * sqliteLogBytesBeforeCopy / static_cast<int>(picture.size());
    for (int i = 0; i < accounts; ++i) {
        const auto id = std::to_string(i);
        ASSERT_EQ((*store)->registerAccount({id, "Cat " + id, picture, "code" + id}).value(), Refusal::none);
    }
    const auto log = std::filesystem::path(dataDir()) / (std::string(sqliteFileName) + "-wal");
    // The file keeps its longest length; a copy beside a busy writer may let it grow to the most.
    EXPECT_LE(std::filesystem::file_size(log), sqliteLogBytesAtMost + 2 * picture.size());
    store->reset();
    EXPECT_EQ(sqliteValue(dataDir(), "SELECT count(*) FROM account_images WHERE length(image) = 65536"),
              std::to_string(accounts));
}

// SQLite gives the log and its index the database's mode, and its own default lets everyone read.
TEST_F(SqliteStoreTest, TheFolderTheDatabaseItsLogAndIndexAreTheOwnersAloneWhateverTheUmask) {
    const std::filesystem::path folder = m_scratch->tempDir() / "share" / "service";
    const std::filesystem::path database = folder / sqliteFileName;
    testsupport::ScopedUmask open(0);
    auto store = openStore(StoreConfig{folder.string(), ""});
    ASSERT_TRUE(store.ok()) << store.error().message;
    ASSERT_EQ((*store)->registerAccount({"1", "Ann", "aW1n", "ann1"}).value(), Refusal::none);
    for (const auto& made : {folder.parent_path(), folder}) {
        EXPECT_EQ(testsupport::modeOf(made), 0700) << made;
    }
    for (const char* ending : {"", "-wal", "-shm"}) {
        EXPECT_EQ(testsupport::modeOf(database.string() + ending), 0600) << ending;
    }
}

TEST_F(SqliteStoreTest, UnusableDataDirectoryIsAnError) {
    const auto blocker = m_scratch->tempDir() / "file";
    { std::ofstream(blocker.string()) << "x"; }
    auto store = openStore(StoreConfig{(blocker / "data").string(), ""});
    ASSERT_FALSE(store.ok());
    EXPECT_NE(store.error().message.find("cannot create data directory"), std::string::npos)
        << store.error().message;
}

TEST(StoreConfig, PasswordsAreRedactedFromDatabaseUrls) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"postgresql://purrvale:s3cret@db.example:5432/purrvale",
         "postgresql://purrvale:***@db.example:5432/purrvale"},
        {"postgresql://purrvale@db.example/purrvale", "postgresql://purrvale@db.example/purrvale"},
        {"postgres://u:p%40ss@h/d?sslmode=require", "postgres://u:***@h/d?sslmode=require"},
        {"postgresql:///purrvale?host=/run&password=s3cret&user=u",
         "postgresql:///purrvale?host=/run&password=***&user=u"},
        {"postgresql://h/d?application_name=password=x", "postgresql://h/d?application_name=password=x"},
    };
    for (const auto& [url, redacted] : cases) {
        EXPECT_EQ(redactedUrl(url), redacted);
    }
}

TEST(StoreConfig, OnlyPostgresqlUrlsAreDatabases) {
    auto store = openStore(StoreConfig{"", "mysql://u:s3cret@h/d"});
    ASSERT_FALSE(store.ok());
    EXPECT_EQ(store.error().message.find("s3cret"), std::string::npos) << store.error().message;
    EXPECT_FALSE(openStore(StoreConfig{}).ok());
}

} // namespace
} // namespace server::test
