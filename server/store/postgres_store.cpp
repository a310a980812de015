#include "server/store/postgres_store.h"

#include "base/log.h"
#include "server/store/rounds.h"
#include "server/store/sql_store.h"

#include <array>
#include <charconv>
#include <deque>
#include <functional>
#include <libpq-fe.h>
#include <poll.h>
#include <vector>

namespace server {

namespace {

// Readers and writers each; several instances share one PostgreSQL, whose default
// max_connections is 100.
constexpr std::size_t connectionsEach = 8;
// Writes each writer connection commits together, sharing one log flush.
constexpr std::size_t writeGroupLimit = 64;

// Serialises schema creation of concurrent starts (servers, admin CLI) on one database.
constexpr std::string_view lockSchemaText = "SELECT pg_advisory_xact_lock(7365921204)";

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

/// `result` as a value when the statement succeeded, else the connection's error; frees it
/// then. `lostConflict` says whether it failed by a deadlock or a serialization failure.
base::Result<PGresult*> checked(PGconn* conn, PGresult* result, bool& lostConflict) {
    const auto status = PQresultStatus(result);
    lostConflict = false;
    if (result == nullptr || (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)) {
        // disk_full and read_only_sql_transaction pass once the operator frees space or the
        // server takes writes again; a lost connection (class 08, a server shutting down or
        // starting, too many connections) once the server is back.
        const char* code = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        const std::string_view state = code ? code : "";
        const bool temporary = state == "53100" || state == "25006" || state.starts_with("08") ||
                               state == "57P01" || state == "57P02" || state == "57P03" || state == "53300" ||
                               PQstatus(conn) == CONNECTION_BAD;
        lostConflict = state == "40P01" || state == "40001";
        PQclear(result);
        return base::Error{"PostgreSQL: " + oneLine(PQerrorMessage(conn)), temporary};
    }
    return result;
}

class PostgresConnection;

/// One run of a prepared statement: sent at send() or its first step, whose result then holds
/// every row (in text format).
class PostgresQuery final : public sql::Query {
public:
    PostgresQuery(PostgresConnection& connection, const std::string& name)
        : m_connection(connection), m_name(name) {}
    PostgresQuery(const PostgresQuery&) = delete;
    PostgresQuery& operator=(const PostgresQuery&) = delete;
    ~PostgresQuery() override;

    void bind(int number, const Value& value) override {
        const auto slot = static_cast<std::size_t>(number);
        if (m_values.size() < slot) {
            m_values.resize(slot);
        }
        m_values[slot - 1] = value;
    }

    void send() override;

    base::Result<bool> step() override;

    /// Waits for its answer: in turns with the other writes of a group where it runs in one
    /// (sql::Rounds), else reading the answers sent before it.
    void await();

    int changes() const override {
        std::string_view text = m_result ? PQcmdTuples(m_result) : "";
        int changed = 0;
        std::from_chars(text.data(), text.data() + text.size(), changed);
        return changed;
    }

    std::string text(int column) const override {
        return std::string(PQgetvalue(m_result, m_row, column),
                           static_cast<std::size_t>(PQgetlength(m_result, m_row, column)));
    }
    std::optional<std::string> optionalText(int column) const override {
        if (PQgetisnull(m_result, m_row, column)) {
            return std::nullopt;
        }
        return text(column);
    }
    std::int64_t int64(int column) const override { return integer<std::int64_t>(column); }
    std::int32_t int32(int column) const override { return integer<std::int32_t>(column); }

