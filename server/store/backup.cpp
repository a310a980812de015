/*
 * Copies a whole store into a file and back, choosing SQLite or PostgreSQL by whether
 * `databaseUrl` is empty. SQLite is copied in this process through its library, PostgreSQL by
 * client tools started as child processes. A backup creates the target file, fills it and removes
 * it again on failure. A restore checks the copy, takes the store's lock exclusively, replaces the
 * data and opens the store once more. Servers hold the same lock shared, so a restore and a server
 * exclude each other for as long as the returned lock object lives.
 */
#include "server/store/backup.h"

#include "base/files.h"
#include "server/store/sqlite_gathered_log.h"
#include "server/store/sqlite_store.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libpq-fe.h>
#include <memory>
#include <spawn.h>
#include <sqlite3.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves the declaration of this variable to the program; runTool builds the child's
// environment from it.
extern char** environ;

namespace server {

namespace {

/// "the SQLite store in DIR" or "the PostgreSQL store at URL", for errors.
std::string describeStoreBriefly(const StoreConfig& config) {
    return config.databaseUrl.empty() ? "the SQLite store in " + config.dataDir
                                      : "the PostgreSQL store at " + redactedUrl(config.databaseUrl);
}

// --- SQLite ---

struct SqliteClose {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteClose>;

base::Result<SqliteHandle> openSqlite(const std::filesystem::path& file, int flags) {
    prepareSqlite();
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
    // SQLite usually hands out a handle even when opening fails, and that handle must be closed
    // too. Owning it before `rc` is looked at covers the error path, where the message is still
    // read from it.
    SqliteHandle handle(db);
    if (rc != SQLITE_OK) {
        return base::Error{"cannot open SQLite database " + file.string() + ": " +
                           (db ? sqlite3_errmsg(db) : "out of memory")};
    }
    // Without a timeout, a lock held by another connection would fail a statement at once with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(db, static_cast<int>(defaultBusyTimeout.count()));
    return handle;
}

std::filesystem::path sqliteFile(const StoreConfig& config) {
    return std::filesystem::path(config.dataDir) / sqliteFileName;
}

/// Runs `text` with `$1` bound to `parameter` (when given) to its end.
base::Result<void> runSqlite(sqlite3* db, const char* text, const std::string* parameter = nullptr) {
    // Stays null when preparing fails, so that early return has nothing to finalize.
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, text, -1, &statement, nullptr) != SQLITE_OK) {
        return base::Error{std::string("SQLite: ") + sqlite3_errmsg(db)};
    }
    if (parameter) {
        // SQLITE_TRANSIENT makes SQLite take its own copy of the text during the call.
        sqlite3_bind_text(statement, 1, parameter->c_str(), -1, SQLITE_TRANSIENT);
    }
    int rc = SQLITE_ROW;
    // Rows are discarded, but stepping goes on to the end because an error may show up only after
    // some rows.
    while (rc == SQLITE_ROW) {
        rc = sqlite3_step(statement);
    }
    // Finalizing after a failed step reports that step's error again, so sqlite3_errmsg below
    // still describes it.
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE) {
        return base::Error{std::string("SQLite: ") + sqlite3_errmsg(db)};
    }
    return {};
}

base::Result<void> checkSqliteBackup(const std::filesystem::path& file) {
    if (!std::filesystem::is_regular_file(file)) {
        return base::Error{"no backup file " + file.string()};
    }
    const auto db = TRY(openSqlite(file, SQLITE_OPEN_READONLY));
    // SQLite reads the file lazily, so opening succeeds even on a file that is no database; this
    // query is what first reads it and also shows that the expected table is there.
    if (auto read = runSqlite(db.get(), "SELECT version FROM schema_version"); !read) {
        return base::Error{file.string() + " is not a backup of a purrvale-server store (" +
                           read.error().message + ")"};
    }
    return {};
}

