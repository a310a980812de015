/*
 * Keeps a bucket of tokens per key and refills it lazily from the time since its last call, so no
 * timer is needed.
 */
#include "server/service/rate_limiter.h"

#include <algorithm>

namespace server {

namespace {

// Past this many keys, full buckets are forgotten, so a flood of addresses cannot grow memory.
constexpr std::size_t bucketsKept = 65'536;

} // namespace

// A burst below 1 is raised to 1, as a bucket capped lower could never hold the token a call
// costs.
RateLimiter::RateLimiter(double perSecond, double burst)
    : m_perSecond(perSecond), m_burst(std::max(1.0, burst)) {}

bool RateLimiter::allow(std::string_view key, std::chrono::steady_clock::time_point now) {
    if (m_perSecond <= 0) {
        return true;
    }
    std::lock_guard lock(m_mutex);
    if (m_buckets.size() >= bucketsKept) {
        forgetFullBuckets(now);
    }
    auto [entry, added] = m_buckets.try_emplace(std::string(key), Bucket{m_burst, now});
    Bucket& bucket = entry->second;
    const std::chrono::duration<double> passed = now - bucket.updated;
    // At 2 tokens a second, 0.5 left and 0.25 s passed make 1.0, just enough for one call.
    bucket.tokens = std::min(m_burst, bucket.tokens + passed.count() * m_perSecond);
    // Moves on refusals too, or the same time would be credited twice.
    bucket.updated = now;
    if (bucket.tokens < 1) {
        return false;
    }
    bucket.tokens -= 1;
    return true;
}

void RateLimiter::forgetFullBuckets(std::chrono::steady_clock::time_point now) {
    std::erase_if(m_buckets, [&](const auto& entry) {
        const std::chrono::duration<double> passed = now - entry.second.updated;
        return entry.second.tokens + passed.count() * m_perSecond >= m_burst;
    });
}

} // namespace server
