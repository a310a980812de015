#include "server/store/sqlite_store.h"

#include "base/data_directory.h"
#include "base/files.h"
#include "base/log.h"
#include "server/store/sql_store.h"
#include "server/store/sqlite_gathered_log.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

namespace server {

namespace {

// Readers run beside the writer in WAL mode; more connections than the server's store
// workers would only sit idle.
constexpr std::size_t readerLimit = 16;
// Each commit of the one writer is made durable by an fdatasync of the log; up to this many waiting
// writes share one.
constexpr std::size_t writeGroupLimit = 64;
// Pages of a new database. An order or a progress update changes a few index pages scattered
// over the database, and each goes whole into the log and through its sync: at 1 KiB the
// service takes about 1.3 times the orders per second it takes at SQLite's 4 KiB, while a
// reader follows a picture over 11 overflow pages instead of 3 and is no slower in the load
// bench. A database made with other pages keeps them.
constexpr int newDatabasePageSize = 1024;
// The log's lengths (sqliteLogBytesBeforeCopy, sqliteLogBytesAtMost) are long because each copy
// writes every page changed since the last once, however often it changed, and the pages a busy
// writer changes are much the same few thousand: a long log makes copies rare.

// The size of each region of the log's index in shared memory, as SQLite maps them.
constexpr int logIndexRegionBytes = 32 * 1024;

using sql::Value;

/// Lets a map keyed by std::string find a std::string_view without making a string.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

/// The connection's last error. Out of space and storage that refuses writes pass once an
/// operator frees space or remounts, a lock held past the busy timeout once its holder lets
/// go; they are marked temporary.
base::Error sqliteError(sqlite3* db, std::string_view reason) {
    const int code = sqlite3_extended_errcode(db) & 0xff;
    const int systemError = sqlite3_system_errno(db);
    const bool temporary = code == SQLITE_FULL || code == SQLITE_READONLY || code == SQLITE_BUSY ||
                           code == SQLITE_LOCKED ||
                           (code == SQLITE_IOERR && (systemError == ENOSPC || systemError == EROFS));
    return base::Error{"SQLite: " + std::string(reason), temporary};
}

/// The ending of sql.h's inserts of one row that return its id. SQLite collects the rows of a
/// RETURNING clause in a temporary table made for each run, which costs an insert more than
/// the insert itself; these run without it and take the id SQLite keeps anyway.
constexpr std::string_view returningId = " RETURNING id";

/// One run of a cached statement; resets it when destroyed, which also ends the implicit read
/// transaction a stepped SELECT holds.
class SqliteQuery final : public sql::Query {
public:
    /// `insertedId`: the statement is an insert of one row, run without its returningId, whose
    /// row is the new id.
    SqliteQuery(sqlite3* db, sqlite3_stmt* statement, bool insertedId)
        : m_db(db), m_statement(statement), m_insertedId(insertedId) {}
    SqliteQuery(const SqliteQuery&) = delete;
    SqliteQuery& operator=(const SqliteQuery&) = delete;
    ~SqliteQuery() override {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }

    void bind(int number, const Value& value) override {
        const std::string name = "$" + std::to_string(number);
        const int index = sqlite3_bind_parameter_index(m_statement, name.c_str());
        if (index == 0) {
            m_failure = "statement has no parameter " + name;
            return;
        }
        int rc = SQLITE_OK;
        if (const auto* integer = std::get_if<std::int64_t>(&value)) {
            rc = sqlite3_bind_int64(m_statement, index, *integer);
        } else if (const auto* text = std::get_if<std::string_view>(&value)) {
            rc = sqlite3_bind_text64(m_statement, index, text->data(), text->size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
        } else {
            rc = sqlite3_bind_null(m_statement, index);
        }
        if (rc != SQLITE_OK) {
            m_failure = sqlite3_errmsg(m_db);
        }
    }

    /// Runs in process: sent is run to its first row, which the first step then gives.
    void send() override {
        if (!m_stepped) {
            m_sent = step();
        }
    }

    base::Result<bool> step() override {
        if (m_sent) {
            return *std::exchange(m_sent, std::nullopt);
        }
        if (!m_failure.empty()) {
            return base::Error{"SQLite: " + m_failure};
        }
        if (m_insertedId && m_stepped) {
            return false; // its one row was the id
        }
        m_stepped = true;
        const int rc = sqlite3_step(m_statement);
        // The connection's counts are of its last statement, which a statement sent after this
        // one would be by the time they are read.
        m_changes = sqlite3_changes(m_db);
        m_rowId = sqlite3_last_insert_rowid(m_db);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc == SQLITE_DONE) {
            return m_insertedId && m_changes > 0;
        }
        return sqliteError(m_db, sqlite3_errmsg(m_db));
    }

