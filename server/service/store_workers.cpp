/*
 * Runs store work on two lanes of threads, one for reads and one for writes. submit puts a job in
 * a bounded queue, a worker runs it alone or in a group that the store commits together, and the
 * job's deliver then gets the reply. Where the store syncs apart from committing, one more thread
 * syncs first and delivers after. One mutex per lane guards its queues, counters and stop flags.
 */
#include "server/service/store_workers.h"

#include "base/log.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <utility>

namespace server {

// An exception that left a worker thread's function would end the process, so it becomes a 500
// reply here, with its text in the log alone.
Reply StoreWorkers::runCaught(const std::function<Reply()>& run) {
    try {
        return run();
    } catch (const std::exception& e) {
        base::Log::write(std::string("store work caught an exception: ") + e.what());
        return Reply{500, "internal error\n"};
    }
}

StoreWorkers::StoreWorkers(const Sizes& sizes, Store& store)
    : m_readers(sizes.readers, sizes.queueDepth, 1, {}),
      m_writers(
          sizes.writers, sizes.queueDepth, std::max<std::size_t>(1, store.writeGroupLimit()),
          [&store](const Store::NextWrite& next) { return store.writeTogether(next); },
          store.syncsApart() ? Sync([&store] { return store.syncWrites(); }) : Sync()) {}

bool StoreWorkers::submit(StoreAccess access, Job job) {
    return lane(access).submit(std::move(job));
}

StoreWorkers::Load StoreWorkers::load(StoreAccess access) const {
    return lane(access).load();
}

void StoreWorkers::stop() {
    m_readers.stop();
    m_writers.stop();
}

StoreWorkers::Lane::Lane(unsigned threads, std::size_t queueDepth, std::size_t batch, Group group, Sync sync)
    : m_queueDepth(queueDepth), m_batch(batch), m_group(std::move(group)), m_sync(std::move(sync)) {
    threads = std::max(1u, threads);
    // Four threads with batch 8 get four queues, one each; with batch 1 they share one. All queues
    // are made before the first thread starts, because the vector is read without the lock from
    // then on.
    for (unsigned q = 0; q < (batch > 1 ? threads : 1); ++q) {
        m_queues.push_back(std::make_unique<Queue>());
    }
    for (unsigned i = 0; i < threads; ++i) {
        m_threads.emplace_back([this, &queue = *m_queues[i % m_queues.size()]] { work(queue); });
    }
    if (m_sync) {
        m_syncThread = std::thread([this] { syncThenDeliver(); });
    }
}

bool StoreWorkers::Lane::submit(Job job) {
    // Equal keys hash to the same queue, and with grouping one worker owns that queue, so writes
    // of one key are taken in the order they were queued.
    Queue& queue = *m_queues[std::hash<std::string>{}(job.key) % m_queues.size()];
    {
        std::lock_guard lock(m_mutex);
        // The limit counts the waiting jobs of the whole lane, not those running. After false,
        // neither run nor deliver is called.
        if (m_stopping || m_waiting >= m_queueDepth) {
            return false;
        }
        queue.waiting.push_back(std::move(job));
        ++m_waiting;
    }
    queue.jobReady.notify_one();
    return true;
}

StoreWorkers::Load StoreWorkers::Lane::load() const {
    std::lock_guard lock(m_mutex);
    return Load{m_waiting, m_running};
}

void StoreWorkers::Lane::stop() {
    // Waiting jobs are moved here and destroyed outside the lock, without having been run or
    // delivered.
    std::vector<std::deque<Job>> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        for (auto& queue : m_queues) {
            dropped.push_back(std::exchange(queue->waiting, {}));
        }
        m_waiting = 0;
    }
    for (auto& queue : m_queues) {
        queue->jobReady.notify_all();
    }
    // The workers are joined before m_writersDone is set, so nothing can be added to m_unsynced
    // once the sync thread finds it empty and leaves.
    for (auto& thread : m_threads) {
        thread.join();
    }
    m_threads.clear();
    if (m_syncThread.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_writersDone = true; // what they committed is still synced and answered
        }
        m_committed.notify_one();
        m_syncThread.join();
    }
}

