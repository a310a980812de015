#pragma once

#include "base/log.h"
#include "base/result.h"
#include "server/http/connection.h"
#include "server/http/request_policy.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace server {

/// One listening socket of a server, served with a policy of its own (so with its own routes):
/// accepts connections and deals them out to the server's threads in turn, answers one past the
/// connection cap (or past its client address's share) with 503, and pauses accepting while the
/// process has no file descriptor left.
/// A server may open several; each accepts on the thread of the first io_context.
class Listener {
public:
    using Contexts = std::vector<std::unique_ptr<boost::asio::io_context>>;

    /// Binds and listens on `address`:`port` (0 picks a free port). `contexts`, `shared` and
    /// `policy` outlive the listener.
    static base::Result<std::unique_ptr<Listener>> open(const std::string& address, std::uint16_t port,
                                                        Contexts& contexts, const ConnectionShared& shared,
                                                        RequestPolicy& policy);

    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    /// The port actually bound.
    std::uint16_t port() const { return m_port; }

    /// Starts accepting; call once, before the threads run.
    void start() { accept(); }

    /// For the drain, from any thread: takes in the connections the kernel has completed (their
    /// clients may have sent a request already), then closes the socket.
    void stop();

private:
    Listener(Contexts& contexts, const ConnectionShared& shared, RequestPolicy& policy);
    void accept();
    void pauseAccepting();
    void acceptWaiting();
    void serve(boost::asio::ip::tcp::socket socket);
    bool fromAddressAtItsShare(const boost::asio::ip::tcp::socket& socket);

    Contexts& m_contexts;
    const ConnectionShared m_shared;
    RequestPolicy& m_policy;
    boost::asio::ip::tcp::acceptor m_acceptor; // on the first context
    boost::asio::steady_timer m_acceptPause;
    base::RateLimitedLog m_warnings{std::chrono::seconds(1)}; // bursts: a full table, no descriptors
    std::size_t m_nextContext = 0;
    std::uint16_t m_port = 0;
};

} // namespace server