    int changes() const override { return m_changes; }

    std::string text(int column) const override {
        const auto* data = sqlite3_column_text(m_statement, column);
        const int size = sqlite3_column_bytes(m_statement, column);
        return data ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
    }
    std::optional<std::string> optionalText(int column) const override {
        if (sqlite3_column_type(m_statement, column) == SQLITE_NULL) {
            return std::nullopt;
        }
        return text(column);
    }
    std::int64_t int64(int column) const override {
        return m_insertedId ? m_rowId : sqlite3_column_int64(m_statement, column);
    }
    std::int32_t int32(int column) const override { return sqlite3_column_int(m_statement, column); }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_statement;
    bool m_insertedId;
    bool m_stepped = false;
    std::optional<base::Result<bool>> m_sent; ///< the first step, run at send()
    int m_changes = 0;
    sqlite3_int64 m_rowId = 0;
    std::string m_failure;
};

class Checkpointer;

class SqliteConnection final : public sql::Connection {
public:
    /// With a `checkpointer`, a connection of the store: the log its commits leave is copied into
    /// the database file there, not by the committing thread, and its commits return once the
    /// log holds them, before the disk has them; the store syncs the log after (LogSync), so the
    /// one writer runs its next group while another thread waits for the disk.
    static base::Result<std::unique_ptr<SqliteConnection>> open(const std::string& path,
                                                                std::chrono::milliseconds busyTimeout,
                                                                std::shared_ptr<Checkpointer> checkpointer) {
        sqlite3* db = nullptr;
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        const int rc = sqlite3_open_v2(path.c_str(), &db, flags, gatheredLogVfs());
        auto connection =
            std::unique_ptr<SqliteConnection>(new SqliteConnection(db, std::move(checkpointer)));
        if (rc != SQLITE_OK) {
            return base::Error{"cannot open SQLite database " + path + ": " +
                               (db ? sqlite3_errmsg(db) : "out of memory")};
        }
        sqlite3_busy_timeout(db, static_cast<int>(busyTimeout.count()));
        sqlite3_extended_result_codes(db, 1);
        // Before the switch to WAL, which writes the first page of a new database.
        TRY(connection->execute("PRAGMA page_size=" + std::to_string(newDatabasePageSize)));
        // WAL lets readers run beside the writer; a file system that cannot do it would
        // silently keep the old journal, so the answer is checked.
        const auto mode = TRY(connection->switchToWal(busyTimeout));
        if (mode != "wal") {
            return base::Error{"SQLite database " + path + " cannot use WAL (journal mode " + mode + ")"};
        }
        const auto* durability =
            connection->m_checkpointer ? "PRAGMA synchronous=NORMAL" : "PRAGMA synchronous=FULL";
        TRY(connection->execute(durability));
        if (connection->m_checkpointer) {
            sqlite3_wal_hook(db, afterCommit, connection.get());
        }
        return connection;
    }

    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;
    ~SqliteConnection() override {
        for (auto* statement : m_statements) {
            sqlite3_finalize(statement);
        }
        for (auto& [text, statement] : m_texts) {
            sqlite3_finalize(statement);
        }
        sqlite3_close(m_db);
    }

