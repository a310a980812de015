#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace server {

/// A token bucket per key (a client address, an account): `perSecond` calls a second on
/// average, bursts of up to `burst`. Safe to use from any thread.
class RateLimiter {
public:
    /// `perSecond` 0 lets every call through.
    RateLimiter(double perSecond, double burst);

    /// Whether the call of `key` at `now` is within its rate; counts it when it is.
    bool allow(std::string_view key, std::chrono::steady_clock::time_point now);

private:
    struct Bucket {
        double tokens = 0;
        std::chrono::steady_clock::time_point updated;
    };

    /// Drops the buckets that have refilled; they hold nothing a new one would not.
    void forgetFullBuckets(std::chrono::steady_clock::time_point now);

    const double m_perSecond;
    const double m_burst;
    std::mutex m_mutex;
    std::unordered_map<std::string, Bucket> m_buckets;
};

} // namespace server
