#include "server/store/sqlite_store.h"

#include "server/store/sql_records.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <sqlite3.h>
#include <system_error>

namespace server {

namespace {

constexpr int busyTimeoutMs = 10000;

using sql::Value;

/// One statement execution: binds by the `$n` names, steps, reads columns, and resets the
/// cached statement when it goes out of scope.
class Query {
public:
    Query(sqlite3* db, sqlite3_stmt* statement) : m_db(db), m_statement(statement) {}
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    ~Query() {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }

    void bind(int number, const Value& value) {
        const std::string name = "$" + std::to_string(number);
        const int index = sqlite3_bind_parameter_index(m_statement, name.c_str());
        if (index == 0) {
            m_failure = "statement has no parameter " + name;
            return;
        }
        int rc = SQLITE_OK;
        if (std::holds_alternative<std::int64_t>(value)) {
            rc = sqlite3_bind_int64(m_statement, index, std::get<std::int64_t>(value));
        } else if (std::holds_alternative<std::string_view>(value)) {
            const auto text = std::get<std::string_view>(value);
            rc = sqlite3_bind_text64(m_statement, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
        } else {
            rc = sqlite3_bind_null(m_statement, index);
        }
        if (rc != SQLITE_OK) {
            m_failure = sqlite3_errmsg(m_db);
        }
    }

    /// True when a row is ready, false when the statement is done.
    base::Result<bool> step() {
        if (!m_failure.empty()) {
            return base::Error{"SQLite: " + m_failure};
        }
        const int rc = sqlite3_step(m_statement);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc == SQLITE_DONE) {
            return false;
        }
        return base::Error{std::string("SQLite: ") + sqlite3_errmsg(m_db)};
    }

    std::string text(int column) const {
        const auto* data = sqlite3_column_text(m_statement, column);
        const int size = sqlite3_column_bytes(m_statement, column);
        return data ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
    }
    std::optional<std::string> optionalText(int column) const {
        if (sqlite3_column_type(m_statement, column) == SQLITE_NULL) {
            return std::nullopt;
        }
        return text(column);
    }
    std::int64_t int64(int column) const { return sqlite3_column_int64(m_statement, column); }
    std::int32_t int32(int column) const { return sqlite3_column_int(m_statement, column); }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_statement;
    std::string m_failure;
};

/// One SQLite connection with its prepared statements; used by one thread at a time.
class Connection {
public:
    static base::Result<std::unique_ptr<Connection>> open(const std::string& path) {
        sqlite3* db = nullptr;
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
        auto connection = std::unique_ptr<Connection>(new Connection(db));
        if (rc != SQLITE_OK) {
            return base::Error{"cannot open SQLite database " + path + ": " +
                               (db ? sqlite3_errmsg(db) : "out of memory")};
        }
        sqlite3_busy_timeout(db, busyTimeoutMs);
        sqlite3_extended_result_codes(db, 1);
        // WAL lets readers run beside the writer; a file system that cannot do it would
        // silently keep the old journal, so the answer is checked.
        auto mode = connection->firstValue("PRAGMA journal_mode=WAL");
        if (!mode) {
            return mode.error();
        }
        if (*mode != "wal") {
            return base::Error{"SQLite database " + path + " cannot use WAL (journal mode " + *mode + ")"};
        }
        if (auto done = connection->execute("PRAGMA synchronous=FULL"); !done) {
            return done.error();
        }
        return connection;
    }

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        for (auto& [text, statement] : m_statements) {
            sqlite3_finalize(statement);
        }
        sqlite3_close(m_db);
    }

