/*
 * Keeps operator sessions and login back-off in two mutex-guarded in-memory maps, with the caller
 * supplying the current time. A session is filed under the SHA-256 of its token, so each lookup or
 * logout hashes the presented token first. The throttle counts failures under a name key and an
 * address key, and a login waits for the longer of the two delays.
 */
#include "server/console/console_sessions.h"

#include "base/digest.h"

#include <algorithm>
#include <vector>

namespace server {

namespace {

constexpr std::size_t tokenBytes = 32;

// The prefixes keep names and addresses apart in the one failure map, so an operator named like an
// address doesn't share its count.
std::string nameKey(std::string_view name) {
    return "name " + std::string(name);
}

std::string addressKey(std::string_view address) {
    return "address " + std::string(address);
}

} // namespace

ConsoleSessions::Started ConsoleSessions::start(std::string operatorName, Clock::time_point now) {
    Started started{base::randomHex(tokenBytes), {std::move(operatorName), base::randomHex(tokenBytes)}};
    std::lock_guard lock(m_mutex);
    // Sweeps out expired sessions here because find() drops only the one it looks up; a token that
    // never comes back would otherwise stay in the map.
    std::erase_if(m_byTokenHash, [&](const auto& entry) {
        return now - entry.second.lastSeen > m_lifetimes.idle ||
               now - entry.second.started > m_lifetimes.absolute;
    });
    m_byTokenHash[base::sha256Hex(started.token)] = Kept{started.session, now, now};
    return started;
}

std::optional<ConsoleSessions::Session> ConsoleSessions::find(std::string_view token, Clock::time_point now) {
    if (token.empty()) {
        return std::nullopt;
    }
    const auto key = base::sha256Hex(token);
    std::lock_guard lock(m_mutex);
    const auto found = m_byTokenHash.find(key);
    if (found == m_byTokenHash.end()) {
        return std::nullopt;
    }
    Kept& kept = found->second;
    if (now - kept.lastSeen > m_lifetimes.idle || now - kept.started > m_lifetimes.absolute) {
        m_byTokenHash.erase(found);
        return std::nullopt;
    }
    // Only the idle limit moves; `started` stays put, so steady use can't outlast the absolute
    // limit.
    kept.lastSeen = now;
    return kept.session;
}

void ConsoleSessions::end(std::string_view token) {
    const auto key = base::sha256Hex(token);
    std::lock_guard lock(m_mutex);
    m_byTokenHash.erase(key);
}

void ConsoleSessions::endAllOf(std::string_view operatorName) {
    std::lock_guard lock(m_mutex);
    // The map is keyed by token hash, so finding an operator's sessions takes a full scan.
    std::erase_if(m_byTokenHash,
                  [&](const auto& entry) { return entry.second.session.operatorName == operatorName; });
}

std::optional<std::chrono::seconds> LoginThrottle::waitFor(std::string_view name, std::string_view address,
                                                           Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    forgetOld(now);
    const auto byName = waitOf(nameKey(name), now);
    const auto byAddress = waitOf(addressKey(address), now);
    if (!byName && !byAddress) {
        return std::nullopt;
    }
    return std::max(byName.value_or(std::chrono::seconds(0)), byAddress.value_or(std::chrono::seconds(0)));
}

void LoginThrottle::failed(std::string_view name, std::string_view address, Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    for (const auto& key : {nameKey(name), addressKey(address)}) {
        auto& failures = m_failures[key];
        ++failures.count;
        failures.last = now;
    }
}

void LoginThrottle::succeeded(std::string_view name) {
    std::lock_guard lock(m_mutex);
    m_failures.erase(nameKey(name));
}

std::optional<std::chrono::seconds> LoginThrottle::waitOf(const std::string& key,
                                                          Clock::time_point now) const {
    const auto found = m_failures.find(key);
    if (found == m_failures.end() || found->second.count < freeFailures) {
        return std::nullopt;
    }
    // The cap bounds the shift however high the count climbs; 2^10 = 1024 s already exceeds
    // longestWait, which then limits it to 900 s.
    const int doublings = std::min(found->second.count - freeFailures, 10);
    const auto wait = std::min<std::chrono::seconds>(std::chrono::seconds(1LL << doublings), longestWait);
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(now - found->second.last);
    if (waited >= wait) {
        return std::nullopt;
    }
    return std::max(std::chrono::seconds(1), wait - waited);
}

void LoginThrottle::forgetOld(Clock::time_point now) {
    // A key quiet for twice the longest wait starts again from nothing.
    std::erase_if(m_failures, [&](const auto& entry) { return now - entry.second.last > 2 * longestWait; });
}

} // namespace server