    /// Transaction control runs the same few texts for every write: a text of one statement
    /// stays prepared. Texts of several statements (the schema) run through sqlite3_exec.
    base::Result<void> execute(std::string_view text) override {
        auto known = m_texts.find(text);
        if (known == m_texts.end()) {
            sqlite3_stmt* statement = nullptr;
            const char* rest = nullptr;
            const int rc = sqlite3_prepare_v3(m_db, text.data(), static_cast<int>(text.size()),
                                              SQLITE_PREPARE_PERSISTENT, &statement, &rest);
            if (rc != SQLITE_OK || statement == nullptr ||
                std::string_view(rest, text.data() + text.size() - rest).find_first_not_of(" \t\r\n;") !=
                    std::string_view::npos) {
                sqlite3_finalize(statement);
                return executeScript(text);
            }
            known = m_texts.emplace(std::string(text), statement).first;
        }
        sqlite3_stmt* statement = known->second;
        int rc = SQLITE_ROW;
        while (rc == SQLITE_ROW) {
            rc = sqlite3_step(statement);
        }
        sqlite3_reset(statement);
        return rc == SQLITE_DONE ? base::Result<void>()
                                 : base::Result<void>(sqliteError(m_db, sqlite3_errmsg(m_db)));
    }

    /// The database's page size (0 when it cannot be read).
    int pageSize() {
        auto size = firstValue("PRAGMA page_size");
        return size ? std::atoi(size->c_str()) : 0;
    }

    /// Copies as much of the log into the database file as no reader still needs; with
    /// `startOver`, waits (up to the busy timeout) for the readers of older commits to let go,
    /// copies all of it, then waits for every reader of the log to let go, so the next commit
    /// writes the log from its start.
    void checkpoint(bool startOver = false) {
        const int mode = startOver ? SQLITE_CHECKPOINT_RESTART : SQLITE_CHECKPOINT_PASSIVE;
        const int rc = sqlite3_wal_checkpoint_v2(m_db, nullptr, mode, nullptr, nullptr);
        if (rc != SQLITE_OK && rc != SQLITE_BUSY) { // busy: another connection is at it
            base::Log::write("store: a checkpoint of the SQLite log failed: " +
                                 std::string(sqlite3_errmsg(m_db)),
                             base::Severity::warning);
        }
    }

    base::Result<std::unique_ptr<sql::Query>> prepare(sql::Statement statement) override {
        sqlite3_stmt*& cached = m_statements[sql::index(statement)];
        auto text = sql::text(statement);
        const bool insertedId = text.ends_with(returningId);
        if (insertedId) {
            text.remove_suffix(returningId.size());
        }
        if (cached == nullptr &&
            sqlite3_prepare_v3(m_db, text.data(), static_cast<int>(text.size()), SQLITE_PREPARE_PERSISTENT,
                               &cached, nullptr) != SQLITE_OK) {
            return sqliteError(m_db, sqlite3_errmsg(m_db));
        }
        return std::unique_ptr<sql::Query>(std::make_unique<SqliteQuery>(m_db, cached, insertedId));
    }

    /// Takes the write lock at BEGIN, so writers of several processes queue on the busy
    /// timeout instead of failing at their first write.
    base::Result<void> beginWrite() override { return execute("BEGIN IMMEDIATE"); }

    /// The write transaction already holds the database's one write lock.
    base::Result<void> lockSchema() override { return {}; }
    /// The one writer never waits for a row lock of another transaction.
    bool lostConflict() const override { return false; }

    bool reusable() const override { return sqlite3_get_autocommit(m_db) != 0; }

    bool stillOpen() override { return true; }

    /// From now on a statement that would wait for another connection's lock fails at once.
    void neverWait() { sqlite3_busy_timeout(m_db, 0); }

    bool inTransaction() const { return sqlite3_get_autocommit(m_db) == 0; }

    /// The log's index in shared memory (the wal-index), as SQLite maps it for this connection
    /// once it has read; nullptr before. It stays mapped while the connection is open.
    const volatile void* logIndex() {
        sqlite3_file* file = nullptr;
        if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
            file == nullptr || file->pMethods == nullptr || file->pMethods->iVersion < 2) {
            return nullptr;
        }
        void volatile* region = nullptr;
        if (file->pMethods->xShmMap(file, 0, logIndexRegionBytes, 0, &region) != SQLITE_OK) {
            return nullptr;
        }
        return region;
    }

private:
    SqliteConnection(sqlite3* db, std::shared_ptr<Checkpointer> checkpointer)
        : m_db(db), m_checkpointer(std::move(checkpointer)) {}

