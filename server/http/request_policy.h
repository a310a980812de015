#pragma once

#include "server/http/game_server.h"
#include "server/service/game_service.h"
#include "server/service/provider_verifier.h"
#include "server/service/rate_limiter.h"

#include <boost/beast/http.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace server {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpRequestHead = boost::beast::http::request_header<>;

/// The body a request's header announces: chunked (of any length up to the limit) or of the
/// length it declares (0 when it declares none).
struct AnnouncedBody {
    bool chunked = false;
    std::uint64_t length = 0;
};

/// What a path names on a listener.
enum class Route { game, session, health, ready, metrics, console, files };

class ConsoleApi;
class StaticFiles;

/// The paths one listener answers; each listener has its own, so a port serves only its routes.
struct Routes {
    std::vector<std::pair<std::string_view, Route>> fixed; ///< the listener's own paths
    bool gameEndpoints = false;                            ///< and the game's endpoint table
    /// When set, every path is the console's: its pages and its API. Outlives the policy.
    ConsoleApi* console = nullptr;
    /// When set, a GET or HEAD of any other path is a file of this folder. Outlives the policy.
    StaticFiles* files = nullptr;
};

/// The game's port: the game's endpoints, sessions, health and readiness; with `webRoot`, the
/// browser build's files beside them.
Routes gameRoutes(StaticFiles* webRoot = nullptr);

/// The operators' port: the metrics and health, nothing of the game.
Routes metricsRoutes();

/// The console's port: its pages and API, nothing of the game.
Routes consoleRoutes(ConsoleApi& console);

class BodyBudget;

/// Bytes of the body budget that one request holds until it is answered. Move-only; gives
/// them back when destroyed.
class BodyReservation {
public:
    BodyReservation() = default;
    BodyReservation(BodyReservation&& other) noexcept
        : m_budget(other.m_budget), m_address(std::move(other.m_address)),
          m_bytes(std::exchange(other.m_bytes, 0)) {}
    BodyReservation& operator=(BodyReservation&& other) noexcept {
        if (this != &other) {
            release();
            m_budget = other.m_budget;
            m_address = std::move(other.m_address);
            m_bytes = std::exchange(other.m_bytes, 0);
        }
        return *this;
    }
    ~BodyReservation() { release(); }

    void release();

private:
    friend class BodyBudget;
    BodyReservation(BodyBudget& budget, std::string address, std::size_t bytes)
        : m_budget(&budget), m_address(std::move(address)), m_bytes(bytes) {}

    BodyBudget* m_budget = nullptr;
    std::string m_address;
    std::size_t m_bytes = 0;
};

/// The bytes all bodies being read may hold together, and the share of it one client address
/// may hold, so that slow bodies from one address leave the rest to the others. Safe to use
/// from any thread; outlives its reservations.
class BodyBudget {
public:
    BodyBudget(std::size_t total, std::size_t perAddress) : m_total(total), m_perAddress(perAddress) {}

    /// `bytes` for a body from `address`; nullopt when the budget or the address's share has
    /// not that much left.
    std::optional<BodyReservation> reserve(std::string_view address, std::size_t bytes);

    /// Bytes held now, by all addresses.
    std::size_t held() const;

private:
    friend class BodyReservation;
    void release(const std::string& address, std::size_t bytes);

    const std::size_t m_total;
    const std::size_t m_perAddress;
    mutable std::mutex m_mutex;
    std::size_t m_held = 0;
    std::unordered_map<std::string, std::size_t> m_byAddress; ///< only addresses holding bytes
};

enum class BodyKind { none, multipart, urlEncoded };

/// A request let through on its header: what it asks for and how its body is read.
struct BodyPlan {
    Route route = Route::game;
    const GameService::Endpoint* endpoint = nullptr; ///< for Route::game
    BodyKind kind = BodyKind::none;
    std::string boundary; ///< for a multipart body
    BodyReservation reservation;
    bool sendContinue = false; ///< the client waits for 100 Continue before it sends the body
};

/// The verdict on a request's header: read its body as planned, or answer at once.
struct HeadVerdict {
    std::string logPath = "-"; ///< a known route or "-", never client data
    std::variant<BodyPlan, Reply> next;
};

