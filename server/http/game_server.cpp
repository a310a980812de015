#include "server/http/game_server.h"

#include "base/log.h"
#include "server/http/access_log.h"
#include "server/http/header_text.h"
#include "server/http/metrics.h"
#include "server/http/multipart.h"
#include "server/http/url_form.h"
#include "server/service/game_service.h"
#include "server/service/provider_verifier.h"
#include "server/service/rate_limiter.h"

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace server {

class Session;

/// A warning that may come in bursts (a full connection table, no file descriptors left):
/// written at most once a second, with how many were held back since.
class RareWarning {
public:
    void write(const std::string& line) {
        const auto now = std::chrono::steady_clock::now();
        if (m_written && now - m_last < std::chrono::seconds(1)) {
            ++m_heldBack;
            return;
        }
        const auto heldBack = std::exchange(m_heldBack, 0);
        base::Log::write(line +
                             (heldBack ? " (" + std::to_string(heldBack) + " more like it held back)" : ""),
                         base::Severity::warning);
        m_last = now;
        m_written = true;
    }

private:
    std::chrono::steady_clock::time_point m_last;
    bool m_written = false;
    std::size_t m_heldBack = 0;
};

// One io_context per thread, each run by its own thread: connections are dealt out to them in
// turn, so no scheduler lock or strand is shared between threads.
struct GameServer::Impl {
    Impl(const ServerConfig& serverConfig, std::unique_ptr<Store> ownedStore, std::unique_ptr<AccessLog> log)
        : config(serverConfig), store(std::move(ownedStore)), accessLog(std::move(log)),
          perAddress(config.auth.writesPerAddress, 2 * config.auth.writesPerAddress),
          perAccount(config.auth.writesPerAccount, 2 * config.auth.writesPerAccount),
          service(*store, config.catalogueCacheTime), contexts(makeContexts(std::max(1u, config.threads))),
          acceptor(*contexts.front()), acceptPause(*contexts.front()),
          workers(workerSizes(config, *store), *store) {
        if (config.auth.standInKey) {
            verifier = std::make_unique<StandInVerifier>(*config.auth.standInKey);
        }
        for (auto& context : contexts) {
            keepRunning.push_back(net::make_work_guard(*context));
        }
    }

    static StoreWorkers::Sizes workerSizes(const ServerConfig& config, const Store& store) {
        const unsigned threads = std::max(1u, config.threads);
        const auto writers = std::min<std::size_t>(threads, store.concurrentWrites());
        return {threads, static_cast<unsigned>(writers), config.queueDepth};
    }

    static std::vector<std::unique_ptr<net::io_context>> makeContexts(unsigned count) {
        std::vector<std::unique_ptr<net::io_context>> made;
        for (unsigned i = 0; i < count; ++i) {
            made.push_back(std::make_unique<net::io_context>(1));
        }
        return made;
    }

    ServerConfig config;
    std::unique_ptr<Store> store;
    std::unique_ptr<AccessLog> accessLog;
    Metrics metrics;
    std::unique_ptr<ProviderVerifier> verifier; ///< none: the service has no sessions
    RateLimiter perAddress;
    RateLimiter perAccount;

    static constexpr std::string_view sessionTokenKind = "session";

    bool hasSessions() const { return verifier && config.auth.sessionKey; }

    /// The account of a valid `Authorization: Bearer` value; nullopt for any other value.
    std::optional<std::string> sessionAccount(std::string_view authorization) const {
        constexpr std::string_view scheme = "Bearer ";
        if (!hasSessions() || authorization.size() <= scheme.size() ||
            !equalsIgnoringCase(authorization.substr(0, scheme.size()), scheme)) {
            return std::nullopt;
        }
        auto token = base::verifyToken(trimmed(authorization.substr(scheme.size())), sessionTokenKind,
                                       *config.auth.sessionKey, std::chrono::system_clock::now());
        return token ? std::optional<std::string>(std::move(token->account)) : std::nullopt;
    }
    GameService service;
    std::atomic<bool> stopping{false};
    std::uint16_t boundPort = 0;
    std::atomic<std::size_t> connections{0};
    std::atomic<std::size_t> bodyBytesHeld{0};

    // Sessions deregister in their destructors, which may run while the io_context is torn
    // down, so the registry is declared (and outlives it) before it.
    std::mutex sessionsMutex;
    std::condition_variable sessionsChanged;
    std::unordered_map<Session*, std::weak_ptr<Session>> sessions;

    std::vector<std::unique_ptr<net::io_context>> contexts;
    std::vector<net::executor_work_guard<net::io_context::executor_type>> keepRunning;
    tcp::acceptor acceptor; // on the first context
    net::steady_timer acceptPause;
    RareWarning acceptWarning; // only used on the acceptor's thread
    std::size_t nextContext = 0;
    std::mutex stopMutex;
    std::vector<std::thread> threads;
    // Last, so it is gone before the contexts its jobs' sessions live on.
    StoreWorkers workers;

    void accept();
    void pauseAccepting();
    void acceptWaiting();
    std::vector<std::shared_ptr<Session>> liveSessions();
    std::string metricsText() const;
    bool waitForSessions(std::chrono::milliseconds limit);
};

namespace {

// How long accepting pauses when the process has no file descriptor left for a connection.
constexpr std::chrono::milliseconds acceptBackoff{100};
// Past the drain's grace, how long the connections closed then may take to log their replies.
constexpr std::chrono::milliseconds closeWait{1'000};
// Bytes a connection may hold unparsed: its header block, or a chunk-size line or the trailer
// of a chunked body, plus one read. Body data leaves the buffer as it is parsed, so this keeps
// an endless chunk extension or trailer from growing memory without limit.
constexpr std::size_t readBufferLimit = headerLimit + 64 * 1024;
constexpr std::string_view textType = "text/plain; charset=utf-8";
// How long a client told the store is busy should wait before asking again.
constexpr std::string_view retryAfterSeconds = "1";

enum class BodyKind { none, multipart, urlEncoded };

/// A response body that shares its bytes, so a cached reply goes out without a copy.
struct SharedTextBody {
    using value_type = std::shared_ptr<const std::string>;

    static std::uint64_t size(const value_type& body) { return body ? body->size() : 0; }

    class writer {
    public:
        using const_buffers_type = net::const_buffer;

        template <bool isRequest, class Fields>
        writer(const http::header<isRequest, Fields>&, const value_type& body) : m_body(body) {}

        void init(beast::error_code& ec) { ec = {}; }

        boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& ec) {
            ec = {};
            if (!m_body || m_body->empty()) {
                return boost::none;
            }
            return {{net::const_buffer(m_body->data(), m_body->size()), false}};
        }

    private:
        const value_type& m_body;
    };
};

/// What a request's path names besides the game's endpoints.
enum class Route { game, health, ready, metrics, session };

Route routeOf(std::string_view path) {
    if (path == "/auth/session") {
        return Route::session;
    }
    if (path == "/healthz") {
        return Route::health;
    }
    if (path == "/readyz") {
        return Route::ready;
    }
    return path == "/metrics" ? Route::metrics : Route::game;
}

bool outOfDescriptors(const beast::error_code& ec) {
    return ec == net::error::no_descriptors || ec == net::error::no_buffer_space ||
           ec == net::error::no_memory ||
           (ec.value() == ENFILE && ec.category() == net::error::get_system_category());
}

/// Answers a connection past the cap without reading from it, and closes it.
void refuseConnection(tcp::socket& socket) {
    constexpr std::string_view busy = "HTTP/1.1 503 Service Unavailable\r\n"
                                      "Content-Type: text/plain; charset=utf-8\r\n"
                                      "Retry-After: 1\r\nConnection: close\r\nContent-Length: 21\r\n\r\n"
                                      "too many connections\n";
    beast::error_code ignored;
    socket.non_blocking(true, ignored);
    socket.write_some(net::buffer(busy), ignored);
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    // Closing with unread bytes would reset the connection, and the client could lose the answer.
    std::array<char, 16 * 1024> unread;
    for (int reads = 0; reads < 4 && socket.read_some(net::buffer(unread), ignored) > 0; ++reads) {
    }
    socket.close(ignored);
}

} // namespace

/// One client connection: reads requests one after another, answers each, and keeps the
/// connection while the client asks for keep-alive. All of its work runs on the one thread of its
/// io_context.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, GameServer::Impl& server) : m_stream(std::move(socket)), m_server(server) {
        ++m_server.connections;
    }

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    ~Session() {
        releaseBody();
        --m_server.connections;
        std::lock_guard lock(m_server.sessionsMutex);
        m_server.sessions.erase(this);
        m_server.sessionsChanged.notify_all();
    }

    void start() {
        beast::error_code ec;
        m_address = m_stream.socket().remote_endpoint(ec).address().to_string();
        {
            std::lock_guard lock(m_server.sessionsMutex);
            m_server.sessions.emplace(this, weak_from_this());
        }
        net::dispatch(m_stream.get_executor(), [self = shared_from_this()] { self->readHeader(); });
    }

    /// For the drain: a connection waiting for a request has its wait cancelled; it closes
    /// unless a byte of a request has arrived, in which case that request is read and served,
    /// then the connection closes. A connection serving a request finishes it. Cancelling rather
    /// than closing leaves no gap in which bytes already taken from the socket go unnoticed. The
    /// future tells whether the connection was waiting.
    std::future<bool> closeIfIdle() {
        auto waiting = std::make_shared<std::promise<bool>>();
        auto answer = waiting->get_future();
        net::post(m_stream.get_executor(), [self = shared_from_this(), waiting] {
            const bool idle = !self->m_busy && !self->m_lingering;
            if (idle) {
                self->m_drainCancelled = true;
                beast::error_code ignored;
                self->m_stream.socket().cancel(ignored);
            }
            waiting->set_value(idle);
        });
        return answer;
    }

    /// For the end of the drain: closes the connection whatever it does; an operation under way
    /// ends with an error, and a reply being written is logged as not sent.
    void forceClose() {
        net::post(m_stream.get_executor(), [self = shared_from_this()] {
            beast::error_code ignored;
            self->m_stream.socket().close(ignored);
        });
    }

