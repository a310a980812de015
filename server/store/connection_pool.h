#pragma once

#include "base/result.h"
#include "server/store/sql_driver.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace server::sql {

/// Connections shared by threads: an idle one is reused, a new one is opened while fewer than
/// `limit` exist, otherwise the caller waits for one to come back. Connections are opened as
/// calls need them and replaced when the database closed them.
class ConnectionPool {
public:
    /// `driver` must outlive the pool.
    ConnectionPool(const Driver& driver, std::size_t limit) : m_driver(driver), m_limit(limit) {}
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    /// A connection for the duration of one store call; back to the pool when destroyed,
    /// unless it broke or was left inside a transaction.
    class Lease {
    public:
        Lease(ConnectionPool& pool, std::unique_ptr<Connection> connection)
            : m_pool(&pool), m_connection(std::move(connection)) {}
        Lease(Lease&& other) noexcept = default;
        Lease& operator=(Lease&&) = delete;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease();

        Connection& operator*() { return *m_connection; }

    private:
        ConnectionPool* m_pool;
        std::unique_ptr<Connection> m_connection;
    };

    base::Result<Lease> lease();

private:
    void giveBack(std::unique_ptr<Connection> connection);

    const Driver& m_driver;
    const std::size_t m_limit;
    std::mutex m_mutex;
    std::condition_variable m_available;
    std::vector<std::unique_ptr<Connection>> m_idle;
    std::size_t m_open = 0;
};

} // namespace server::sql