    /// Runs statements without parameters (pragmas, schema, transaction control).
    base::Result<void> execute(const std::string& text) {
        char* message = nullptr;
        if (sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            std::string reason = message ? message : sqlite3_errmsg(m_db);
            sqlite3_free(message);
            return base::Error{"SQLite: " + reason};
        }
        return {};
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

    /// A prepared (and cached) statement with `values` bound to $1, $2, … in order.
    base::Result<std::unique_ptr<Query>> query(std::string_view text,
                                               std::initializer_list<Value> values = {}) {
        auto statement = prepared(text);
        if (!statement) {
            return statement.error();
        }
        auto query = std::make_unique<Query>(m_db, *statement);
        int number = 1;
        for (const auto& value : values) {
            query->bind(number++, value);
        }
        return query;
    }

    /// Runs a statement to its end; returns whether it produced a row.
    base::Result<bool> run(std::string_view text, std::initializer_list<Value> values = {}) {
        auto q = query(text, values);
        if (!q) {
            return q.error();
        }
        return (*q)->step();
    }

    int changes() const { return sqlite3_changes(m_db); }

private:
    explicit Connection(sqlite3* db) : m_db(db) {}

    base::Result<sqlite3_stmt*> prepared(std::string_view text) {
        if (auto found = m_statements.find(text.data()); found != m_statements.end()) {
            return found->second;
        }
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v3(m_db, text.data(), static_cast<int>(text.size()), SQLITE_PREPARE_PERSISTENT,
                               &statement, nullptr) != SQLITE_OK) {
            return base::Error{std::string("SQLite: ") + sqlite3_errmsg(m_db)};
        }
        m_statements.emplace(text.data(), statement);
        return statement;
    }

    sqlite3* m_db;
    // Keyed by the address of the statement text: every text is a constant of sql.h.
    std::map<const char*, sqlite3_stmt*> m_statements;
};

/// The follow-up queries of a refused write, on the write's connection and transaction.
auto exists(Connection& db) {
    return [&db](std::string_view text, std::initializer_list<Value> values) { return db.run(text, values); };
}

class SqliteStore final : public Store {
public:
    explicit SqliteStore(std::string path) : m_path(std::move(path)) {}

    base::Result<void> migrate() {
        auto migrated = write<bool>([](Connection& db) -> base::Result<bool> {
            if (auto created = db.execute(sql::schema(sql::Dialect::sqlite)); !created) {
                return created.error();
            }
            auto q = db.query(sql::readSchemaVersion);
            if (!q) {
                return q.error();
            }
            auto row = (*q)->step();
            if (!row) {
                return row.error();
            }
            if (!*row) {
                return db.run(sql::writeSchemaVersion, {std::int64_t{sql::schemaVersion}});
            }
            if ((*q)->int64(0) > sql::schemaVersion) {
                return base::Error{"the database was made by a newer purrvale-server (schema " +
                                   std::to_string((*q)->int64(0)) + ")"};
            }
            return true;
        });
        if (!migrated) {
            return migrated.error();
        }
        return {};
    }

    base::Result<bool> accountExists(std::string_view fbid) override {
        return read<bool>([&](Connection& db) { return db.run(sql::accountExists, {fbid}); });
    }

    base::Result<Refusal> registerAccount(const NewAccount& account) override {
        return write<Refusal>([&](Connection& db) -> base::Result<Refusal> {
            auto inserted = db.run(sql::registerAccount,
                                   {account.fbid, account.name, account.image, account.referenceCode});
            if (!inserted || *inserted) {
                return inserted ? Refusal::none : base::Result<Refusal>(inserted.error());
            }
            return sql::whyNotRegistered(exists(db), account);
        });
    }

    base::Result<std::optional<Account>> findAccount(std::string_view fbid) override {
        return oneAccount(sql::findAccount, fbid);
    }

    base::Result<std::optional<Account>> accountByRowId(std::int64_t rowId) override {
        return oneAccount(sql::accountByRowId, rowId);
    }