private:
    /// Whether bytes of a request are here: read and not yet parsed, parsed into a header in
    /// progress, or waiting in the socket.
    bool requestArriving() {
        beast::error_code ec;
        const auto waiting = m_stream.socket().available(ec);
        return m_buffer.size() > 0 || (m_parser && m_parser->got_some()) || (!ec && waiting > 0);
    }

    void readHeader() {
        m_busy = false;
        releaseBody();
        if (m_server.stopping && !requestArriving()) {
            return close();
        }
        m_parser.emplace();
        m_parser->header_limit(static_cast<std::uint32_t>(headerLimit));
        m_parser->body_limit(m_server.config.bodyLimit);
        m_endpoint = nullptr;
        m_route = Route::game;
        m_bodyKind = BodyKind::none;
        m_logPath = "-";
        m_method = http::verb::unknown;
        m_stream.expires_after(m_server.config.idleTimeout);
        awaitHeader();
    }

    void awaitHeader() {
        http::async_read_header(
            m_stream, m_buffer, *m_parser,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
    }

    void onHeader(beast::error_code ec) {
        if (ec == net::error::operation_aborted && std::exchange(m_drainCancelled, false) &&
            requestArriving()) {
            return awaitHeader(); // the drain's cancel came while a request was arriving
        }
        m_busy = true;
        m_started = std::chrono::steady_clock::now();
        if (ec) {
            return readFailed(ec);
        }
        const auto& request = m_parser->get();
        m_method = request.method();
        const auto target = request.target();
        const auto path = target.substr(0, target.find('?'));
        m_endpoint = GameService::find(path);
        m_route = routeOf(path);
        if ((!m_endpoint && m_route == Route::game) ||
            (m_route == Route::session && !m_server.hasSessions())) {
            return respond(http::status::not_found, "not found\n", true);
        }
        m_logPath = m_endpoint ? std::string(m_endpoint->path) : std::string(path);
        const bool wantsPost =
            (m_endpoint && m_endpoint->method == HttpMethod::post) || m_route == Route::session;
        if (request.method() != (wantsPost ? http::verb::post : http::verb::get)) {
            m_allow = wantsPost ? "POST" : "GET";
            return respond(http::status::method_not_allowed, "method not allowed\n", true);
        }
        if (hasCoding(request[http::field::content_encoding], "identity") ||
            hasCoding(request[http::field::transfer_encoding], "chunked")) {
            return respond(http::status::unsupported_media_type,
                           "compressed request bodies are not accepted\n", true);
        }
        if (wantsPost && !chooseBodyKind(request[http::field::content_type])) {
            return respond(http::status::unsupported_media_type,
                           "send multipart/form-data or application/x-www-form-urlencoded\n", true);
        }
        if (!reserveBody(request)) {
            m_retryLater = true;
            return respond(http::status::service_unavailable, "busy, try again shortly\n", true);
        }
        if (equalsIgnoringCase(trimmed(request[http::field::expect]), "100-continue")) {
            return sendContinue();
        }
        readBody();
    }

    /// Takes the bytes the body may grow to from the server's body budget; false when they are
    /// not left. A chunked body may grow to the body limit.
    bool reserveBody(const http::request_parser<http::string_body>::value_type& request) {
        const auto declared = m_parser->content_length();
        const bool chunked = request.chunked();
        const std::size_t bytes =
            chunked ? m_server.config.bodyLimit
                    : std::min<std::uint64_t>(declared.value_or(0), m_server.config.bodyLimit);
        if (bytes == 0) {
            return true;
        }
        const auto before = m_server.bodyBytesHeld.fetch_add(bytes);
        m_bodyReserved = bytes;
        if (before + bytes > m_server.config.bodyMemoryLimit) {
            releaseBody();
            return false;
        }
        return true;
    }

    void releaseBody() { m_server.bodyBytesHeld -= std::exchange(m_bodyReserved, 0); }

    /// True when `value` names any coding other than `allowed` (case-insensitive).
    static bool hasCoding(std::string_view value, std::string_view allowed) {
        const auto coding = trimmed(value);
        return !coding.empty() && !equalsIgnoringCase(coding, allowed);
    }

    bool chooseBodyKind(std::string_view contentType) {
        if (auto boundary = multipartBoundary(contentType)) {
            m_bodyKind = BodyKind::multipart;
            m_boundary = std::move(*boundary);
            return true;
        }
        if (equalsIgnoringCase(mediaType(contentType), "application/x-www-form-urlencoded")) {
            m_bodyKind = BodyKind::urlEncoded;
            return true;
        }
        return false;
    }

    void sendContinue() {
        m_continue = {http::status::continue_, 11};
        m_stream.expires_after(m_server.config.requestTimeout);
        http::async_write(m_stream, m_continue,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) {
                                  return self->close();
                              }
                              self->readBody();
                          });
    }

    void readBody() {
        m_stream.expires_after(m_server.config.requestTimeout);
        http::async_read(m_stream, m_buffer, *m_parser,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec) {
                                 return self->readFailed(ec);
                             }
                             self->answer();
                         });
    }

    /// A read that failed: answer what can be answered, drop the connection otherwise.
    void readFailed(beast::error_code ec) {
        if (ec == http::error::header_limit) {
            return respond(http::status::request_header_fields_too_large, "request header too large\n", true);
        }
        if (ec == http::error::body_limit || ec == http::error::buffer_overflow) {
            return respond(http::status::payload_too_large, "request body too large\n", true);
        }
        if (ec == http::error::end_of_stream || ec == http::error::partial_message ||
            ec == beast::error::timeout || ec == net::error::operation_aborted ||
            ec == net::error::connection_reset || ec == net::error::eof) {
            return close();
        }
        respond(http::status::bad_request, "malformed HTTP request\n", true);
    }

    void answer() {
        const auto& request = m_parser->get();
        const bool close = !request.keep_alive();
        if (m_route == Route::health) {
            return answerOnStore(
                StoreAccess::read, [&store = *m_server.store] { return health(store); }, close);
        }
        if (m_route == Route::ready) {
            return answerReady(close);
        }
        if (m_route == Route::metrics) {
            return respond(http::status::ok, m_server.metricsText(), close, "text/plain; version=0.0.4");
        }
        auto form = parseForm(request.body());
        if (!form) {
            return respond(http::status::bad_request, "malformed form: " + form.error().message + "\n",
                           close);
        }
        if (m_route == Route::session) {
            return respondWith(startSession(*form), close);
        }
        std::optional<std::string> sessionAccount;
        const auto authorization = trimmed(request[http::field::authorization]);
        if (m_server.hasSessions() && !authorization.empty()) {
            sessionAccount = m_server.sessionAccount(authorization);
            if (!sessionAccount) {
                return respond(http::status::unauthorized, "session invalid or expired\n", close);
            }
        } else if (m_server.config.auth.mode == AuthMode::strict &&
                   m_endpoint->accountBy != AccountBy::none) {
            return respond(http::status::unauthorized, "session required\n", close);
        }
        if (m_endpoint->access == StoreAccess::write && !withinRate(*form, sessionAccount)) {
            m_retryLater = true;
            return respond(http::status::too_many_requests, "too many requests, slow down\n", close);
        }
        const auto* named = accountNamed(*form);
        std::string key = named ? *named : std::string();
        answerOnStore(
            m_endpoint->access,
            [&service = m_server.service, endpoint = m_endpoint, form = std::move(*form),
             sessionAccount = std::move(sessionAccount)] {
                return service.answer(*endpoint, form, sessionAccount);
            },
            close, std::move(key));
    }

    /// POST /auth/session: the provider's token in the field "token", a session of its account
    /// out, as {"session": TOKEN, "expires": UNIX SECONDS}.
    Reply startSession(const Form& form) const {
        const auto* providerToken = form.find("token");
        if (!providerToken) {
            return Reply{400, "missing form field token\n"};
        }
        const auto now = std::chrono::system_clock::now();
        auto account = m_server.verifier->verify(*providerToken, now);
        if (!account) {
            base::Log::write("auth/session refused: the provider token is not valid");
            return Reply{401, "provider token invalid or expired\n"};
        }
        const base::SignedToken session{std::string(GameServer::Impl::sessionTokenKind), std::move(*account),
                                        base::unixSeconds(now + m_server.config.auth.sessionLifetime)};
        return Reply{200,
                     R"({"session":")" + base::signToken(session, *m_server.config.auth.sessionKey) +
                         R"(","expires":)" + std::to_string(session.expiresAt) + "}",
                     true};
    }

    /// Rate limits of writes: per client address, and per account (the session's, else the one
    /// the form names).
    bool withinRate(const Form& form, const std::optional<std::string>& sessionAccount) {
        const auto now = std::chrono::steady_clock::now();
        if (!m_server.perAddress.allow(m_address, now)) {
            return false;
        }
        const auto* named = accountNamed(form);
        std::string account;
        if (sessionAccount) {
            account = "id " + *sessionAccount;
        } else if (named) {
            account = (m_endpoint->accountBy == AccountBy::id ? "id " : "code ") + *named;
        }
        return account.empty() || m_server.perAccount.allow(account, now);
    }

    /// The account id or code the form names in the endpoint's field, if it names one.
    const std::string* accountNamed(const Form& form) const {
        return m_endpoint->accountBy == AccountBy::none ? nullptr : form.find(m_endpoint->accountField);
    }

    static Reply health(Store& store) {
        const bool healthy = store.links().ok();
        return Reply{healthy ? 200u : 503u, healthy ? "ok\n" : "storage unavailable\n"};
    }

    /// Ready when a write transaction starts within the ready timeout: a write lane that does
    /// not take the probe in time is stuck, whatever /healthz says.
    void answerReady(bool close) {
        auto answered = std::make_shared<bool>(false);
        auto timer =
            std::make_shared<net::steady_timer>(m_stream.get_executor(), m_server.config.readyTimeout);
        auto finish = [self = shared_from_this(), close, answered, timer](Reply reply) {
            if (!std::exchange(*answered, true)) {
                timer->cancel();
                self->respondWith(std::move(reply), close);
            }
        };
        timer->async_wait([finish](beast::error_code ec) mutable {
            if (!ec) {
                finish(Reply{503, "not ready: no store write could start in time\n"});
            }
        });
        auto probe = [&store = *m_server.store] {
            const auto probed = store.probeWrite();
            return probed ? Reply{200, "ready\n"} : Reply{503, "not ready: the store cannot write\n"};
        };
        auto deliver = [executor = m_stream.get_executor(), finish](Reply reply) mutable {
            net::post(executor, [finish, reply = std::move(reply)]() mutable { finish(std::move(reply)); });
        };
        if (!m_server.workers.submit(StoreAccess::write, {std::move(probe), std::move(deliver)})) {
            m_retryLater = true;
            finish(Reply{503, "not ready: the store's write queue is full\n"});
        }
    }

    /// Hands `work` to the store workers; its reply is written back on this session's thread.
    /// `key`: the account a write changes (StoreWorkers::Job).
    void answerOnStore(StoreAccess access, std::function<Reply()> work, bool close, std::string key = {}) {
        auto deliver = [self = shared_from_this(), close](Reply reply) {
            net::post(self->m_stream.get_executor(), [self, close, reply = std::move(reply)]() mutable {
                self->m_retryLater = reply.status == 503;
                self->respondWith(std::move(reply), close);
            });
        };
        if (!m_server.workers.submit(access, {std::move(work), std::move(deliver), std::move(key)})) {
            m_retryLater = true;
            respond(http::status::service_unavailable, "busy, try again shortly\n", close);
        }
    }

    void respondWith(Reply reply, bool close) {
        auto body = reply.sharedBody ? std::move(reply.sharedBody)
                                     : std::make_shared<const std::string>(std::move(reply.body));
        respond(static_cast<http::status>(reply.status), std::move(body), close,
                reply.json ? "application/json" : textType);
    }

    base::Result<Form> parseForm(std::string_view body) const {
        switch (m_bodyKind) {
        case BodyKind::multipart:
            return parseMultipart(m_boundary, body);
        case BodyKind::urlEncoded:
            return parseUrlEncoded(body);
        case BodyKind::none:
            break;
        }
        return Form();
    }

    void respond(http::status status, std::string body, bool close, std::string_view contentType = textType) {
        respond(status, std::make_shared<const std::string>(std::move(body)), close, contentType);
    }

    void respond(http::status status, std::shared_ptr<const std::string> body, bool close,
                 std::string_view contentType) {
        releaseBody(); // the body is read and answered: no longer an unfinished one
        const bool closing = close || m_server.stopping;
        m_response = {status, 11};
        m_response.set(http::field::content_type, contentType);
        m_response.set(http::field::cache_control, "no-store");
        if (!m_allow.empty()) {
            m_response.set(http::field::allow, m_allow);
            m_allow.clear();
        }
        if (status == http::status::unauthorized) {
            m_response.set(http::field::www_authenticate, "Bearer");
        }
        if (std::exchange(m_retryLater, false)) {
            m_response.set(http::field::retry_after, retryAfterSeconds);
        }
        m_response.keep_alive(!closing);
        m_response.body() = std::move(body);
        m_response.prepare_payload();
        m_stream.expires_after(m_server.config.requestTimeout);
        http::async_write(m_stream, m_response,
                          [self = shared_from_this(), closing](beast::error_code ec, std::size_t) {
                              self->logRequest(!ec);
                              if (ec || closing) {
                                  return self->lingerAndClose();
                              }
                              self->readHeader();
                          });
    }

    /// One access log line and one count per reply; the path is a known route or "-", never
    /// client data.
    void logRequest(bool sent) const {
        const auto elapsed =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_started);
        m_server.metrics.record(m_logPath, m_response.result_int(), elapsed);
        const auto method =
            m_method == http::verb::unknown ? std::string_view("-") : http::to_string(m_method);
        m_server.accessLog->write({method, m_logPath, m_response.result_int(),
                                   SharedTextBody::size(m_response.body()), elapsed.count(), sent});
    }

    /// Half-closes, then reads and discards what the client still sends for a short while, so
    /// an early answer (413, 431) reaches it instead of being lost to a connection reset.
    void lingerAndClose() {
        m_busy = false;
        m_lingering = true;
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        m_stream.expires_after(m_server.config.lingerTime);
        m_drain = std::make_unique<std::array<char, 16 * 1024>>();
        discard();
    }

    void discard() {
        m_stream.async_read_some(net::buffer(*m_drain),
                                 [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                     if (ec) {
                                         return self->close();
                                     }
                                     self->discard();
                                 });
    }

    void close() {
        m_busy = false;
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        m_stream.socket().close(ignored);
    }

    beast::tcp_stream m_stream;
    GameServer::Impl& m_server;
    beast::flat_buffer m_buffer{readBufferLimit};
    std::optional<http::request_parser<http::string_body>> m_parser;
    http::response<http::empty_body> m_continue;
    http::response<SharedTextBody> m_response;
    std::unique_ptr<std::array<char, 16 * 1024>> m_drain;
    const GameService::Endpoint* m_endpoint = nullptr;
    Route m_route = Route::game;
    std::size_t m_bodyReserved = 0;
    BodyKind m_bodyKind = BodyKind::none;
    std::string m_boundary;
    std::string m_allow;
    bool m_retryLater = false;
    http::verb m_method = http::verb::unknown;
    std::string m_logPath = "-";
    std::chrono::steady_clock::time_point m_started;
    bool m_busy = false;
    bool m_lingering = false;
    bool m_drainCancelled = false;
    std::string m_address; ///< for the rate limit only; never logged
};

