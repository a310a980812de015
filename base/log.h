#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace base {

/// The process-wide log: every line goes to stderr and into a ring buffer that tests and the
/// headless dump read. Safe to call from any thread.
class Log {
public:
    /// Appends one line (no trailing newline needed).
    static void write(std::string_view line);

    /// Lines written since the previous call of `takeNew` (oldest first), at most the ring's size.
    static std::vector<std::string> takeNew();

    /// The whole ring, oldest first, without marking anything as read.
    static std::vector<std::string> recent();

    /// Drops every buffered line; for tests that start from a clean log.
    static void clear();

    /// Stops (or resumes) echoing lines to stderr; the ring still records them.
    static void setEchoToStderr(bool echo);

    static constexpr std::size_t ringSize = 4096;
};

} // namespace base
