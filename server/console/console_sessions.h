#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace server {

/// The console's logged-in operators. A session is a random opaque token (the cookie) kept only
/// as its SHA-256, with a CSRF token bound to it; it ends after `idle` without a request or
/// `absolute` after the login, whichever comes first. Kept in this process: a restart logs every
/// operator out. Safe to use from any thread.
class ConsoleSessions {
public:
    using Clock = std::chrono::steady_clock;

    struct Lifetimes {
        std::chrono::seconds idle{30 * 60};
        std::chrono::seconds absolute{12 * 60 * 60};
    };

    struct Session {
        std::string operatorName;
        std::string csrf;
    };

    struct Started {
        std::string token; ///< for the cookie; not kept
        Session session;
    };

    explicit ConsoleSessions(Lifetimes lifetimes) : m_lifetimes(lifetimes) {}

    Started start(std::string operatorName, Clock::time_point now);
    /// The live session of `token`, which counts as a request that keeps it alive.
    std::optional<Session> find(std::string_view token, Clock::time_point now);
    void end(std::string_view token);
    /// Ends every session of the operator (removed from the store).
    void endAllOf(std::string_view operatorName);

private:
    struct Kept {
        Session session;
        Clock::time_point started;
        Clock::time_point lastSeen;
    };

    const Lifetimes m_lifetimes;
    std::mutex m_mutex;
    std::unordered_map<std::string, Kept> m_byTokenHash;
};

/// Failed logins slowed per operator name and per client address: after `freeFailures` within
/// the memory of a key, each further try waits twice as long as the one before (from one
/// second up to `longestWait`). Safe to use from any thread.
class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int freeFailures = 5;
    static constexpr std::chrono::seconds longestWait{15 * 60};

    /// How long a login of `name` from `address` must still wait; nullopt when it may try now.
    std::optional<std::chrono::seconds> waitFor(std::string_view name, std::string_view address,
                                                Clock::time_point now);
    void failed(std::string_view name, std::string_view address, Clock::time_point now);
    /// A good password forgets the name's failures (not the address's).
    void succeeded(std::string_view name);

private:
    struct Failures {
        int count = 0;
        Clock::time_point last;
    };
    std::optional<std::chrono::seconds> waitOf(const std::string& key, Clock::time_point now) const;
    void forgetOld(Clock::time_point now);

    std::mutex m_mutex;
    std::unordered_map<std::string, Failures> m_failures;
};

} // namespace server
