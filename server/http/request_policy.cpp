#include "server/http/request_policy.h"

#include "base/log.h"
#include "base/signed_token.h"
#include "server/console/console_api.h"
#include "server/http/header_text.h"
#include "server/http/multipart.h"
#include "server/http/static_files.h"
#include "server/http/url_form.h"

#include <algorithm>
#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;

namespace server {

namespace {

constexpr std::string_view sessionTokenKind = "session";
// How long a client told the store is busy should wait before asking again.
constexpr std::string_view retryAfterSeconds = "1";

/// The reply as it goes out: it closes the connection when the request asked so, and a 401 names
/// the scheme that would be accepted.
Reply finished(Reply reply, bool close) {
    reply.close = reply.close || close;
    if (reply.status == 401) {
        reply.headers.push_back({"WWW-Authenticate", "Bearer"});
    }
    return reply;
}

Reply retryLater(Reply reply) {
    reply.headers.push_back({"Retry-After", std::string(retryAfterSeconds)});
    return reply;
}

Reply busy(bool close) {
    return finished(retryLater(Reply{503, "busy, try again shortly\n"}), close);
}

/// For the replies of the store: one that says the store cannot answer for now tells the
/// client when to ask again.
std::function<Reply(Reply)> storeReplyFinish(bool close) {
    return [close](Reply reply) {
        return finished(reply.status == 503 ? retryLater(std::move(reply)) : std::move(reply), close);
    };
}

/// An answer before the body is read: the rest of the request is not read, so the connection
/// closes.
Reply early(unsigned status, std::string body) {
    return Reply{status, std::move(body), false, nullptr, {}, true};
}

/// True when `value` names any coding other than `allowed` (case-insensitive).
bool hasCoding(std::string_view value, std::string_view allowed) {
    const auto coding = trimmed(value);
    return !coding.empty() && !equalsIgnoringCase(coding, allowed);
}

Reply methodNotAllowed(std::string allowed) {
    auto refused = early(405, "method not allowed\n");
    refused.headers.push_back({"Allow", std::move(allowed)});
    return refused;
}

/// 415 for a body in any coding but identity (or chunked framing); nullopt for one the service reads.
std::optional<Reply> compressedBody(const HttpRequestHead& head) {
    if (hasCoding(head[http::field::content_encoding], "identity") ||
        hasCoding(head[http::field::transfer_encoding], "chunked")) {
        return early(415, "compressed request bodies are not accepted\n");
    }
    return std::nullopt;
}

/// How a POST body of `contentType` is parsed; nullopt for a type the service does not read.
std::optional<std::pair<BodyKind, std::string>> bodyKindOf(std::string_view contentType) {
    if (auto boundary = multipartBoundary(contentType)) {
        return std::pair{BodyKind::multipart, std::move(*boundary)};
    }
    if (equalsIgnoringCase(mediaType(contentType), "application/x-www-form-urlencoded")) {
        return std::pair{BodyKind::urlEncoded, std::string()};
    }
    return std::nullopt;
}

base::Result<Form> parseForm(const BodyPlan& plan, std::string_view body) {
    switch (plan.kind) {
    case BodyKind::multipart:
        return parseMultipart(plan.boundary, body);
    case BodyKind::urlEncoded:
        return parseUrlEncoded(body);
    case BodyKind::none:
        break;
    }
    return Form();
}

/// The account id or code the form names in the endpoint's field, if it names one.
const std::string* accountNamed(const GameService::Endpoint& endpoint, const Form& form) {
    return endpoint.accountBy == AccountBy::none ? nullptr : form.find(endpoint.accountField);
}

Reply health(Store& store) {
    const bool healthy = store.links().ok();
    return Reply{healthy ? 200u : 503u, healthy ? "ok\n" : "storage unavailable\n"};
}

} // namespace

Routes gameRoutes(StaticFiles* webRoot) {
    return Routes{{{"/auth/session", Route::session}, {"/healthz", Route::health}, {"/readyz", Route::ready}},
                  true,
                  nullptr,
                  webRoot};
}

// Anonymous even in strict mode, so it is kept off the port the players reach.
Routes metricsRoutes() {
    return Routes{{{"/metrics", Route::metrics}, {"/healthz", Route::health}}, false};
}

Routes consoleRoutes(ConsoleApi& console) {
    return Routes{{}, false, &console};
}

RequestPolicy::RequestPolicy(const ServerConfig& config, Routes routes, GameService& service, Store& store,
                             std::function<std::string()> metricsText)
    : m_config(config), m_routes(std::move(routes)), m_service(service), m_store(store),
      m_metricsText(std::move(metricsText)),
      m_perAddress(config.auth.writesPerAddress, 2 * config.auth.writesPerAddress),
      m_perAccount(config.auth.writesPerAccount, 2 * config.auth.writesPerAccount),
      m_bodyLimit(m_routes.console ? config.consoleBodyLimit : config.bodyLimit),
      // An operator's upload may be larger than a player's share of the budget.
      m_bodyBudget(m_routes.console ? std::max(config.bodyMemoryLimit, 2 * m_bodyLimit)
                                    : config.bodyMemoryLimit,
                   m_routes.console ? std::max(config.bodyMemoryPerAddress, m_bodyLimit)
                                    : config.bodyMemoryPerAddress) {
    if (hasProvider(config.auth)) {
        m_verifier = std::make_unique<ProviderVerifiers>(
            config.auth.standInKey ? std::make_unique<StandInVerifier>(*config.auth.standInKey) : nullptr,
            config.auth.oidcIssuers.empty()
                ? nullptr
                : std::make_unique<OidcVerifier>(config.auth.oidcIssuers, config.auth.oidcOptions));
    }
}

void RequestPolicy::limit(http::request_parser<http::string_body>& parser) const {
    parser.header_limit(static_cast<std::uint32_t>(headerLimit));
    parser.body_limit(m_bodyLimit);
}

std::optional<RequestPolicy::Target> RequestPolicy::find(std::string_view path) const {
    for (const auto& [fixedPath, route] : m_routes.fixed) {
        if (fixedPath == path) {
            if (route == Route::session && !hasSessions()) {
                return std::nullopt;
            }
            return Target{route, nullptr};
        }
    }
    const auto* endpoint = m_routes.gameEndpoints ? GameService::find(path) : nullptr;
    return endpoint ? std::optional<Target>(Target{Route::game, endpoint}) : std::nullopt;
}

HeadVerdict RequestPolicy::onHead(const HttpRequestHead& head, AnnouncedBody body,
                                  std::string_view clientAddress) {
    if (m_routes.console) {
        return onConsoleHead(head, body, clientAddress);
    }
    const auto target = head.target();
    const auto path = target.substr(0, target.find('?'));
    const auto found = find(path);
    const bool readsFile = head.method() == http::verb::get || head.method() == http::verb::head;
    if (!found && m_routes.files && readsFile) {
        BodyPlan plan;
        plan.route = Route::files;
        if (auto compressed = compressedBody(head)) {
            return {"/", std::move(*compressed)};
        }
        return planned({"/", Reply{}}, std::move(plan), head, body, clientAddress);
    }
    if (!found) {
        return {"-", early(404, "not found\n")};
    }
    HeadVerdict verdict{found->endpoint ? std::string(found->endpoint->path) : std::string(path), Reply{}};
    const bool wantsPost =
        (found->endpoint && found->endpoint->method == HttpMethod::post) || found->route == Route::session;
    if (head.method() != (wantsPost ? http::verb::post : http::verb::get)) {
        verdict.next = methodNotAllowed(wantsPost ? "POST" : "GET");
        return verdict;
    }
    if (auto compressed = compressedBody(head)) {
        verdict.next = std::move(*compressed);
        return verdict;
    }
    BodyPlan plan;
    plan.route = found->route;
    plan.endpoint = found->endpoint;
    if (wantsPost) {
        auto kind = bodyKindOf(head[http::field::content_type]);
        if (!kind) {
            verdict.next = early(415, "send multipart/form-data or application/x-www-form-urlencoded\n");
            return verdict;
        }
        std::tie(plan.kind, plan.boundary) = std::move(*kind);
    }
    return planned(std::move(verdict), std::move(plan), head, body, clientAddress);
}

/// `verdict` with `plan` as its next step once the body's bytes are reserved; 503 when they are
/// not left.
HeadVerdict RequestPolicy::planned(HeadVerdict verdict, BodyPlan plan, const HttpRequestHead& head,
                                   AnnouncedBody body, std::string_view clientAddress) {
    auto reservation = reserveBody(body, clientAddress);
    if (!reservation) {
        verdict.next = retryLater(early(503, "busy, try again shortly\n"));
        return verdict;
    }
    plan.reservation = std::move(*reservation);
    plan.sendContinue = equalsIgnoringCase(trimmed(head[http::field::expect]), "100-continue");
    verdict.next = std::move(plan);
    return verdict;
}

HeadVerdict RequestPolicy::onConsoleHead(const HttpRequestHead& head, AnnouncedBody body,
                                         std::string_view clientAddress) {
    const std::string_view target = head.target();
    HeadVerdict verdict{target.starts_with("/api/") ? "/api/" : "/", Reply{}};
    switch (head.method()) {
    case http::verb::get:
    case http::verb::head:
    case http::verb::post:
    case http::verb::put:
    case http::verb::patch:
    case http::verb::delete_:
        break;
    default:
        verdict.next = methodNotAllowed("GET, POST, PUT, PATCH, DELETE");
        return verdict;
    }
    if (auto compressed = compressedBody(head)) {
        verdict.next = std::move(*compressed);
        return verdict;
    }
    BodyPlan plan;
    plan.route = Route::console;
    return planned(std::move(verdict), std::move(plan), head, body, clientAddress);
}

/// Takes the bytes the body may grow to from the body budget; nullopt when they are not left.
/// A chunked body may grow to the body limit.
std::optional<BodyReservation> RequestPolicy::reserveBody(AnnouncedBody body,
                                                          std::string_view clientAddress) {
    const std::size_t bytes = body.chunked ? m_bodyLimit : std::min<std::uint64_t>(body.length, m_bodyLimit);
    if (bytes == 0) {
        return BodyReservation();
    }
    return m_bodyBudget.reserve(clientAddress, bytes);
}

void BodyReservation::release() {
    if (m_budget && m_bytes > 0) {
        m_budget->release(m_address, std::exchange(m_bytes, 0));
    }
}

std::optional<BodyReservation> BodyBudget::reserve(std::string_view address, std::size_t bytes) {
    std::lock_guard lock(m_mutex);
    auto found = m_byAddress.find(std::string(address));
    const std::size_t ofAddress = found == m_byAddress.end() ? 0 : found->second;
    if (m_held + bytes > m_total || ofAddress + bytes > m_perAddress) {
        return std::nullopt;
    }
    m_held += bytes;
    if (found == m_byAddress.end()) {
        m_byAddress.emplace(std::string(address), bytes);
    } else {
        found->second += bytes;
    }
    return BodyReservation(*this, std::string(address), bytes);
}

std::size_t BodyBudget::held() const {
    std::lock_guard lock(m_mutex);
    return m_held;
}

void BodyBudget::release(const std::string& address, std::size_t bytes) {
    std::lock_guard lock(m_mutex);
    m_held -= bytes;
    auto found = m_byAddress.find(address);
    if ((found->second -= bytes) == 0) {
        m_byAddress.erase(found);
    }
}

std::optional<Reply> RequestPolicy::readFailure(const beast::error_code& ec) {
    if (ec == http::error::header_limit) {
        return early(431, "request header too large\n");
    }
    if (ec == http::error::body_limit || ec == http::error::buffer_overflow) {
        return early(413, "request body too large\n");
    }
    if (ec == http::error::end_of_stream || ec == http::error::partial_message ||
        ec == beast::error::timeout || ec == net::error::operation_aborted ||
        ec == net::error::connection_reset || ec == net::error::eof) {
        return std::nullopt;
    }
    return early(400, "malformed HTTP request\n");
}

Answer RequestPolicy::answer(const HttpRequest& request, const BodyPlan& plan,
                             std::string_view clientAddress) {
    const bool close = !request.keep_alive();
    switch (plan.route) {
    case Route::health:
        return StoreJob{StoreAccess::read,
                        [&store = m_store] { return health(store); },
                        storeReplyFinish(close),
                        {},
                        busy(close)};
    case Route::ready:
        return readiness(close);
    case Route::metrics: {
        Reply metrics{200, m_metricsText()};
        metrics.headers.push_back({"Content-Type", "text/plain; version=0.0.4"});
        return finished(std::move(metrics), close);
    }
    case Route::console:
        return m_routes.console->answer(request, clientAddress, close);
    case Route::files:
        return fileAnswer(
            *m_routes.files, request, [close](Reply reply) { return finished(std::move(reply), close); },
            m_config.requestTimeout);
    case Route::session:
    case Route::game:
        break;
    }
    auto form = parseForm(plan, request.body());
    if (!form) {
        return finished(Reply{400, "malformed form: " + form.error().message + "\n"}, close);
    }
    if (plan.route == Route::session) {
        return finished(startSession(*form), close);
    }
    return answerGame(request, *plan.endpoint, std::move(*form), clientAddress, close);
}

Answer fileAnswer(StaticFiles& files, const HttpRequest& request, std::function<Reply(Reply)> finish,
                  std::chrono::milliseconds deadline) {
    const std::string_view target = request.target();
    StaticFiles::Request asked{std::string(target.substr(0, target.find('?'))),
                               std::string(request[http::field::if_none_match]),
                               std::string(request[http::field::accept_encoding])};
    if (auto reply = files.answerFromMemory(asked)) {
        return finish(std::move(*reply));
    }
    auto busy = finish(retryLater(Reply{503, "busy, try again shortly\n"}));
    // With a deadline the job never runs on the I/O thread, even where the store's reads may.
    return StoreJob{StoreAccess::read,
                    [&files, asked = std::move(asked)] { return files.answer(asked); },
                    std::move(finish),
                    {},
                    busy,
                    deadline,
                    busy};
}

Answer RequestPolicy::answerGame(const HttpRequest& request, const GameService::Endpoint& endpoint, Form form,
                                 std::string_view clientAddress, bool close) {
    std::optional<std::string> sessionAccount;
    const auto authorization = trimmed(request[http::field::authorization]);
    if (hasSessions() && !authorization.empty()) {
        sessionAccount = this->sessionAccount(authorization);
        if (!sessionAccount) {
            return finished(Reply{401, "session invalid or expired\n"}, close);
        }
    } else if (m_config.auth.mode == AuthMode::strict && endpoint.accountBy != AccountBy::none) {
        return finished(Reply{401, "session required\n"}, close);
    }
    if (endpoint.access == StoreAccess::write && !withinRate(endpoint, form, sessionAccount, clientAddress)) {
        return finished(retryLater(Reply{429, "too many requests, slow down\n"}), close);
    }
    const auto* named = accountNamed(endpoint, form);
    std::string key = named ? *named : std::string();
    return StoreJob{endpoint.access,
                    [&service = m_service, &endpoint, form = std::move(form),
                     sessionAccount = std::move(sessionAccount),
                     orderKey = std::string(trimmed(request["Idempotency-Key"]))] {
                        return service.answer(endpoint, form, sessionAccount, orderKey);
                    },
                    storeReplyFinish(close), std::move(key), busy(close)};
}

/// Ready when a write commits within the ready timeout: a write lane that does not take the
/// probe in time is stuck, whatever /healthz says. Any failure of the probe, also the group it
/// was committed in, is "not ready", never an error of the service.
StoreJob RequestPolicy::readiness(bool close) const {
    return StoreJob{
        StoreAccess::write,
        [&store = m_store] {
            const auto probed = store.probeWrite();
            return probed ? Reply{200, "ready\n"} : Reply{503, "not ready: the store cannot write\n"};
        },
        [close](Reply reply) {
            return finished(reply.status == 200 ? std::move(reply)
                                                : Reply{503, "not ready: the store cannot write\n"},
                            close);
        },
        {},
        finished(retryLater(Reply{503, "not ready: the store's write queue is full\n"}), close),
        m_config.readyTimeout,
        finished(Reply{503, "not ready: no store write could start in time\n"}, close)};
}

/// The account of a valid `Authorization: Bearer` value; nullopt for any other value.
std::optional<std::string> RequestPolicy::sessionAccount(std::string_view authorization) const {
    constexpr std::string_view scheme = "Bearer ";
    if (!hasSessions() || authorization.size() <= scheme.size() ||
        !equalsIgnoringCase(authorization.substr(0, scheme.size()), scheme)) {
        return std::nullopt;
    }
    auto token = base::verifyToken(trimmed(authorization.substr(scheme.size())), sessionTokenKind,
                                   *m_config.auth.sessionKey, std::chrono::system_clock::now());
    return token ? std::optional<std::string>(std::move(token->account)) : std::nullopt;
}

/// POST /auth/session: the provider's token in the field "token", a session of its account out,
/// as {"session": TOKEN, "expires": UNIX SECONDS}.
Reply RequestPolicy::startSession(const Form& form) const {
    const auto* providerToken = form.find("token");
    if (!providerToken) {
        return Reply{400, "missing form field token\n"};
    }
    const auto now = std::chrono::system_clock::now();
    auto account = m_verifier->verify(*providerToken, now);
    if (!account) {
        base::Log::write("auth/session refused: " + account.error().message);
        return Reply{401, "provider token invalid or expired\n"};
    }
    const base::SignedToken session{std::string(sessionTokenKind), std::move(*account),
                                    base::unixSeconds(now + m_config.auth.sessionLifetime)};
    return Reply{200,
                 R"({"session":")" + base::signToken(session, *m_config.auth.sessionKey) + R"(","expires":)" +
                     std::to_string(session.expiresAt) + "}",
                 true};
}

/// Rate limits of writes: per client address, and per account under one key: the session's
/// account, else the own code the write names (an account's writes name its id in some
/// endpoints, its code in others, but its code in all).
bool RequestPolicy::withinRate(const GameService::Endpoint& endpoint, const Form& form,
                               const std::optional<std::string>& sessionAccount,
                               std::string_view clientAddress) {
    const auto now = std::chrono::steady_clock::now();
    if (!m_perAddress.allow(clientAddress, now)) {
        return false;
    }
    const auto* code = endpoint.codeField.empty() ? nullptr : form.find(endpoint.codeField);
    std::string account;
    if (sessionAccount) {
        account = "id " + *sessionAccount;
    } else if (code) {
        account = "code " + *code;
    }
    return account.empty() || m_perAccount.allow(account, now);
}

} // namespace server
