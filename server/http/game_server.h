#pragma once

#include "base/result.h"
#include "base/signed_token.h"
#include "server/service/oidc_verifier.h"
#include "server/service/store_workers.h"
#include "server/store/store.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace server {

/// strict: every call that reads or changes one account needs a session of that account (401
/// otherwise). open: calls without a session are served as before; one that carries a session
/// is held to it in both modes.
enum class AuthMode { open, strict };

/// Sessions: the social provider's token is traded for a signed session at POST /auth/session.
struct AuthConfig {
    AuthMode mode = AuthMode::open;
    /// Signs the sessions; every instance behind one balancer needs the same. Without it (or
    /// without a provider key) the service has no sessions: /auth/session answers 404.
    std::optional<base::SigningKey> sessionKey;
    std::optional<base::SigningKey> standInKey; ///< the social login stand-in signs its tokens with it
    /// OpenID providers whose ID tokens are traded for sessions, each with our client id there.
    std::vector<OidcIssuer> oidcIssuers;
    OidcVerifier::Options oidcOptions;
    std::chrono::seconds sessionLifetime{24 * 60 * 60};
    /// Writes a second, on average, per client address and per account (0: no limit); each may
    /// burst to twice that. Beyond, 429 with Retry-After.
    double writesPerAddress = 0;
    double writesPerAccount = 0;
};

/// A provider whose tokens can be traded for sessions: the stand-in's key or an OpenID issuer.
inline bool hasProvider(const AuthConfig& auth) {
    return auth.standInKey || !auth.oidcIssuers.empty();
}

/// A listening address and port; port 0 picks a free one.
struct ListenAddress {
    std::string address;
    std::uint16_t port = 0;
};

/// How the service listens and what it lets a client do.
struct ServerConfig {
    std::string address = "127.0.0.1";
    std::uint16_t port = 8080; ///< 0 picks a free port; GameServer::port() tells which
    /// Where /metrics and /healthz are served for operators, never on the game's port; none:
    /// /metrics is not served. Off unless given, so instances beside each other (and the game's
    /// embedded service) never fight over a fixed port.
    std::optional<ListenAddress> metricsListen;
    /// Where the operator console (its pages and its /api/) is served, never the game's port;
    /// none: no console.
    std::optional<ListenAddress> consoleListen;
    /// The folder of the console's built pages; empty: consoleRootBeside the running binary.
    std::string consoleRoot;
    /// The console's session cookie is marked Secure: set it when operators reach the console
    /// over TLS through a proxy, so the browser never sends the cookie in the clear.
    bool consoleSecureCookie = false;
    /// The browser build's folder (`make web`), served at / on the game's port beside the
    /// endpoints, which win over a file of the same name; empty: no files.
    std::string webRoot;
    /// The console's bodies (pictures of any size) may be this large.
    std::size_t consoleBodyLimit = 48 * 1024 * 1024;
    /// Each new order is POSTed there as JSON, signed with `orderWebhookSecret`; empty: none.
    std::string orderWebhook;
    std::string orderWebhookSecret;
    /// I/O threads, and as many store workers for reads; writes get as many as the store can
    /// run at once, at most this (one for SQLite).
    unsigned threads = 4;
    /// Store work that may wait per lane (reads, writes); a request beyond it is answered 503
    /// with Retry-After.
    std::size_t queueDepth = 128;
    std::size_t bodyLimit = 1024 * 1024; ///< larger bodies (also chunked ones) get 413
    /// Open connections; one more is answered 503 and closed at once.
    std::size_t maxConnections = 512;
    /// Open connections from one client address (IPv6: one /64); one more is answered 503. A
    /// small share of `maxConnections`, so slow clients of one address leave the rest to others.
    std::size_t connectionsPerAddress = 64;
    /// Bytes all bodies being read may take together (a declared length counts in full, a
    /// chunked body as `bodyLimit`); a request beyond it gets 503 before its body is read.
    std::size_t bodyMemoryLimit = 64 * 1024 * 1024;
    /// Of `bodyMemoryLimit`, what the bodies being read from one client address may take.
    std::size_t bodyMemoryPerAddress = 8 * 1024 * 1024;
    std::chrono::milliseconds idleTimeout{30'000}; ///< waiting for the first byte of a request
    /// From the first byte of a request's header to its end, however slowly the bytes come.
    std::chrono::milliseconds headerTimeout{10'000};
    std::chrono::milliseconds requestTimeout{30'000}; ///< reading a body, writing a reply
    std::chrono::milliseconds shutdownGrace{10'000};  ///< how long stop() lets requests finish
    /// After an early answer (413, 431), how long the rest of the request is read and dropped
    /// so the answer is not lost to a connection reset.
    std::chrono::milliseconds lingerTime{2'000};
    /// How long /readyz waits for a write to start before it reports the store stuck.
    std::chrono::milliseconds readyTimeout{2'000};
    /// The JSON access log's file; empty: its lines go into the service log.
    std::string accessLogFile;
    AuthConfig auth;
    /// How long a built catalogue reply is reused (0: never). Changes by the admin CLI, also
    /// from another process or server, show after at most this long.
    std::chrono::milliseconds catalogueCacheTime{1'000};
    /// SQLite: how long a statement waits for another connection's lock before it fails.
    std::chrono::milliseconds storeBusyTimeout = defaultBusyTimeout;
    /// A progress report that play could not have paid: the account is marked and its orders
    /// held (hold), a line is logged (log), or nothing is checked (off).
    EarnCheck earnCheck = EarnCheck::hold;
};

/// Largest request header block; bigger ones (an 8 KiB line, thousands of fields) get 431.
inline constexpr std::size_t headerLimit = 8 * 1024;

/// The game service on HTTP/1.1 with keep-alive: the game's endpoints, GET /healthz (alive and
/// the store answers) and GET /readyz (also: a write can commit within `readyTimeout`), and the
/// files of `webRoot`; GET /metrics only on the metrics listener. I/O
/// threads parse and answer and never wait on the store: they answer a read themselves when
/// the store can without a wait (Store::openSnapshotReads), and every other store work of a
/// request runs on StoreWorkers. Starting binds and listens at once; the object owns the store
/// and its threads. Destroying it stops it.
class GameServer {
public:
    /// Binds `config.address`:`config.port` and starts serving from `store`.
    static base::Result<std::unique_ptr<GameServer>> start(const ServerConfig& config,
                                                           std::unique_ptr<Store> store);

    GameServer(const GameServer&) = delete;
    GameServer& operator=(const GameServer&) = delete;
    ~GameServer();

    /// The port actually bound (useful after asking for port 0).
    std::uint16_t port() const;

    /// The metrics listener's port actually bound; nullopt when it is off.
    std::optional<std::uint16_t> metricsPort() const;

    /// The console listener's port actually bound; nullopt when it is off.
    std::optional<std::uint16_t> consolePort() const;

    /// The store the server answers from; shared with the serving threads (see Store).
    Store& store();

    /// The store work of `access` waiting and running now.
    StoreWorkers::Load storeLoad(StoreAccess access) const;

    /// Client connections open now.
    std::size_t openConnections() const;

    /// Drains: stops accepting, closes idle connections, lets every request whose bytes have
    /// arrived finish (up to `shutdownGrace`), then closes what is left, logs the replies that
    /// were being written and joins the threads. Idempotent; call it from outside the server.
    void stop();

    struct Impl;

private:
    explicit GameServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace server
