#include "server/http/game_server.h"

#include "base/log.h"
#include "server/console/console_api.h"
#include "server/console/order_webhook.h"
#include "server/http/access_log.h"
#include "server/http/connection.h"
#include "server/http/listener.h"
#include "server/http/metrics.h"
#include "server/http/request_policy.h"
#include "server/http/static_files.h"
#include "server/service/game_service.h"

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

namespace net = boost::asio;

namespace server {

namespace {

// The browser build runs threads, so its page must be cross-origin isolated (SharedArrayBuffer);
// its script compiles WebAssembly but runs no inline or eval'd code, and it talks only to us.
constexpr std::string_view webContentSecurityPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self'; connect-src 'self'; "
    "img-src 'self' data:; style-src 'self'; object-src 'none'; frame-ancestors 'none'; base-uri 'none'; "
    "form-action 'self'";

std::unique_ptr<StaticFiles> webRootFiles(const ServerConfig& config) {
    if (config.webRoot.empty()) {
        return nullptr;
    }
    // The build's file names carry no hash: every file is revalidated, a 304 when unchanged.
    return std::make_unique<StaticFiles>(
        StaticFiles::Options{.root = config.webRoot,
                             .headers = {{"Content-Security-Policy", std::string(webContentSecurityPolicy)},
                                         {"Cross-Origin-Opener-Policy", "same-origin"},
                                         {"Cross-Origin-Embedder-Policy", "require-corp"},
                                         {"Cross-Origin-Resource-Policy", "same-origin"},
                                         {"X-Content-Type-Options", "nosniff"},
                                         {"Referrer-Policy", "no-referrer"}}});
}

} // namespace

// One io_context per thread, each run by its own thread: connections are dealt out to them in
// turn, so no scheduler lock or strand is shared between threads.
struct GameServer::Impl {
    Impl(const ServerConfig& serverConfig, std::unique_ptr<Store> ownedStore, std::unique_ptr<AccessLog> log)
        : config(serverConfig), store(std::move(ownedStore)), accessLog(std::move(log)),
          service(*store, config.catalogueCacheTime, config.earnCheck), webFiles(webRootFiles(config)),
          gamePolicy(config, gameRoutes(webFiles.get()), service, *store, [this] { return metricsText(); }),
          metricsPolicy(config, metricsRoutes(), service, *store, [this] { return metricsText(); }),
          contexts(makeContexts(std::max(1u, config.threads))),
          workers(workerSizes(config, *store), *store), shared{config,     workers,  metrics,
                                                               *accessLog, stopping, connections} {
        for (auto& context : contexts) {
            keepRunning.push_back(net::make_work_guard(*context));
        }
    }

    static StoreWorkers::Sizes workerSizes(const ServerConfig& config, const Store& store) {
        const unsigned threads = std::max(1u, config.threads);
        const auto writers = std::min<std::size_t>(threads, store.concurrentWrites());
        return {threads, static_cast<unsigned>(writers), config.queueDepth};
    }

    static Listener::Contexts makeContexts(unsigned count) {
        Listener::Contexts made;
        for (unsigned i = 0; i < count; ++i) {
            made.push_back(std::make_unique<net::io_context>(1));
        }
        return made;
    }

    std::string metricsText() const {
        const auto reads = workers.load(StoreAccess::read);
        const auto writes = workers.load(StoreAccess::write);
        return metrics.text(
            {reads.waiting, reads.running, writes.waiting, writes.running, connections.size()});
    }