    base::Result<Refusal> updateProgress(std::string_view referenceCode, std::int32_t coins,
                                         std::int32_t level) override {
        return write<Refusal>([&](Connection& db) -> base::Result<Refusal> {
            auto done =
                db.run(sql::updateProgress, {referenceCode, std::int64_t{coins}, std::int64_t{level}});
            if (!done) {
                return done.error();
            }
            return db.changes() > 0 ? Refusal::none : Refusal::unknownAccount;
        });
    }

    base::Result<Refusal> bindReferral(std::string_view ownCode, std::string_view friendCode) override {
        return write<Refusal>([&](Connection& db) -> base::Result<Refusal> {
            auto done = db.run(sql::bindReferral, {ownCode, friendCode});
            if (!done) {
                return done.error();
            }
            if (db.changes() > 0) {
                return Refusal::none;
            }
            return sql::whyNotBound(exists(db), ownCode, friendCode);
        });
    }

    base::Result<std::vector<CatalogueItem>> catalogue() override {
        return rows<CatalogueItem>(sql::catalogue, {}, sql::readCatalogueItem<Query>);
    }

    base::Result<std::vector<BuyerOrder>> ordersOfBuyer(std::string_view fbid) override {
        return rows<BuyerOrder>(sql::ordersOfBuyer, {fbid}, sql::readBuyerOrder<Query>);
    }

    base::Result<Refusal> placeOrder(const NewOrder& order) override {
        const auto createdAt = utcNow();
        return write<Refusal>([&](Connection& db) -> base::Result<Refusal> {
            auto inserted =
                db.run(sql::placeOrder,
                       {order.buyerFbid, order.buyerReferenceCode, order.itemId, order.itemTitle,
                        std::int64_t{order.itemCost}, std::int64_t{order.delivery ? 1 : 0},
                        sql::deliveryText(order, &Delivery::name), sql::deliveryText(order, &Delivery::city),
                        sql::deliveryText(order, &Delivery::phone),
                        sql::deliveryText(order, &Delivery::address), createdAt});
            if (!inserted || *inserted) {
                return inserted ? Refusal::none : base::Result<Refusal>(inserted.error());
            }
            return sql::whyNotPlaced(exists(db), order);
        });
    }

    base::Result<Links> links() override {
        return sql::theLinks(rows<Links>(sql::links, {}, sql::readLinks<Query>));
    }

    base::Result<std::vector<Friend>> friendsOf(std::string_view referenceCode) override {
        return rows<Friend>(sql::friendsOf, {referenceCode}, sql::readFriend<Query>);
    }

    base::Result<std::int64_t> addCatalogueItem(const NewCatalogueItem& item) override {
        return write<std::int64_t>([&](Connection& db) -> base::Result<std::int64_t> {
            auto q = db.query(sql::addCatalogueItem, {item.title, std::int64_t{item.coins}, item.price,
                                                      sql::optionalText(item.picture)});
            if (!q) {
                return q.error();
            }
            auto row = (*q)->step();
            if (!row) {
                return row.error();
            }
            return (*q)->int64(0);
        });
    }

    base::Result<Refusal> removeCatalogueItem(std::int64_t id) override {
        return changeOne(sql::removeCatalogueItem, {id}, Refusal::unknownItem);
    }

    base::Result<std::vector<Order>> orders() override {
        return rows<Order>(sql::orders, {}, sql::readOrder<Query>);
    }

    base::Result<Refusal> setOrderState(std::int64_t id, OrderState state) override {
        return changeOne(sql::setOrderState, {id, static_cast<std::int64_t>(state)}, Refusal::unknownOrder);
    }

    base::Result<void> setLinks(const Links& links) override {
        auto done = write<bool>([&](Connection& db) {
            return db.run(sql::setLinks, {links.version, links.contact, links.appId, links.adUnit});
        });
        return done ? base::Result<void>() : base::Result<void>(done.error());
    }

