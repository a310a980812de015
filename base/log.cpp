#include "base/log.h"

#include "base/files.h"
#include "base/line_writer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <span>
#include <system_error>
#include <utility>

namespace base {
namespace fs = std::filesystem;

namespace {

struct CloseFile {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using FilePointer = std::unique_ptr<std::FILE, CloseFile>;

struct LogFile {
    fs::path path;
    LogFileLimits limits;
    FilePointer stream;
    std::uintmax_t size = 0;
};

struct State;
void writeBatch(State& s, std::span<const LineWriter::Line> lines);

/// What a queued line's `outputs` can hold.
constexpr std::uint8_t toTerminal = 1;

struct State {
    State()
        : writer([this](std::span<const LineWriter::Line> batch) { writeBatch(*this, batch); },
                 [](std::size_t dropped) {
                     Log::write(
                         "log: " + std::to_string(dropped) +
                             " lines dropped, written faster than the terminal and the log file took them",
                         Severity::warning);
                 },
                 queueLimits) {}

    // A queue a disk stalled in writeback for a few hundred milliseconds under a service's
    // access lines does not overflow.
    static constexpr LineWriter::Limits queueLimits{64 * 1024, std::chrono::milliseconds(3)};

    std::mutex mutex; ///< the ring and the echo setting
    std::deque<std::string> lines;
    std::size_t unread = 0;
    std::optional<Severity> echoFrom = Severity::info;
    std::atomic<bool> fileOpen = false; ///< lines neither echoed nor filed skip the writer
    std::optional<LogFile> file;        ///< the writer's sink only, or inside `whileIdle`
    LineWriter writer;
};

// Never destroyed: lines may come from other statics' destructors. At exit the writer is
// stopped, which writes what is queued; later lines are written by their callers.
State& state() {
    static State* s_state = [] {
        auto* made = new State;
        std::atexit([] { state().writer.stop(); });
        pthread_atfork(
            [] {
                state().writer.beforeFork();
                state().mutex.lock();
            },
            [] {
                state().mutex.unlock();
                state().writer.afterForkInParent();
            },
            [] {
                state().mutex.unlock();
                state().writer.afterForkInChild();
            });
        return made;
    }();
    return *s_state;
}

const char* nameOf(Severity severity) {
    switch (severity) {
    case Severity::info:
        return "info";
    case Severity::warning:
        return "warning";
    case Severity::error:
        return "error";
    }
    return "info";
}

std::string utcTimestamp(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(millis));
    return text;
}

fs::path numbered(const fs::path& file, int number) {
    return file.string() + "." + std::to_string(number);
}

Result<void> openStream(LogFile& file) {
    std::error_code ignored;
    // Made owner-only: the log holds what players type, such as their delivery details. Where the
    // folder or file cannot be made, fopen below says why.
    if (file.path.has_parent_path()) {
        (void)createPrivateFolders(file.path.parent_path());
    }
    (void)createPrivateFile(file.path);
    file.stream.reset(std::fopen(file.path.c_str(), "a"));
    if (!file.stream) {
        return Error{"Cannot write the log file " + file.path.string() + ": " + std::strerror(errno)};
    }
    // Unbuffered: a batch given whole to fwrite is one write, and an appending write lands whole,
    // so another process appending to the file never cuts a line in two.
    std::setvbuf(file.stream.get(), nullptr, _IONBF, 0);
    const auto size = fs::file_size(file.path, ignored);
    file.size = ignored ? 0 : size;
    return {};
}

/// Shifts "<file>.1" … up by one, dropping the oldest, and makes the current file "<file>.1".
Result<void> rotate(LogFile& file) {
    file.stream.reset();
    std::error_code ignored;
    fs::remove(numbered(file.path, file.limits.keptFiles), ignored);
    // With keptFiles 3, .3 has just been removed, then .2 becomes .3 and .1 becomes .2. A number
    // with no file is simply skipped.
    for (int number = file.limits.keptFiles - 1; number >= 1; --number) {
        fs::rename(numbered(file.path, number), numbered(file.path, number + 1), ignored);
    }
    if (file.limits.keptFiles > 0) {
        fs::rename(file.path, numbered(file.path, 1), ignored);
    } else {
        fs::remove(file.path, ignored);
    }
    return openStream(file);
}

/// Stops using the file after a failure, saying so once where a person sees it.
void giveUpFile(State& s, const std::string& reason) {
    std::fprintf(stderr, "%s; log lines go to the terminal only\n", reason.c_str());
    s.file.reset();
    s.fileOpen = false;
}

/// Writes `text` (whole lines) to the file; false when the file was given up.
bool writeToFile(State& s, const std::string& text) {
    LogFile& file = *s.file;
    if (std::fwrite(text.data(), 1, text.size(), file.stream.get()) != text.size()) {
        giveUpFile(s, "Cannot write the log file " + file.path.string() + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

/// A batch takes one write to the terminal and one to the file, or one more for each rotation.
void writeBatch(State& s, std::span<const LineWriter::Line> lines) {
    std::string text;
    for (const auto& line : lines) {
        if ((line.outputs & toTerminal) != 0) {
            text.append(line.text).push_back('\n');
        }
    }
    if (!text.empty()) {
        (void)std::fwrite(text.data(), 1, text.size(), stderr);
    }
    if (!s.file) {
        return;
    }
    text.clear();
    for (const auto& line : lines) {
        LogFile& file = *s.file;
        const std::string entry =
            utcTimestamp(line.at) + " " + nameOf(line.severity) + " " + line.text + "\n";
        if (file.size > 0 && file.size + entry.size() > file.limits.maxBytes) {
            if (!writeToFile(s, text)) {
                return;
            }
            text.clear();
            if (auto rotated = rotate(file); !rotated) {
                giveUpFile(s, rotated.error().message);
                return;
            }
        }
        text += entry;
        file.size += entry.size();
    }
    (void)writeToFile(s, text);
}

} // namespace

void Log::write(std::string_view line, Severity severity) {
    State& s = state();
    LineWriter::Line queued{std::string(line), severity, std::chrono::system_clock::now(), 0};
    std::string kept(line);
    {
        const auto lock = lockBriefly(s.mutex);
        if (s.echoFrom && severity >= *s.echoFrom) {
            queued.outputs = toTerminal;
        }
        s.lines.push_back(std::move(kept));
        if (s.lines.size() > ringSize) {
            kept = std::move(s.lines.front()); // freed after the lock
            s.lines.pop_front();
        }
        s.unread = std::min(s.unread + 1, s.lines.size());
    }
    if (queued.outputs == 0 && !s.fileOpen) {
        return;
    }
    // An error may be the last line before the program stops: it is written before this returns.
    const bool error = severity == Severity::error;
    s.writer.push(std::move(queued), error);
    if (error) {
        s.writer.flush();
    }
}

void Log::flush() {
    state().writer.flush();
}

std::vector<std::string> Log::takeNew() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    std::vector<std::string> out(s.lines.end() - static_cast<std::ptrdiff_t>(s.unread), s.lines.end());
    s.unread = 0;
    return out;
}

std::vector<std::string> Log::recent() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return {s.lines.begin(), s.lines.end()};
}

void Log::clear() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.lines.clear();
    s.unread = 0;
}

void Log::setStderrEcho(std::optional<Severity> minimum) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.echoFrom = minimum;
}

