/*
 * Hands encoded file contents from the main thread to one worker thread and brings the results
 * back. A request enters m_queue, the worker pops it, replaces the file without holding the lock,
 * and appends the result to m_finished, from where deliverOutcomes runs the callbacks on the
 * calling thread. The mutex guards the queue, the name of the file being written, the finished
 * list and the stop flag. One condition variable serves both directions: it wakes the worker for
 * new requests and wakes settle and waitFor for progress.
 */
#include "engine/storage/save_writer.h"

#include "base/backups.h"
#include "base/files.h"
#include "base/log.h"

#include <algorithm>

namespace engine {

// The thread starts running work at once, so m_thread has to stay the last member: the mutex,
// queue and flags it uses are then already constructed.
SaveWriter::SaveWriter() : m_thread([this] { work(); }) {}

SaveWriter::~SaveWriter() {
    {
        // The flag is set under the lock so the worker cannot check its condition, miss the change
        // and then sleep through the notification, which would leave join waiting forever.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

std::uint64_t SaveWriter::requests(const std::filesystem::path& file) const {
    const auto found = m_requests.find(file);
    return found == m_requests.end() ? 0 : found->second;
}

void SaveWriter::write(std::filesystem::path file, std::vector<std::uint8_t> bytes, Outcome outcome) {
    queue(std::move(file), std::move(bytes), std::move(outcome), false);
}

void SaveWriter::writeKeepingBackup(std::filesystem::path file, std::vector<std::uint8_t> bytes,
                                    Outcome outcome) {
    queue(std::move(file), std::move(bytes), std::move(outcome), true);
}

void SaveWriter::queue(std::filesystem::path file, std::vector<std::uint8_t> bytes, Outcome outcome,
                       bool keepBackup) {
    // Counted before the path is moved into the queue. The map belongs to the main thread, so it
    // needs no lock.
    ++m_requests[file];
    {
        std::lock_guard lock(m_mutex);
        auto queued = std::find_if(m_queue.begin(), m_queue.end(),
                                   [&](const Pending& pending) { return pending.file == file; });
        if (queued == m_queue.end()) {
            queued = m_queue.insert(m_queue.end(), Pending{std::move(file), {}, {}});
        }
        // Only the bytes are replaced; the callbacks add up. Two writes of one file queued before
        // the worker takes it become one entry with the second's bytes and both outcomes. Once the
        // worker has popped an entry, a further write gets a new one.
        queued->bytes = std::move(bytes);
        // A newer write that takes a backup write's place still keeps the backup first.
        queued->keepBackup = queued->keepBackup || keepBackup;
        if (outcome) {
            queued->outcomes.push_back(std::move(outcome));
        }
    }
    m_changed.notify_all();
}

void SaveWriter::deliverOutcomes() {
    std::vector<Finished> finished;
    {
        std::lock_guard lock(m_mutex);
        // Taking the list out lets the callbacks run unlocked, so an outcome may queue another
        // write without deadlocking on the mutex.
        finished.swap(m_finished);
    }
    for (const Finished& done : finished) {
        if (done.result) {
            m_failingFiles.erase(done.file);
        } else {
            m_failingFiles.insert(done.file);
        }
        for (const Outcome& outcome : done.outcomes) {
            outcome(done.result);
        }
    }
}

bool SaveWriter::settle(std::chrono::milliseconds limit) {
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + limit;
    bool settled = false;
    for (;;) {
        // Runs before the lock is taken because deliverOutcomes locks the same mutex. The loop
        // then checks again, since a callback may have queued more work.
        deliverOutcomes();
        std::unique_lock lock(m_mutex);
        if (idle() && m_finished.empty()) {
            settled = true;
            break;
        }
        if (!m_changed.wait_until(lock, deadline, [this] { return !m_finished.empty() || idle(); })) {
            break;
        }
    }
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    if (!settled) {
        std::size_t left = 0;
        {
            std::lock_guard lock(m_mutex);
            // The file being written has already left the queue, so it is added: two queued and
            // one in progress give 3.
            left = m_queue.size() + (m_writing.empty() ? 0 : 1);
        }
        base::Log::write("save writer: gave up waiting after " + std::to_string(waited.count()) + " ms; " +
                             std::to_string(left) + " file(s) not yet on disk",
                         base::Severity::error);
    } else if (waited > slowWait) {
        base::Log::write("save writer: waited " + std::to_string(waited.count()) + " ms for the disk",
                         base::Severity::warning);
    }
    return settled;
}

void SaveWriter::waitFor(const std::filesystem::path& file) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return !queuedOrRunning(file); });
}

bool SaveWriter::queuedOrRunning(const std::filesystem::path& file) const {
    return m_writing == file || std::any_of(m_queue.begin(), m_queue.end(),
                                            [&](const Pending& pending) { return pending.file == file; });
}

void SaveWriter::work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty()) {
            return; // stopping, and everything queued is written
        }
        Pending pending = std::move(m_queue.front());
        m_queue.pop_front();
        // Set under the same lock as the pop, so waitFor never sees the file as neither queued nor
        // running while its write is still ahead.
        m_writing = pending.file;
        lock.unlock();
        base::Result<void> result = replace(pending);
        lock.lock();
        m_writing.clear();
        m_finished.push_back(
            Finished{std::move(pending.file), std::move(pending.outcomes), std::move(result)});
        m_changed.notify_all();
    }
}

base::Result<void> SaveWriter::replace(const Pending& pending) {
    // An earlier failed backup also binds a plain write of the same file, which may not replace
    // the contents until a backup has been made.
    if (pending.keepBackup || m_backupDue.contains(pending.file)) {
        if (auto kept = base::keepBackup(pending.file); !kept) {
            m_backupDue.insert(pending.file);
            return base::Error{kept.error().message + "; the file is left as it is"};
        }
        m_backupDue.erase(pending.file);
    }
    return base::writeFileAtomically(pending.file, pending.bytes);
}

} // namespace engine
