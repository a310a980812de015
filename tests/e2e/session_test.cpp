// The game against services with and without sessions: a strict one, one that has no sessions, and
// a session that expires while the game runs.
#include "base/signed_token.h"
#include "game/account/fb_login.h"
#include "game/board/board.h"
#include "game/shop/inventory_data.h"
#include "game/state/pref_keys.h"
#include "tests/e2e/account_fixture.h"
#include "tests/game/shop/shop_fixture.h"

#include <nlohmann/json.hpp>

namespace game::test {
namespace {

using namespace std::chrono_literals;

/// The stand-in's key in a file, as the game's SocialStandIn.KeyFile and the service's
/// --standin-key-file both read it.
class StandInKey {
public:
    // The game and the service must work with one and the same key: the game gets the file's path
    // through setting(), the service the key itself through strictAuth.
    StandInKey() : m_key(*base::keptSigningKey(file())) {}
    std::filesystem::path file() const { return m_folder.path() / "standin.key"; }
    const base::SigningKey& key() const { return m_key; }
    std::string setting() const { return "SocialStandIn.KeyFile=" + file().string(); }

private:
    // Must stay declared before m_key: members are built in this order, and the initialiser of
    // m_key already uses the folder through file().
    TempFolder m_folder;
    base::SigningKey m_key;
};

server::AuthConfig strictAuth(const StandInKey& standIn, std::chrono::seconds lifetime = 24h) {
    server::AuthConfig auth;
    auth.mode = server::AuthMode::strict;
    auth.sessionKey.emplace(std::string(32, 's'));
    auth.standInKey = standIn.key();
    auth.sessionLifetime = lifetime;
    return auth;
}

std::size_t logCount(const std::string& fragment) {
    const auto lines = base::Log::recent();
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(fragment) != std::string::npos;
    }));
}

void logIn(Player& player) {
    player.run("control FBLoginScript.FBLogin");
    ASSERT_TRUE(player.runUntil([&] { return player.component<FBLoginScript>().FbData.UserisLoggedin; }))
        << "the login did not complete";
}

/// Plays on to the game scene and waits until the board stands (a new account's after its one reload).
void playOn(Player& player) {
    player.run("control BGSound.LoadingScene");
    // A new account's first board is replaced by one reload, and FirstTime goes with it. Waiting
    // for the key to vanish keeps callers away from the board that is about to be replaced.
    ASSERT_TRUE(player.runUntil([&] {
        return player.world().activeSceneIndex() == sceneindex::game &&
               !player.prefs().has(prefkey::FirstTime);
    }));
    player.run("frames 3");
}

/// Plays on and waits for the progress upload's reply.
void playOnUntilUploaded(Player& player) {
    playOn(player);
    // The wait ends on any upload line and the reply is checked afterwards, so a reply other than
    // 1 fails at once and not by running out of time. The log must have been cleared before the
    // run, or an older line would end the wait.
    ASSERT_TRUE(player.runUntil([] { return logHas("progress upload: "); }));
    EXPECT_TRUE(logHas("progress upload: the service replied 1"));
}

/// Buys the shop's first item.
void orderFirstItem(Player& player) {
    player.run("control InventoryName.ShopClick");
    InventoryData& shop = player.component<InventoryData>();
    // Drawn once its template entry (child 0, never active) is gone.
    ASSERT_TRUE(player.runUntil([&] {
        const auto& children = shop.object().children();
        // An empty list ends the wait as well; the entry count below then reports the failure, so
        // a shop without goods does not hold the test up.
        return children.empty() || children[0]->activeSelf();
    }));
    ASSERT_EQ(entriesOf(shop).size(), 1u);
    auto* buy = childAt(entriesOf(shop)[0], 4)->getComponent<engine::Button>();
    ASSERT_TRUE(buy->interactable);
    // The click alone does not place the order; the confirmation that follows does. Once no order
    // is in flight the service has answered, and the caller can look into its store.
    buy->click();
    player.run("control InventoryData.BuyConfirmYes");
    ASSERT_TRUE(player.runUntil([&] { return !shop.orderInFlight(); }));
}

/// A form post of the game's own HTTP client, with `headers`; the reply's status.
long rawPost(const std::string& url, std::vector<engine::FormField> fields,
             std::vector<std::string> headers) {
    // Uses a client of its own, apart from the player's session handling, so the request carries
    // just the headers that the caller passes.
    engine::HttpClient http;
    const auto request = http.postForm(url, std::move(fields), headers);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The request advances only while the client is polled, so the loop has to drive it. After ten
    // seconds it gives up and returns whatever status the unfinished request holds.
    while (!request->done() && std::chrono::steady_clock::now() < deadline) {
        http.poll();
        std::this_thread::sleep_for(1ms);
    }
    return request->status();
}

