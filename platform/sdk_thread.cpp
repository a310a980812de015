/*
 * Moves timed work from the main thread to a second thread and its notifications back again.
 * notifyAfter() files work by due time, advance() moves the clock and blocks while run() works off
 * what is due, and pump() later runs what was posted.
 */
#include "platform/sdk_thread.h"

namespace platform {

void NotificationQueue::post(std::function<void()> notification) {
    const std::lock_guard lock(m_mutex);
    m_pending.push_back(std::move(notification));
}

void NotificationQueue::pump() {
    std::deque<std::function<void()>> due;
    {
        const std::lock_guard lock(m_mutex);
        // Taken out under the lock but run without it, so a notification can post another without
        // a deadlock.
        due.swap(m_pending);
    }
    for (auto& notification : due) {
        notification();
    }
}

SdkThread::SdkThread(NotificationQueue& queue) : m_queue(queue), m_thread([this] { run(); }) {}

SdkThread::~SdkThread() {
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void SdkThread::notifyAfter(double delaySeconds, std::function<void()> notification) {
    const std::lock_guard lock(m_mutex);
    const double due = m_now + (delaySeconds > 0 ? delaySeconds : 0);
    m_work.emplace(std::pair{due, m_scheduled++}, [this, notification = std::move(notification)]() mutable {
        m_queue.post(std::move(notification));
    });
}

void SdkThread::advance(double seconds) {
    std::unique_lock lock(m_mutex);
    m_now += seconds > 0 ? seconds : 0;
    // Most frames have nothing due: the clock moves on without waking the thread.
    if (m_work.empty() || m_work.begin()->first.first > m_now) {
        // Keeps the two clocks equal, or run() would see time to catch up on.
        m_ranUpTo = m_now;
        return;
    }
    m_wake.notify_one();
    m_caughtUp.wait(lock, [this] { return m_ranUpTo >= m_now || m_stop; });
}

void SdkThread::run() {
    std::unique_lock lock(m_mutex);
    while (true) {
        m_wake.wait(lock, [this] { return m_stop || m_ranUpTo < m_now; });
        if (m_stop) {
            return;
        }
        const double until = m_now;
        while (!m_work.empty() && m_work.begin()->first.first <= until) {
            auto work = std::move(m_work.begin()->second);
            m_work.erase(m_work.begin());
            // Released while the work runs, since the work takes the queue's own lock.
            lock.unlock();
            work();
            lock.lock();
        }
        m_ranUpTo = until;
        m_caughtUp.notify_one();
    }
}

} // namespace platform
