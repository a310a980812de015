#include "server/http/connection.h"

#include <algorithm>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <utility>

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace server {

namespace {

// Bytes a connection may hold unparsed: its header block, or a chunk-size line or the trailer
// of a chunked body, plus one read. Body data leaves the buffer as it is parsed, so this keeps
// an endless chunk extension or trailer from growing memory without limit.
constexpr std::size_t readBufferLimit = headerLimit + 64 * 1024;
constexpr std::string_view textType = "text/plain; charset=utf-8";

thread_local SnapshotReads* t_readsHere = nullptr;

} // namespace

void serveReadsHere(SnapshotReads* reads) {
    t_readsHere = reads;
}

std::string clientAddressKey(const net::ip::address& address) {
    if (address.is_v4()) {
        return address.to_string();
    }
    const auto v6 = address.to_v6();
    if (v6.is_v4_mapped()) {
        return net::ip::make_address_v4(net::ip::v4_mapped, v6).to_string();
    }
    auto bytes = v6.to_bytes();
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return net::ip::address_v6(bytes).to_string() + "/64";
}

std::size_t ConnectionRegistry::openFrom(const std::string& addressKey) {
    std::lock_guard lock(m_mutex);
    const auto found = m_openByAddress.find(addressKey);
    return found == m_openByAddress.end() ? 0 : found->second;
}

void ConnectionRegistry::opened(const std::string& addressKey) {
    ++m_count;
    std::lock_guard lock(m_mutex);
    ++m_openByAddress[addressKey];
}

std::vector<std::shared_ptr<Connection>> ConnectionRegistry::live() {
    std::vector<std::shared_ptr<Connection>> live;
    std::lock_guard lock(m_mutex);
    for (auto& [raw, weak] : m_connections) {
        if (auto connection = weak.lock()) {
            live.push_back(std::move(connection));
        }
    }
    return live;
}

bool ConnectionRegistry::waitUntilEmpty(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [this] { return m_connections.empty(); });
}

void ConnectionRegistry::add(Connection* connection, std::weak_ptr<Connection> handle) {
    std::lock_guard lock(m_mutex);
    m_connections.emplace(connection, std::move(handle));
}

void ConnectionRegistry::closed(Connection* connection, const std::string& addressKey) {
    --m_count;
    std::lock_guard lock(m_mutex);
    if (auto found = m_openByAddress.find(addressKey);
        found != m_openByAddress.end() && --found->second == 0) {
        m_openByAddress.erase(found);
    }
    m_connections.erase(connection);
    m_changed.notify_all();
}

Connection::Connection(tcp::socket socket, const ConnectionShared& shared, RequestPolicy& policy)
    : m_stream(std::move(socket)), m_shared(shared), m_policy(policy), m_buffer(readBufferLimit) {
    beast::error_code ec;
    m_address = clientAddressKey(m_stream.socket().remote_endpoint(ec).address());
    m_shared.registry.opened(m_address);
}

Connection::~Connection() {
    m_plan.reset(); // gives back its body budget before the registry may let the server go
    m_shared.registry.closed(this, m_address);
}

void Connection::start() {
    m_shared.registry.add(this, weak_from_this());
    net::dispatch(m_stream.get_executor(), [self = shared_from_this()] { self->readHeader(); });
}

std::future<bool> Connection::closeIfIdle() {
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

void Connection::forceClose() {
    net::post(m_stream.get_executor(), [self = shared_from_this()] {
        beast::error_code ignored;
        self->m_stream.socket().close(ignored);
    });
}

/// Whether bytes of a request are here: read and not yet parsed, parsed into a header in
/// progress, or waiting in the socket.
bool Connection::requestArriving() {
    beast::error_code ec;
    const auto waiting = m_stream.socket().available(ec);
    return m_buffer.size() > 0 || (m_parser && m_parser->got_some()) || (!ec && waiting > 0);
}

void Connection::readHeader() {
    m_busy = false;
    m_plan.reset();
    if (m_shared.stopping && !requestArriving()) {
        return close();
    }
    m_parser.emplace();
    m_policy.limit(*m_parser);
    m_logPath = "-";
    m_method = http::verb::unknown;
    if (m_buffer.size() > 0) { // a pipelined request: its header has begun
        m_stream.expires_after(m_shared.config.headerTimeout);
        return awaitHeader();
    }
    m_stream.expires_after(m_shared.config.idleTimeout);
    awaitFirstBytes();
}

/// Waits for a request while idle; its first bytes start the header's own deadline, which no
/// later byte moves, so a header sent a byte at a time still ends within it.
void Connection::awaitFirstBytes() {
    m_stream.async_read_some(m_buffer.prepare(headerLimit),
                             [self = shared_from_this()](beast::error_code ec, std::size_t bytes) {
                                 self->onFirstBytes(ec, bytes);
                             });
}

void Connection::onFirstBytes(beast::error_code ec, std::size_t bytes) {
    m_buffer.commit(bytes);
    if (resumeAfterDrainCancel(ec)) {
        return;
    }
    if (ec) {
        return close();
    }
    m_stream.expires_after(m_shared.config.headerTimeout);
    awaitHeader();
}

/// The drain's cancel that came while a request was arriving goes on reading it; true then.
bool Connection::resumeAfterDrainCancel(const beast::error_code& ec) {
    if (ec != net::error::operation_aborted || !std::exchange(m_drainCancelled, false) ||
        !requestArriving()) {
        return false;
    }
    awaitHeader();
    return true;
}

void Connection::awaitHeader() {
    http::async_read_header(
        m_stream, m_buffer, *m_parser,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
}

void Connection::onHeader(beast::error_code ec) {
    if (resumeAfterDrainCancel(ec)) {
        return;
    }
    m_busy = true;
    m_started = std::chrono::steady_clock::now();
    if (ec) {
        return readFailed(ec);
    }
    m_method = m_parser->get().method();
    auto verdict = m_policy.onHead(m_parser->get(),
                                   {m_parser->chunked(), m_parser->content_length().value_or(0)}, m_address);
    m_logPath = std::move(verdict.logPath);
    if (auto* early = std::get_if<Reply>(&verdict.next)) {
        return respond(std::move(*early));
    }
    m_plan = std::move(std::get<BodyPlan>(verdict.next));
    if (m_plan->sendContinue) {
        return sendContinue();
    }
    readBody();
}

void Connection::sendContinue() {
    m_continue = {http::status::continue_, 11};
    m_stream.expires_after(m_shared.config.requestTimeout);
    http::async_write(m_stream, m_continue, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) {
            return self->close();
        }
        self->readBody();
    });
}

