#pragma once

#include "server/http/access_log.h"
#include "server/http/game_server.h"
#include "server/http/metrics.h"
#include "server/http/request_policy.h"
#include "server/service/store_workers.h"

#include <array>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace server {

class Connection;

/// The client address a connection counts under for its shares and rate limits: the IPv4
/// address, or the /64 of an IPv6 one (one host's whole block).
std::string clientAddressKey(const boost::asio::ip::address& address);

/// Lets the store work of reads that connections served on the calling thread (an I/O thread)
/// ask for run right there, on `reads`, whenever that needs no wait; other store work, and reads
/// that would wait, go to the store workers. nullptr: all of it goes to the workers.
void serveReadsHere(SnapshotReads* reads);

/// The open connections of one server, for the connection caps and the drain. Connections enter
/// and leave it themselves, so it outlives them (and the io_contexts they may be destroyed in).
class ConnectionRegistry {
public:
    /// Connections open now, counted from their construction to their destruction.
    std::size_t size() const { return m_count; }
    /// Of them, the ones from `addressKey`.
    std::size_t openFrom(const std::string& addressKey);
    /// The connections still alive, held so the drain can reach them.
    std::vector<std::shared_ptr<Connection>> live();
    /// Whether every connection has closed within `limit`.
    bool waitUntilEmpty(std::chrono::milliseconds limit);

private:
    friend class Connection;
    void opened(const std::string& addressKey);
    void add(Connection* connection, std::weak_ptr<Connection> handle);
    void closed(Connection* connection, const std::string& addressKey);

    std::atomic<std::size_t> m_count{0};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::unordered_map<Connection*, std::weak_ptr<Connection>> m_connections;
    std::unordered_map<std::string, std::size_t> m_openByAddress; ///< only addresses with some
};

/// What the connections of one server share; all of it outlives them.
struct ConnectionShared {
    const ServerConfig& config;
    StoreWorkers& workers;
    Metrics& metrics;
    AccessLog& accessLog;
    const std::atomic<bool>& stopping;
    ConnectionRegistry& registry;
};

/// A response body that shares its bytes, so a cached reply goes out without a copy.
struct SharedTextBody {
    using value_type = std::shared_ptr<const std::string>;

    static std::uint64_t size(const value_type& body) { return body ? body->size() : 0; }

    class writer {
    public:
        using const_buffers_type = boost::asio::const_buffer;

        template <bool isRequest, class Fields>
        writer(const boost::beast::http::header<isRequest, Fields>&, const value_type& body) : m_body(body) {}

        void init(boost::beast::error_code& ec) { ec = {}; }

        boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& ec) {
            ec = {};
            if (!m_body || m_body->empty()) {
                return boost::none;
            }
            return {{boost::asio::const_buffer(m_body->data(), m_body->size()), false}};
        }

    private:
        const value_type& m_body;
    };
};

/// One client connection: reads requests one after another, hands each to its listener's
/// policy, queues the store work that policy asks for, and writes the replies; it keeps the
/// connection while the client asks for keep-alive. All of its work runs on the one thread of
/// its io_context.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(boost::asio::ip::tcp::socket socket, const ConnectionShared& shared, RequestPolicy& policy);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    void start();

    /// For the drain: a connection waiting for a request has its wait cancelled; it closes
    /// unless a byte of a request has arrived, in which case that request is read and served,
    /// then the connection closes. A connection serving a request finishes it. Cancelling rather
    /// than closing leaves no gap in which bytes already taken from the socket go unnoticed. The
    /// future tells whether the connection was waiting.
    std::future<bool> closeIfIdle();

    /// For the end of the drain: closes the connection whatever it does; an operation under way
    /// ends with an error, and a reply being written is logged as not sent.
    void forceClose();

private:
    bool requestArriving();
    void readHeader();
    void awaitFirstBytes();
    void onFirstBytes(boost::beast::error_code ec, std::size_t bytes);
    bool resumeAfterDrainCancel(const boost::beast::error_code& ec);
    void awaitHeader();
    void onHeader(boost::beast::error_code ec);
    void sendContinue();
    void readBody();
    void readFailed(boost::beast::error_code ec);
    void queue(StoreJob job);
    void respond(Reply reply);
    void logRequest(bool sent) const;
    void lingerAndClose();
    void discard();
    void close();

    boost::beast::tcp_stream m_stream;
    const ConnectionShared m_shared;
    RequestPolicy& m_policy;
    boost::beast::flat_buffer m_buffer;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> m_parser;
    std::optional<BodyPlan> m_plan; ///< of the request being read or answered
    boost::beast::http::response<boost::beast::http::empty_body> m_continue;
    boost::beast::http::response<SharedTextBody> m_response;
    std::unique_ptr<std::array<char, 16 * 1024>> m_drain;
    boost::beast::http::verb m_method = boost::beast::http::verb::unknown;
    std::string m_logPath = "-";
    std::chrono::steady_clock::time_point m_started;
    bool m_busy = false;
    bool m_lingering = false;
    bool m_drainCancelled = false;
    std::string m_address; ///< clientAddressKey, for the shares and rate limits only; never logged
};

} // namespace server
