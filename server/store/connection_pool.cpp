/*
 * Lends database connections to threads and takes them back, with m_open counting idle, lent and
 * still opening ones so that their number stays within m_limit.
 */
#include "server/store/connection_pool.h"

namespace server::sql {

ConnectionPool::Lease::~Lease() {
    // A lease that was moved from holds null and returns nothing.
    if (m_connection) {
        m_pool->giveBack(std::move(m_connection));
    }
}

base::Result<ConnectionPool::Lease> ConnectionPool::lease() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_available.wait(lock, [&] { return !m_idle.empty() || m_open < m_limit; });
        if (m_idle.empty()) {
            break;
        }
        auto connection = std::move(m_idle.back());
        m_idle.pop_back();
        if (connection->stillOpen()) {
            return Lease(*this, std::move(connection));
        }
        // The dead connection gives up its place, so the next wait passes at once.
        --m_open;
    }
    // The place is claimed before unlocking, so other threads can use the pool during a slow
    // connect without exceeding the limit; a failed connect gives it back.
    ++m_open;
    lock.unlock();
    auto opened = m_driver.connect();
    if (!opened) {
        lock.lock();
        --m_open;
        m_available.notify_one();
        return opened.error();
    }
    return Lease(*this, std::move(*opened));
}

void ConnectionPool::giveBack(std::unique_ptr<Connection> connection) {
    std::lock_guard lock(m_mutex);
    if (connection->reusable()) {
        m_idle.push_back(std::move(connection));
    } else {
        --m_open;
    }
    // Either an idle connection or a free place is now there for one waiter.
    m_available.notify_one();
}

} // namespace server::sql
