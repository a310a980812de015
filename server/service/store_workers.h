#pragma once

#include "base/log.h"
#include "server/service/game_service.h"
#include "server/store/store.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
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
/// committed: one fsync for the group, and every "1" is on disk when it is sent. A single
/// writer also takes, up to the limit, the writes that arrive while its group runs: the clients
/// answered by one commit come back while the next group runs, and would otherwise wait for
/// the group after it, which halves the groups. Where the store syncs its commits apart
/// (Store::syncsApart), the writer hands each committed group to a thread of its own that
/// syncs and then delivers, and goes on with the next group meanwhile: a reply still leaves
/// only once its write is on disk, and a failed sync answers the group's writes as failed.
///
/// Several grouping writer threads each have a queue of their own, and a write goes to the one
/// its key picks: the writes of one account wait behind each other, so two groups of this
/// server never hold rows of one account and wait for each other. Their groups run in key
/// order, so groups of other servers on the same database, which lock in that order too, wait
/// rather than deadlock. A single writer (SQLite's) runs its group in the order it came.
class StoreWorkers {
public:
    struct Job {
        std::function<Reply()> run;
        std::function<void(Reply)> deliver; ///< called on the lane's thread; must not block
        std::string key = {};               ///< the account a write changes (its id or code)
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

    /// `run`'s reply, or 500 (and a log line) when it throws: how every job runs, also one a
    /// caller runs itself.
    static Reply runCaught(const std::function<Reply()>& run);

    /// Lets the running jobs finish, drops the waiting ones and joins the threads. Idempotent;
    /// not from a job.
    void stop();

private:
    /// Runs the jobs' `run`s it is handed; the write lane's commits them together.
    using Group = std::function<base::Result<void>(const Store::NextWrite& next)>;
    /// Makes the groups committed so far durable (Store::syncWrites).
    using Sync = std::function<base::Result<void>()>;

    class Lane {
    public:
        /// Takes up to `batch` waiting jobs at a time and runs them by `group` (1: alone).
        /// Grouping threads have a queue each; others share one. With `sync`, groups are
        /// delivered by a thread that syncs them first.
        Lane(unsigned threads, std::size_t queueDepth, std::size_t batch, Group group, Sync sync = {});
        bool submit(Job job);
        Load load() const;
        void stop();

    private:
        struct Queue {
            std::deque<Job> waiting;
            std::condition_variable jobReady;
        };

        /// A job taken from a queue, with what running it gave.
        struct Taken {
            Job job;
            Store::GroupWrite write = {};
            Reply reply = {};
        };

        void work(Queue& queue);
        /// Moves waiting jobs of `queue` to `taken` until it holds `m_batch`; how many it moved.
        /// Holding m_mutex.
        std::size_t take(Queue& queue, std::deque<Taken>& taken);
        /// take, for a group that runs.
        std::size_t lateComers(Queue& queue, std::deque<Taken>& taken);
        void runGroup(Queue& queue, std::deque<Taken>& taken);
        /// Delivers the replies of `taken` and counts them done.
        void deliver(std::deque<Taken>& taken);
        /// The syncing thread: syncs what the writers committed, then delivers it.
        void syncThenDeliver();

        const std::size_t m_queueDepth; ///< of all queues together
        const std::size_t m_batch;
        const Group m_group;
        const Sync m_sync;
        mutable std::mutex m_mutex;
        /// A store that fails every commit (a full disk) would otherwise log a line per group.
        base::RateLimitedLog m_failures{std::chrono::seconds(5)};
        std::vector<std::unique_ptr<Queue>> m_queues;
        std::size_t m_waiting = 0;
        std::size_t m_running = 0;
        bool m_stopping = false;
        std::vector<std::thread> m_threads;
        std::deque<Taken> m_unsynced; ///< committed, waiting for the next sync
        std::condition_variable m_committed;
        bool m_writersDone = false; ///< stopping, and no writer commits any more
        std::thread m_syncThread;
    };

    Lane& lane(StoreAccess access) { return access == StoreAccess::read ? m_readers : m_writers; }
    const Lane& lane(StoreAccess access) const { return access == StoreAccess::read ? m_readers : m_writers; }

    Lane m_readers;
    Lane m_writers;
};

} // namespace server