void GameServer::Impl::accept() {
    auto& context = *contexts[nextContext++ % contexts.size()];
    acceptor.async_accept(context.get_executor(), [this](beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted || !acceptor.is_open()) {
            return;
        }
        if (outOfDescriptors(ec)) {
            acceptWarning.write("http accept failed: " + ec.message() + "; pausing new connections");
            return pauseAccepting();
        }
        if (ec) {
            acceptWarning.write("http accept failed: " + ec.message());
        } else if (connections >= config.maxConnections) {
            acceptWarning.write("http connection refused: " + std::to_string(config.maxConnections) +
                                " connections are open");
            refuseConnection(socket);
        } else if (!stopping) {
            std::make_shared<Session>(std::move(socket), *this)->start();
        }
        accept();
    });
}

// Connections the kernel has completed are open for their clients, who may have sent a request
// already: the drain takes them in (each closes at once if no byte of a request is there).
void GameServer::Impl::acceptWaiting() {
    beast::error_code ec;
    acceptor.non_blocking(true, ec);
    while (!ec && connections < config.maxConnections) {
        tcp::socket socket(*contexts[nextContext++ % contexts.size()]);
        acceptor.accept(socket, ec);
        if (!ec) {
            std::make_shared<Session>(std::move(socket), *this)->start();
        }
    }
}

