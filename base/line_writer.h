#pragma once

#include "base/log.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace base {

/// Locks `mutex`, first trying for a moment without sleeping: for locks held only for a few
/// instructions, so a thread that finds one taken seldom needs a futex call to wait and wake.
std::unique_lock<std::mutex> lockBriefly(std::mutex& mutex);

/// Lines handed over by any thread without waiting, written by one background thread in batches:
/// the threads that log make no system call for a line and never wait behind one.
///
/// Invariants: the lines of one thread reach the sink in the order that thread queued them; the
/// sink runs on one thread at a time. The queue is bounded: a line that finds it full is dropped
/// and counted, and the count is reported once, when the writer next takes a batch (room has
/// returned). A batch starts with the first line after a quiet spell and gathers what comes for
/// `Limits::gather`; a flush or a queue half full ends the gathering at once.
///
/// After `stop`, and in the child of a fork(), there is no writer thread: each line is written on
/// the thread that queues it.
class LineWriter {
public:
    struct Line {
        std::string text; ///< without the line break
        Severity severity = Severity::info;
        std::chrono::system_clock::time_point at{};
        std::uint8_t outputs = 0; ///< which of its outputs take the line, as the sink defines them
    };
    /// Writes a batch, oldest first. Called on the writer thread (or a caller's, see above), never
    /// on two threads at once.
    using Sink = std::function<void(std::span<const Line>)>;
    /// Told, on the writer thread, how many lines a full queue turned away since it was last told.
    using DropReport = std::function<void(std::size_t dropped)>;

    struct Limits {
        std::size_t queuedLines = 16 * 1024;
        std::chrono::milliseconds gather{3};
    };

    /// Starts the writer thread.
    LineWriter(Sink sink, DropReport dropReport, Limits limits);
    /// Writes what is queued, then stops the thread.
    ~LineWriter();
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    /// Queues `line`. False when the queue was full and the line was dropped; with `waitForRoom`
    /// the caller waits for room instead, for lines that must not be lost.
    bool push(Line line, bool waitForRoom = false);

    /// Returns once every line queued before the call has been given to the sink; at once on the
    /// writer thread (a sink or drop report that logs), which cannot wait for itself.
    void flush();

    /// Runs `change` once every line queued before the call has been written and while no batch
    /// is: for changing what the sink writes to.
    void whileIdle(const std::function<void()>& change);

    /// Writes what is queued and stops the thread; later lines are written by their callers.
    void stop();

    /// For pthread_atfork: before the fork takes every lock (so none is held by a thread the
    /// child will not have); the parent then gives them back; the child forgets the writer thread
    /// and what is queued (the parent writes that) and writes each later line itself.
    void beforeFork();
    void afterForkInParent();
    void afterForkInChild();

private:
    enum class Phase { idle, waking, gathering, writing };

    void work();
    void writeNow(std::span<const Line> lines);

    const Sink m_sink;
    const DropReport m_dropReport;
    const Limits m_limits;

    std::mutex m_sinkMutex; ///< held while the sink runs; taken without m_mutex held
    std::mutex m_mutex;
    // Only touched while m_running: in a forked child a condition variable may still count the
    // parent's waiters, and waking them could block.
    std::condition_variable m_wake;    ///< the writer waits for lines or an end to gathering
    std::condition_variable m_written; ///< flushes and full queues wait for batches to be written
    std::vector<Line> m_queue;
    Phase m_phase = Phase::idle;
    bool m_hurry = false;   ///< ends the gathering of the batch
    bool m_running = false; ///< a writer thread takes the queue
    bool m_stopping = false;
    std::size_t m_dropped = 0;
    std::uint64_t m_queuedCount = 0;  ///< lines accepted since the start
    std::uint64_t m_writtenCount = 0; ///< of those, the ones the sink has had
    std::thread::id m_writerId;       ///< set once the thread is made
    std::unique_ptr<std::thread> m_thread;
};

} // namespace base