    /// Takes what the database answered to it, once.
    void answered(base::Result<PGresult*> result) {
        m_awaited = false;
        if (result) {
            m_result = *result;
        } else {
            m_failure = result.error();
        }
    }

private:
    /// Texts travel in binary format with their length, so every byte arrives (a NUL is
    /// refused by the server instead of cutting the text short); integers travel as decimal
    /// text so the server converts them to the column's type.
    bool sendPrepared(PGconn* conn) const {
        std::vector<std::string> decimals;
        decimals.reserve(m_values.size());
        std::vector<const char*> data;
        std::vector<int> lengths;
        std::vector<int> formats;
        for (const auto& value : m_values) {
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
        return PQsendQueryPrepared(conn, m_name.c_str(), static_cast<int>(data.size()), data.data(),
                                   lengths.data(), formats.data(), 0) == 1;
    }

    template <typename Integer> Integer integer(int column) const {
        const char* begin = PQgetvalue(m_result, m_row, column);
        Integer value = 0;
        std::from_chars(begin, begin + PQgetlength(m_result, m_row, column), value);
        return value;
    }

    PostgresConnection& m_connection;
    const std::string& m_name;
    std::vector<Value> m_values;
    bool m_sent = false;
    bool m_awaited = false; ///< sent, its answer not yet read
    std::optional<base::Error> m_failure;
    PGresult* m_result = nullptr;
    int m_row = -1;
};

class PostgresConnection final : public sql::Connection {
public:
    static base::Result<std::unique_ptr<sql::Connection>> open(const std::string& url) {
        // Keywords after the expanded URL override it: texts must travel as UTF-8 unchanged.
        const char* keywords[] = {"dbname", "fallback_application_name", "client_encoding", nullptr};
        const char* values[] = {url.c_str(), "purrvale-server", "UTF8", nullptr};
        auto connection = std::unique_ptr<PostgresConnection>(
            new PostgresConnection(PQconnectdbParams(keywords, values, 1)));
        PGconn* conn = connection->m_conn;
        if (conn == nullptr) {
            return base::Error{"PostgreSQL: out of memory while connecting"};
        }
        if (PQstatus(conn) != CONNECTION_OK) {
            // Temporary: a server that is down or restarting is back later.
            return base::Error{"cannot connect to PostgreSQL at " + redactedUrl(url) + ": " +
                                   oneLine(PQerrorMessage(conn)),
                               true};
        }
        const char* encoding = PQparameterStatus(conn, "server_encoding");
        if (encoding == nullptr || std::string_view(encoding) != "UTF8") {
            return base::Error{"PostgreSQL database at " + redactedUrl(url) +
                               " must use the UTF8 encoding (it uses " +
                               (encoding ? encoding : "an unknown one") + ")"};
        }
        PQsetNoticeProcessor(conn, logNotice, nullptr);
        // A reply of "1" promises the write is on disk; a server configured to acknowledge
        // commits before flushing them would break that promise for this session.
        TRY(connection->execute(durableCommits));
        return std::unique_ptr<sql::Connection>(std::move(connection));
    }

    PostgresConnection(const PostgresConnection&) = delete;
    PostgresConnection& operator=(const PostgresConnection&) = delete;
    ~PostgresConnection() override { PQfinish(m_conn); }

    base::Result<void> execute(std::string_view text) override {
        awaitAhead(nullptr);
        if (auto failed = std::exchange(m_unclaimed, std::nullopt)) {
            return *failed; // a command sent ahead (BEGIN) failed: what follows would run outside it
        }
        PGresult* result = TRY(checked(m_conn, PQexec(m_conn, std::string(text).c_str()), m_lostConflict));
        // COMMIT of a transaction that a failed statement aborted rolls it back, and says so only
        // in its tag.
        const bool rolledBack = text == "COMMIT" && std::string_view(PQcmdStatus(result)) == "ROLLBACK";
        PQclear(result);
        if (rolledBack) {
            return base::Error{"PostgreSQL: the transaction was rolled back, as a statement of it failed"};
        }
        return {};
    }

    base::Result<std::unique_ptr<sql::Query>> prepare(sql::Statement statement) override {
        std::string& name = m_names[sql::index(statement)];
        if (name.empty()) {
            awaitAhead(nullptr); // once a connection: the statements sent ahead are read first
            const std::string prepared = "purrvale_" + std::to_string(sql::index(statement));
            PQclear(TRY(checked(
                m_conn,
                PQprepare(m_conn, prepared.c_str(), std::string(sql::text(statement)).c_str(), 0, nullptr),
                m_lostConflict)));
            name = prepared;
        }
        return std::unique_ptr<sql::Query>(std::make_unique<PostgresQuery>(*this, name));
    }