// Accepting again at once would fail at once: the loop would spin and flood the log.
void GameServer::Impl::pauseAccepting() {
    acceptPause.expires_after(acceptBackoff);
    acceptPause.async_wait([this](beast::error_code ec) {
        if (!ec && !stopping && acceptor.is_open()) {
            accept();
        }
    });
}

std::string GameServer::Impl::metricsText() const {
    const auto reads = workers.load(StoreAccess::read);
    const auto writes = workers.load(StoreAccess::write);
    return metrics.text({reads.waiting, reads.running, writes.waiting, writes.running, connections});
}

std::vector<std::shared_ptr<Session>> GameServer::Impl::liveSessions() {
    std::vector<std::shared_ptr<Session>> live;
    std::lock_guard lock(sessionsMutex);
    for (auto& [raw, weak] : sessions) {
        if (auto session = weak.lock()) {
            live.push_back(std::move(session));
        }
    }
    return live;
}

bool GameServer::Impl::waitForSessions(std::chrono::milliseconds limit) {
    std::unique_lock lock(sessionsMutex);
    return sessionsChanged.wait_for(lock, limit, [this] { return sessions.empty(); });
}

GameServer::GameServer(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

GameServer::~GameServer() {
    stop();
}

base::Result<std::unique_ptr<GameServer>> GameServer::start(const ServerConfig& config,
                                                            std::unique_ptr<Store> store) {
    if (config.auth.mode == AuthMode::strict && (!config.auth.sessionKey || !config.auth.standInKey)) {
        return base::Error{"--auth strict needs a session key and a provider key (--session-key-file, "
                           "--standin-key-file)"};
    }
    auto accessLog = AccessLog::open(config.accessLogFile);
    if (!accessLog) {
        return accessLog.error();
    }
    auto impl = std::make_unique<Impl>(config, std::move(store), std::move(*accessLog));
    beast::error_code ec;
    const auto address = net::ip::make_address(config.address, ec);
    if (ec) {
        return base::Error{"bad listen address " + config.address + ": " + ec.message()};
    }
    const tcp::endpoint endpoint(address, config.port);
    auto& acceptor = impl->acceptor;
    if (acceptor.open(endpoint.protocol(), ec); !ec) {
        acceptor.set_option(net::socket_base::reuse_address(true), ec);
    }
    if (!ec) {
        acceptor.bind(endpoint, ec);
    }
    if (!ec) {
        acceptor.listen(net::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        return base::Error{"cannot listen on " + config.address + ":" + std::to_string(config.port) + ": " +
                           ec.message()};
    }
    impl->boundPort = acceptor.local_endpoint(ec).port();
    impl->accept();
    for (auto& context : impl->contexts) {
        impl->threads.emplace_back([&ioc = *context] {
            for (;;) {
                try {
                    ioc.run();
                    return;
                } catch (const std::exception& e) {
                    base::Log::write(std::string("http worker caught an exception: ") + e.what(),
                                     base::Severity::error);
                }
            }
        });
    }
    return std::unique_ptr<GameServer>(new GameServer(std::move(impl)));
}

std::uint16_t GameServer::port() const {
    return m_impl->boundPort;
}

Store& GameServer::store() {
    return *m_impl->store;
}

StoreWorkers::Load GameServer::storeLoad(StoreAccess access) const {
    return m_impl->workers.load(access);
}

std::size_t GameServer::openConnections() const {
    return m_impl->connections;
}

void GameServer::stop() {
    Impl& impl = *m_impl;
    std::lock_guard stopLock(impl.stopMutex);
    if (impl.threads.empty()) {
        return;
    }
    impl.stopping = true;
    net::post(impl.acceptor.get_executor(), [&impl] {
        impl.acceptWaiting();
        beast::error_code ignored;
        impl.acceptor.close(ignored);
        impl.acceptPause.cancel();
    });
    std::vector<std::future<bool>> idle;
    for (auto& session : impl.liveSessions()) {
        idle.push_back(session->closeIfIdle());
    }
    std::size_t closed = 0;
    for (auto& answer : idle) {
        closed += answer.get() ? 1 : 0;
    }
    base::Log::write("http drain: " + std::to_string(closed) + " connections were waiting for a request, " +
                     std::to_string(idle.size() - closed) + " serving one; requests get up to " +
                     std::to_string(impl.config.shutdownGrace.count()) + " ms");
    if (!impl.waitForSessions(impl.config.shutdownGrace)) {
        // Past the grace, store work still waiting is dropped; running work finishes, and every
        // connection left is closed while the threads still run, so each reply is logged.
        impl.workers.stop();
        for (auto& session : impl.liveSessions()) {
            session->forceClose();
        }
        impl.waitForSessions(closeWait);
    }
    impl.workers.stop();
    impl.keepRunning.clear();
    for (auto& context : impl.contexts) {
        context->stop();
    }
    for (auto& thread : impl.threads) {
        thread.join();
    }
    impl.threads.clear();
}

} // namespace server
