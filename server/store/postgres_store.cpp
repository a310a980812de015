#include "server/store/postgres_store.h"

#include "base/log.h"
#include "server/store/sql_records.h"

#include <charconv>
#include <condition_variable>
#include <libpq-fe.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <utility>

namespace server {

namespace {

// Enough for a server's worker threads plus the admin CLI; several instances share one
// PostgreSQL, whose default max_connections is 100.
constexpr std::size_t maxConnections = 16;

// Serialises schema creation of concurrent starts (servers, admin CLI) on one database.
constexpr std::string_view lockSchema = "SELECT pg_advisory_xact_lock(7365921204)";

constexpr std::string_view durableCommits = "SELECT set_config('synchronous_commit', 'on', false) "
                                            "WHERE current_setting('synchronous_commit') = 'off'";

/// libpq's messages end in a line break and may span lines; a log line needs one.
std::string oneLine(const char* message) {
    std::string line;
    for (const char* c = message; *c != '\0'; ++c) {
        if (*c == '\n') {
            line += "; ";
        } else if (*c != '\r' && *c != '\t') {
            line += *c;
        }
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == ';')) {
        line.pop_back();
    }
    return line;
}

void logNotice(void*, const char* message) {
    base::Log::write("PostgreSQL: " + oneLine(message));
}

using sql::Value;

/// One row of a PGresult, read by column number; rows come in text format.
class Row {
public:
    Row(const PGresult* result, int row) : m_result(result), m_row(row) {}

    std::string text(int column) const {
        return std::string(PQgetvalue(m_result, m_row, column),
                           static_cast<std::size_t>(PQgetlength(m_result, m_row, column)));
    }
    std::optional<std::string> optionalText(int column) const {
        if (PQgetisnull(m_result, m_row, column)) {
            return std::nullopt;
        }
        return text(column);
    }
    std::int64_t int64(int column) const { return integer<std::int64_t>(column); }
    std::int32_t int32(int column) const { return integer<std::int32_t>(column); }

private:
    template <typename Integer> Integer integer(int column) const {
        const char* begin = PQgetvalue(m_result, m_row, column);
        Integer value = 0;
        std::from_chars(begin, begin + PQgetlength(m_result, m_row, column), value);
        return value;
    }

    const PGresult* m_result;
    int m_row;
};

/// An owned PGresult.
class Rows {
public:
    explicit Rows(PGresult* result) : m_result(result) {}
    Rows(Rows&& other) noexcept : m_result(std::exchange(other.m_result, nullptr)) {}
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;
    ~Rows() { PQclear(m_result); }

    int count() const { return PQntuples(m_result); }
    /// Rows a write changed.
    int changed() const {
        std::string_view text = PQcmdTuples(m_result);
        int changed = 0;
        std::from_chars(text.data(), text.data() + text.size(), changed);
        return changed;
    }

    Row row(int index) const { return Row(m_result, index); }

private:
    PGresult* m_result;
};

/// One libpq connection; used by one thread at a time (the pool hands it out).
class Connection {
public:
    static base::Result<std::unique_ptr<Connection>> open(const std::string& url) {
        // Keywords after the expanded URL override it: texts must travel as UTF-8 unchanged.
        const char* keywords[] = {"dbname", "fallback_application_name", "client_encoding", nullptr};
        const char* values[] = {url.c_str(), "purrvale-server", "UTF8", nullptr};
        auto connection = std::unique_ptr<Connection>(new Connection(PQconnectdbParams(keywords, values, 1)));
        if (connection->m_conn == nullptr) {
            return base::Error{"PostgreSQL: out of memory while connecting"};
        }
        if (PQstatus(connection->m_conn) != CONNECTION_OK) {
            return base::Error{"cannot connect to PostgreSQL at " + redactedUrl(url) + ": " +
                               oneLine(PQerrorMessage(connection->m_conn))};
        }
        const char* encoding = PQparameterStatus(connection->m_conn, "server_encoding");
        if (encoding == nullptr || std::string_view(encoding) != "UTF8") {
            return base::Error{"PostgreSQL database at " + redactedUrl(url) +
                               " must use the UTF8 encoding (it uses " +
                               (encoding ? encoding : "an unknown one") + ")"};
        }
        PQsetNoticeProcessor(connection->m_conn, logNotice, nullptr);
        // A reply of "1" promises the write is on disk; a server configured to acknowledge
        // commits before flushing them would break that promise for this session.
        if (auto durable = connection->execute(durableCommits); !durable) {
            return durable.error();
        }
        return connection;
    }

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { PQfinish(m_conn); }

