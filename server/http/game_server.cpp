#include "server/http/game_server.h"

#include "base/log.h"
#include "server/http/header_text.h"
#include "server/http/multipart.h"
#include "server/http/url_form.h"
#include "server/service/game_service.h"

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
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

// One io_context per thread, each run by its own thread: connections are dealt out to them in
// turn, so no scheduler lock or strand is shared between threads.
struct GameServer::Impl {
    Impl(const ServerConfig& serverConfig, std::unique_ptr<Store> ownedStore)
        : config(serverConfig), store(std::move(ownedStore)), service(*store, config.catalogueCacheTime),
          contexts(makeContexts(std::max(1u, config.threads))), acceptor(*contexts.front()),
          workers(workerSizes(config, *store), *store) {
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
    GameService service;
    std::atomic<bool> stopping{false};
    std::uint16_t boundPort = 0;

    // Sessions deregister in their destructors, which may run while the io_context is torn
    // down, so the registry is declared (and outlives it) before it.
    std::mutex sessionsMutex;
    std::condition_variable sessionsChanged;
    std::unordered_map<Session*, std::weak_ptr<Session>> sessions;

    std::vector<std::unique_ptr<net::io_context>> contexts;
    std::vector<net::executor_work_guard<net::io_context::executor_type>> keepRunning;
    tcp::acceptor acceptor; // on the first context
    std::size_t nextContext = 0;
    std::mutex stopMutex;
    std::vector<std::thread> threads;
    // Last, so it is gone before the contexts its jobs' sessions live on.
    StoreWorkers workers;

    void accept();
};

namespace {

constexpr std::chrono::seconds lingerTime{2};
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

} // namespace

/// One client connection: reads requests one after another, answers each, and keeps the
/// connection while the client asks for keep-alive. All of its work runs on the one thread of its
/// io_context.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, GameServer::Impl& server) : m_stream(std::move(socket)), m_server(server) {}

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    ~Session() {
        std::lock_guard lock(m_server.sessionsMutex);
        m_server.sessions.erase(this);
        m_server.sessionsChanged.notify_all();
    }

    void start() {
        {
            std::lock_guard lock(m_server.sessionsMutex);
            m_server.sessions.emplace(this, weak_from_this());
        }
        net::dispatch(m_stream.get_executor(), [self = shared_from_this()] { self->readHeader(); });
    }

    /// For shutdown: a connection that is not serving a request is closed now.
    void closeIfIdle() {
        net::post(m_stream.get_executor(), [self = shared_from_this()] {
            if (!self->m_busy) {
                beast::error_code ignored;
                self->m_stream.socket().close(ignored);
            }
        });
    }

private:
    void readHeader() {
        m_busy = false;
        if (m_server.stopping) {
            return close();
        }
        m_parser.emplace();
        m_parser->header_limit(static_cast<std::uint32_t>(headerLimit));
        m_parser->body_limit(m_server.config.bodyLimit);
        m_endpoint = nullptr;
        m_health = false;
        m_bodyKind = BodyKind::none;
        m_logPath = "-";
        m_method = http::verb::unknown;
        m_stream.expires_after(m_server.config.idleTimeout);
        http::async_read_header(
            m_stream, m_buffer, *m_parser,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
    }

    void onHeader(beast::error_code ec) {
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
        m_health = path == "/healthz";
        if (!m_endpoint && !m_health) {
            return respond(http::status::not_found, "not found\n", true);
        }
        m_logPath = m_health ? "/healthz" : std::string(m_endpoint->path);
        const bool wantsPost = m_endpoint && m_endpoint->method == HttpMethod::post;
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
        if (equalsIgnoringCase(trimmed(request[http::field::expect]), "100-continue")) {
            return sendContinue();
        }
        readBody();
    }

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
        if (m_health) {
            return answerOnStore(
                StoreAccess::read, [&store = *m_server.store] { return health(store); }, close);
        }
        auto form = parseForm(request.body());
        if (!form) {
            return respond(http::status::bad_request, "malformed form: " + form.error().message + "\n",
                           close);
        }
        answerOnStore(
            m_endpoint->access,
            [&service = m_server.service, endpoint = m_endpoint, form = std::move(*form)] {
                return service.answer(*endpoint, form);
            },
            close);
    }

