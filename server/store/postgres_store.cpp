#include "server/store/postgres_store.h"

#include "base/log.h"
#include "server/store/sql_store.h"

#include <array>
#include <charconv>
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

/// One run of a prepared statement: executed at the first step, whose result then holds
/// every row (in text format).
class PostgresQuery final : public sql::Query {
public:
    PostgresQuery(PGconn* conn, const std::string& name, bool& lostConflict)
        : m_conn(conn), m_name(name), m_lostConflict(lostConflict) {}
    PostgresQuery(const PostgresQuery&) = delete;
    PostgresQuery& operator=(const PostgresQuery&) = delete;
    ~PostgresQuery() override { PQclear(m_result); }

    void bind(int number, const Value& value) override {
        const auto slot = static_cast<std::size_t>(number);
        if (m_values.size() < slot) {
            m_values.resize(slot);
        }
        m_values[slot - 1] = value;
    }

    base::Result<bool> step() override {
        if (m_result == nullptr) {
            m_result = TRY(execute());
        }
        return ++m_row < PQntuples(m_result);
    }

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

private:
    /// Texts travel in binary format with their length, so every byte arrives (a NUL is
    /// refused by the server instead of cutting the text short); integers travel as decimal
    /// text so the server converts them to the column's type.
    base::Result<PGresult*> execute() {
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
        return checked(m_conn,
                       PQexecPrepared(m_conn, m_name.c_str(), static_cast<int>(data.size()), data.data(),
                                      lengths.data(), formats.data(), 0),
                       m_lostConflict);
    }

    template <typename Integer> Integer integer(int column) const {
        const char* begin = PQgetvalue(m_result, m_row, column);
        Integer value = 0;
        std::from_chars(begin, begin + PQgetlength(m_result, m_row, column), value);
        return value;
    }

    PGconn* m_conn;
    const std::string& m_name;
    bool& m_lostConflict;
    std::vector<Value> m_values;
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
        PQclear(TRY(checked(m_conn, PQexec(m_conn, std::string(text).c_str()), m_lostConflict)));
        return {};
    }

    base::Result<std::unique_ptr<sql::Query>> prepare(sql::Statement statement) override {
        std::string& name = m_names[sql::index(statement)];
        if (name.empty()) {
            const std::string prepared = "purrvale_" + std::to_string(sql::index(statement));
            PQclear(TRY(checked(
                m_conn,
                PQprepare(m_conn, prepared.c_str(), std::string(sql::text(statement)).c_str(), 0, nullptr),
                m_lostConflict)));
            name = prepared;
        }
        return std::unique_ptr<sql::Query>(std::make_unique<PostgresQuery>(m_conn, name, m_lostConflict));
    }

    base::Result<void> beginWrite() override { return execute("BEGIN"); }

    base::Result<void> lockSchema() override {
        if (auto locked = execute(lockSchemaText); !locked) {
            return locked;
        }
        // CREATE … IF NOT EXISTS notices about tables that exist are no news.
        return execute("SET LOCAL client_min_messages = warning");
    }

    bool lostConflict() const override { return m_lostConflict; }

    bool reusable() const override {
        return PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) == PQTRANS_IDLE;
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

private:
    explicit PostgresConnection(PGconn* conn) : m_conn(conn) {}

    PGconn* m_conn;
    /// The name each statement is prepared under on this connection; empty until it is.
    std::array<std::string, sql::statementCount> m_names;
    bool m_lostConflict = false; ///< of the statement run last
};

} // namespace

base::Result<std::unique_ptr<Store>> openPostgresStore(const std::string& url) {
    return openSqlStore(sql::Driver{sql::Dialect::postgres, connectionsEach, connectionsEach, writeGroupLimit,
                                    [url] { return PostgresConnection::open(url); }});
}

} // namespace server
