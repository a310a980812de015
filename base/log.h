#pragma once

#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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
class Log {
public:
    /// Appends one line (no trailing newline needed).
    static void write(std::string_view line, Severity severity = Severity::info);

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

    /// Stops writing to the file.
    static void closeFile();

    static constexpr std::size_t ringSize = 4096;
};

} // namespace base