    /// Runs statements without parameters (schema, transaction control).
    base::Result<void> execute(std::string_view text) {
        auto rows = checked(PQexec(m_conn, std::string(text).c_str()));
        if (!rows) {
            return rows.error();
        }
        return {};
    }

    /// Runs a statement of sql.h, prepared on first use, with `values` as $1, $2, … in order.
    /// Texts travel in binary format with their length, so every byte arrives (a NUL is
    /// refused by the server instead of cutting the text short); integers travel as decimal
    /// text so the server converts them to the column's type.
    base::Result<Rows> run(std::string_view statement, std::initializer_list<Value> values = {}) {
        auto name = prepared(statement);
        if (!name) {
            return name.error();
        }
        std::vector<std::string> decimals;
        decimals.reserve(values.size());
        std::vector<const char*> data;
        std::vector<int> lengths;
        std::vector<int> formats;
        for (const auto& value : values) {
            if (const auto* number = std::get_if<std::int64_t>(&value)) {
                decimals.push_back(std::to_string(*number));
                data.push_back(decimals.back().c_str());
                lengths.push_back(0);
                formats.push_back(0);
            } else if (const auto* text = std::get_if<std::string_view>(&value)) {
                // A null pointer would mean SQL NULL; an empty text has none to give.
                data.push_back(text->empty() ? "" : text->data());
                lengths.push_back(static_cast<int>(text->size()));
                formats.push_back(1);
            } else {
                data.push_back(nullptr);
                lengths.push_back(0);
                formats.push_back(0);
            }
        }
        return checked(PQexecPrepared(m_conn, (*name)->c_str(), static_cast<int>(data.size()), data.data(),
                                      lengths.data(), formats.data(), 0));
    }

    /// Whether the connection can go back to the pool: open, and outside any transaction.
    bool reusable() const {
        return PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) == PQTRANS_IDLE;
    }

    /// Whether an idle connection is still open. An idle connection has nothing to read
    /// unless the server spoke on its own: a notice, or the farewell and end of stream of a
    /// connection it closed (restart, idle timeout). Reading that without blocking tells.
    bool stillOpen() {
        pollfd socket{PQsocket(m_conn), POLLIN, 0};
        for (int reads = 0; reads < 4 && poll(&socket, 1, 0) > 0; ++reads) {
            if (PQconsumeInput(m_conn) == 0) {
                return false;
            }
        }
        return PQstatus(m_conn) == CONNECTION_OK;
    }

private:
    explicit Connection(PGconn* conn) : m_conn(conn) {}

    /// The name `statement` is prepared under on this connection, preparing it first if needed.
    base::Result<const std::string*> prepared(std::string_view statement) {
        if (auto found = m_prepared.find(statement.data()); found != m_prepared.end()) {
            return &found->second;
        }
        std::string name = "purrvale_" + std::to_string(m_prepared.size());
        auto rows = checked(PQprepare(m_conn, name.c_str(), std::string(statement).c_str(), 0, nullptr));
        if (!rows) {
            return rows.error();
        }
        return &m_prepared.emplace(statement.data(), std::move(name)).first->second;
    }

    base::Result<Rows> checked(PGresult* result) {
        Rows rows(result);
        const auto status = PQresultStatus(result);
        if (result == nullptr || (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)) {
            return base::Error{"PostgreSQL: " + oneLine(PQerrorMessage(m_conn))};
        }
        return rows;
    }

    PGconn* m_conn;
    // Keyed by the address of the statement text: every text is a constant of sql.h.
    std::map<const char*, std::string> m_prepared;
};

/// Connections shared by the server's threads: an idle one is reused, a new one is opened
/// while fewer than `maxConnections` exist, otherwise the caller waits for one to come back.
class ConnectionPool {
public:
    explicit ConnectionPool(std::string url) : m_url(std::move(url)) {}

    /// A connection for the duration of one store call; back to the pool when destroyed,
    /// unless it broke or was left inside a transaction.
    class Lease {
    public:
        Lease(ConnectionPool& pool, std::unique_ptr<Connection> connection)
            : m_pool(pool), m_connection(std::move(connection)) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { m_pool.giveBack(std::move(m_connection)); }
        Connection& operator*() { return *m_connection; }

    private:
        ConnectionPool& m_pool;
        std::unique_ptr<Connection> m_connection;
    };

