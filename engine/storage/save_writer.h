#pragma once

#include "base/result.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace engine {

/// Replaces files off the frame thread: the frame hands over bytes it has already encoded, and
/// one background thread does the atomic replace (base::writeFileAtomically, with its fsyncs).
/// Each write's outcome comes back on the main thread, at the next `deliverOutcomes` or `settle`.
///
/// Per file the newest bytes win: a write queued while an older one of the same file still
/// waits takes that one's place, so an older save never lands over a newer one. A crash leaves
/// each file as one complete save, the latest or an earlier one.
///
/// Owned by the runtime; every member is for the main thread.
class SaveWriter {
public:
    /// Told whether the bytes reached the disk. A write that was replaced by a newer one of its
    /// file is told the newer one's outcome.
    using Outcome = std::function<void(const base::Result<void>&)>;

    SaveWriter();
    /// Writes everything still queued, then stops the thread; outcomes not yet delivered are dropped.
    ~SaveWriter();
    SaveWriter(const SaveWriter&) = delete;
    SaveWriter& operator=(const SaveWriter&) = delete;

    /// Queues `bytes` to replace `file`.
    void write(std::filesystem::path file, std::vector<std::uint8_t> bytes, Outcome outcome = {});

    /// Runs the outcomes of the writes finished since the last call, in the order they finished.
    void deliverOutcomes();

    /// Waits until every queued write is on disk, delivering outcomes as they come (writes those
    /// queue are waited for too), for at most `limit`. A wait past `slowWait` is logged, and so is
    /// giving up. True when nothing is left to write.
    bool settle(std::chrono::milliseconds limit);

    /// Waits until no write of `file` is queued or running, for a read that must see the last save.
    void waitFor(const std::filesystem::path& file);

    /// Queues `bytes` like `write`, but first keeps the file on disk as a backup (see
    /// base::keepBackup): for the writes that replace a file with a rebuilt one. If keeping the
    /// backup fails, the file is not replaced, and the next write of it tries the backup again.
    void writeKeepingBackup(std::filesystem::path file, std::vector<std::uint8_t> bytes,
                            Outcome outcome = {});

    /// True while the latest delivered outcome of some file's write was a failure; a later
    /// successful write of that file clears it. For telling the player progress is not being saved.
    bool failing() const { return !m_failingFiles.empty(); }

    /// Writes of `file` handed over since the start, replaced ones included; for diagnostics and
    /// tests.
    std::uint64_t requests(const std::filesystem::path& file) const;

    /// A wait on the frame thread longer than this is worth a log line.
    static constexpr std::chrono::milliseconds slowWait{100};

private:
    struct Pending {
        std::filesystem::path file;
        std::vector<std::uint8_t> bytes;
        std::vector<Outcome> outcomes;
        bool keepBackup = false;
    };
    struct Finished {
        std::filesystem::path file;
        std::vector<Outcome> outcomes;
        base::Result<void> result;
    };

    void queue(std::filesystem::path file, std::vector<std::uint8_t> bytes, Outcome outcome, bool keepBackup);
    void work();
    base::Result<void> replace(const Pending& pending);
    bool idle() const { return m_queue.empty() && m_writing.empty(); }
    bool queuedOrRunning(const std::filesystem::path& file) const;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Pending> m_queue;
    std::filesystem::path m_writing; ///< the file being written now; empty when none
    std::vector<Finished> m_finished;
    bool m_stopping = false;
    std::set<std::filesystem::path> m_backupDue; ///< writer thread only: a backup failed, none made since
    std::map<std::filesystem::path, std::uint64_t> m_requests; ///< main thread only
    std::set<std::filesystem::path> m_failingFiles;            ///< main thread only
    std::thread m_thread;
};

} // namespace engine