Result<void> Log::openFile(const fs::path& file, LogFileLimits limits) {
    LogFile opened{file, limits, nullptr, 0};
    auto result = openStream(opened);
    State& s = state();
    s.writer.whileIdle([&] {
        s.file.reset();
        if (result) {
            s.file = std::move(opened);
        }
        s.fileOpen = s.file.has_value();
    });
    return result;
}

void Log::closeFile() {
    State& s = state();
    s.writer.whileIdle([&] {
        s.file.reset();
        s.fileOpen = false;
    });
}

void RateLimitedLog::write(std::string_view kind, std::string_view line, Severity severity) {
    constexpr std::size_t kindsKept = 64;
    const auto now = std::chrono::steady_clock::now();
    std::size_t heldBack = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_kinds.size() >= kindsKept) {
            // Kinds quiet for an interval have nothing held back worth keeping.
            std::erase_if(m_kinds, [&](const auto& entry) {
                return entry.second.heldBack == 0 && now - entry.second.written >= m_interval;
            });
        }
        auto found = m_kinds.find(std::string(kind));
        if (found != m_kinds.end() && now - found->second.written < m_interval) {
            ++found->second.heldBack;
            return;
        }
        if (found != m_kinds.end()) {
            heldBack = std::exchange(found->second.heldBack, 0);
            found->second.written = now;
        } else {
            m_kinds.emplace(std::string(kind), Kind{now, 0});
        }
    }
    std::string written(line);
    if (heldBack > 0) {
        written += " (" + std::to_string(heldBack) + " more like it held back)";
    }
    Log::write(written, severity);
}

} // namespace base