/// Store work that answers a request, on the lane its access picks.
struct StoreJob {
    StoreAccess access = StoreAccess::read;
    std::function<Reply()> work;
    /// Makes each reply of the job ready to go out, also one the store workers make themselves
    /// (a group of writes that failed to commit).
    std::function<Reply(Reply)> finish;
    std::string key = {}; ///< the account a write changes (StoreWorkers::Job)
    Reply whenQueueFull;  ///< the answer when the lane takes no more work
    /// When set, the answer `whenLate` goes out if the work has not ended within it.
    std::optional<std::chrono::milliseconds> deadline = std::nullopt;
    Reply whenLate = {};
};

/// What a request with its body gets: a reply now, or store work that makes it.
using Answer = std::variant<Reply, StoreJob>;

/// The answer of `files` to a GET or HEAD: made on the calling I/O thread when it needs no read
/// of a file's bytes, else a job on the read lane that reads the file, so a large or cold file
/// never holds up the game's reads on the I/O threads. `finish` readies each reply; `deadline`
/// bounds the wait for the job.
Answer fileAnswer(StaticFiles& files, const HttpRequest& request, std::function<Reply(Reply)> finish,
                  std::chrono::milliseconds deadline);

/// The rules of one listener from a parsed request to its answer: framing limits, the body
/// budget, routing, sessions, rate limits and the lane of its store work. Every reply it makes
/// carries its own headers. Knows no socket; safe to call from any number of threads at once.
class RequestPolicy {
public:
    /// `config`, `service` and `store` outlive the policy; `metricsText` builds /metrics' body.
    RequestPolicy(const ServerConfig& config, Routes routes, GameService& service, Store& store,
                  std::function<std::string()> metricsText);

    /// Sets the header and body limits of a parser about to read a request.
    void limit(boost::beast::http::request_parser<boost::beast::http::string_body>& parser) const;

    /// Judges a request on its header; `clientAddress` (clientAddressKey) for its share of the
    /// body budget.
    HeadVerdict onHead(const HttpRequestHead& head, AnnouncedBody body, std::string_view clientAddress);

    /// Answers a request read in full as `plan` said; `clientAddress` is only for rate limits.
    Answer answer(const HttpRequest& request, const BodyPlan& plan, std::string_view clientAddress);

    /// The answer to a request that could not be read; nullopt when the connection just closes.
    static std::optional<Reply> readFailure(const boost::beast::error_code& ec);

    /// Body bytes held by requests being read now (BodyReservation).
    std::size_t bodyBytesHeld() const { return m_bodyBudget.held(); }

private:
    struct Target {
        Route route = Route::game;
        const GameService::Endpoint* endpoint = nullptr;
    };
    std::optional<Target> find(std::string_view path) const;
    HeadVerdict onConsoleHead(const HttpRequestHead& head, AnnouncedBody body,
                              std::string_view clientAddress);
    HeadVerdict planned(HeadVerdict verdict, BodyPlan plan, const HttpRequestHead& head, AnnouncedBody body,
                        std::string_view clientAddress);
    bool hasSessions() const { return m_verifier && m_config.auth.sessionKey; }
    std::optional<std::string> sessionAccount(std::string_view authorization) const;
    std::optional<BodyReservation> reserveBody(AnnouncedBody body, std::string_view clientAddress);
    Answer answerGame(const HttpRequest& request, const GameService::Endpoint& endpoint, Form form,
                      std::string_view clientAddress, bool close);
    Reply startSession(const Form& form) const;
    bool withinRate(const GameService::Endpoint& endpoint, const Form& form,
                    const std::optional<std::string>& sessionAccount, std::string_view clientAddress);
    StoreJob readiness(bool close) const;

    const ServerConfig& m_config;
    const Routes m_routes;
    GameService& m_service;
    Store& m_store;
    const std::function<std::string()> m_metricsText;
    std::unique_ptr<ProviderVerifier> m_verifier; ///< none: the service has no sessions
    RateLimiter m_perAddress;
    RateLimiter m_perAccount;
    const std::size_t m_bodyLimit;
    BodyBudget m_bodyBudget;
};

} // namespace server