    /// Sent ahead: it travels with the transaction's first statement.
    base::Result<void> beginWrite() override {
        m_lostConflict = false;
        return executeAhead("BEGIN");
    }

    base::Result<void> lockSchema() override {
        if (auto locked = execute(lockSchemaText); !locked) {
            return locked;
        }
        // CREATE … IF NOT EXISTS notices about tables that exist are no news.
        return execute("SET LOCAL client_min_messages = warning");
    }

    bool lostConflict() const override { return m_lostConflict; }

    void awaitSent() override { awaitAhead(nullptr); }

    bool reusable() const override {
        return m_ahead.empty() && PQpipelineStatus(m_conn) == PQ_PIPELINE_OFF &&
               PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) == PQTRANS_IDLE;
    }

    /// An idle connection has nothing to read unless the server spoke on its own: a notice, or
    /// the farewell and end of stream of a connection it closed (restart, idle timeout).
    /// Reading that without blocking tells.
    bool stillOpen() override {
        pollfd socket{PQsocket(m_conn), POLLIN, 0};
        for (int reads = 0; reads < 4 && poll(&socket, 1, 0) > 0; ++reads) {
            if (PQconsumeInput(m_conn) == 0) {
                return false;
            }
        }
        return PQstatus(m_conn) == CONNECTION_OK;
    }

    /// Sends `query` ahead in pipeline mode: its answer is read once it, or a query sent after
    /// it, is awaited, so the statements sent between two awaits cost one round trip together.
    base::Result<void> sendAhead(PostgresQuery& query, const std::function<bool(PGconn*)>& send) {
        if (!enterPipeline() || !send(m_conn)) {
            return base::Error{"PostgreSQL: " + oneLine(PQerrorMessage(m_conn)), true};
        }
        m_ahead.push_back({&query, Ahead::command});
        return {};
    }

    /// Reads the answers of what was sent ahead, in order, up to that of `query` (every one for
    /// nullptr), handing each to its query; leaves pipeline mode once none is left.
    void awaitAhead(const PostgresQuery* query) {
        if (!m_ahead.empty() && m_ahead.back().kind != Ahead::sync) {
            // The sync asks the server for every answer so far, and for the rest of a pipeline
            // that a failure aborted.
            if (PQpipelineSync(m_conn) != 1 || PQflush(m_conn) != 0) {
                failAhead();
                return;
            }
            m_ahead.push_back({nullptr, Ahead::sync});
        }
        // Past `query`'s answer, a sync that follows is read too: nothing else would read it.
        bool reached = false;
        while (!m_ahead.empty() && !(reached && m_ahead.front().kind == Ahead::command)) {
            const Ahead next = m_ahead.front();
            m_ahead.pop_front();
            if (next.kind == Ahead::sync) {
                if (!readSync()) {
                    failAhead();
                    return;
                }
                continue;
            }
            auto answer = readAnswer();
            if (next.query != nullptr) {
                next.query->answered(std::move(answer));
            } else if (answer) {
                PQclear(*answer); // a command's answer holds nothing to read
            } else if (!m_unclaimed) {
                m_unclaimed = answer.error();
            }
            reached = reached || (next.query != nullptr && next.query == query);
        }
        if (m_ahead.empty() && PQpipelineStatus(m_conn) != PQ_PIPELINE_OFF) {
            PQexitPipelineMode(m_conn);
        }
    }

private:
    explicit PostgresConnection(PGconn* conn) : m_conn(conn) {}

    /// Something sent ahead whose answer is still to be read: a statement's (of `query`, or of a
    /// command no query waits for) or a sync's.
    struct Ahead {
        PostgresQuery* query;
        enum Kind { command, sync } kind;
    };

    bool enterPipeline() {
        return PQpipelineStatus(m_conn) != PQ_PIPELINE_OFF || PQenterPipelineMode(m_conn) == 1;
    }