base::Result<void> backupSqlite(const StoreConfig& config, const std::filesystem::path& file) {
    const auto db = TRY(openSqlite(sqliteFile(config), SQLITE_OPEN_READONLY));
    const std::string target = file.string();
    // Binding the path instead of pasting it into the statement keeps a quote in a file name from
    // ending the SQL literal.
    return runSqlite(db.get(), "VACUUM INTO $1", &target);
}

base::Result<void> restoreSqlite(const StoreConfig& config, const std::filesystem::path& file) {
    const auto source = TRY(openSqlite(file, SQLITE_OPEN_READONLY));
    // Opened without SQLITE_OPEN_CREATE, so the database file must exist already; restoreStore
    // opens the store beforehand for that reason.
    const auto target = TRY(openSqlite(sqliteFile(config), SQLITE_OPEN_READWRITE));
    sqlite3_backup* copy = sqlite3_backup_init(target.get(), "main", source.get(), "main");
    if (!copy) {
        // A failed sqlite3_backup_init leaves its error on the destination connection, not on the
        // source.
        return base::Error{std::string("SQLite: ") + sqlite3_errmsg(target.get())};
    }
    // -1 copies all remaining pages in one call, so no other writer gets in between batches of
    // pages. If it stops early, finishing the copy rolls the target back.
    const int stepped = sqlite3_backup_step(copy, -1);
    // Needed after success and failure alike, and before the two connections close; the step's own
    // code is kept for the test below.
    sqlite3_backup_finish(copy);
    if (stepped != SQLITE_DONE) {
        return base::Error{std::string("SQLite restore: ") + sqlite3_errstr(stepped)};
    }
    return {};
}

// --- PostgreSQL ---

/// `url` as a conninfo text without its password, and the password apart: the tools get it
/// through their environment, where other users cannot read it as they can a command line.
struct ToolConnection {
    std::string conninfo;
    std::string password;
};

// Quotes a value for a conninfo text, where spaces separate the pairs and an empty value needs
// quotes. A quote or backslash inside gets a backslash in front: `a b'c` becomes `'a b\'c'`.
std::string quotedConninfoValue(std::string_view value) {
    std::string quoted = "'";
    for (const char c : value) {
        if (c == '\'' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "'";
}

base::Result<ToolConnection> toolConnection(const std::string& url) {
    char* failure = nullptr;
    PQconninfoOption* options = PQconninfoParse(url.c_str(), &failure);
    if (!options) {
        // The reason is copied before libpq's buffer is freed; a null buffer here means that
        // memory ran out.
        std::string reason = failure ? failure : "out of memory";
        PQfreemem(failure);
        return base::Error{"cannot read the database URL " + redactedUrl(url) + ": " + reason};
    }
    ToolConnection connection;
    for (auto* option = options; option->keyword; ++option) {
        // libpq lists every option it knows and leaves those the URL does not set null. Skipping
        // them lets the tool apply its own defaults.
        if (!option->val) {
            continue;
        }
        if (std::strcmp(option->keyword, "password") == 0) {
            connection.password = option->val;
            continue;
        }
        // A URL with host db and database shop contributes `host='db'` and `dbname='shop'`, each
        // followed by a space.
        connection.conninfo += std::string(option->keyword) + "=" + quotedConninfoValue(option->val) + " ";
    }
    PQconninfoFree(options);
    return connection;
}

/// Runs a PostgreSQL client tool with `arguments` (after its name) and the password in its
/// environment; its messages go to this process's stderr.
base::Result<void> runTool(const std::string& tool, const std::vector<std::string>& arguments,
                           const ToolConnection& connection) {
    // An inherited PGPASSWORD is left out, so the child sees the URL's password or none, and never
    // two entries of that name.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        if (!std::string_view(*entry).starts_with("PGPASSWORD=")) {
            environment.emplace_back(*entry);
        }
    }
    if (!connection.password.empty()) {
        environment.push_back("PGPASSWORD=" + connection.password);
    }
    // The pointers lead into the strings of `environment`, which must not grow or change from here
    // until the child is started. The list ends with a null pointer, as the spawn call requires.
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    // The first word is by convention the program's own name. No shell is involved, so spaces and
    // quotes in a path or conninfo reach the tool unchanged.
    std::vector<std::string> words{tool};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Looks the tool up in PATH and returns the error number itself rather than setting errno.
    if (const int failed = posix_spawnp(&pid, tool.c_str(), nullptr, nullptr, argv.data(), envp.data())) {
        return base::Error{"cannot run " + tool + " (" + std::strerror(failed) +
                           "); scripts/setup installs the PostgreSQL client tools"};
    }
    int status = 0;
    // The exit status has a meaning only after a normal exit, so WIFEXITED is tested first; a tool
    // killed by a signal counts as failed.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return base::Error{tool + " failed; its messages are above"};
    }
    return {};
}

