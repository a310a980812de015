#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace server {

/// What /metrics shows beside the request counts: values read when it is asked.
struct MetricsGauges {
    std::size_t readsWaiting = 0;
    std::size_t readsRunning = 0;
    std::size_t writesWaiting = 0;
    std::size_t writesRunning = 0;
    std::size_t openConnections = 0;
};

/// Request counts by endpoint and status and a latency histogram by endpoint, in the
/// Prometheus text format. The endpoint is a known route or "-", never client text. Safe to
/// use from any thread.
class Metrics {
public:
    /// Upper bounds of the latency buckets, in seconds.
    static constexpr std::array<double, 12> bucketBounds{0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                         0.1,   0.25,   0.5,   1.0,  2.5,   10.0};

    void record(std::string_view endpoint, unsigned status, std::chrono::duration<double> latency);

    /// Requests counted so far whose endpoint and status `which` picks.
    std::uint64_t count(const std::function<bool(std::string_view endpoint, unsigned status)>& which) const;

    /// The whole exposition, version 0.0.4 of the text format.
    std::string text(const MetricsGauges& gauges) const;

private:
    struct Latency {
        std::array<std::uint64_t, bucketBounds.size()> buckets{}; ///< not cumulative
        std::uint64_t count = 0;
        double sum = 0;
    };

    mutable std::mutex m_mutex;
    std::map<std::pair<std::string, unsigned>, std::uint64_t, std::less<>> m_requests;
    std::map<std::string, Latency, std::less<>> m_latency;
};

} // namespace server
