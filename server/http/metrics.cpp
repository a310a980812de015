/*
 * Counts answered requests and their latencies, and renders them as Prometheus text. record()
 * updates two maps under one mutex, which count() and text() also take, so a reader sees each
 * request in both maps or in neither. Buckets are stored separately and summed up only when text()
 * writes them. The gauges are not stored here: the caller passes their current values to text().
 */
#include "server/http/metrics.h"

#include <algorithm>
#include <cstdio>

namespace server {

namespace {

// %g drops trailing zeros, so the bucket bounds print as 0.0025, 1 and 10.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// `labels` is written as it stands, braces included; an empty one gives a series without labels.
void gauge(std::string& out, std::string_view name, std::string_view help,
           std::initializer_list<std::pair<std::string_view, std::size_t>> values) {
    out += "# HELP " + std::string(name) + " " + std::string(help) + "\n# TYPE " + std::string(name) +
           " gauge\n";
    for (const auto& [labels, value] : values) {
        out += std::string(name) + std::string(labels) + " " + std::to_string(value) + "\n";
    }
}

} // namespace

// `which` runs with the mutex held, so it must not call back into the same Metrics.
std::uint64_t Metrics::count(const std::function<bool(std::string_view, unsigned)>& which) const {
    std::lock_guard lock(m_mutex);
    std::uint64_t total = 0;
    for (const auto& [key, requests] : m_requests) {
        if (which(key.first, key.second)) {
            total += requests;
        }
    }
    return total;
}

void Metrics::record(std::string_view endpoint, unsigned status, std::chrono::duration<double> latency) {
    const auto seconds = latency.count();
    // Finds the first bound not below the latency, as "le" means less or equal: 0.005 s falls in
    // bucket 2 and 0.03 s in bucket 5 (up to 0.05). Above 10 s the index is 12, past the last
    // bucket, and the request shows only in `count` and `sum`.
    const auto bucket =
        std::lower_bound(bucketBounds.begin(), bucketBounds.end(), seconds) - bucketBounds.begin();
    std::lock_guard lock(m_mutex);
    ++m_requests[{std::string(endpoint), status}];
    // The map compares with a string_view directly, so a key string is built just for an
    // endpoint's first request.
    auto found = m_latency.find(endpoint);
    auto& entry = found != m_latency.end() ? found->second : m_latency[std::string(endpoint)];
    if (static_cast<std::size_t>(bucket) < bucketBounds.size()) {
        ++entry.buckets[static_cast<std::size_t>(bucket)];
    }
    ++entry.count;
    entry.sum += seconds;
}

std::string Metrics::text(const MetricsGauges& gauges) const {
    std::string out = "# HELP purrvale_http_requests_total Requests answered, by endpoint and status.\n"
                      "# TYPE purrvale_http_requests_total counter\n";
    std::lock_guard lock(m_mutex);
    for (const auto& [key, count] : m_requests) {
        // The endpoint goes into the label unescaped, so callers of record() must pass names
        // without quotes, backslashes or line breaks.
        out += "purrvale_http_requests_total{endpoint=\"" + key.first + "\",status=\"" +
               std::to_string(key.second) + "\"} " + std::to_string(count) + "\n";
    }
    out += "# HELP purrvale_http_request_duration_seconds From a complete request header to the reply "
           "written.\n# TYPE purrvale_http_request_duration_seconds histogram\n";
    for (const auto& [endpoint, latency] : m_latency) {
        const auto series = "purrvale_http_request_duration_seconds";
        const auto label = "endpoint=\"" + endpoint + "\"";
        std::uint64_t cumulative = 0;
        for (std::size_t i = 0; i < bucketBounds.size(); ++i) {
            // The format wants running totals: stored buckets 1, 0, 2 are written as 1, 1, 3.
            cumulative += latency.buckets[i];
            out += std::string(series) + "_bucket{" + label + ",le=\"" + number(bucketBounds[i]) + "\"} " +
                   std::to_string(cumulative) + "\n";
        }
        // Taken from `count` rather than the running total, which lacks the requests slower than
        // the last bound.
        out += std::string(series) + "_bucket{" + label + ",le=\"+Inf\"} " + std::to_string(latency.count) +
               "\n";
        out += std::string(series) + "_sum{" + label + "} " + number(latency.sum) + "\n";
        out += std::string(series) + "_count{" + label + "} " + std::to_string(latency.count) + "\n";
    }
    gauge(out, "purrvale_store_queue_waiting", "Store work waiting for a worker, by lane.",
          {{"{lane=\"read\"}", gauges.readsWaiting}, {"{lane=\"write\"}", gauges.writesWaiting}});
    gauge(out, "purrvale_store_queue_running", "Store work running now, by lane.",
          {{"{lane=\"read\"}", gauges.readsRunning}, {"{lane=\"write\"}", gauges.writesRunning}});
    gauge(out, "purrvale_http_open_connections", "Client connections open now.",
          {{"", gauges.openConnections}});
    return out;
}

} // namespace server