TEST(Sessions, TheGamePlaysFromLoginToOrderOnAStrictServiceAndOnOneWithoutSessions) {
    const StandInKey standIn;
    struct Case {
        std::string what;
        server::AuthConfig auth;
        std::string sessionLine;
    };
    const Case cases[] = {
        {"strict", strictAuth(standIn), "service: session granted"},
        {"without sessions", {}, "service: no session (the service has no sessions); calls go without"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The log is shared by both cases, and the counts below are exact, so each case has to
        // start with an empty one.
        base::Log::clear();
        AccountService service(c.auth);
        ASSERT_TRUE(
            service.store().addCatalogueItem({"Cat Mug", 5, "$5", pngBase64()}, server::Actor::admin()).ok());
        TempFolder dir;
        const std::vector<std::string> ann{"SocialStandIn.Id=1001", "SocialStandIn.Name=Ann",
                                           standIn.setting()};
        {
            Player first(dir.path(), service.baseUrl(), ann);
            logIn(first);
            EXPECT_TRUE(logHas(c.sessionLine));
            playOnUntilUploaded(first);
            first.quit();
        }
        // Coins and a level earned elsewhere; the next start's restored login fetches them.
        const std::string code = service.account("1001").referenceCode;
        ASSERT_EQ(*service.store().updateProgress(code, 12, 2, server::Actor::admin()),
                  server::Refusal::none);
        Player player(dir.path(), service.baseUrl(), ann);
        ASSERT_TRUE(player.runUntil([&] { return player.component<FBLoginScript>().FbData.UserisLoggedin; }));
        // One line comes from each of the two players' starts, as the log is not cleared between
        // them.
        EXPECT_EQ(logCount(c.sessionLine), 2u);
        playOn(player);
        orderFirstItem(player);
        const auto orders = service.store().orders();
        ASSERT_TRUE(orders.ok());
        ASSERT_EQ(orders->size(), 1u);
        EXPECT_EQ((*orders)[0].buyerAccountId, "1001");
        // A refused call would be logged even if a renewed session saved it, so this shows that
        // the calls passed at their first attempt.
        EXPECT_EQ(logCount("HTTP error 401"), 0u);
        if (c.auth.mode != server::AuthMode::strict) {
            continue;
        }

        // Nobody else changes Ann's coins: neither without a session nor with another account's.
        const auto update = service.baseUrl() + "/LoginData/UpdateData.php";
        const std::vector<engine::FormField> cheat{
            {"referencecode", code}, {"updatecoins", "99999"}, {"updatelevel", "9"}};
        EXPECT_EQ(rawPost(update, cheat, {}), 401);
        // Signed with the key the service knows and valid for an hour, this token is a proper
        // login of account 1002. The session it buys is valid too, so the 401 below is due to the
        // account it belongs to and not to a broken session.
        const auto bobsToken = base::signToken({std::string(base::standInTokenKind), "1002",
                                                base::unixSeconds(std::chrono::system_clock::now() + 1h)},
                                               standIn.key());
        engine::HttpClient http;
        const auto trade = http.postForm(service.baseUrl() + "/auth/session", {{"token", bobsToken}});
        // The player's frames do not drive this separate client, so the condition polls it itself
        // before asking whether the reply is there.
        ASSERT_TRUE(player.runUntil([&] {
            http.poll();
            return trade->done();
        }));
        const auto bobsSession = nlohmann::json::parse(trade->text()).at("session").get<std::string>();
        EXPECT_EQ(rawPost(update, cheat, {"Authorization: Bearer " + bobsSession}), 401);
        EXPECT_NE(service.account("1001").coins, 99999);
    }
}

// The session lives two seconds and the pause takes three, so the first upload after it meets a
// refusal. The expected lines follow from that: a grant at the login, one refusal, and a second
// grant before the upload is repeated.
TEST(Sessions, ASessionThatExpiredIsRenewedOnceAndTheCallGoesThrough) {
    const StandInKey standIn;
    base::Log::clear();
    AccountService service(strictAuth(standIn, 2s));
    TempFolder dir;
    Player player(dir.path(), service.baseUrl(),
                  {"SocialStandIn.Id=1001", "SocialStandIn.Name=Ann", standIn.setting()});
    logIn(player);
    std::this_thread::sleep_for(3s); // the two-second session expires
    playOnUntilUploaded(player);
    EXPECT_EQ(logCount("service: the session was refused; asking for a new one"), 1u);
    EXPECT_EQ(logCount("service: session granted"), 2u);
}

} // namespace
} // namespace game::test