base::Result<void> copyStore(const StoreConfig& config, const std::filesystem::path& file) {
    if (config.databaseUrl.empty()) {
        return backupSqlite(config, file);
    }
    const auto connection = TRY(toolConnection(config.databaseUrl));
    return runTool("pg_dump",
                   {"--format=custom", "--no-owner", "--file=" + file.string(), connection.conninfo},
                   connection);
}

} // namespace

base::Result<void> backupStore(const StoreConfig& config, const std::filesystem::path& file) {
    if (std::filesystem::exists(file)) {
        return base::Error{file.string() + " exists already; a backup never overwrites a file"};
    }
    // The copy holds what the store holds, so it is made owner-only before either tool fills it
    // (both write into an empty file they find there).
    TRY(base::createPrivateFile(file));
    // Kept in a variable instead of returned at once, because a failed copy leaves an empty or
    // partial file to remove.
    auto copied = copyStore(config, file);
    if (!copied) {
        std::error_code ignored;
        // The overload with an error code does not throw for a failed removal, so the caller still
        // gets the copy's own error.
        std::filesystem::remove(file, ignored); // so that trying again is not refused
    }
    return copied;
}

base::Result<void> checkBackup(const StoreConfig& config, const std::filesystem::path& file) {
    // For a PostgreSQL store the URL only selects the kind of check; no connection is made with
    // it.
    if (config.databaseUrl.empty()) {
        return checkSqliteBackup(file);
    }
    if (!std::filesystem::is_regular_file(file)) {
        return base::Error{"no backup file " + file.string()};
    }
    // Listing the archive's contents reads it whole without touching a database.
    return runTool("pg_restore", {"--list", "--file=/dev/null", file.string()}, ToolConnection{});
}