    static int afterCommit(void* self, sqlite3*, const char*, int logPages);

    base::Result<void> executeScript(std::string_view text) {
        char* message = nullptr;
        if (sqlite3_exec(m_db, std::string(text).c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            std::string reason = message ? message : sqlite3_errmsg(m_db);
            sqlite3_free(message);
            return sqliteError(m_db, reason);
        }
        return {};
    }

    /// Switching a database that is not yet in WAL mode takes its file lock without SQLite's busy
    /// wait, so servers starting together on a new file would fail; the switch is tried again
    /// until the busy timeout has passed.
    base::Result<std::string> switchToWal(std::chrono::milliseconds busyTimeout) {
        const auto giveUp = std::chrono::steady_clock::now() + busyTimeout;
        for (;;) {
            auto mode = firstValue("PRAGMA journal_mode=WAL");
            if (mode || (sqlite3_errcode(m_db) & 0xff) != SQLITE_BUSY ||
                std::chrono::steady_clock::now() >= giveUp) {
                return mode;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    /// The first column of the first row of a statement without parameters ("" when none).
    base::Result<std::string> firstValue(const std::string& text) {
        std::string value;
        char* message = nullptr;
        const auto takeFirst = [](void* out, int columns, char** values, char**) {
            if (columns > 0 && values[0]) {
                *static_cast<std::string*>(out) = values[0];
            }
            return 1; // one row is enough
        };
        const int rc = sqlite3_exec(m_db, text.c_str(), takeFirst, &value, &message);
        sqlite3_free(message);
        if (rc != SQLITE_OK && rc != SQLITE_ABORT) {
            return base::Error{std::string("SQLite: ") + sqlite3_errmsg(m_db)};
        }
        return value;
    }

    sqlite3* m_db;
    std::shared_ptr<Checkpointer> m_checkpointer;
    std::array<sqlite3_stmt*, sql::statementCount> m_statements{};
    std::unordered_map<std::string, sqlite3_stmt*, TextHash, std::equal_to<>> m_texts;
};

/// Copies the log into the database file on a thread and a connection of its own, so a
/// group commit does not wait for the copy and its fsync. The log starts over only once it is
/// copied to its end, which a copy beside a busy writer never reaches: after each such copy
/// the writer copies the few pages its commits added meanwhile itself.
class Checkpointer {
public:
    static base::Result<std::shared_ptr<Checkpointer>> start(const std::string& path,
                                                             std::chrono::milliseconds busyTimeout) {
        auto connection = TRY(SqliteConnection::open(path, busyTimeout, nullptr));
        const int pageSize = connection->pageSize();
        if (pageSize <= 0) {
            return base::Error{"cannot read the page size of SQLite database " + path};
        }
        return std::make_shared<Checkpointer>(std::move(connection), sqliteLogBytesBeforeCopy / pageSize,
                                              sqliteLogBytesAtMost / pageSize);
    }

    Checkpointer(std::unique_ptr<SqliteConnection> connection, int checkpointPages, int logPagesAtMost)
        : m_connection(std::move(connection)), m_checkpointPages(checkpointPages),
          m_logPagesAtMost(logPagesAtMost), m_thread([this] { run(); }) {}
    Checkpointer(const Checkpointer&) = delete;
    Checkpointer& operator=(const Checkpointer&) = delete;
    ~Checkpointer() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    /// After a commit that left the log `logPages` long: whether the writer is to copy the rest
    /// now; otherwise it is copied here when it is long enough.
    bool writerCopies(int logPages) {
        if (logPages > m_logPagesAtMost || m_copied.exchange(false)) {
            return true;
        }
        if (logPages >= m_checkpointPages) {
            {
                std::lock_guard lock(m_mutex);
                m_due = true;
            }
            m_wake.notify_one();
        }
        return false;
    }

private:
    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_due || m_stopping; });
            if (m_stopping) {
                return;
            }
            lock.unlock();
            m_connection->checkpoint();
            lock.lock();
            m_due = false; // asked again meanwhile: the writer copies that
            m_copied = true;
        }
    }