    ServerConfig config;
    std::unique_ptr<Store> store;
    std::unique_ptr<AccessLog> accessLog;
    Metrics metrics;
    GameService service;
    std::unique_ptr<StaticFiles> webFiles;
    RequestPolicy gamePolicy;
    RequestPolicy metricsPolicy;
    std::unique_ptr<OrderWebhook> webhook;
    std::unique_ptr<ConsoleApi> console;
    std::unique_ptr<RequestPolicy> consolePolicy;
    std::atomic<bool> stopping{false};
    // Connections leave it in their destructors, which may run while the io_context is torn
    // down, so it is declared (and outlives it) before it.
    ConnectionRegistry connections;
    Listener::Contexts contexts;
    std::vector<net::executor_work_guard<net::io_context::executor_type>> keepRunning;
    std::vector<std::unique_ptr<Listener>> listeners; // the first is the game's
    Listener* metricsListener = nullptr;
    Listener* consoleListener = nullptr;
    // Of each I/O thread, by context; none where the store has no reads without a wait.
    std::vector<std::unique_ptr<SnapshotReads>> snapshotReads;
    std::vector<std::unique_ptr<net::steady_timer>> letGoTimers;
    std::mutex stopMutex;
    std::vector<std::thread> threads;
    // Last but for `shared`, so it is gone before the contexts its jobs' connections live on.
    StoreWorkers workers;
    const ConnectionShared shared;
};

namespace {

// Past the drain's grace, how long the connections closed then may take to log their replies.
constexpr std::chrono::milliseconds closeWait{1'000};
// How often an I/O thread lets go of its snapshot, busy or not: at most this long (and a
// request) does it keep the database's log from starting over.
constexpr std::chrono::milliseconds snapshotHold{100};

void letGoEvery(net::steady_timer& timer, SnapshotReads& reads) {
    timer.expires_after(snapshotHold);
    timer.async_wait([&timer, &reads](const boost::system::error_code& ec) {
        if (!ec) {
            reads.letGo();
            letGoEvery(timer, reads);
        }
    });
}

} // namespace

GameServer::GameServer(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

GameServer::~GameServer() {
    stop();
}

base::Result<std::unique_ptr<GameServer>> GameServer::start(const ServerConfig& config,
                                                            std::unique_ptr<Store> store) {
    if (config.auth.mode == AuthMode::strict && (!config.auth.sessionKey || !hasProvider(config.auth))) {
        return base::Error{"--auth strict needs a session key and a provider (--session-key-file, and "
                           "--standin-key-file or --oidc-issuer)"};
    }
    auto impl = std::make_unique<Impl>(config, std::move(store), TRY(AccessLog::open(config.accessLogFile)));
    if (!config.orderWebhook.empty()) {
        OrderWebhook::Options options;
        options.url = config.orderWebhook;
        options.secret = config.orderWebhookSecret;
        impl->webhook = std::make_unique<OrderWebhook>(std::move(options), *impl->store);
        impl->service.setOrderPlaced(
            [webhook = impl->webhook.get()](std::int64_t id) { webhook->placed(id); });
    }
    impl->listeners.push_back(
        TRY(Listener::open(config.address, config.port, impl->contexts, impl->shared, impl->gamePolicy)));
    if (const auto& metrics = config.metricsListen) {
        impl->listeners.push_back(TRY(Listener::open(metrics->address, metrics->port, impl->contexts,
                                                     impl->shared, impl->metricsPolicy)));
        impl->metricsListener = impl->listeners.back().get();
    }
    if (const auto& console = config.consoleListen) {
        ConsoleApi::Options options;
        options.root = config.consoleRoot.empty() ? ConsoleApi::defaultRoot()
                                                  : std::filesystem::path(config.consoleRoot);
        options.secureCookie = config.consoleSecureCookie;
        impl->console = std::make_unique<ConsoleApi>(std::move(options), *impl->store, impl->metrics);
        impl->consolePolicy =
            std::make_unique<RequestPolicy>(impl->config, consoleRoutes(*impl->console), impl->service,
                                            *impl->store, [] { return std::string(); });
        impl->listeners.push_back(TRY(Listener::open(console->address, console->port, impl->contexts,
                                                     impl->shared, *impl->consolePolicy)));
        impl->consoleListener = impl->listeners.back().get();
    }
    for (auto& listener : impl->listeners) {
        listener->start();
    }
    for (auto& context : impl->contexts) {
        auto reads = TRY(impl->store->openSnapshotReads());
        if (reads) {
            impl->letGoTimers.push_back(std::make_unique<net::steady_timer>(*context));
            letGoEvery(*impl->letGoTimers.back(), *reads);
        }
        impl->snapshotReads.push_back(std::move(reads));
    }
    for (std::size_t i = 0; i < impl->contexts.size(); ++i) {
        impl->threads.emplace_back([&ioc = *impl->contexts[i], reads = impl->snapshotReads[i].get()] {
            serveReadsHere(reads);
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
    return m_impl->listeners.front()->port();
}

std::optional<std::uint16_t> GameServer::metricsPort() const {
    return m_impl->metricsListener ? std::optional<std::uint16_t>(m_impl->metricsListener->port())
                                   : std::nullopt;
}

std::optional<std::uint16_t> GameServer::consolePort() const {
    return m_impl->consoleListener ? std::optional<std::uint16_t>(m_impl->consoleListener->port())
                                   : std::nullopt;
}

Store& GameServer::store() {
    return *m_impl->store;
}

StoreWorkers::Load GameServer::storeLoad(StoreAccess access) const {
    return m_impl->workers.load(access);
}

std::size_t GameServer::openConnections() const {
    return m_impl->connections.size();
}

void GameServer::stop() {
    Impl& impl = *m_impl;
    std::lock_guard stopLock(impl.stopMutex);
    if (impl.threads.empty()) {
        return;
    }
    impl.stopping = true;
    for (auto& listener : impl.listeners) {
        listener->stop();
    }
    std::vector<std::future<bool>> idle;
    for (auto& connection : impl.connections.live()) {
        idle.push_back(connection->closeIfIdle());
    }
    std::size_t closed = 0;
    for (auto& answer : idle) {
        closed += answer.get() ? 1 : 0;
    }
    base::Log::write("http drain: " + std::to_string(closed) + " connections were waiting for a request, " +
                     std::to_string(idle.size() - closed) + " serving one; requests get up to " +
                     std::to_string(impl.config.shutdownGrace.count()) + " ms");
    if (!impl.connections.waitUntilEmpty(impl.config.shutdownGrace)) {
        // Past the grace, store work still waiting is dropped; running work finishes, and every
        // connection left is closed while the threads still run, so each reply is logged.
        impl.workers.stop();
        for (auto& connection : impl.connections.live()) {
            connection->forceClose();
        }
        impl.connections.waitUntilEmpty(closeWait);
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