namespace {

constexpr std::string_view servingLockName = "serving.lock";
// The advisory lock's key on PostgreSQL: "purv" in ASCII, so other users of the database can tell it.
constexpr std::string_view servingLockKey = "1886745206";

// Owns the descriptor that carries the flock. The lock belongs to the open file, so closing it
// releases the lock, while the file itself stays in the directory and by its mere existence says
// nothing about a lock.
class SqliteServingLock final : public ServingLock {
public:
    explicit SqliteServingLock(int fd) : m_fd(fd) {}
    ~SqliteServingLock() override { ::close(m_fd); }

private:
    int m_fd;
};

// Owns the connection whose session holds the advisory lock; PostgreSQL releases such a lock when
// the session ends, so the connection must stay open as long as the lock is needed.
class PostgresServingLock final : public ServingLock {
public:
    explicit PostgresServingLock(PGconn* connection) : m_connection(connection) {}
    ~PostgresServingLock() override { PQfinish(m_connection); }

private:
    PGconn* m_connection;
};

/// The lock of `config`'s store: shared for a server, exclusive for a restore, never waiting.
/// nullptr when the other kind is held.
base::Result<std::unique_ptr<ServingLock>> takeServingLock(const StoreConfig& config, bool exclusive) {
    if (config.databaseUrl.empty()) {
        const auto file = std::filesystem::path(config.dataDir) / servingLockName;
        // On a first start the data directory may not exist yet, and the lock is taken before the
        // store is opened by a restore.
        TRY(base::createPrivateFolders(file.parent_path()));
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            return base::Error{"cannot open " + file.string() + ": " + std::strerror(errno)};
        }
        // Two servers asking for LOCK_SH both succeed; a restore asking for LOCK_EX meanwhile gets
        // EWOULDBLOCK at once, which becomes a null lock rather than an error.
        if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
            // Saved because closing the descriptor may overwrite errno.
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK) {
                return std::unique_ptr<ServingLock>();
            }
            return base::Error{"cannot lock " + file.string() + ": " + std::strerror(error)};
        }
        return std::unique_ptr<ServingLock>(std::make_unique<SqliteServingLock>(fd));
    }
    PGconn* connection = PQconnectdb(config.databaseUrl.c_str());
    // libpq wants PQfinish even for a connection that failed, so the owner is made before the
    // status is tested.
    auto lock = std::make_unique<PostgresServingLock>(connection);
    if (PQstatus(connection) != CONNECTION_OK) {
        return base::Error{"cannot connect to " + redactedUrl(config.databaseUrl) + ": " +
                           PQerrorMessage(connection)};
    }
    const std::string query =
        std::string(exclusive ? "SELECT pg_try_advisory_lock(" : "SELECT pg_try_advisory_lock_shared(") +
        std::string(servingLockKey) + ")";
    PGresult* result = PQexec(connection, query.c_str());
    const bool ok = PQresultStatus(result) == PGRES_TUPLES_OK;
    // PostgreSQL sends a boolean as "t" or "f". The value lies in the result's memory and is
    // compared before PQclear frees it.
    const bool taken = ok && std::string_view(PQgetvalue(result, 0, 0)) == "t";
    const std::string why = ok ? "" : PQerrorMessage(connection);
    PQclear(result);
    if (!ok) {
        return base::Error{"cannot take the serving lock on " + redactedUrl(config.databaseUrl) + ": " + why};
    }
    // When the lock was refused, `lock` is destroyed on return and closes its connection.
    return taken ? std::unique_ptr<ServingLock>(std::move(lock)) : std::unique_ptr<ServingLock>();
}

} // namespace

base::Result<std::unique_ptr<ServingLock>> holdServingLock(const StoreConfig& config) {
    // A shared request is refused only by an exclusive holder, so a null lock here means a
    // restore.
    auto lock = TRY(takeServingLock(config, false));
    if (!lock) {
        return base::Error{"a restore of " + describeStoreBriefly(config) +
                           " is running; start the server after it"};
    }
    return lock;
}

base::Result<void> restoreStore(const StoreConfig& config, const std::filesystem::path& file) {
    // Runs before the lock and before any change, so an unusable file leaves the store as it was.
    TRY(checkBackup(config, file));
    // Stays in scope until the function returns, which keeps servers out during the final opening
    // too.
    const auto alone = TRY(takeServingLock(config, true));
    if (!alone) {
        return base::Error{"a server is serving " + describeStoreBriefly(config) +
                           "; stop every server on it before restoring"};
    }
    if (config.databaseUrl.empty()) {
        TRY(openStore(config)); // a first start may restore into nothing yet
        TRY(restoreSqlite(config, file));
    } else {
        const auto connection = TRY(toolConnection(config.databaseUrl));
        TRY(runTool("pg_restore",
                    {"--clean", "--if-exists", "--no-owner", "--single-transaction", "--exit-on-error",
                     "--dbname=" + connection.conninfo, file.string()},
                    connection));
    }
    // The copy may carry an older schema than this server uses, so the store is opened again after
    // the data is replaced, and a failure there fails the restore.
    TRY(openStore(config));
    return {};
}

} // namespace server
