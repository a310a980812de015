/*
 * Runs a loopback HTTP server whose replies come from an in-memory account table, so the game's
 * login and save calls have a real socket to talk to. Each request goes through one handler under
 * one mutex: its form is parsed and logged, a replacement for its path is tried first, and
 * otherwise the path picks a built-in reply that reads or changes the table. Tests look at the log
 * and the table through accessors that take the same mutex and return copies, so they may look
 * while requests still arrive.
 */
#pragma once

#include "tests/engine/net/form_sections.h"
#include "tests/engine/net/loopback_http_server.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace game::test {

/// A game service of another make that speaks only the game's endpoints and relies on nothing
/// else: accounts in memory, no sessions (/auth/session is a path it does not know: 404), the
/// plain replies the game expects. `answers` replaces what it answers on a path, as a peer that
/// differs there would. Serves from construction until destroyed.
class PeerService {
public:
    struct Account {
        std::string fbid, name, image, code;
        int coins = 0;
        int level = 1;
    };

    explicit PeerService(std::map<std::string, engine::test::ServerReply> answers = {})
        : m_answers(std::move(answers)),
          m_server([this](const engine::test::ReceivedRequest& request) { return answer(request); }) {}

    std::string baseUrl() const { return m_server.url(""); }

    /// The form sections of each request for `path` so far, in order.
    std::vector<std::map<std::string, std::string>> received(const std::string& path) const {
        std::lock_guard lock(m_mutex);
        std::vector<std::map<std::string, std::string>> forms;
        for (const auto& [target, form] : m_received) {
            if (target == path) {
                forms.push_back(form);
            }
        }
        return forms;
    }
    std::optional<Account> account(const std::string& fbid) const {
        std::lock_guard lock(m_mutex);
        const auto found = m_accounts.find(fbid);
        return found == m_accounts.end() ? std::nullopt : std::optional(found->second);
    }

private:
    engine::test::ServerReply answer(const engine::test::ReceivedRequest& request) {
        std::lock_guard lock(m_mutex);
        std::map<std::string, std::string> form;
        // Other requests leave the form empty but are still logged, so received() returns an empty
        // map for a plain GET.
        if (request.method == "POST" && request.contentType.starts_with("multipart/form-data")) {
            for (auto& [name, value] : engine::test::formSections(request)) {
                form[name] = value;
            }
        }
        // Logged before the replacements are tried, so received() also shows requests whose answer
        // was replaced. A replaced path skips the branches below and leaves the accounts as they
        // were.
        m_received.emplace_back(request.target, form);
        if (const auto replaced = m_answers.find(request.target); replaced != m_answers.end()) {
            return replaced->second;
        }
        const std::string& path = request.target;
        if (path == "/LoginData/checkuser.php") {
            return {200, m_accounts.contains(form["fbid"]) ? "1" : "0"};
        }
        if (path == "/LoginData/InsertData.php") {
            // Inserting an fbid again replaces the whole account: coins go back to 0 and level to
            // 1, the defaults of the fields not listed here.
            m_accounts[form["fbid"]] = {form["fbid"], form["name"], form["userimage"], form["referencecode"]};
            return {200, "1"};
        }
        if (path == "/LoginData/SelectUserData.php") {
            const auto found = m_accounts.find(form["repeatuserid"]);
            if (found == m_accounts.end()) {
                return {200, "0"};
            }
            const Account& a = found->second;
            // The game reads these fields by position. A new account 7 named tom with image i and
            // code c gives "1|7|tom|0|1|i|c|0".
            return {200, "1|" + a.fbid + "|" + a.name + "|" + std::to_string(a.coins) + "|" +
                             std::to_string(a.level) + "|" + a.image + "|" + a.code + "|0"};
        }
        if (path == "/LoginData/UpdateData.php") {
            // The update names the account by its code while the map is keyed by fbid, hence the
            // scan. If two accounts share a code, the first in fbid order is changed.
            for (auto& [fbid, a] : m_accounts) {
                if (a.code == form["referencecode"]) {
                    a.coins = std::stoi(form["updatecoins"]);
                    a.level = std::stoi(form["updatelevel"]);
                    return {200, "1"};
                }
            }
            return {200, "0"};
        }
        if (path == "/LoginData/SelectNewURLs.php") {
            return {200, "1|||"};
        }
        // Targets are compared as received, still percent-encoded, so the space in the folder name
        // must be written %20 here.
        if (path == "/LoginData/SelectData.php" || path == "/LoginData/GetBuyerOrder.php" ||
            path == "/Purrvale%20DataBase%20Manager/GetFriend.php") {
            return {200, "[]"};
        }
        return {404, "<html><body>Not Found</body></html>"};
    }

    mutable std::mutex m_mutex;
    const std::map<std::string, engine::test::ServerReply> m_answers;
    std::map<std::string, Account> m_accounts;
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> m_received;
    // Declared last because its handler uses the members above: they exist before it starts
    // serving, and it is destroyed before they are.
    engine::test::LoopbackHttpServer m_server;
};

} // namespace game::test
