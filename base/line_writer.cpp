/*
 * Hands lines from many threads to one background writer through a queue guarded by m_mutex.
 * Pushing moves the phase from idle to waking; the writer then gathers, swaps the queue for an
 * empty batch and runs the sink with only m_sinkMutex held, so callers can queue meanwhile.
 * Flushes compare two running counts to learn when their lines are out. Once m_running is false,
 * pushing calls the sink directly.
 */
#include "base/line_writer.h"

#include <algorithm>
#include <utility>

namespace base {

std::unique_lock<std::mutex> lockBriefly(std::mutex& mutex) {
    constexpr int tries = 64;
    for (int i = 0; i < tries; ++i) {
        if (mutex.try_lock()) {
            return std::unique_lock(mutex, std::adopt_lock);
        }
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    return std::unique_lock(mutex);
}

LineWriter::LineWriter(Sink sink, DropReport dropReport, Limits limits)
    : m_sink(std::move(sink)), m_dropReport(std::move(dropReport)), m_limits(limits) {
    m_queue.reserve(std::min<std::size_t>(m_limits.queuedLines, 1024));
    m_running = true;
    m_thread = std::make_unique<std::thread>([this] { work(); });
    // The writer may already be running and logging, so the id is set under the mutex that push
    // and flush hold when they compare it.
    std::lock_guard lock(m_mutex);
    m_writerId = m_thread->get_id();
}

LineWriter::~LineWriter() {
    stop();
}

bool LineWriter::push(Line line, bool waitForRoom) {
    auto lock = lockBriefly(m_mutex);
    // The writer itself (a sink or drop report that logs) cannot wait for its own batches.
    waitForRoom = waitForRoom && std::this_thread::get_id() != m_writerId;
    if (m_running && m_queue.size() >= m_limits.queuedLines && waitForRoom) {
        m_hurry = true;
        m_wake.notify_one();
        m_written.wait(lock, [&] { return !m_running || m_queue.size() < m_limits.queuedLines; });
    }
    if (!m_running) {
        // Released first because the sink may be slow, or may log and so come back to this mutex.
        lock.unlock();
        writeNow({&line, 1});
        return true;
    }
    if (m_queue.size() >= m_limits.queuedLines) {
        ++m_dropped;
        return false;
    }
    m_queue.push_back(std::move(line));
    ++m_queuedCount;
    // Only the first line of a batch wakes the writer; the rest wait for its gathering to end, so
    // a busy caller makes no futex call for most lines.
    bool wake = false;
    if (m_phase == Phase::idle) {
        m_phase = Phase::waking;
        wake = true;
    } else if (!m_hurry && m_queue.size() >= m_limits.queuedLines / 2) {
        // With a limit of 65536, the 32768th queued line ends the gathering. A writer still
        // waking, or busy writing, needs no notify: it sees the flag before it would gather.
        m_hurry = true;
        wake = m_phase == Phase::gathering;
    }
    lock.unlock();
    if (wake) {
        m_wake.notify_one();
    }
    return true;
}

void LineWriter::flush() {
    std::unique_lock lock(m_mutex);
    if (!m_running || std::this_thread::get_id() == m_writerId) {
        return;
    }
    // With 10 lines queued and 7 written, this waits for the count to reach 10; lines pushed later
    // do not prolong it.
    const auto target = m_queuedCount;
    if (m_writtenCount >= target) {
        return;
    }
    m_hurry = true;
    m_wake.notify_one();
    m_written.wait(lock, [&] { return !m_running || m_writtenCount >= target; });
}

void LineWriter::whileIdle(const std::function<void()>& change) {
    flush();
    std::lock_guard sink(m_sinkMutex);
    change();
}

void LineWriter::stop() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_running || m_stopping) {
            return;
        }
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread->join();
    m_thread.reset();
}

void LineWriter::beforeFork() {
    // Taken before m_mutex, so a batch being written finishes before the fork.
    m_sinkMutex.lock();
    m_mutex.lock();
}

void LineWriter::afterForkInParent() {
    m_mutex.unlock();
    m_sinkMutex.unlock();
}

void LineWriter::afterForkInChild() {
    // The thread is not in the child: its handle is let go without a join.
    (void)m_thread.release();
    m_running = false;
    m_queue.clear();
    m_dropped = 0;
    m_writtenCount = m_queuedCount;
    m_mutex.unlock();
    m_sinkMutex.unlock();
}

void LineWriter::writeNow(std::span<const Line> lines) {
    std::lock_guard sink(m_sinkMutex);
    m_sink(lines);
}

void LineWriter::work() {
    std::vector<Line> batch;
    batch.reserve(m_queue.capacity());
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_phase = Phase::idle;
        m_wake.wait(lock, [&] { return !m_queue.empty() || m_stopping; });
        if (m_queue.empty()) {
            // Stopping, and every line is written: later callers write their own.
            m_running = false;
            m_written.notify_all();
            return;
        }
        if (!m_hurry && !m_stopping) {
            m_phase = Phase::gathering;
            m_wake.wait_for(lock, m_limits.gather, [&] { return m_hurry || m_stopping; });
        }
        m_phase = Phase::writing;
        m_hurry = false;
        // The two vectors trade places each round, so their capacity is reused.
        batch.swap(m_queue);
        const auto dropped = std::exchange(m_dropped, 0);
        lock.unlock();
        writeNow(batch);
        if (dropped > 0) {
            m_dropReport(dropped);
        }
        const auto written = batch.size();
        batch.clear();
        lock.lock();
        // Counted only after the sink has returned, which is what a waiting flush relies on.
        m_writtenCount += written;
        m_written.notify_all();
    }
}

} // namespace base