    base::Result<std::vector<Account>> accounts() override {
        return rows<Account>(sql::accounts, {}, sql::readAccount<Query>);
    }

private:
    /// Hands out one idle connection (opening one when none is idle) and takes it back.
    class Lease {
    public:
        Lease(SqliteStore& store, std::unique_ptr<Connection> connection)
            : m_store(store), m_connection(std::move(connection)) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() {
            std::lock_guard lock(m_store.m_poolMutex);
            m_store.m_idle.push_back(std::move(m_connection));
        }
        Connection& operator*() { return *m_connection; }

    private:
        SqliteStore& m_store;
        std::unique_ptr<Connection> m_connection;
    };

    base::Result<std::unique_ptr<Lease>> lease() {
        {
            std::lock_guard lock(m_poolMutex);
            if (!m_idle.empty()) {
                auto connection = std::move(m_idle.back());
                m_idle.pop_back();
                return std::make_unique<Lease>(*this, std::move(connection));
            }
        }
        auto opened = Connection::open(m_path);
        if (!opened) {
            return opened.error();
        }
        return std::make_unique<Lease>(*this, std::move(*opened));
    }

    template <typename T, typename Body> base::Result<T> read(Body body) {
        auto connection = lease();
        if (!connection) {
            return connection.error();
        }
        return body(***connection);
    }

    /// Runs `body` in a BEGIN IMMEDIATE transaction; commits when it returns a value. Writers
    /// of this process queue on a mutex first, so SQLite's busy waiting is left to writers of
    /// other processes (the admin CLI).
    template <typename T, typename Body> base::Result<T> write(Body body) {
        std::lock_guard writer(m_writeMutex);
        auto connection = lease();
        if (!connection) {
            return connection.error();
        }
        Connection& db = ***connection;
        if (auto begun = db.execute("BEGIN IMMEDIATE"); !begun) {
            return begun.error();
        }
        base::Result<T> result = body(db);
        if (!result) {
            (void)db.execute("ROLLBACK");
            return result;
        }
        if (auto committed = db.execute("COMMIT"); !committed) {
            (void)db.execute("ROLLBACK");
            return committed.error();
        }
        return result;
    }

    template <typename T, typename ReadRow>
    base::Result<std::vector<T>> rows(std::string_view text, std::initializer_list<Value> values,
                                      ReadRow readRow) {
        return read<std::vector<T>>([&](Connection& db) -> base::Result<std::vector<T>> {
            auto q = db.query(text, values);
            if (!q) {
                return q.error();
            }
            std::vector<T> found;
            for (;;) {
                auto row = (*q)->step();
                if (!row) {
                    return row.error();
                }
                if (!*row) {
                    return found;
                }
                found.push_back(readRow(**q));
            }
        });
    }

    base::Result<std::optional<Account>> oneAccount(std::string_view text, Value key) {
        return sql::firstRow(rows<Account>(text, {key}, sql::readAccount<Query>));
    }

    base::Result<Refusal> changeOne(std::string_view text, std::initializer_list<Value> values,
                                    Refusal whenMissing) {
        return write<Refusal>([&](Connection& db) -> base::Result<Refusal> {
            auto done = db.run(text, values);
            if (!done) {
                return done.error();
            }
            return db.changes() > 0 ? Refusal::none : whenMissing;
        });
    }

    std::string m_path;
    std::mutex m_poolMutex;
    std::vector<std::unique_ptr<Connection>> m_idle;
    std::mutex m_writeMutex;
};

} // namespace

base::Result<std::unique_ptr<Store>> openSqliteStore(const std::string& dataDir) {
    std::error_code failure;
    std::filesystem::create_directories(dataDir, failure);
    if (failure) {
        return base::Error{"cannot create data directory " + dataDir + ": " + failure.message()};
    }
    auto store = std::make_unique<SqliteStore>((std::filesystem::path(dataDir) / sqliteFileName).string());
    if (auto migrated = store->migrate(); !migrated) {
        return migrated.error();
    }
    return std::unique_ptr<Store>(std::move(store));
}

} // namespace server