    std::unique_ptr<SqliteConnection> m_connection;
    const int m_checkpointPages;
    const int m_logPagesAtMost;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_due = false;
    bool m_stopping = false;
    std::atomic<bool> m_copied{false}; ///< a copy here ended since the writer last copied
    std::thread m_thread;              ///< last: it starts once the rest is made
};

int SqliteConnection::afterCommit(void* self, sqlite3*, const char*, int logPages) {
    auto& connection = *static_cast<SqliteConnection*>(self);
    if (connection.m_checkpointer->writerCopies(logPages)) {
        // Readers keep their snapshots across requests and take a new one only after a change,
        // so a copy that does not wait for them stops a commit short of the end and the log
        // never starts over. They let go soon (SqliteSnapshot), so the writer waits for them.
        connection.checkpoint(true);
    }
    return SQLITE_OK;
}

/// Reads on one connection that keeps its read transaction from one call to the next: a read
/// then takes no lock of the log's index (SQLite's read marks, an fcntl each way, and the
/// mutex of the process's shared memory). Before each use, the index's header, which every
/// commit of any connection or process rewrites, is compared with the one seen before the
/// snapshot was taken; only when it differs does the snapshot end and a new one begin, so a
/// read holds every commit made before it started. The header is read before the new
/// snapshot begins: a commit between the two only makes the next use begin again. A torn read
/// of a header being written differs from the one seen, which costs a needless new snapshot.
/// So does a checkpoint's progress, read beside it: a snapshot taken once the log is copied to
/// its end reads the database file alone, which lets the log start over.
/// The new snapshot's locks are tried, never waited for (busy timeout 0, and SQLite's own
/// pauses between tries cut short): a read that would wait goes to the read workers instead.
class SqliteSnapshot final : public sql::Snapshot {
public:
    static base::Result<std::unique_ptr<sql::Snapshot>> open(const std::string& path,
                                                             std::chrono::milliseconds busyTimeout) {
        auto connection = TRY(SqliteConnection::open(path, busyTimeout, nullptr));
        TRY(connection->execute("PRAGMA query_only=1"));
        TRY(connection->execute(startRead)); // maps the log's index
        const auto* index = connection->logIndex();
        if (index == nullptr) {
            return base::Error{"SQLite database " + path + ": its log index cannot be read"};
        }
        connection->neverWait();
        return std::unique_ptr<sql::Snapshot>(new SqliteSnapshot(std::move(connection), index));
    }

    sql::Connection* current() override {
        const auto seen = header();
        if (m_connection->inTransaction() && seen == m_taken) {
            return m_connection.get();
        }
        letGo();
        m_taken = seen;
        const WithoutPauses hurried;
        if (!m_connection->execute("BEGIN") || !m_connection->execute(startRead)) {
            (void)m_connection->execute("ROLLBACK");
            return nullptr;
        }
        return m_connection.get();
    }

    void letGo() override {
        if (m_connection->inTransaction()) {
            (void)m_connection->execute("COMMIT");
        }
    }

private:
    /// The first copy of the log index's header (https://www.sqlite.org/walformat.html, 48
    /// bytes), where a commit changes the change counter, frame count and checksum, and then
    /// the frames the checkpoints have copied (nBackfill, at byte 96).
    using Header = std::array<std::uint32_t, 13>;
    static constexpr std::size_t headerWords = 12;
    static constexpr std::size_t copiedWord = 96 / 4;
    // Reads the database's header, which starts the read transaction.
    static constexpr std::string_view startRead = "PRAGMA schema_version";

    SqliteSnapshot(std::unique_ptr<SqliteConnection> connection, const volatile void* index)
        : m_connection(std::move(connection)), m_index(static_cast<const volatile std::uint32_t*>(index)) {}

    Header header() const {
        Header words;
        for (std::size_t i = 0; i < headerWords; ++i) {
            words[i] = m_index[i];
        }
        words[headerWords] = m_index[copiedWord];
        std::atomic_thread_fence(std::memory_order_acquire);
        return words;
    }

