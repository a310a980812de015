#pragma once

#include "base/result.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace base {

/// How much a log line matters; the terminal can be limited to the ones that need a person.
enum class Severity { info, warning, error };

/// When the log file is renamed aside and how many renamed files are kept.
struct LogFileLimits {
    std::uintmax_t maxBytes = 1024 * 1024;
    int keptFiles = 3;
};

/// The process-wide log: every line goes into a ring buffer that tests and the headless dump
/// read, to stderr (every line, until `setStderrEcho` says otherwise) and, once `openFile` was
/// called, to a rotated file. Safe to call from any thread.
///
/// The ring has a line as soon as `write` returns. The terminal and the file get it from one
/// background writer within a few milliseconds, an error before `write` returns, and everything
/// at `flush`, `closeFile` and exit; a thread that logs never waits on their system calls.
/// Should the writer fall that far behind, lines past its queue's bound are dropped from the
/// terminal and the file (never from the ring), and one line then says how many. A forked
/// child writes its own lines.
class Log {
public:
    /// Appends one line (no trailing newline needed).
    static void write(std::string_view line, Severity severity = Severity::info);

    /// Returns once every line written before the call is on the terminal and in the file.
    static void flush();

    /// Lines written since the previous call of `takeNew` (oldest first), at most the ring's size.
    static std::vector<std::string> takeNew();

    /// The whole ring, oldest first, without marking anything as read.
    static std::vector<std::string> recent();

    /// Drops every buffered line; for tests that start from a clean log.
    static void clear();

    /// Echoes to stderr only lines of at least `minimum` severity; std::nullopt echoes none. The
    /// ring and the file still record every line.
    static void setStderrEcho(std::optional<Severity> minimum);

    /// From now on also appends every line, after its UTC time and severity, to `file` (its folder
    /// is created). A line that would take the file past `limits.maxBytes` first renames it to
    /// "<file>.1" (an older "<file>.1" to "<file>.2" and so on, dropping what is past
    /// `limits.keptFiles`) and starts a new one. Replaces a file opened before.
    static Result<void> openFile(const std::filesystem::path& file, LogFileLimits limits = {});

    /// Stops writing to the file, once the lines written before are in it.
    static void closeFile();

    static constexpr std::size_t ringSize = 4096;
};

/// For lines that come in floods (a full disk fails every commit, a full connection table refuses
/// every client): the first line of a kind goes to the Log, then at most one of that kind per
/// `interval`, saying how many like it were held back since the last. Safe to call from any
/// thread.
class RateLimitedLog {
public:
    explicit RateLimitedLog(std::chrono::steady_clock::duration interval) : m_interval(interval) {}

    /// Writes `line` unless a line of `kind` was written within the interval; counts it then.
    void write(std::string_view kind, std::string_view line, Severity severity = Severity::info);

private:
    struct Kind {
        std::chrono::steady_clock::time_point written;
        std::size_t heldBack = 0;
    };

    const std::chrono::steady_clock::duration m_interval;
    std::mutex m_mutex;
    std::unordered_map<std::string, Kind> m_kinds;
};

} // namespace base
