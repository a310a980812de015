#pragma once

#include "server/store/sql_driver.h"
#include "server/store/store.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace server {

/// File name of the SQLite database inside the data directory.
inline constexpr const char* sqliteFileName = "purrvale-server.sqlite3";

/// How long the SQLite log grows before a thread of the store copies it into the database file,
/// and how long before the writer does, when that thread cannot keep up.
inline constexpr int sqliteLogBytesBeforeCopy = 32 * 1024 * 1024;
inline constexpr int sqliteLogBytesAtMost = 4 * sqliteLogBytesBeforeCopy;

/// Opens (creating directory and file if needed) the SQLite back end in `dataDir`: WAL journal
/// so reads run beside the one writer connection, every write on disk before it is answered
/// (the writer's group commits are synced by Store::syncWrites, the others before they return)
/// so an accepted order survives power loss, a busy timeout, and BEGIN IMMEDIATE for every
/// write so writers of several processes queue instead of failing.
base::Result<std::unique_ptr<Store>>
openSqliteStore(const std::string& dataDir, std::chrono::milliseconds busyTimeout = defaultBusyTimeout);

/// What a look at an existing SQLite database finds before a store opens it.
struct SqliteFileCheck {
    enum class Verdict {
        openable, ///< nothing against opening it (also: no file yet, or a failure the open will report)
        damaged,  ///< not a database, or its pages fail SQLite's quick check
        inUse,    ///< another process held its write lock for all of `wait`
    };
    Verdict verdict = Verdict::openable;
    /// SQLite's words for what is damaged.
    std::string reason;
};

/// Opens `file` if it exists, takes and gives back its write lock (waiting up to `wait`) and
/// runs SQLite's quick check of its pages; changes nothing.
SqliteFileCheck checkSqliteFile(const std::filesystem::path& file, std::chrono::milliseconds wait);

/// The connections of openSqliteStore to the database file `path`, for openSqlStore; its
/// syncCommits makes the writer's commits durable.
base::Result<sql::Driver> openSqliteDriver(const std::string& path,
                                           std::chrono::milliseconds busyTimeout = defaultBusyTimeout);

} // namespace server
