#include "server/store/postgres_store.h"

#include "engine/core/log.h"
#include "server/store/sql.h"

#include <array>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <libpq-fe.h>
#include <mutex>
#include <poll.h>
#include <utility>
#include <variant>

namespace server {

namespace {

// Enough for a server's worker threads plus the admin CLI; several instances share one
// PostgreSQL, whose default max_connections is 100.
constexpr std::size_t maxConnections = 16;

// Serialises schema creation of concurrent starts (servers, admin CLI) on one database.
constexpr std::string_view lockSchema = "SELECT pg_advisory_xact_lock(7365921204)";

constexpr std::string_view durableCommits =
    "SELECT set_config('synchronous_commit', 'on', false) "
    "WHERE current_setting('synchronous_commit') = 'off'";

/// Every statement this back end runs, in the order of `statementTexts`; each is prepared on
/// a connection the first time that connection needs it.
enum class Statement {
    readSchemaVersion,
    writeSchemaVersion,
    accountExists,
    referenceCodeExists,
    registerAccount,
    findAccount,
    accountByRowId,
    accounts,
    updateProgress,
    bindReferral,
    catalogue,
    addCatalogueItem,
    removeCatalogueItem,
    ordersOfBuyer,
    placeOrder,
    buyerMatches,
    itemExists,
    orders,
    setOrderState,
    links,
    setLinks,
    friendsOf,
    count
};

constexpr std::array<std::string_view, static_cast<std::size_t>(Statement::count)> statementTexts{
    sql::readSchemaVersion,
    sql::writeSchemaVersion,
    sql::accountExists,
    sql::referenceCodeExists,
    sql::registerAccount,
    sql::findAccount,
    sql::accountByRowId,
    sql::accounts,
    sql::updateProgress,
    sql::bindReferral,
    sql::catalogue,
    sql::addCatalogueItem,
    sql::removeCatalogueItem,
    sql::ordersOfBuyer,
    sql::placeOrder,
    sql::buyerMatches,
    sql::itemExists,
    sql::orders,
    sql::setOrderState,
    sql::links,
    sql::setLinks,
    sql::friendsOf,
};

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
    engine::Log::write("PostgreSQL: " + oneLine(message));
}

/// A statement parameter. Texts travel in binary format with their length, so every byte
/// arrives (a NUL is refused by the server instead of cutting the text short); integers
/// travel as decimal text so the server converts them to the column's type.
using Value = std::variant<std::nullptr_t, std::int64_t, std::string_view>;

Value optionalText(const std::optional<std::string>& text) {
    return text ? Value(std::string_view(*text)) : Value(nullptr);
}

/// An owned PGresult with typed column readers; rows come in text format.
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

    std::string text(int row, int column) const {
        return std::string(PQgetvalue(m_result, row, column),
                           static_cast<std::size_t>(PQgetlength(m_result, row, column)));
    }
    std::optional<std::string> optionalText(int row, int column) const {
        if (PQgetisnull(m_result, row, column)) {
            return std::nullopt;
        }
        return text(row, column);
    }
    template <typename Integer> Integer integer(int row, int column) const {
        const char* begin = PQgetvalue(m_result, row, column);
        Integer value = 0;
        std::from_chars(begin, begin + PQgetlength(m_result, row, column), value);
        return value;
    }
    std::int64_t int64(int row, int column) const { return integer<std::int64_t>(row, column); }
    std::int32_t int32(int row, int column) const { return integer<std::int32_t>(row, column); }

private:
    PGresult* m_result;
};

