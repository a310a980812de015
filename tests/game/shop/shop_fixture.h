/*
 * Runs a game session against a service on loopback and reads what its lists draw. A test takes
 * either the real server over a temporary store or a canned one with fixed replies, and hands its
 * base URL to loggedInSession(), which writes the saves before the game starts. settle() then runs
 * frames until the awaited state is reached, and the small helpers find entries, children and
 * texts in the result.
 */
#pragma once

#include "base/base64.h"
#include "base/picture.h"
#include "engine/core/game_object.h"
#include "game/board/sound_effects.h"
#include "game/shop/inventory_data.h"
#include "game/state/pref_keys.h"
#include "server/http/game_server.h"
#include "server/store/store.h"
#include "tests/engine/net/form_sections.h"
#include "tests/engine/net/loopback_http_server.h"
#include "tests/game/game_session.h"

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace game::test {

/// The Base64 text of a small PNG picture.
inline std::string pngBase64(int side = 8) {
    base::Texture picture;
    picture.width = side;
    picture.height = side;
    // Four bytes for each pixel: the default side of 8 takes 8 * 8 * 4 = 256 bytes.
    picture.rgba.assign(static_cast<std::size_t>(side * side * 4), 0xC0);
    return base::encodeBase64(base::encodePng(picture));
}

/// The game service itself on an ephemeral loopback port, over SQLite in a temporary folder.
class LoopbackService {
public:
    LoopbackService() {
        auto store = server::openStore(server::StoreConfig{m_folder.path().string(), ""});
        EXPECT_TRUE(store.ok()) << store.error().message;
        server::ServerConfig config;
        // Port 0 lets the system pick a free port; baseUrl() asks the running server which one it
        // got.
        config.port = 0;
        config.threads = 2;
        // No caching time, so an item added through store() is not hidden behind an older
        // catalogue reply.
        config.catalogueCacheTime = std::chrono::milliseconds(0);
        auto started = server::GameServer::start(config, std::move(*store));
        EXPECT_TRUE(started.ok()) << started.error().message;
        m_server = std::move(*started);
    }

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_server->port()); }
    // The store was moved into the server, so what a test writes here is what the game's requests
    // read.
    server::Store& store() { return m_server->store(); }

    // The price text is made from the cost, so 5 coins give "$5". Passing std::nullopt adds an
    // item without a picture.
    std::int64_t addItem(const std::string& title, std::int32_t coins,
                         std::optional<std::string> picture = pngBase64()) {
        auto id = store().addCatalogueItem({title, coins, "$" + std::to_string(coins), std::move(picture)},
                                           server::Actor::admin());
        EXPECT_TRUE(id.ok());
        return id.ok() ? *id : 0;
    }
    void registerAccount(const std::string& fbid, const std::string& name, const std::string& code) {
        auto registered = store().registerAccount({fbid, name, pngBase64(), code});
        ASSERT_TRUE(registered.ok());
        ASSERT_EQ(*registered, server::Refusal::none);
    }

private:
    // Declared before the server, so that the server and its store are gone before the folder is.
    TempFolder m_folder;
    std::unique_ptr<server::GameServer> m_server;
};

/// A service that answers each path with a reply the test sets (404 "" for others) and keeps
/// every request it read, for replies the real service never gives.
class CannedService {
public:
    CannedService()
        : m_server([this](const engine::test::ReceivedRequest& request) {
              // The lock is held until the reply is chosen, hook included. A hook must therefore
              // not call this object's locking methods, and a hook that sleeps makes answer() and
              // requestsTo() wait.
              std::lock_guard lock(m_mutex);
              // Kept before the hook runs and the reply is sent, so a request that never gets its
              // answer can still be counted.
              m_requests.push_back(request);
              // Without a '?' find() gives npos, and substr() then takes the whole target.
              const std::string path = request.target.substr(0, request.target.find('?'));
              if (auto hook = m_onRequest.find(path); hook != m_onRequest.end()) {
                  hook->second();
              }
              auto reply = m_replies.find(path);
              return reply == m_replies.end() ? engine::test::ServerReply{404, ""} : reply->second;
          }) {}

