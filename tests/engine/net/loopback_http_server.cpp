/*
 * Provides a small HTTP server on the loopback address, along with two ports that never serve
 * anything. The constructor binds a free port and queues the first accept before its threads run
 * the io_context. Each connection becomes a Session that reads a request, asks the shared handler
 * for a ServerReply and then answers, breaks off, stays silent or resets. After a whole reply it
 * reads again if the connection is kept alive. The destructor stops the context and joins the
 * threads.
 */
#include "tests/engine/net/loopback_http_server.h"

// clang-format off
// Boost 1.74 Asio uses std::exchange without including <utility> itself.
#include <utility>
// clang-format on

#include <arpa/inet.h>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace engine::test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Replaces Beast's own default limit, so that large forms reach the handler.
constexpr std::size_t maxRequestBodyBytes = 64 * 1024 * 1024;

} // namespace

// The acceptor is built from the context, so the context has to be declared before it. Sessions on
// different threads count in abandoned, hence the atomic.
struct LoopbackHttpServer::Impl {
    Handler handler;
    asio::io_context context;
    tcp::acceptor acceptor{context};
    std::vector<std::thread> threads;
    std::atomic<int> abandoned{0};

    void accept();
};

namespace {

// Each pending operation holds a shared_ptr to its session, and nothing else does. When a callback
// returns without starting another operation, the session is destroyed and its socket closes.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, LoopbackHttpServer::Impl& server)
        : m_socket(std::move(socket)), m_server(server) {}

    void readRequest() {
        // A parser handles one message only, so each request gets a new one. The buffer is kept,
        // because it may already hold the start of the next request.
        m_parser.emplace();
        m_parser->body_limit(maxRequestBodyBytes);
        http::async_read(m_socket, m_buffer, *m_parser,
                         [self = shared_from_this()](beast::error_code error, std::size_t) {
                             // A client that closes an idle connection ends up here as an error,
                             // and the session simply ends.
                             if (!error) {
                                 self->answer();
                             }
                         });
    }

private:
    void answer() {
        const auto& request = m_parser->get();
        const ReceivedRequest received{std::string(request.method_string()), std::string(request.target()),
                                       std::string(request[http::field::content_type]), request.body(),
                                       std::string(request[http::field::authorization])};
        // The handler runs on a server thread and may be called from several at once. While it
        // sleeps, that thread serves no other connection.
        const ServerReply reply = m_server.handler(received);
        switch (reply.kind) {
        case ServerReply::Kind::Reply:
            sendWhole(reply, request.keep_alive());
            break;
        case ServerReply::Kind::CloseMidReply:
            sendHalfThenClose(reply);
            break;
        case ServerReply::Kind::Hang:
            waitForClientToLeave();
            break;
        case ServerReply::Kind::Reset:
            reset();
            break;
        }
    }

    void sendWhole(const ServerReply& reply, bool keepAlive) {
        // The response is a member because async_write only refers to it, and it must last until
        // the write completes.
        m_response.emplace();
        m_response->result(reply.status);
        m_response->version(11);
        m_response->body() = reply.body;
        m_response->keep_alive(keepAlive);
        if (reply.chunked) {
            m_response->chunked(true);
        } else {
            // Sets Content-Length from the body. A chunked reply goes without one.
            m_response->prepare_payload();
        }
        http::async_write(m_socket, *m_response,
                          [self = shared_from_this(), keepAlive](beast::error_code error, std::size_t) {
                              if (!error && keepAlive) {
                                  self->readRequest();
                              } else {
                                  self->close();
                              }
                          });
    }

    void sendHalfThenClose(const ServerReply& reply) {
        // Written by hand because the length has to be wrong: a body of 10 bytes is announced as
        // 20. The text is a member so that it outlives the write.
        m_raw = "HTTP/1.1 " + std::to_string(reply.status) +
                " OK\r\nContent-Length: " + std::to_string(reply.body.size() * 2) + "\r\n\r\n" + reply.body;
        asio::async_write(m_socket, asio::buffer(m_raw),
                          [self = shared_from_this()](beast::error_code, std::size_t) { self->close(); });
    }