/// One libpq connection; used by one thread at a time (the pool hands it out).
class Connection {
public:
    static engine::Result<std::unique_ptr<Connection>> open(const std::string& url) {
        // Keywords after the expanded URL override it: texts must travel as UTF-8 unchanged.
        const char* keywords[] = {"dbname", "fallback_application_name", "client_encoding", nullptr};
        const char* values[] = {url.c_str(), "purrvale-server", "UTF8", nullptr};
        auto connection = std::unique_ptr<Connection>(new Connection(PQconnectdbParams(keywords, values, 1)));
        if (connection->m_conn == nullptr) {
            return engine::Error{"PostgreSQL: out of memory while connecting"};
        }
        if (PQstatus(connection->m_conn) != CONNECTION_OK) {
            return engine::Error{"cannot connect to PostgreSQL at " + redactedUrl(url) + ": " +
                                 oneLine(PQerrorMessage(connection->m_conn))};
        }
        const char* encoding = PQparameterStatus(connection->m_conn, "server_encoding");
        if (encoding == nullptr || std::string_view(encoding) != "UTF8") {
            return engine::Error{"PostgreSQL database at " + redactedUrl(url) +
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
    engine::Result<void> execute(std::string_view text) {
        auto rows = checked(PQexec(m_conn, std::string(text).c_str()));
        if (!rows) {
            return rows.error();
        }
        return {};
    }

    /// Runs a prepared statement with `values` as $1, $2, … in order.
    engine::Result<Rows> run(Statement statement, std::initializer_list<Value> values = {}) {
        if (auto prepared = prepare(statement); !prepared) {
            return prepared.error();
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
        return checked(PQexecPrepared(m_conn, name(statement).c_str(), static_cast<int>(data.size()),
                                      data.data(), lengths.data(), formats.data(), 0));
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

    static std::string name(Statement statement) {
        return "purrvale_" + std::to_string(static_cast<int>(statement));
    }

    engine::Result<void> prepare(Statement statement) {
        const auto index = static_cast<std::size_t>(statement);
        if (m_prepared[index]) {
            return {};
        }
        const std::string text(statementTexts[index]);
        auto rows = checked(PQprepare(m_conn, name(statement).c_str(), text.c_str(), 0, nullptr));
        if (!rows) {
            return rows.error();
        }
        m_prepared[index] = true;
        return {};
    }

    engine::Result<Rows> checked(PGresult* result) {
        Rows rows(result);
        const auto status = PQresultStatus(result);
        if (result == nullptr || (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)) {
            return engine::Error{"PostgreSQL: " + oneLine(PQerrorMessage(m_conn))};
        }
        return rows;
    }

    PGconn* m_conn;
    std::array<bool, static_cast<std::size_t>(Statement::count)> m_prepared{};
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

    engine::Result<std::unique_ptr<Lease>> lease() {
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

Account readAccount(const Rows& rows, int row) {
    return Account{rows.int64(row, 0), rows.text(row, 1), rows.text(row, 2), rows.int32(row, 3),
                   rows.int32(row, 4), rows.text(row, 5), rows.text(row, 6), rows.text(row, 7)};
}

/// Each write is one statement whose WHERE clause holds the rule, so it is atomic on its own
/// and committed (flushed, see durableCommits) before run() returns; only when it changed
/// nothing do the follow-up queries find out which rule refused it, for the log.
class PostgresStore final : public Store {
public:
    explicit PostgresStore(std::string url) : m_pool(std::move(url)) {}

    /// Creates the tables or checks their version, inside one transaction that holds an
    /// advisory lock, so concurrent starts on one database neither race nor fail.
    engine::Result<void> migrate() {
        auto migrated = withConnection<bool>([](Connection& db) -> engine::Result<bool> {
            for (const auto text : {std::string_view("BEGIN"), lockSchema,
                                    std::string_view("SET LOCAL client_min_messages = warning")}) {
                if (auto done = db.execute(text); !done) {
                    return done.error();
                }
            }
            if (auto created = db.execute(sql::schema(sql::Dialect::postgres)); !created) {
                return created.error();
            }
            auto version = db.run(Statement::readSchemaVersion);
            if (!version) {
                return version.error();
            }
            if (version->count() == 0) {
                auto written = db.run(Statement::writeSchemaVersion, {std::int64_t{sql::schemaVersion}});
                if (!written) {
                    return written.error();
                }
            } else if (version->int64(0, 0) > sql::schemaVersion) {
                return engine::Error{"the database was made by a newer purrvale-server (schema " +
                                     version->text(0, 0) + ")"};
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

    engine::Result<bool> accountExists(std::string_view fbid) override {
        return exists(Statement::accountExists, {fbid});
    }

    engine::Result<Refusal> registerAccount(const NewAccount& account) override {
        return withConnection<Refusal>([&](Connection& db) -> engine::Result<Refusal> {
            auto inserted = db.run(Statement::registerAccount,
                                   {account.fbid, account.name, account.image, account.referenceCode});
            if (!inserted || inserted->count() > 0) {
                return inserted ? Refusal::none : engine::Result<Refusal>(inserted.error());
            }
            auto known = db.run(Statement::accountExists, {account.fbid});
            if (!known) {
                return known.error();
            }
            return known->count() > 0 ? Refusal::accountExists : Refusal::referenceCodeTaken;
        });
    }

    engine::Result<std::optional<Account>> findAccount(std::string_view fbid) override {
        return oneAccount(Statement::findAccount, fbid);
    }

    engine::Result<std::optional<Account>> accountByRowId(std::int64_t rowId) override {
        return oneAccount(Statement::accountByRowId, rowId);
    }

    engine::Result<Refusal> updateProgress(std::string_view referenceCode, std::int32_t coins,
                                           std::int32_t level) override {
        return changeOne(Statement::updateProgress, {referenceCode, std::int64_t{coins}, std::int64_t{level}},
                         Refusal::unknownAccount);
    }

    engine::Result<Refusal> bindReferral(std::string_view ownCode, std::string_view friendCode) override {
        return withConnection<Refusal>([&](Connection& db) -> engine::Result<Refusal> {
            auto bound = db.run(Statement::bindReferral, {ownCode, friendCode});
            if (!bound || bound->changed() > 0) {
                return bound ? Refusal::none : engine::Result<Refusal>(bound.error());
            }
            auto own = db.run(Statement::referenceCodeExists, {ownCode});
            if (!own || own->count() == 0) {
                return own ? Refusal::unknownAccount : engine::Result<Refusal>(own.error());
            }
            if (ownCode == friendCode) {
                return Refusal::ownReferenceCode;
            }
            auto other = db.run(Statement::referenceCodeExists, {friendCode});
            if (!other) {
                return other.error();
            }
            return other->count() > 0 ? Refusal::alreadyBound : Refusal::unknownReferenceCode;
        });
    }

    engine::Result<std::vector<CatalogueItem>> catalogue() override {
        return rows<CatalogueItem>(Statement::catalogue, {}, [](const Rows& rows, int row) {
            return CatalogueItem{rows.int64(row, 0), rows.text(row, 1), rows.int32(row, 2), rows.text(row, 3),
                                 rows.optionalText(row, 4)};
        });
    }

    engine::Result<std::vector<BuyerOrder>> ordersOfBuyer(std::string_view fbid) override {
        return rows<BuyerOrder>(Statement::ordersOfBuyer, {fbid}, [](const Rows& rows, int row) {
            return BuyerOrder{rows.int64(row, 0), static_cast<OrderState>(rows.int32(row, 1))};
        });
    }

    engine::Result<Refusal> placeOrder(const NewOrder& order) override {
        const auto createdAt = utcNow();
        const auto* delivery = order.delivery ? &*order.delivery : nullptr;
        auto field = [&](const std::string Delivery::*member) {
            return delivery ? Value(std::string_view(delivery->*member)) : Value(nullptr);
        };
        return withConnection<Refusal>([&](Connection& db) -> engine::Result<Refusal> {
            auto inserted = db.run(Statement::placeOrder,
                                   {order.buyerFbid, order.buyerReferenceCode, order.itemId, order.itemTitle,
                                    std::int64_t{order.itemCost}, std::int64_t{delivery ? 1 : 0},
                                    field(&Delivery::name), field(&Delivery::city), field(&Delivery::phone),
                                    field(&Delivery::address), std::string_view(createdAt)});
            if (!inserted || inserted->count() > 0) {
                return inserted ? Refusal::none : engine::Result<Refusal>(inserted.error());
            }
            auto buyer = db.run(Statement::buyerMatches, {order.buyerFbid, order.buyerReferenceCode});
            if (!buyer || buyer->count() == 0) {
                return buyer ? Refusal::buyerMismatch : engine::Result<Refusal>(buyer.error());
            }
            auto item = db.run(Statement::itemExists, {order.itemId});
            if (!item) {
                return item.error();
            }
            return item->count() > 0 ? Refusal::itemMismatch : Refusal::unknownItem;
        });
    }

    engine::Result<Links> links() override {
        auto found = rows<Links>(Statement::links, {}, [](const Rows& rows, int row) {
            return Links{rows.text(row, 0), rows.text(row, 1), rows.text(row, 2), rows.text(row, 3)};
        });
        if (!found) {
            return found.error();
        }
        if (found->empty()) {
            return engine::Error{"the links row is missing"};
        }
        return found->front();
    }

    engine::Result<std::vector<Friend>> friendsOf(std::string_view referenceCode) override {
        return rows<Friend>(Statement::friendsOf, {referenceCode}, [](const Rows& rows, int row) {
            return Friend{rows.text(row, 0), rows.text(row, 1), rows.int32(row, 2)};
        });
    }

    engine::Result<std::int64_t> addCatalogueItem(const NewCatalogueItem& item) override {
        return withConnection<std::int64_t>([&](Connection& db) -> engine::Result<std::int64_t> {
            auto added = db.run(Statement::addCatalogueItem, {item.title, std::int64_t{item.coins},
                                                              item.price, optionalText(item.picture)});
            if (!added) {
                return added.error();
            }
            return added->int64(0, 0);
        });
    }

    engine::Result<Refusal> removeCatalogueItem(std::int64_t id) override {
        return changeOne(Statement::removeCatalogueItem, {id}, Refusal::unknownItem);
    }

    engine::Result<std::vector<Order>> orders() override {
        return rows<Order>(Statement::orders, {}, [](const Rows& rows, int row) {
            Order order{rows.int64(row, 0), rows.text(row, 1),
                        rows.text(row, 2),  rows.int64(row, 3),
                        rows.text(row, 4),  rows.int32(row, 5),
                        std::nullopt,       static_cast<OrderState>(rows.int32(row, 11)),
                        rows.text(row, 12)};
            if (rows.int32(row, 6) != 0) {
                order.delivery =
                    Delivery{rows.text(row, 7), rows.text(row, 8), rows.text(row, 9), rows.text(row, 10)};
            }
            return order;
        });
    }

    engine::Result<Refusal> setOrderState(std::int64_t id, OrderState state) override {
        return changeOne(Statement::setOrderState, {id, static_cast<std::int64_t>(state)},
                         Refusal::unknownOrder);
    }

    engine::Result<void> setLinks(const Links& links) override {
        auto done = withConnection<bool>([&](Connection& db) -> engine::Result<bool> {
            auto set = db.run(Statement::setLinks, {links.version, links.contact, links.appId, links.adUnit});
            if (!set) {
                return set.error();
            }
            return true;
        });
        return done ? engine::Result<void>() : engine::Result<void>(done.error());
    }

    engine::Result<std::vector<Account>> accounts() override {
        return rows<Account>(Statement::accounts, {}, readAccount);
    }

private:
    template <typename T, typename Body> engine::Result<T> withConnection(Body body) {
        auto lease = m_pool.lease();
        if (!lease) {
            return lease.error();
        }
        return body(***lease);
    }

    engine::Result<bool> exists(Statement statement, std::initializer_list<Value> values) {
        return withConnection<bool>([&](Connection& db) -> engine::Result<bool> {
            auto found = db.run(statement, values);
            if (!found) {
                return found.error();
            }
            return found->count() > 0;
        });
    }

    template <typename T, typename ReadRow>
    engine::Result<std::vector<T>> rows(Statement statement, std::initializer_list<Value> values,
                                        ReadRow readRow) {
        return withConnection<std::vector<T>>([&](Connection& db) -> engine::Result<std::vector<T>> {
            auto found = db.run(statement, values);
            if (!found) {
                return found.error();
            }
            std::vector<T> all;
            all.reserve(static_cast<std::size_t>(found->count()));
            for (int row = 0; row < found->count(); ++row) {
                all.push_back(readRow(*found, row));
            }
            return all;
        });
    }

    engine::Result<std::optional<Account>> oneAccount(Statement statement, Value key) {
        auto found = rows<Account>(statement, {key}, readAccount);
        if (!found) {
            return found.error();
        }
        if (found->empty()) {
            return std::optional<Account>();
        }
        return std::optional<Account>(std::move(found->front()));
    }

    engine::Result<Refusal> changeOne(Statement statement, std::initializer_list<Value> values,
                                      Refusal whenMissing) {
        return withConnection<Refusal>([&](Connection& db) -> engine::Result<Refusal> {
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

engine::Result<std::unique_ptr<Store>> openPostgresStore(const std::string& url) {
    auto store = std::make_unique<PostgresStore>(url);
    if (auto migrated = store->migrate(); !migrated) {
        return migrated.error();
    }
    return std::unique_ptr<Store>(std::move(store));
}

} // namespace server
