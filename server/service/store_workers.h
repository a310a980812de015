#pragma once

#include "server/service/game_service.h"
#include "server/store/store.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace server {

/// Store work off the HTTP I/O threads, in two lanes with threads and a bounded queue each:
/// reads, and writes (as many threads as the store can write at once; for SQLite that one
/// thread is the single writer). A write that waits for the database's lock holds up only the
/// writes queued behind it; reads, health checks among them, go on.
///
/// A job runs in two steps: `run` on a lane's thread, then `deliver` with its reply. Where the
/// store groups writes (Store::writeGroupLimit above 1), a writer thread takes the writes that
/// are waiting, up to that limit, and runs them in one transaction of the store
/// (Store::writeTogether, a savepoint each), delivering their replies only once it has
/// committed: one fsync for the group, and every "1" is on disk when it is sent.
class StoreWorkers {
public:
    struct Job {
        std::function<Reply()> run;
        std::function<void(Reply)> deliver; ///< called on the lane's thread; must not block
    };

    struct Sizes {
        unsigned readers = 1;
        unsigned writers = 1;
        std::size_t queueDepth = 1; ///< jobs a lane holds waiting; more are refused
    };

    /// What a lane holds now.
    struct Load {
        std::size_t waiting = 0;
        std::size_t running = 0;
    };

    /// `store` commits the write groups and must outlive the workers.
    StoreWorkers(const Sizes& sizes, Store& store);
    StoreWorkers(const StoreWorkers&) = delete;
    StoreWorkers& operator=(const StoreWorkers&) = delete;
    ~StoreWorkers() { stop(); }

    /// Queues `job` on the lane for `access`; false, and the job dropped, when that lane's
    /// queue is full or the workers have stopped.
    bool submit(StoreAccess access, Job job);

    Load load(StoreAccess access) const;

    /// Lets the running jobs finish, drops the waiting ones and joins the threads. Idempotent;
    /// not from a job.
    void stop();

private:
    /// Runs a batch of jobs' `run`s; the write lane's commits them together.
    using Group = std::function<base::Result<void>(const std::function<void()>& runs)>;

    class Lane {
    public:
        /// Takes up to `batch` waiting jobs at a time; more than one are run by `group`.
        Lane(unsigned threads, std::size_t queueDepth, std::size_t batch, Group group);
        bool submit(Job job);
        Load load() const;
        void stop();

    private:
        void work();
        void runBatch(std::vector<Job>& jobs);

        const std::size_t m_queueDepth;
        const std::size_t m_batch;
        const Group m_group;
        mutable std::mutex m_mutex;
        std::condition_variable m_jobReady;
        std::deque<Job> m_waiting;
        std::size_t m_running = 0;
        bool m_stopping = false;
        std::vector<std::thread> m_threads;
    };

    Lane& lane(StoreAccess access) { return access == StoreAccess::read ? m_readers : m_writers; }
    const Lane& lane(StoreAccess access) const { return access == StoreAccess::read ? m_readers : m_writers; }

    Lane m_readers;
    Lane m_writers;
};

} // namespace server