    /// A command without parameters sent ahead like PostgresQuery::send: a failure then fails
    /// the statements sent after it, and the next execute.
    base::Result<void> executeAhead(std::string_view text) {
        if (!enterPipeline() || PQsendQueryParams(m_conn, std::string(text).c_str(), 0, nullptr, nullptr,
                                                  nullptr, nullptr, 0) != 1) {
            return base::Error{"PostgreSQL: " + oneLine(PQerrorMessage(m_conn)), true};
        }
        m_ahead.push_back({nullptr, Ahead::command});
        return {};
    }

    /// The answer of the next statement sent ahead. After a failure the server skips the rest
    /// up to the sync: those answers carry the failure that made it skip them.
    base::Result<PGresult*> readAnswer() {
        PGresult* result = PQgetResult(m_conn);
        if (result == nullptr) {
            return base::Error{"PostgreSQL: " + oneLine(PQerrorMessage(m_conn)), true};
        }
        while (PGresult* rest = PQgetResult(m_conn)) { // up to the null that ends each answer
            PQclear(rest);
        }
        if (PQresultStatus(result) == PGRES_PIPELINE_ABORTED) {
            PQclear(result);
            if (auto failed = std::exchange(m_unclaimed, std::nullopt)) {
                return *failed;
            }
            return m_skippedAfter.value_or(base::Error{"PostgreSQL: a statement before it failed"});
        }
        bool lost = false;
        auto answer = checked(m_conn, result, lost);
        m_lostConflict = m_lostConflict || lost;
        if (!answer && !m_skippedAfter) {
            m_skippedAfter = answer.error();
        }
        return answer;
    }

    bool readSync() {
        m_skippedAfter.reset();
        PGresult* result = PQgetResult(m_conn);
        const bool synced = result != nullptr && PQresultStatus(result) == PGRES_PIPELINE_SYNC;
        PQclear(result);
        return synced;
    }

    /// The connection broke: every query still waiting is answered with that.
    void failAhead() {
        const base::Error broken{"PostgreSQL: " + oneLine(PQerrorMessage(m_conn)), true};
        for (const auto& ahead : std::exchange(m_ahead, {})) {
            if (ahead.query != nullptr) {
                ahead.query->answered(broken);
            }
        }
    }

    PGconn* m_conn;
    /// The name each statement is prepared under on this connection; empty until it is.
    std::array<std::string, sql::statementCount> m_names;
    /// Of the statements since the transaction began (or of the one run last outside one).
    bool m_lostConflict = false;
    std::deque<Ahead> m_ahead;
    std::optional<base::Error> m_skippedAfter; ///< the failure since the last sync
    std::optional<base::Error> m_unclaimed;    ///< of a command sent ahead, until reported
};

PostgresQuery::~PostgresQuery() {
    await();
    PQclear(m_result);
}

void PostgresQuery::await() {
    if (m_awaited) {
        sql::Rounds::pause(m_connection); // the round's end fetches every answer
    }
    if (m_awaited) {
        m_connection.awaitAhead(this);
    }
}

void PostgresQuery::send() {
    if (m_sent) {
        return;
    }
    m_sent = true;
    if (auto sent = m_connection.sendAhead(*this, [this](PGconn* conn) { return sendPrepared(conn); });
        sent) {
        m_awaited = true;
    } else {
        m_failure = sent.error();
    }
}

base::Result<bool> PostgresQuery::step() {
    send();
    await();
    if (m_failure) {
        return *m_failure;
    }
    return ++m_row < PQntuples(m_result);
}

} // namespace

sql::Driver postgresDriver(const std::string& url) {
    sql::Driver driver{sql::Dialect::postgres, connectionsEach, connectionsEach, writeGroupLimit,
                       [url] { return PostgresConnection::open(url); }};
    // Each would cost two round trips; the rules of the store's writes sit in their WHERE
    // clauses, so a write fails only where the database does, and seldom.
    driver.savepointPerWrite = false;
    driver.interleavesGroup = true;
    return driver;
}

base::Result<std::unique_ptr<Store>> openPostgresStore(const std::string& url) {
    return openSqlStore(postgresDriver(url));
}

} // namespace server
