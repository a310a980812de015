// The VFS that gathers a commit's log frames into few writes, on real files: a commit of any size
// is in the log file (where another process, or what a killed one leaves, would find it) when it
// returns, and frames that a rolled-back transaction wrote never land over another connection's
// later commit.
#include "server/store/sqlite_gathered_log.h"
#include "tests/support/temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdexcept>
#include <string>

namespace server::test {
namespace {

class Database {
public:
    Database(const std::filesystem::path& path, const char* vfs) {
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs) !=
            SQLITE_OK) {
            throw std::runtime_error("cannot open " + path.string());
        }
        run("PRAGMA journal_mode=WAL");
        // The log keeps every commit, so a copy of the files shows what the log holds.
        run("PRAGMA wal_autocheckpoint=0");
        run("PRAGMA synchronous=NORMAL");
    }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database() { sqlite3_close(m_db); }

    void run(const std::string& sql) { (void)value(sql); }

    /// The first column of the last row ("" without rows); throws on an error.
    std::string value(const std::string& sql) {
        std::string found;
        char* message = nullptr;
        const auto take = [](void* out, int, char** values, char**) {
            *static_cast<std::string*>(out) = values[0] ? values[0] : "NULL";
            return 0;
        };
        if (sqlite3_exec(m_db, sql.c_str(), take, &found, &message) != SQLITE_OK) {
            const std::string reason = message ? message : sqlite3_errmsg(m_db);
            sqlite3_free(message);
            throw std::runtime_error(sql + ": " + reason);
        }
        return found;
    }

private:
    sqlite3* m_db = nullptr;
};

/// The database and its log as a killed process would leave them, opened apart.
std::string afterKill(const std::filesystem::path& database, const std::filesystem::path& folder,
                      const std::string& sql) {
    const auto copy = folder / "copy.sqlite3";
    std::filesystem::copy_file(database, copy);
    std::filesystem::copy_file(database.string() + "-wal", copy.string() + "-wal");
    Database opened(copy, nullptr);
    EXPECT_EQ(opened.value("PRAGMA integrity_check"), "ok");
    return opened.value(sql);
}

TEST(SqliteGatheredLog, ACommitOfAnySizeIsInTheLogFileWhenItReturns) {
    testsupport::TempFolder folder;
    const auto path = folder.path() / "log.sqlite3";
    Database writer(path, gatheredLogVfs());
    Database reader(path, nullptr);
    writer.run("CREATE TABLE t (v BLOB)");
    long long bytes = 0;
    // One frame, a few, more than one of the system's largest writes, and many of them.
    for (const int size : {10, 5'000, 200'000, 3'000'000, 10}) {
        writer.run("INSERT INTO t VALUES (zeroblob(" + std::to_string(size) + "))");
        bytes += size;
        EXPECT_EQ(reader.value("SELECT sum(length(v)) FROM t"), std::to_string(bytes)) << size;
    }
    EXPECT_EQ(afterKill(path, folder.path(), "SELECT sum(length(v)) FROM t"), std::to_string(bytes));
}

TEST(SqliteGatheredLog, FramesOfARolledBackTransactionNeverLandOverALaterCommit) {
    testsupport::TempFolder folder;
    const auto path = folder.path() / "log.sqlite3";
    Database first(path, gatheredLogVfs());
    Database second(path, gatheredLogVfs());
    first.run("CREATE TABLE t (who TEXT, v BLOB)");
    // A small page cache makes the large transaction write frames before it ends.
    first.run("PRAGMA cache_size=8");
    first.run("BEGIN");
    for (int row = 0; row < 300; ++row) {
        first.run("INSERT INTO t VALUES ('first', randomblob(900))");
    }
    first.run("ROLLBACK");
    // The second's commits take the log's place where the rolled-back frames were written.
    for (int row = 0; row < 400; ++row) {
        second.run("INSERT INTO t VALUES ('second', randomblob(900))");
    }
    EXPECT_EQ(first.value("SELECT count(*) FROM t"), "400");
    first.run("INSERT INTO t VALUES ('first', randomblob(900))");
    EXPECT_EQ(afterKill(path, folder.path(),
                        "SELECT (SELECT count(*) FROM t WHERE who = 'second') || ' ' || "
                        "(SELECT count(*) FROM t WHERE who = 'first')"),
              "400 1");
}

} // namespace
} // namespace server::test