void Connection::readBody() {
    m_stream.expires_after(m_shared.config.requestTimeout);
    http::async_read(
        m_stream, m_buffer, *m_parser, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) {
                return self->readFailed(ec);
            }
            auto answer = self->m_policy.answer(self->m_parser->get(), *self->m_plan, self->m_address);
            if (auto* job = std::get_if<StoreJob>(&answer)) {
                return self->queue(std::move(*job));
            }
            self->respond(std::move(std::get<Reply>(answer)));
        });
}

/// A read that failed: answer what can be answered, drop the connection otherwise.
void Connection::readFailed(beast::error_code ec) {
    if (auto reply = RequestPolicy::readFailure(ec)) {
        return respond(std::move(*reply));
    }
    close();
}

/// Answers a read here when it needs no wait, else hands the job to the store workers; its
/// reply is written back on this connection's thread.
void Connection::queue(StoreJob job) {
    if (job.access == StoreAccess::read && !job.deadline && t_readsHere != nullptr) {
        Reply reply;
        if (t_readsHere->runWithoutWaiting([&] { reply = StoreWorkers::runCaught(job.work); })) {
            return respond(job.finish(std::move(reply)));
        }
    }
    auto answered = std::make_shared<bool>(false);
    std::shared_ptr<net::steady_timer> timer;
    auto finish = [self = shared_from_this(), answered](Reply reply) {
        if (!std::exchange(*answered, true)) {
            self->respond(std::move(reply));
        }
    };
    if (job.deadline) {
        timer = std::make_shared<net::steady_timer>(m_stream.get_executor(), *job.deadline);
        timer->async_wait([finish, late = std::move(job.whenLate)](beast::error_code ec) mutable {
            if (!ec) {
                finish(std::move(late));
            }
        });
    }
    auto deliver = [executor = m_stream.get_executor(), finish, timer,
                    ready = std::move(job.finish)](Reply reply) {
        net::post(executor, [finish, timer, reply = ready(std::move(reply))]() mutable {
            if (timer) {
                timer->cancel();
            }
            finish(std::move(reply));
        });
    };
    if (!m_shared.workers.submit(job.access, {std::move(job.work), std::move(deliver), std::move(job.key)})) {
        if (timer) {
            timer->cancel();
        }
        finish(std::move(job.whenQueueFull));
    }
}

void Connection::respond(Reply reply) {
    m_plan.reset(); // the body is read and answered: no longer an unfinished one
    const bool closing = reply.close || m_shared.stopping;
    m_response = {static_cast<http::status>(reply.status), 11};
    m_response.set(http::field::content_type, reply.json ? "application/json" : textType);
    m_response.set(http::field::cache_control, "no-store");
    for (const auto& header : reply.headers) {
        m_response.set(header.name, header.value);
    }
    m_response.keep_alive(!closing);
    m_response.body() = reply.sharedBody ? std::move(reply.sharedBody)
                                         : std::make_shared<const std::string>(std::move(reply.body));
    m_response.prepare_payload();
    if (m_method == http::verb::head && reply.status >= 200 && reply.status != 204 && reply.status != 304) {
        // The length a GET would get, without its bytes.
        const auto length = SharedTextBody::size(m_response.body());
        m_response.body() = nullptr;
        m_response.content_length(length);
    }
    m_stream.expires_after(m_shared.config.requestTimeout);
    http::async_write(m_stream, m_response,
                      [self = shared_from_this(), closing](beast::error_code ec, std::size_t) {
                          self->logRequest(!ec);
                          if (ec || closing) {
                              return self->lingerAndClose();
                          }
                          self->readHeader();
                      });
}

/// One access log line and one count per reply; the path is a known route or "-", never client
/// data.
void Connection::logRequest(bool sent) const {
    const auto elapsed =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_started);
    m_shared.metrics.record(m_logPath, m_response.result_int(), elapsed);
    const auto method = m_method == http::verb::unknown ? std::string_view("-") : http::to_string(m_method);
    m_shared.accessLog.write({method, m_logPath, m_response.result_int(),
                              SharedTextBody::size(m_response.body()), elapsed.count(), sent});
}

/// Half-closes, then reads and discards what the client still sends for a short while, so an
/// early answer (413, 431) reaches it instead of being lost to a connection reset.
void Connection::lingerAndClose() {
    m_busy = false;
    m_lingering = true;
    beast::error_code ignored;
    m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    m_stream.expires_after(m_shared.config.lingerTime);
    m_drain = std::make_unique<std::array<char, 16 * 1024>>();
    discard();
}

void Connection::discard() {
    m_stream.async_read_some(net::buffer(*m_drain),
                             [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                 if (ec) {
                                     return self->close();
                                 }
                                 self->discard();
                             });
}

void Connection::close() {
    m_busy = false;
    beast::error_code ignored;
    m_stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    m_stream.socket().close(ignored);
}

} // namespace server
