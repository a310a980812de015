#pragma once

#include "server/http/game_server.h"
#include "server/store/store.h"
#include "tests/game/account/login_player.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace game::test {

/// The real game service on an ephemeral loopback port over SQLite in a temporary folder; open
/// and without sessions unless `auth` says otherwise. Its earn check holds (the default), and the
/// players of a test play fair: no account may end marked for review.
class AccountService {
public:
    explicit AccountService(server::AuthConfig auth = {}) {
        auto store = server::openStore({(m_folder.path() / "data").string(), ""});
        EXPECT_TRUE(store.ok()) << store.error().message;
        server::ServerConfig config;
        config.port = 0;
        config.threads = 2;
        config.auth = std::move(auth);
        auto started = server::GameServer::start(config, std::move(*store));
        EXPECT_TRUE(started.ok()) << started.error().message;
        m_server = std::move(*started);
    }
    ~AccountService() {
        const auto marks = store().reviewMarks();
        EXPECT_TRUE(marks.ok() && marks->empty())
            << "marked for review: " << (marks.ok() && !marks->empty() ? marks->front().evidence : "");
    }
    AccountService(const AccountService&) = delete;
    AccountService& operator=(const AccountService&) = delete;

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_server->port()); }
    server::Store& store() { return m_server->store(); }
    server::Account account(const std::string& fbid) {
        auto found = store().findAccount(fbid);
        EXPECT_TRUE(found.ok() && found->has_value()) << "no account " << fbid;
        return found.ok() && found->has_value() ? **found : server::Account{};
    }

private:
    // Declared before the server, so it is destroyed after it: the database files outlive the
    // server that uses them.
    TempFolder m_folder;
    std::unique_ptr<server::GameServer> m_server;
};

} // namespace game::test
