#include "server/http/access_log.h"

#include "base/log.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <span>
#include <string>
#include <unistd.h>

namespace server {

namespace {

/// Now as "YYYY-MM-DDTHH:MM:SS.mmmZ".
std::string utcNowMillis() {
    const auto now = std::chrono::system_clock::now();
    const auto seconds = std::chrono::system_clock::to_time_t(now);
    // Taken from the same `now` as the seconds, so the two parts cannot straddle a second.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[40];
    const auto length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    // Continues where strftime stopped, after 19 characters for a four-digit year, overwriting its
    // terminator.
    std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(millis));
    return text;
}

/// A method token as HTTP allows it has no character JSON would need to escape; anything else
/// is shown as "-".
std::string_view jsonSafeToken(std::string_view token) {
    for (const char c : token) {
        // Bytes above 7E are refused whether char is signed or not: as negative values they fall
        // below 0x21.
        if (c < 0x21 || c > 0x7E || c == '"' || c == '\\') {
            return "-";
        }
    }
    return token.empty() ? "-" : token;
}

// About a second of lines at the service's peak.
constexpr base::LineWriter::Limits queueLimits{128 * 1024, std::chrono::milliseconds(3)};

/// One write for the batch, continued where the kernel stopped short; O_APPEND puts each
/// write whole at the end of the file.
void appendLines(int fd, std::span<const base::LineWriter::Line> lines) {
    std::string text;
    for (const auto& line : lines) {
        text.append(line.text).push_back('\n');
    }
    for (std::size_t at = 0; at < text.size();) {
        const auto wrote = ::write(fd, text.data() + at, text.size() - at);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return; // a full disk: the lines are lost, as they were without the queue
        }
        at += static_cast<std::size_t>(wrote);
    }
}

} // namespace

base::Result<std::unique_ptr<AccessLog>> AccessLog::open(const std::string& file) {
    if (file.empty()) {
        return std::unique_ptr<AccessLog>(new AccessLog(-1, file));
    }
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
    if (fd < 0) {
        return base::Error{"cannot open access log " + file + ": " + std::strerror(errno)};
    }
    return std::unique_ptr<AccessLog>(new AccessLog(fd, file));
}

AccessLog::AccessLog(int fd, const std::string& file) : m_fd(fd) {
    if (m_fd < 0) {
        return;
    }
    m_writer = std::make_unique<base::LineWriter>(
        [fd](std::span<const base::LineWriter::Line> lines) { appendLines(fd, lines); },
        [file](std::size_t dropped) {
            base::Log::write("access log: " + std::to_string(dropped) +
                                 " lines dropped, written faster than " + file + " took them",
                             base::Severity::warning);
        },
        queueLimits);
}

AccessLog::~AccessLog() {
    if (m_fd >= 0) {
        m_writer->stop();
        ::close(m_fd);
    }
}

std::string AccessLog::line(const AccessRecord& record) {
    char millis[32];
    // One decimal: 12.34 is logged as 12.3.
    std::snprintf(millis, sizeof millis, "%.1f", record.milliseconds);
    return std::string(R"({"at":")") + utcNowMillis() + R"(","method":")" +
           std::string(jsonSafeToken(record.method)) + R"(","path":")" +
           std::string(jsonSafeToken(record.path)) + R"(","status":)" + std::to_string(record.status) +
           R"(,"bytes":)" + std::to_string(record.bytes) + R"(,"ms":)" + millis + R"(,"sent":)" +
           (record.sent ? "true" : "false") + "}";
}

void AccessLog::write(const AccessRecord& record) {
    if (m_fd < 0) {
        return base::Log::write(line(record));
    }
    m_writer->push({line(record), base::Severity::info, {}, 0});
}

} // namespace server