    const std::unique_ptr<SqliteConnection> m_connection;
    const volatile std::uint32_t* const m_index;
    Header m_taken{};
};

/// Makes the store connections' commits durable after they return. In WAL mode with
/// synchronous=NORMAL a commit is written to the log, not synced, and the log is the same file
/// for every commit until the last connection closes (the checkpointer's stays open), so one
/// fdatasync of it covers every commit made before the call. The first call also syncs the data
/// directory, which holds the log's name. Any thread, any number at once.
class LogSync {
public:
    explicit LogSync(const std::filesystem::path& database)
        : m_log(database.string() + "-wal"), m_folder(database.parent_path()) {}

    base::Result<void> operator()() {
        if (!m_folderSynced.load()) {
            if (auto synced = base::syncWrittenData(m_folder); !synced) {
                return synced;
            }
            m_folderSynced = true;
        }
        return base::syncWrittenData(m_log);
    }

private:
    const std::filesystem::path m_log;
    const std::filesystem::path m_folder;
    std::atomic<bool> m_folderSynced{false};
};

} // namespace

base::Result<sql::Driver> openSqliteDriver(const std::string& path, std::chrono::milliseconds busyTimeout) {
    auto checkpointer = TRY(Checkpointer::start(path, busyTimeout));
    return sql::Driver{
        sql::Dialect::sqlite,
        readerLimit,
        1,
        writeGroupLimit,
        [path, busyTimeout, checkpointer]() -> base::Result<std::unique_ptr<sql::Connection>> {
            return std::unique_ptr<sql::Connection>(
                TRY(SqliteConnection::open(path, busyTimeout, checkpointer)));
        },
        [sync = std::make_shared<LogSync>(path)] { return (*sync)(); },
        [folder = std::filesystem::path(path).parent_path()]() -> base::Result<void> {
            if (!base::folderTakesWrites(folder)) {
                return base::Error{"the disk of " + folder.string() + " is full or read-only", true};
            }
            return {};
        },
        [path, busyTimeout] { return SqliteSnapshot::open(path, busyTimeout); }};
}

SqliteFileCheck checkSqliteFile(const std::filesystem::path& file, std::chrono::milliseconds wait) {
    using Verdict = SqliteFileCheck::Verdict;
    if (!base::fileExists(file)) {
        return {};
    }
    prepareSqlite();
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    std::string checked;
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, static_cast<int>(wait.count()));
        rc = sqlite3_exec(db, "BEGIN IMMEDIATE; ROLLBACK", nullptr, nullptr, nullptr);
    }
    if (rc == SQLITE_OK) {
        const auto takeFirst = [](void* out, int columns, char** values, char**) {
            *static_cast<std::string*>(out) = columns > 0 && values[0] ? values[0] : "";
            return 1;
        };
        rc = sqlite3_exec(db, "PRAGMA quick_check(1)", takeFirst, &checked, nullptr);
        rc = rc == SQLITE_ABORT ? SQLITE_OK : rc;
    }
    SqliteFileCheck found;
    const int primary = rc & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
        found.verdict = Verdict::inUse;
    } else if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT) {
        found = {Verdict::damaged, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
    } else if (rc == SQLITE_OK && checked != "ok") {
        found = {Verdict::damaged, checked};
    }
    sqlite3_close(db);
    return found;
}

base::Result<std::unique_ptr<Store>> openSqliteStore(const std::string& dataDir,
                                                     std::chrono::milliseconds busyTimeout) {
    if (auto made = base::createPrivateFolders(dataDir); !made) {
        return base::Error{"cannot create data directory " + dataDir + ": " + made.error().message};
    }
    const auto path = (std::filesystem::path(dataDir) / sqliteFileName).string();
    // Made before SQLite opens it, which gives the log and its index this file's mode.
    if (auto made = base::createPrivateFile(path); !made) {
        return base::Error{"SQLite database: " + made.error().message, !base::folderTakesWrites(dataDir)};
    }
    auto store = [&]() -> base::Result<std::unique_ptr<Store>> {
        return openSqlStore(TRY(openSqliteDriver(path, busyTimeout)));
    }();
    if (!store && !base::folderTakesWrites(dataDir)) {
        // Said at start, where an operator reads it: the message alone does not name the place.
        return base::Error{"SQLite database " + path + ": " + store.error().message +
                               " (the data directory is read-only or its disk is full)",
                           true};
    }
    return store;
}

} // namespace server