    static Reply health(Store& store) {
        const bool healthy = store.links().ok();
        return Reply{healthy ? 200u : 503u, healthy ? "ok\n" : "storage unavailable\n"};
    }

    /// Hands `work` to the store workers; its reply is written back on this session's thread.
    void answerOnStore(StoreAccess access, std::function<Reply()> work, bool close) {
        auto deliver = [self = shared_from_this(), close](Reply reply) {
            net::post(self->m_stream.get_executor(), [self, close, reply = std::move(reply)]() mutable {
                self->m_retryLater = reply.status == 503;
                auto body = reply.sharedBody ? std::move(reply.sharedBody)
                                             : std::make_shared<const std::string>(std::move(reply.body));
                self->respond(static_cast<http::status>(reply.status), std::move(body), close,
                              reply.json ? "application/json" : textType);
            });
        };
        if (!m_server.workers.submit(access, {std::move(work), std::move(deliver)})) {
            m_retryLater = true;
            respond(http::status::service_unavailable, "busy, try again shortly\n", close);
        }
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
        const bool closing = close || m_server.stopping;
        m_response = {status, 11};
        m_response.set(http::field::content_type, contentType);
        m_response.set(http::field::cache_control, "no-store");
        if (!m_allow.empty()) {
            m_response.set(http::field::allow, m_allow);
            m_allow.clear();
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
                              self->logRequest();
                              if (ec || closing) {
                                  return self->lingerAndClose();
                              }
                              self->readHeader();
                          });
    }

    /// One line per request; the path is a known route or "-", never client data.
    void logRequest() const {
        const auto elapsed =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_started);
        char millis[32];
        std::snprintf(millis, sizeof millis, "%.1fms", elapsed.count());
        const auto method =
            m_method == http::verb::unknown ? std::string_view("-") : http::to_string(m_method);
        base::Log::write("http " + std::string(method) + " " + m_logPath + " " +
                         std::to_string(m_response.result_int()) + " " +
                         std::to_string(SharedTextBody::size(m_response.body())) + "B " + millis);
    }

    /// Half-closes, then reads and discards what the client still sends for a short while, so
    /// an early answer (413, 431) reaches it instead of being lost to a connection reset.
    void lingerAndClose() {
        m_busy = false;
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        m_stream.expires_after(lingerTime);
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
    bool m_health = false;
    BodyKind m_bodyKind = BodyKind::none;
    std::string m_boundary;
    std::string m_allow;
    bool m_retryLater = false;
    http::verb m_method = http::verb::unknown;
    std::string m_logPath = "-";
    std::chrono::steady_clock::time_point m_started;
    bool m_busy = false;
};

void GameServer::Impl::accept() {
    auto& context = *contexts[nextContext++ % contexts.size()];
    acceptor.async_accept(context.get_executor(), [this](beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted || !acceptor.is_open()) {
            return;
        }
        if (!ec && !stopping) {
            std::make_shared<Session>(std::move(socket), *this)->start();
        } else if (ec) {
            base::Log::write("http accept failed: " + ec.message(), base::Severity::warning);
        }
        accept();
    });
}

GameServer::GameServer(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

GameServer::~GameServer() {
    stop();
}

base::Result<std::unique_ptr<GameServer>> GameServer::start(const ServerConfig& config,
                                                            std::unique_ptr<Store> store) {
    auto impl = std::make_unique<Impl>(config, std::move(store));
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

void GameServer::stop() {
    Impl& impl = *m_impl;
    std::lock_guard stopLock(impl.stopMutex);
    if (impl.threads.empty()) {
        return;
    }
    impl.stopping = true;
    net::post(impl.acceptor.get_executor(), [&impl] {
        beast::error_code ignored;
        impl.acceptor.close(ignored);
    });
    std::vector<std::shared_ptr<Session>> live;
    {
        std::lock_guard lock(impl.sessionsMutex);
        for (auto& [raw, weak] : impl.sessions) {
            if (auto session = weak.lock()) {
                live.push_back(std::move(session));
            }
        }
    }
    for (auto& session : live) {
        session->closeIfIdle();
    }
    live.clear();
    {
        std::unique_lock lock(impl.sessionsMutex);
        impl.sessionsChanged.wait_for(lock, impl.config.shutdownGrace,
                                      [&impl] { return impl.sessions.empty(); });
    }
    // Past the grace, store work still waiting is dropped and its connections close.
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