    void waitForClientToLeave() {
        // Nothing is ever answered. The read is there to notice the client closing, which arrives
        // as an error, and any bytes before that are thrown away.
        m_socket.async_read_some(asio::buffer(m_discard),
                                 [self = shared_from_this()](beast::error_code error, std::size_t) {
                                     if (error) {
                                         ++self->m_server.abandoned;
                                     } else {
                                         self->waitForClientToLeave();
                                     }
                                 });
    }

    // A zero linger time makes close() send RST rather than FIN.
    void reset() {
        beast::error_code ignored;
        m_socket.set_option(asio::socket_base::linger(true, 0), ignored);
        m_socket.close(ignored);
    }

    void close() {
        // The client may be gone already, so a failing shutdown is no concern.
        beast::error_code ignored;
        m_socket.shutdown(tcp::socket::shutdown_both, ignored);
        m_socket.close(ignored);
    }

    tcp::socket m_socket;
    LoopbackHttpServer::Impl& m_server;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    std::optional<http::response<http::string_body>> m_response;
    std::string m_raw;
    std::array<char, 256> m_discard{};
};

} // namespace

void LoopbackHttpServer::Impl::accept() {
    // The strand keeps the callbacks of one connection from running at the same time, although
    // several threads run the context.
    acceptor.async_accept(asio::make_strand(context), [this](beast::error_code error, tcp::socket socket) {
        if (error) {
            return;
        }
        std::make_shared<Session>(std::move(socket), *this)->readRequest();
        // One accept takes one connection, so the next is queued here. After an error the chain
        // ends.
        accept();
    });
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler, int threads) : m_impl(std::make_unique<Impl>()) {
    m_impl->handler = std::move(handler);
    // Port 0 lets the system pick a free one, so servers running side by side do not collide.
    // port() asks the acceptor for the result.
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    m_impl->acceptor.open(endpoint.protocol());
    m_impl->acceptor.bind(endpoint);
    m_impl->acceptor.listen(asio::socket_base::max_listen_connections);
    // Must come before the threads start: run() returns at once when the context has no work. The
    // handler is set earlier still, as a connection may need it immediately.
    m_impl->accept();
    for (int i = 0; i < threads; ++i) {
        m_impl->threads.emplace_back([this] { m_impl->context.run(); });
    }
}

LoopbackHttpServer::~LoopbackHttpServer() {
    // A handler that is already running is not interrupted, so the join waits for it to return. A
    // std::thread destroyed without being joined would end the program.
    m_impl->context.stop();
    for (std::thread& thread : m_impl->threads) {
        thread.join();
    }
}

unsigned short LoopbackHttpServer::port() const {
    return m_impl->acceptor.local_endpoint().port();
}

std::string LoopbackHttpServer::url(std::string_view target) const {
    return "http://127.0.0.1:" + std::to_string(port()) + std::string(target);
}

int LoopbackHttpServer::abandonedConnections() const {
    return m_impl->abandoned.load();
}

// The socket is bound but never listens, so the system refuses connections to its port. Keeping it
// open reserves the port.
RefusingPort::RefusingPort() : m_socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
    // The bind asked for port 0, and getsockname has written the chosen one back into address, in
    // network byte order.
    m_port = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() {
    ::close(m_socket);
}

std::string RefusingPort::url(std::string_view target) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(target);
}

// Listens but never accepts. Once the queue is full, Linux leaves further connection attempts
// without an answer, so a client sees neither success nor refusal.
UnansweredPort::UnansweredPort() : m_listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listener, 0);
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // The accept queue holds one connection past its backlog; two make sure it is full.
    for (int i = 0; i < 2; ++i) {
        // Non-blocking, because a connect that finds the queue full would otherwise hold up the
        // constructor.
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // The fillers stay open until the destructor.
        m_fillers.push_back(filler);
    }
}

UnansweredPort::~UnansweredPort() {
    for (const int filler : m_fillers) {
        ::close(filler);
    }
    ::close(m_listener);
}

std::string UnansweredPort::url(std::string_view target) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(target);
}

} // namespace engine::test
