#include "server/service/store_workers.h"

#include "base/log.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace server {

namespace {

Reply runJob(const StoreWorkers::Job& job) {
    try {
        return job.run();
    } catch (const std::exception& e) {
        base::Log::write(std::string("store worker caught an exception: ") + e.what());
        return Reply{500, "internal error\n"};
    }
}

} // namespace

StoreWorkers::StoreWorkers(const Sizes& sizes, Store& store)
    : m_readers(sizes.readers, sizes.queueDepth, 1, {}),
      m_writers(sizes.writers, sizes.queueDepth, std::max<std::size_t>(1, store.writeGroupLimit()),
                [&store](std::span<const std::function<void()>> runs) { return store.writeTogether(runs); }) {
}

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

StoreWorkers::Lane::Lane(unsigned threads, std::size_t queueDepth, std::size_t batch, Group group)
    : m_queueDepth(queueDepth), m_batch(batch), m_group(std::move(group)) {
    threads = std::max(1u, threads);
    for (unsigned q = 0; q < (batch > 1 ? threads : 1); ++q) {
        m_queues.push_back(std::make_unique<Queue>());
    }
    for (unsigned i = 0; i < threads; ++i) {
        m_threads.emplace_back([this, &queue = *m_queues[i % m_queues.size()]] { work(queue); });
    }
}

bool StoreWorkers::Lane::submit(Job job) {
    Queue& queue = *m_queues[std::hash<std::string>{}(job.key) % m_queues.size()];
    {
        std::lock_guard lock(m_mutex);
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
    for (auto& thread : m_threads) {
        thread.join();
    }
    m_threads.clear();
}

void StoreWorkers::Lane::work(Queue& queue) {
    for (;;) {
        std::vector<Job> jobs;
        {
            std::unique_lock lock(m_mutex);
            queue.jobReady.wait(lock, [&] { return m_stopping || !queue.waiting.empty(); });
            if (m_stopping) {
                return;
            }
            while (!queue.waiting.empty() && jobs.size() < m_batch) {
                jobs.push_back(std::move(queue.waiting.front()));
                queue.waiting.pop_front();
            }
            m_waiting -= jobs.size();
            m_running += jobs.size();
        }
        runBatch(jobs);
        std::lock_guard lock(m_mutex);
        m_running -= jobs.size();
    }
}

void StoreWorkers::Lane::runBatch(std::vector<Job>& jobs) {
    std::vector<Reply> replies(jobs.size());
    if (m_batch == 1) {
        replies.front() = runJob(jobs.front());
    } else {
        if (m_queues.size() > 1) {
            std::ranges::stable_sort(jobs, {}, &Job::key); // the lock order of groups beside each other
        }
        std::vector<std::function<void()>> runs;
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            runs.emplace_back([&, i] { replies[i] = runJob(jobs[i]); });
        }
        if (auto committed = m_group(runs); !committed) {
            base::Log::write("store: a group of " + std::to_string(jobs.size()) +
                                 " writes failed to commit: " + committed.error().message,
                             base::Severity::error);
            std::fill(replies.begin(), replies.end(), storageFailure(committed.error()));
        }
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        jobs[i].deliver(std::move(replies[i]));
    }
}

} // namespace server
