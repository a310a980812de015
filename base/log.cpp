#include "base/log.h"

#include <cstdio>
#include <deque>
#include <mutex>

namespace base {
namespace {

struct Ring {
    std::mutex mutex;
    std::deque<std::string> lines;
    std::size_t unread = 0;
    bool echo = true;
};

Ring& ring() {
    static Ring s_ring;
    return s_ring;
}

} // namespace

void Log::write(std::string_view line) {
    Ring& r = ring();
    std::lock_guard lock(r.mutex);
    if (r.echo) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    }
    r.lines.emplace_back(line);
    if (r.lines.size() > ringSize) {
        r.lines.pop_front();
    }
    r.unread = std::min(r.unread + 1, r.lines.size());
}

std::vector<std::string> Log::takeNew() {
    Ring& r = ring();
    std::lock_guard lock(r.mutex);
    std::vector<std::string> out(r.lines.end() - static_cast<std::ptrdiff_t>(r.unread), r.lines.end());
    r.unread = 0;
    return out;
}

std::vector<std::string> Log::recent() {
    Ring& r = ring();
    std::lock_guard lock(r.mutex);
    return {r.lines.begin(), r.lines.end()};
}

void Log::clear() {
    Ring& r = ring();
    std::lock_guard lock(r.mutex);
    r.lines.clear();
    r.unread = 0;
}

void Log::setEchoToStderr(bool echo) {
    Ring& r = ring();
    std::lock_guard lock(r.mutex);
    r.echo = echo;
}

} // namespace base
