/*
 * Formats each answered request as one JSON line and sends it either to a file or to the service
 * log. The descriptor chosen at opening decides which: a negative one means the service log.
 * Writing takes no lock and keeps no state between calls, relying on a single append per line.
 */
#include "server/http/access_log.h"

#include "base/log.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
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

} // namespace

base::Result<std::unique_ptr<AccessLog>> AccessLog::open(const std::string& file) {
    if (file.empty()) {
        return std::unique_ptr<AccessLog>(new AccessLog(-1));
    }
    // Appending keeps the lines of earlier runs, and O_CLOEXEC keeps the descriptor from programs
    // this process executes. The umask may narrow the mode 0640.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
    if (fd < 0) {
        return base::Error{"cannot open access log " + file + ": " + std::strerror(errno)};
    }
    return std::unique_ptr<AccessLog>(new AccessLog(fd));
}

AccessLog::~AccessLog() {
    if (m_fd >= 0) {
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
    // The line break is joined on first, so that one system call carries the whole line.
    const auto text = line(record) + "\n";
    // O_APPEND writes of a line this short land whole at the end of the file.
    (void)!::write(m_fd, text.data(), text.size());
}

} // namespace server
