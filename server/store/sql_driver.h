#pragma once

#include "base/result.h"
#include "server/store/sql.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

/// The small interface the store's SQL runs over; SQLite and PostgreSQL each implement it.
namespace server::sql {

/// A statement parameter: SQL NULL, an integer or a text.
using Value = std::variant<std::nullptr_t, std::int64_t, std::string_view>;

/// One run of a prepared statement: parameters bound by number, then rows stepped one at a
/// time. Destroying it ends the run; the statement stays prepared on its connection. Bound
/// texts must outlive it.
class Query {
public:
    virtual ~Query() = default;

    /// Binds `value` to `$number`; a failure to bind is reported by the next step().
    virtual void bind(int number, const Value& value) = 0;
    /// Sends the statement on its way without waiting for its answer, so the statements sent
    /// one after another reach the database together; step() then waits for it. Statements run
    /// in the order they are sent (or first stepped); a failure to send is reported by step().
    virtual void send() = 0;
    /// Runs the statement to its next row: true when a row is ready, false when it is done.
    virtual base::Result<bool> step() = 0;
    /// Rows a write changed; valid once step() has run.
    virtual int changes() const = 0;

    // The columns of the current row, by number.
    virtual std::string text(int column) const = 0;
    virtual std::optional<std::string> optionalText(int column) const = 0;
    virtual std::int64_t int64(int column) const = 0;
    virtual std::int32_t int32(int column) const = 0;
};

/// One database connection with its prepared statements; used by one thread at a time.
class Connection {
public:
    virtual ~Connection() = default;

    /// Runs statements without parameters (schema, transaction control).
    virtual base::Result<void> execute(std::string_view text) = 0;
    /// Fetches the answers of every statement sent ahead and not yet answered, in one round
    /// trip; each query then steps without waiting.
    virtual void awaitSent() {}
    /// `statement`, ready to bind and step; prepared on this connection at its first use and
    /// kept by its id. One run per statement at a time.
    virtual base::Result<std::unique_ptr<Query>> prepare(Statement statement) = 0;
    /// Starts a write transaction, taking the database's write lock at once where there is one,
    /// so a writer waits at its start rather than failing halfway.
    virtual base::Result<void> beginWrite() = 0;
    /// Inside a write transaction: makes concurrent schema creation by several processes wait
    /// for each other.
    virtual base::Result<void> lockSchema() = 0;
    /// Whether the statement run last failed by losing a lock conflict with another
    /// transaction (a deadlock, a serialization failure): run again in a transaction of its
    /// own, once the other has gone on, it may well succeed.
    virtual bool lostConflict() const = 0;
    /// After a call: whether the connection may serve another (not broken, outside any
    /// transaction).
    virtual bool reusable() const = 0;
    /// Before reusing an idle connection: whether the database has not closed it meanwhile.
    virtual bool stillOpen() = 0;

    /// `statement` with `values` bound to $1, $2, … in order.
    base::Result<std::unique_ptr<Query>> query(Statement statement,
                                               std::initializer_list<Value> values = {}) {
        auto prepared = TRY(prepare(statement));
        int number = 1;
        for (const auto& value : values) {
            prepared->bind(number++, value);
        }
        return prepared;
    }

    /// `statement` with `values` bound, sent ahead of its answer (Query::send).
    base::Result<std::unique_ptr<Query>> send(Statement statement, std::initializer_list<Value> values = {}) {
        auto sent = TRY(query(statement, values));
        sent->send();
        return sent;
    }

    /// Runs `statement` with `values` up to its first row; whether it produced one.
    base::Result<bool> run(Statement statement, std::initializer_list<Value> values = {}) {
        return TRY(query(statement, values))->step();
    }
};

/// A read connection that keeps one read transaction open from one use to the next, and takes
/// a newer one only when the database has changed; used by one thread at a time.
class Snapshot {
public:
    virtual ~Snapshot() = default;

    /// The connection inside a read transaction that holds every commit made before the call;
    /// nullptr when starting one would wait for a lock, or failed.
    virtual Connection* current() = 0;
    /// Ends the read transaction, if one is open.
    virtual void letGo() = 0;
};

/// How the store reaches one database: the dialect its schema is written in, how many
/// connections make sense, and how to open one.
struct Driver {
    Dialect dialect = Dialect::sqlite;
    /// Most connections reading at once.
    std::size_t readConnections = 1;
    /// Most connections writing at once; 1 where the database has a single write lock.
    std::size_t writeConnections = 1;
    /// Most writes one group commit holds (Store::writeGroupLimit).
    std::size_t writeGroupLimit = 1;
    std::function<base::Result<std::unique_ptr<Connection>>()> connect;
    /// Where commits of the writer connections return before the disk has them: makes every
    /// commit made so far durable (Store::syncWrites). Empty where each commit waits itself.
    std::function<base::Result<void>()> syncCommits = {};
    /// Whether the storage has room for writes now; checked by Store::probeWrite beside a
    /// committed write, which a little room left in a log can let through while every real
    /// write fails. Empty where the database server answers for its own storage.
    std::function<base::Result<void>()> roomToWrite = {};
    /// Opens a Snapshot. Empty where a read can wait whatever the connection does (a database
    /// server a round trip away).
    std::function<base::Result<std::unique_ptr<Snapshot>>()> openSnapshot = {};
    /// Whether each write of a group commit runs in a savepoint of its own. Without (where a
    /// savepoint costs round trips to the database server), a write that fails takes the whole
    /// group back, and each of its writes runs again alone.
    bool savepointPerWrite = true;
    /// Whether the writes of a group commit take turns (sql::Rounds) where each waits for an
    /// answer, so that the whole group's statements travel together. For a database a round
    /// trip away; it needs savepointPerWrite off, as savepoints nest and writes in turns do not.
    bool interleavesGroup = false;
};

} // namespace server::sql
