#include "server/service/store_workers.h"

#include "base/log.h"

#include <algorithm>
#include <exception>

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
                [&store](const std::function<void()>& runs) { return store.writeTogether(runs); }) {}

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
    for (unsigned i = 0; i < std::max(1u, threads); ++i) {
        m_threads.emplace_back([this] { work(); });
    }
}

bool StoreWorkers::Lane::submit(Job job) {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping || m_waiting.size() >= m_queueDepth) {
            return false;
        }
        m_waiting.push_back(std::move(job));
    }
    m_jobReady.notify_one();
    return true;
}

StoreWorkers::Load StoreWorkers::Lane::load() const {
    std::lock_guard lock(m_mutex);
    return Load{m_waiting.size(), m_running};
}

void StoreWorkers::Lane::stop() {
    std::deque<Job> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        dropped.swap(m_waiting);
    }
    m_jobReady.notify_all();
    for (auto& thread : m_threads) {
        thread.join();
    }
    m_threads.clear();
}

void StoreWorkers::Lane::work() {
    for (;;) {
        std::vector<Job> jobs;
        {
            std::unique_lock lock(m_mutex);
            m_jobReady.wait(lock, [this] { return m_stopping || !m_waiting.empty(); });
            if (m_stopping) {
                return;
            }
            while (!m_waiting.empty() && jobs.size() < m_batch) {
                jobs.push_back(std::move(m_waiting.front()));
                m_waiting.pop_front();
            }
            m_running += jobs.size();
        }
        runBatch(jobs);
        std::lock_guard lock(m_mutex);
        m_running -= jobs.size();
    }
}

void StoreWorkers::Lane::runBatch(std::vector<Job>& jobs) {
    std::vector<Reply> replies(jobs.size());
    const auto runAll = [&] {
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            replies[i] = runJob(jobs[i]);
        }
    };
    if (m_batch == 1) {
        runAll();
    } else if (auto committed = m_group(runAll); !committed) {
        base::Log::write("store: a group of " + std::to_string(jobs.size()) +
                             " writes failed to commit: " + committed.error().message,
                         base::Severity::error);
        std::fill(replies.begin(), replies.end(), storageFailure(committed.error()));
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        jobs[i].deliver(std::move(replies[i]));
    }
}

} // namespace server