void StoreWorkers::Lane::work(Queue& queue) {
    for (;;) {
        std::deque<Taken> taken; // a deque: the group holds on to the runs it was handed
        {
            std::unique_lock lock(m_mutex);
            queue.jobReady.wait(lock, [&] { return m_stopping || !queue.waiting.empty(); });
            if (m_stopping) {
                return;
            }
            take(queue, taken);
        }
        if (m_batch == 1) {
            taken.front().reply = runCaught(taken.front().job.run);
        } else {
            runGroup(queue, taken);
        }
        if (!m_sync) {
            deliver(taken);
            continue;
        }
        {
            std::lock_guard lock(m_mutex);
            std::ranges::move(taken, std::back_inserter(m_unsynced));
        }
        m_committed.notify_one();
    }
}

void StoreWorkers::Lane::deliver(std::deque<Taken>& taken) {
    for (auto& job : taken) {
        job.job.deliver(std::move(job.reply));
    }
    std::lock_guard lock(m_mutex);
    m_running -= taken.size();
}

void StoreWorkers::Lane::syncThenDeliver() {
    for (;;) {
        std::deque<Taken> committed;
        {
            std::unique_lock lock(m_mutex);
            m_committed.wait(lock, [&] { return m_writersDone || !m_unsynced.empty(); });
            if (m_unsynced.empty()) {
                return;
            }
            // Taken out before the sync, since a group that commits while it runs may not be
            // covered and has to wait for the next one. Groups of 3 and 5 that gather meanwhile go
            // as 8 writes under one sync.
            committed = std::exchange(m_unsynced, {});
        }
        // One sync covers every group committed before it, however many came meanwhile.
        if (auto synced = m_sync(); !synced) {
            m_failures.write("sync " + synced.error().message,
                             "store: syncing " + std::to_string(committed.size()) +
                                 " committed writes to disk failed, so they are answered as failed: " +
                                 synced.error().message,
                             base::Severity::error);
            for (auto& job : committed) {
                job.reply = storageFailure(synced.error());
            }
        }
        deliver(committed);
    }
}

std::size_t StoreWorkers::Lane::take(Queue& queue, std::deque<Taken>& taken) {
    std::size_t moved = 0;
    // Needs m_mutex held. With batch 8, six taken and five waiting, it moves two and leaves three.
    // Once stopping it moves none, which closes a group still open.
    for (; !m_stopping && !queue.waiting.empty() && taken.size() < m_batch; ++moved) {
        taken.push_back({std::move(queue.waiting.front())});
        queue.waiting.pop_front();
    }
    m_waiting -= moved;
    m_running += moved;
    return moved;
}

std::size_t StoreWorkers::Lane::lateComers(Queue& queue, std::deque<Taken>& taken) {
    std::lock_guard lock(m_mutex);
    return take(queue, taken);
}

void StoreWorkers::Lane::runGroup(Queue& queue, std::deque<Taken>& taken) {
    const bool beside = m_queues.size() > 1;
    if (beside) {
        // Groups that run at once and go through their keys in one order cannot wait for each
        // other in a circle over those keys. The stable sort keeps writes of one key in queue
        // order. It must come before the first hand-out, since the writes refer to elements of the
        // deque.
        std::ranges::stable_sort(taken, {}, [](const Taken& t) -> const std::string& { return t.job.key; });
    }
    std::size_t handedOut = 0;
    const Store::NextWrite next = [&]() -> const Store::GroupWrite* {
        // Groups beside each other keep to the key order they were sorted in: no late comers.
        if (handedOut == taken.size() && (beside || lateComers(queue, taken) == 0)) {
            return nullptr;
        }
        Taken& job = taken[handedOut++];
        job.write = {[&job] { job.reply = runCaught(job.job.run); }, job.job.key};
        return &job.write;
    };
    if (auto committed = m_group(next); !committed) {
        m_failures.write("commit " + committed.error().message,
                         "store: a group of " + std::to_string(taken.size()) +
                             " writes failed to commit: " + committed.error().message,
                         base::Severity::error);
        // Replies of writes that ran well are replaced too: without the commit, none may be
        // answered as done.
        for (auto& job : taken) {
            job.reply = storageFailure(committed.error());
        }
    }
}

} // namespace server
