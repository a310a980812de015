/*
 * Accepts TCP connections for one listening socket and hands each to a Connection on one of the
 * server's io_contexts. open() builds a listener whose socket is bound, then accept() keeps a
 * single asynchronous accept going: its handler serves, refuses or logs, and calls accept() again.
 * When descriptors run out, a timer restarts that loop instead. The acceptor, the timer and the
 * context counter are used without a lock, so everything after start-up has to run on the first
 * context; stop() therefore posts its work there. Handlers capture the bare listener, which must
 * outlive them.
 */
#include "server/http/listener.h"

#include "base/log.h"

#include <array>
#include <boost/asio/post.hpp>
#include <utility>

namespace beast = boost::beast;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace server {

namespace {

// How long accepting pauses when the process has no file descriptor left for a connection.
constexpr std::chrono::milliseconds acceptBackoff{100};

// ENFILE, the system-wide limit, has no name in Asio's errors, so it is compared as a raw number.
// The category check is needed because the same number can mean something else in another
// category.
bool outOfDescriptors(const beast::error_code& ec) {
    return ec == net::error::no_descriptors || ec == net::error::no_buffer_space ||
           ec == net::error::no_memory ||
           (ec.value() == ENFILE && ec.category() == net::error::get_system_category());
}

/// Answers a connection past the cap without reading from it, and closes it.
void refuseConnection(tcp::socket& socket) {
    // Content-Length counts the body with its line break: 20 characters and "\n" make 21. Change
    // both together.
    constexpr std::string_view busy = "HTTP/1.1 503 Service Unavailable\r\n"
                                      "Content-Type: text/plain; charset=utf-8\r\n"
                                      "Retry-After: 1\r\nConnection: close\r\nContent-Length: 21\r\n\r\n"
                                      "too many connections\n";
    beast::error_code ignored;
    // This runs on the accepting thread, so a slow client must not block it; a write or read that
    // cannot proceed fails at once instead.
    socket.non_blocking(true, ignored);
    socket.write_some(net::buffer(busy), ignored);
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    // Closing with unread bytes would reset the connection, and the client could lose the answer.
    std::array<char, 16 * 1024> unread;
    // Takes at most 4 reads of 16 KiB, 64 KiB in all, and stops sooner when a read yields nothing,
    // so a client that keeps sending cannot hold up accepting.
    for (int reads = 0; reads < 4 && socket.read_some(net::buffer(unread), ignored) > 0; ++reads) {
    }
    socket.close(ignored);
}

} // namespace

// `contexts` must not be empty: the acceptor and the timer are both built on its first element.
Listener::Listener(Contexts& contexts, const ConnectionShared& shared, RequestPolicy& policy)
    : m_contexts(contexts), m_shared(shared), m_policy(policy), m_acceptor(*contexts.front()),
      m_acceptPause(*contexts.front()) {}

base::Result<std::unique_ptr<Listener>> Listener::open(const std::string& address, std::uint16_t port,
                                                       Contexts& contexts, const ConnectionShared& shared,
                                                       RequestPolicy& policy) {
    beast::error_code ec;
    const auto ip = net::ip::make_address(address, ec);
    if (ec) {
        return base::Error{"bad listen address " + address + ": " + ec.message()};
    }
    const tcp::endpoint endpoint(ip, port);
    // The constructor is private, which std::make_unique could not call.
    std::unique_ptr<Listener> listener(new Listener(contexts, shared, policy));
    auto& acceptor = listener->m_acceptor;
    // Each step runs only if the one before it succeeded, so `ec` still holds the first failure at
    // the check below. The address reuse option has to be set before bind() to have an effect on
    // it.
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
        return base::Error{"cannot listen on " + address + ":" + std::to_string(port) + ": " + ec.message()};
    }
    // Read back from the socket, because for port 0 the system has picked the number.
    listener->m_port = acceptor.local_endpoint(ec).port();
    return listener;
}

// The listener keeps no pointer to the connection, which has to keep itself alive once start()
// returns.
void Listener::serve(tcp::socket socket) {
    std::make_shared<Connection>(std::move(socket), m_shared, m_policy)->start();
}

void Listener::accept() {
    // Deals contexts out in turn: with 3 of them, 0, 1, 2, 0. The new socket belongs to the chosen
    // context, while the handler still runs on the acceptor's.
    auto& context = *m_contexts[m_nextContext++ % m_contexts.size()];
    m_acceptor.async_accept(context.get_executor(), [this](beast::error_code ec, tcp::socket socket) {
        // Closing the acceptor aborts a pending accept. One that had already completed can still
        // reach this handler without an error, hence the second test; returning ends the loop.
        if (ec == net::error::operation_aborted || !m_acceptor.is_open()) {
            return;
        }
        if (outOfDescriptors(ec)) {
            m_warnings.write("accept", "http accept failed: " + ec.message() + "; pausing new connections",
                             base::Severity::warning);
            // Returns without reaching accept() below, since the timer restarts the loop; doing
            // both would leave two accepts running.
            return pauseAccepting();
        }
        if (ec) {
            m_warnings.write("accept", "http accept failed: " + ec.message(), base::Severity::warning);
        } else if (m_shared.registry.size() >= m_shared.config.maxConnections) {
            m_warnings.write("refused",
                             "http connection refused: " + std::to_string(m_shared.config.maxConnections) +
                                 " connections are open",
                             base::Severity::warning);
            refuseConnection(socket);
        } else if (fromAddressAtItsShare(socket)) {
            m_warnings.write(
                "refused from one address",
                "http connection refused: " + std::to_string(m_shared.config.connectionsPerAddress) +
                    " connections are open from its client address",
                base::Severity::warning);
            refuseConnection(socket);
        } else if (!m_shared.stopping) {
            serve(std::move(socket));
        }
        accept();
    });
}

bool Listener::fromAddressAtItsShare(const tcp::socket& socket) {
    beast::error_code ec;
    const auto remote = socket.remote_endpoint(ec);
    // The new connection is not yet registered, so `>=` is right: with a share of 8, the ninth is
    // refused. A socket whose remote address cannot be read counts against no address.
    return !ec && m_shared.registry.openFrom(clientAddressKey(remote.address())) >=
                      m_shared.config.connectionsPerAddress;
}

// Accepting again at once would fail at once: the loop would spin and flood the log.
void Listener::pauseAccepting() {
    m_acceptPause.expires_after(acceptBackoff);
    m_acceptPause.async_wait([this](beast::error_code ec) {
        // Cancelling the timer sets `ec`, but a wait that had already expired comes without one,
        // so the state is checked as well.
        if (!ec && !m_shared.stopping && m_acceptor.is_open()) {
            accept();
        }
    });
}

// Each connection taken in closes at once if no byte of a request is there.
void Listener::acceptWaiting() {
    beast::error_code ec;
    // With an empty queue a blocking accept would hang the thread; now it fails with an error,
    // which ends the loop.
    m_acceptor.non_blocking(true, ec);
    while (!ec && m_shared.registry.size() < m_shared.config.maxConnections) {
        tcp::socket socket(*m_contexts[m_nextContext++ % m_contexts.size()]);
        m_acceptor.accept(socket, ec);
        if (!ec) {
            serve(std::move(socket));
        }
    }
}

void Listener::stop() {
    // The order matters: closing the socket would drop the connections still queued on it, so they
    // are taken in first.
    net::post(m_acceptor.get_executor(), [this] {
        acceptWaiting();
        beast::error_code ignored;
        m_acceptor.close(ignored);
        m_acceptPause.cancel();
    });
}

} // namespace server
