#pragma once

#include "game/service/service_client.h"
#include "platform/browser.h"
#include "server/http/game_server.h"
#include "server/store/store.h"
#include "tests/engine/net/loopback_http_server.h"
#include "tests/game/game_session.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace game::test {

/// The game service as `purrvale-server` runs it: the service library over SQLite in a folder of
/// its own, on an ephemeral loopback port; stopped and joined when destroyed.
class RealService {
public:
    RealService() {
        auto store = server::openStore({(m_folder.path() / "service").string(), ""});
        EXPECT_TRUE(store.ok()) << store.error().message;
        server::ServerConfig config;
        config.port = 0;
        config.threads = 2;
        auto started = server::GameServer::start(config, std::move(*store));
        EXPECT_TRUE(started.ok()) << started.error().message;
        m_server = std::move(*started);
    }

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_server->port()); }
    server::Store& store() { return m_server->store(); }

    /// Registers an account straight in the store.
    void registerAccount(const std::string& fbid, const std::string& name, const std::string& code) {
        auto registered = store().registerAccount(server::NewAccount{fbid, name, "aW1n", code});
        ASSERT_TRUE(registered.ok()) << registered.error().message;
        ASSERT_EQ(*registered, server::Refusal::none);
    }
    server::Account account(const std::string& fbid) {
        auto found = store().findAccount(fbid);
        EXPECT_TRUE(found.ok() && found->has_value()) << fbid;
        return found.ok() && found->has_value() ? **found : server::Account{};
    }

private:
    TempFolder m_folder;
    std::unique_ptr<server::GameServer> m_server;
};

/// A loopback server that answers each request for `path` with the next of its replies (the
/// last one repeats), every other path with 404 (the scene's other calls, such as the shop's
/// catalogue, must not take a scripted reply), and keeps what it read: for what a healthy
/// service never does. While held, a request for `path` is kept (as read) but not answered
/// until `release`, as a slow service holds a reply back.
class ScriptedService {
public:
    ScriptedService(std::string path, std::vector<engine::test::ServerReply> replies)
        : m_path(std::move(path)), m_replies(std::move(replies)),
          m_server([this](const engine::test::ReceivedRequest& request) {
              std::unique_lock lock(m_mutex);
              m_requests.push_back(request);
              if (request.target != m_path) {
                  return engine::test::ServerReply{404, ""};
              }
              const std::size_t next = std::min(++m_scripted, m_replies.size()) - 1;
              m_released.wait(lock, [this] { return !m_held; });
              return m_replies[next];
          }) {}
    ~ScriptedService() { release(); }

    void hold() {
        std::lock_guard lock(m_mutex);
        m_held = true;
    }
    void release() {
        {
            std::lock_guard lock(m_mutex);
            m_held = false;
        }
        m_released.notify_all();
    }

    std::string baseUrl() const { return m_server.url(""); }
    std::vector<engine::test::ReceivedRequest> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_held = false;
    const std::string m_path;
    std::size_t m_scripted = 0; ///< requests for m_path so far
    std::vector<engine::test::ServerReply> m_replies;
    std::vector<engine::test::ReceivedRequest> m_requests;
    engine::test::LoopbackHttpServer m_server;
};

/// A browser that keeps the links it was given; refused links never reach it.
class RecordingBrowser final : public platform::Browser {
public:
    std::vector<std::string> opened;

private:
    void open(const std::string& link) override { opened.push_back(link); }
};

/// A game run configured for the service at `baseUrl`, whose browser records what it opens.
class ServiceGame {
public:
    ServiceGame(const std::filesystem::path& dataDirectory, const std::string& baseUrl,
                int scene = sceneindex::game)
        : m_session(dataDirectory, scene, 7, {std::string(setting::ServiceBaseUrl) + "=" + baseUrl}) {
        auto recording = std::make_unique<RecordingBrowser>();
        browser = recording.get();
        m_session.runtime().setBrowser(std::move(recording));
    }

    /// Runs frames until `done` holds or the app has quit; false after 10 s of real time.
    bool runUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && !m_session.runtime().finished()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            m_session.run("frames 1");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done() || m_session.runtime().finished();
    }
    /// Runs frames until no service request is running.
    bool settle() {
        engine::HttpClient& http = m_session.runtime().http();
        return runUntil([&] { return http.activeCount() == 0; });
    }

    GameSession& session() { return m_session; }
    ServiceClient& client() { return m_session.runtime().serviceClient(); }

    RecordingBrowser* browser = nullptr;

private:
    GameSession m_session;
};

} // namespace game::test
