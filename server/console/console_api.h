#pragma once

#include "server/console/console_sessions.h"
#include "server/http/metrics.h"
#include "server/http/request_policy.h"
#include "server/http/static_files.h"
#include "server/store/store.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace server {

/// The operator console's listener: the built pages from `root` and the JSON API under /api/
/// (docs/console-api.md). Every /api/ path but /api/login needs a session cookie (401), and
/// every unsafe method but the login the session's CSRF token in X-CSRF-Token (403), both
/// judged before the path is. Every change is audited as "operator NAME". Safe to call from any
/// number of threads at once.
class ConsoleApi {
public:
    struct Options {
        std::filesystem::path root;
        bool secureCookie = false;
        ConsoleSessions::Lifetimes lifetimes;
    };

    /// `store` and `metrics` outlive the console.
    ConsoleApi(Options options, Store& store, const Metrics& metrics);

    /// The answer to `request`, with the console's security headers on every reply it makes.
    Answer answer(const HttpRequest& request, std::string_view clientAddress, bool close);

    /// The pages' folder of an installed or built server: share/purrvale-server/console beside
    /// the binary's bin/, else the build tree's server/console/web/dist.
    static std::filesystem::path defaultRoot();

    struct Call;

private:
    Reply login(const Call& call);
    Reply route(const Call& call);
    Reply orders(const Call& call);
    Reply review(const Call& call);
    Reply catalogue(const Call& call);
    Reply accounts(const Call& call);
    Reply auditAndDashboard(const Call& call);
    double writesPerSecond();

    const Options m_options;
    Store& m_store;
    const Metrics& m_metrics;
    StaticFiles m_pages;
    ConsoleSessions m_sessions;
    LoginThrottle m_throttle;
    std::mutex m_rateMutex;
    std::uint64_t m_lastWrites = 0;
    std::chrono::steady_clock::time_point m_lastSample;
    double m_lastRate = 0;
};

} // namespace server