    base::Result<std::unique_ptr<Lease>> lease() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_available.wait(lock, [&] { return !m_idle.empty() || m_open < maxConnections; });
            if (m_idle.empty()) {
                break;
            }
            auto connection = std::move(m_idle.back());
            m_idle.pop_back();
            if (connection->stillOpen()) {
                return std::make_unique<Lease>(*this, std::move(connection));
            }
            --m_open;
        }
        ++m_open;
        lock.unlock();
        auto opened = Connection::open(m_url);
        if (!opened) {
            lock.lock();
            --m_open;
            m_available.notify_one();
            return opened.error();
        }
        return std::make_unique<Lease>(*this, std::move(*opened));
    }

private:
    void giveBack(std::unique_ptr<Connection> connection) {
        std::lock_guard lock(m_mutex);
        if (connection->reusable()) {
            m_idle.push_back(std::move(connection));
        } else {
            --m_open;
        }
        m_available.notify_one();
    }

    std::string m_url;
    std::mutex m_mutex;
    std::condition_variable m_available;
    std::vector<std::unique_ptr<Connection>> m_idle;
    std::size_t m_open = 0;
};

/// Runs a query of sql.h and tells whether it found a row.
auto exists(Connection& db) {
    return [&db](std::string_view statement, std::initializer_list<Value> values) -> base::Result<bool> {
        auto found = db.run(statement, values);
        if (!found) {
            return found.error();
        }
        return found->count() > 0;
    };
}

/// Each write is one statement whose WHERE clause holds the rule, so it is atomic on its own
/// and committed (flushed, see durableCommits) before run() returns; only when it changed
/// nothing do the follow-up queries find out which rule refused it, for the log.
class PostgresStore final : public Store {
public:
    explicit PostgresStore(std::string url) : m_pool(std::move(url)) {}

    /// Creates the tables or checks their version, inside one transaction that holds an
    /// advisory lock, so concurrent starts on one database neither race nor fail.
    base::Result<void> migrate() {
        auto migrated = withConnection<bool>([](Connection& db) -> base::Result<bool> {
            for (const auto text : {std::string_view("BEGIN"), lockSchema,
                                    std::string_view("SET LOCAL client_min_messages = warning")}) {
                if (auto done = db.execute(text); !done) {
                    return done.error();
                }
            }
            if (auto created = db.execute(sql::schema(sql::Dialect::postgres)); !created) {
                return created.error();
            }
            auto version = db.run(sql::readSchemaVersion);
            if (!version) {
                return version.error();
            }
            if (version->count() == 0) {
                auto written = db.run(sql::writeSchemaVersion, {std::int64_t{sql::schemaVersion}});
                if (!written) {
                    return written.error();
                }
            } else if (version->row(0).int64(0) > sql::schemaVersion) {
                return base::Error{"the database was made by a newer purrvale-server (schema " +
                                   version->row(0).text(0) + ")"};
            }
            if (auto committed = db.execute("COMMIT"); !committed) {
                return committed.error();
            }
            return true;
        });
        if (!migrated) {
            return migrated.error();
        }
        return {};
    }

    base::Result<bool> accountExists(std::string_view fbid) override {
        return withConnection<bool>([&](Connection& db) { return exists(db)(sql::accountExists, {fbid}); });
    }

