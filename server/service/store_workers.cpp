#include "server/service/store_workers.h"

#include "base/log.h"

#include <algorithm>
#include <exception>

namespace server {

StoreWorkers::StoreWorkers(const Sizes& sizes)
    : m_readers(sizes.readers, sizes.queueDepth), m_writers(sizes.writers, sizes.queueDepth) {}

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

StoreWorkers::Lane::Lane(unsigned threads, std::size_t queueDepth) : m_queueDepth(queueDepth) {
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
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_jobReady.wait(lock, [this] { return m_stopping || !m_waiting.empty(); });
            if (m_stopping) {
                return;
            }
            job = std::move(m_waiting.front());
            m_waiting.pop_front();
            ++m_running;
        }
        Reply reply;
        try {
            reply = job.run();
        } catch (const std::exception& e) {
            base::Log::write(std::string("store worker caught an exception: ") + e.what());
            reply = Reply{500, "internal error\n"};
        }
        job.deliver(std::move(reply));
        std::lock_guard lock(m_mutex);
        --m_running;
    }
}

} // namespace server