    std::string baseUrl() const { return m_server.url(""); }
    // Replaces an earlier reply for the same path, so a test can let a service fail first and
    // recover later.
    void answer(const std::string& path, engine::test::ServerReply reply) {
        std::lock_guard lock(m_mutex);
        m_replies[path] = std::move(reply);
    }
    /// Runs `hook` on the server's thread when a request for `path` arrives, before it is answered.
    void onRequest(const std::string& path, std::function<void()> hook) {
        std::lock_guard lock(m_mutex);
        m_onRequest[path] = std::move(hook);
    }
    std::vector<engine::test::ReceivedRequest> requestsTo(const std::string& path) const {
        std::lock_guard lock(m_mutex);
        std::vector<engine::test::ReceivedRequest> out;
        for (const auto& r : m_requests) {
            // The whole target is compared here, query included, while replies are chosen by the
            // path alone.
            if (r.target == path) {
                out.push_back(r);
            }
        }
        return out;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<engine::test::ReceivedRequest> m_requests;
    std::map<std::string, engine::test::ServerReply> m_replies;
    std::map<std::string, std::function<void()>> m_onRequest;
    // Last, because its handler uses the members above: they exist before it starts and outlive
    // it.
    engine::test::LoopbackHttpServer m_server;
};

/// A game session whose game service is at `baseUrl`, with the logged-in player's keys stored and
/// a board save record holding `coins`.
inline std::unique_ptr<GameSession> loggedInSession(const std::filesystem::path& data,
                                                    const std::string& baseUrl, std::int32_t coins,
                                                    bool withFbid = true) {
    SaveDataa record = SaveDataa::defaultRecord();
    record.coinss = coins;
    // The record and the preferences are written before the session is made, as the game reads
    // them when it starts.
    writeBoard(data, record);
    storePrefs(data, [&](engine::Preferences& prefs) {
        // Only the FBID is left out; the name, picture and reference code are stored in either
        // case.
        if (withFbid) {
            prefs.setString(prefkey::FBID, "1001");
        }
        prefs.setString(prefkey::fbservername, "Ann");
        prefs.setString(prefkey::fbserverimage, pngBase64());
        prefs.setString(prefkey::fbserverreference, "ann1");
    });
    return std::make_unique<GameSession>(data, sceneindex::game, 7,
                                         std::vector<std::string>{"ServiceBaseUrl=" + baseUrl});
}

/// Runs frames (letting the service answer between them) until `done` holds; fails after 10 s.
inline void settle(GameSession& session, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is tested before the first frame, so nothing runs if it already holds. On a
    // timeout ASSERT_LT leaves only this function, and the calling test goes on with the failure
    // recorded.
    while (!done()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the game did not get there";
        // Each pass moves the game on by 1/60 s whatever the real time taken, so game time and
        // clock time differ here.
        session.runtime().frame(1.0 / 60.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

/// The drawn entries of a list component: its object's active children.
inline std::vector<engine::GameObject*> entriesOf(const engine::Component& list) {
    std::vector<engine::GameObject*> out;
    for (const engine::ObjectHandle& child : list.object().children()) {
        // Leaves out the inactive template entry and objects that are about to be removed but are
        // still among the children.
        if (engine::GameObject* c = child.get(); c != nullptr && c->activeSelf() && !c->removalPending()) {
            out.push_back(c);
        }
    }
    return out;
}

inline engine::GameObject* childAt(engine::GameObject* parent, std::size_t index) {
    // Gives null for a null parent or an index past the end, so calls can be nested.
    return parent != nullptr && index < parent->children().size() ? parent->children()[index].get() : nullptr;
}

inline std::string textOf(engine::GameObject* element) {
    auto* text = element != nullptr ? element->getComponent<engine::Text>() : nullptr;
    // The marker keeps an element without a Text apart from one whose text is empty.
    return text != nullptr ? text->text : "<no text>";
}

inline bool active(const engine::ObjectHandle& panel) {
    return panel.get() != nullptr && panel->activeSelf();
}

} // namespace game::test