    base::Result<Refusal> registerAccount(const NewAccount& account) override {
        return withConnection<Refusal>([&](Connection& db) -> base::Result<Refusal> {
            auto inserted = db.run(sql::registerAccount,
                                   {account.fbid, account.name, account.image, account.referenceCode});
            if (!inserted || inserted->count() > 0) {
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
        return changeOne(sql::updateProgress, {referenceCode, std::int64_t{coins}, std::int64_t{level}},
                         Refusal::unknownAccount);
    }

    base::Result<Refusal> bindReferral(std::string_view ownCode, std::string_view friendCode) override {
        return withConnection<Refusal>([&](Connection& db) -> base::Result<Refusal> {
            auto bound = db.run(sql::bindReferral, {ownCode, friendCode});
            if (!bound || bound->changed() > 0) {
                return bound ? Refusal::none : base::Result<Refusal>(bound.error());
            }
            return sql::whyNotBound(exists(db), ownCode, friendCode);
        });
    }

    base::Result<std::vector<CatalogueItem>> catalogue() override {
        return rows<CatalogueItem>(sql::catalogue, {}, sql::readCatalogueItem<Row>);
    }

    base::Result<std::vector<BuyerOrder>> ordersOfBuyer(std::string_view fbid) override {
        return rows<BuyerOrder>(sql::ordersOfBuyer, {fbid}, sql::readBuyerOrder<Row>);
    }

    base::Result<Refusal> placeOrder(const NewOrder& order) override {
        const auto createdAt = utcNow();
        return withConnection<Refusal>([&](Connection& db) -> base::Result<Refusal> {
            auto inserted =
                db.run(sql::placeOrder,
                       {order.buyerFbid, order.buyerReferenceCode, order.itemId, order.itemTitle,
                        std::int64_t{order.itemCost}, std::int64_t{order.delivery ? 1 : 0},
                        sql::deliveryText(order, &Delivery::name), sql::deliveryText(order, &Delivery::city),
                        sql::deliveryText(order, &Delivery::phone),
                        sql::deliveryText(order, &Delivery::address), createdAt});
            if (!inserted || inserted->count() > 0) {
                return inserted ? Refusal::none : base::Result<Refusal>(inserted.error());
            }
            return sql::whyNotPlaced(exists(db), order);
        });
    }

    base::Result<Links> links() override {
        return sql::theLinks(rows<Links>(sql::links, {}, sql::readLinks<Row>));
    }

    base::Result<std::vector<Friend>> friendsOf(std::string_view referenceCode) override {
        return rows<Friend>(sql::friendsOf, {referenceCode}, sql::readFriend<Row>);
    }

    base::Result<std::int64_t> addCatalogueItem(const NewCatalogueItem& item) override {
        return withConnection<std::int64_t>([&](Connection& db) -> base::Result<std::int64_t> {
            auto added = db.run(sql::addCatalogueItem, {item.title, std::int64_t{item.coins}, item.price,
                                                        sql::optionalText(item.picture)});
            if (!added) {
                return added.error();
            }
            return added->row(0).int64(0);
        });
    }

    base::Result<Refusal> removeCatalogueItem(std::int64_t id) override {
        return changeOne(sql::removeCatalogueItem, {id}, Refusal::unknownItem);
    }

    base::Result<std::vector<Order>> orders() override {
        return rows<Order>(sql::orders, {}, sql::readOrder<Row>);
    }

    base::Result<Refusal> setOrderState(std::int64_t id, OrderState state) override {
        return changeOne(sql::setOrderState, {id, static_cast<std::int64_t>(state)}, Refusal::unknownOrder);
    }

    base::Result<void> setLinks(const Links& links) override {
        auto done = withConnection<bool>([&](Connection& db) -> base::Result<bool> {
            auto set = db.run(sql::setLinks, {links.version, links.contact, links.appId, links.adUnit});
            if (!set) {
                return set.error();
            }
            return true;
        });
        return done ? base::Result<void>() : base::Result<void>(done.error());
    }

    base::Result<std::vector<Account>> accounts() override {
        return rows<Account>(sql::accounts, {}, sql::readAccount<Row>);
    }

private:
    template <typename T, typename Body> base::Result<T> withConnection(Body body) {
        auto lease = m_pool.lease();
        if (!lease) {
            return lease.error();
        }
        return body(***lease);
    }

    template <typename T, typename ReadRow>
    base::Result<std::vector<T>> rows(std::string_view statement, std::initializer_list<Value> values,
                                      ReadRow readRow) {
        return withConnection<std::vector<T>>([&](Connection& db) -> base::Result<std::vector<T>> {
            auto found = db.run(statement, values);
            if (!found) {
                return found.error();
            }
            std::vector<T> all;
            all.reserve(static_cast<std::size_t>(found->count()));
            for (int row = 0; row < found->count(); ++row) {
                all.push_back(readRow(found->row(row)));
            }
            return all;
        });
    }

    base::Result<std::optional<Account>> oneAccount(std::string_view statement, Value key) {
        return sql::firstRow(rows<Account>(statement, {key}, sql::readAccount<Row>));
    }

    base::Result<Refusal> changeOne(std::string_view statement, std::initializer_list<Value> values,
                                    Refusal whenMissing) {
        return withConnection<Refusal>([&](Connection& db) -> base::Result<Refusal> {
            auto done = db.run(statement, values);
            if (!done) {
                return done.error();
            }
            return done->changed() > 0 ? Refusal::none : whenMissing;
        });
    }

    ConnectionPool m_pool;
};

} // namespace

base::Result<std::unique_ptr<Store>> openPostgresStore(const std::string& url) {
    auto store = std::make_unique<PostgresStore>(url);
    if (auto migrated = store->migrate(); !migrated) {
        return migrated.error();
    }
    return std::unique_ptr<Store>(std::move(store));
}

} // namespace server
