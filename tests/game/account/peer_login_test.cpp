// The login against a service of another make that knows nothing of sessions, played by clicks.
#include "base/base64.h"
#include "base/picture.h"
#include "base/signed_token.h"
#include "game/account/fb_login.h"
#include "game/board/board.h"
#include "game/shop/inventory_data.h"
#include "game/state/pref_keys.h"
#include "tests/game/account/login_player.h"
#include "tests/game/account/peer_service.h"

#include <algorithm>

namespace game::test {
namespace {

using engine::test::ServerReply;
using Panels = std::vector<bool>;
// Used both to set the peer's answer and to count the requests it got, so the two cannot drift
// apart.
constexpr const char* sessionPath = "/auth/session";

/// Ann's login, with a key the stand-in signs its tokens with, so the game has one to trade for a session.
class AnnsLogin {
public:
    // Called for the key file it leaves at that path, which must be there before a player is given
    // the KeyFile setting. EXPECT is used because a constructor cannot return a value, which rules
    // out gtest's ASSERT macros.
    AnnsLogin() { EXPECT_TRUE(base::keptSigningKey(keyFile()).ok()); }
    std::vector<std::string> settings() const {
        return {"SocialStandIn.Id=4004", "SocialStandIn.Name=Ann",
                "SocialStandIn.KeyFile=" + keyFile().string()};
    }

private:
    std::filesystem::path keyFile() const { return m_folder.path() / "standin.key"; }
    // Removes the key file when it goes, so an AnnsLogin must outlive the players started with its
    // settings.
    TempFolder m_folder;
};

// Counts over all the lines the log still holds, earlier logins included, so a test that needs an
// exact count clears the log first.
std::size_t logCount(const std::string& fragment) {
    const auto lines = base::Log::recent();
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(fragment) != std::string::npos;
    }));
}

bool loginDone(Player& player) {
    return player.component<FBLoginScript>().FbData.UserisLoggedin;
}

// Only a first login needs this click; a player started on a folder with a stored account logs in
// by itself.
void clickLogIn(Player& player) {
    player.run("frames 2\nclick BGSound/fbPanel/LoginBox/LoginButton");
}

TEST(PeerLogin, ALoginGoesOnWithoutASessionWhateverTheSessionRequestGets) {
    struct Case {
        const char* what;
        std::map<std::string, ServerReply> answers;
    };
    // The 404 case sets no answer, leaving the peer to its own reply for a path it does not know.
    // The HTML page comes with status 200, so the status alone cannot tell the game that it got a
    // session.
    const Case cases[] = {
        {"404", {}},
        {"405", {{sessionPath, {405, "Method Not Allowed"}}}},
        {"403", {{sessionPath, {403, "Forbidden"}}}},
        {"500", {{sessionPath, {500, "Internal Server Error"}}}},
        {"an HTML page", {{sessionPath, {200, "<!doctype html><html><body>Welcome</body></html>"}}}},
        {"no answer", {{sessionPath, {200, "", ServerReply::Kind::Reset}}}},
    };
    const AnnsLogin ann;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the second case would count two "no session" lines, and its wait for
        // "Successfully Update Data" would end at once on the line of the case before.
        base::Log::clear();
        PeerService peer(c.answers);
        TempFolder dir;
        Player player(dir.path(), peer.baseUrl(), ann.settings());
        clickLogIn(player);
        ASSERT_TRUE(player.runUntil([&] { return loginDone(player); })) << "the login stopped";
        EXPECT_EQ(logCount("service: no session ("), 1u);
        EXPECT_EQ(player.panels(), (Panels{false, true, false}));
        ASSERT_TRUE(peer.account("4004"));
        // The code the game stored must be the one the peer holds for the account, as the upload
        // checked below is sent under it.
        EXPECT_EQ(player.prefs().getString(prefkey::fbserverreference), peer.account("4004")->code);

        player.run("click BGSound/playPanel/PlayButton");
        ASSERT_TRUE(player.runUntil([] { return logHas("Successfully Update Data"); }));
        EXPECT_EQ(peer.received("/LoginData/UpdateData.php").at(0).at("referencecode"),
                  peer.account("4004")->code);
        // Still one request after the login and an upload: the game does not ask again for a
        // session it was denied.
        EXPECT_EQ(peer.received(sessionPath).size(), 1u);
    }
}

TEST(PeerLogin, ACallRefusedForWantOfASessionIsShownAsTheLoginsErrorAndAStoredAccountIsOfferedPlay) {
    // The refused session alone would not stop the login, as the test above shows; the 401 from
    // checkuser does.
    const std::map<std::string, ServerReply> needsSessions{{sessionPath, {403, "Forbidden"}},
                                                           {"/LoginData/checkuser.php", {401, "no session"}}};
    const std::string shown = "Login refused: HTTP error 401";
    const AnnsLogin ann;
    {
        SCOPED_TRACE("a first login");
        PeerService peer(needsSessions);
        TempFolder dir;
        Player player(dir.path(), peer.baseUrl(), ann.settings());
        clickLogIn(player);
        ASSERT_TRUE(
            player.runUntil([&] { return player.component<FBLoginScript>().FBError->text == shown; }));
        // Lets any step that wrongly follows the error happen before the checks that nothing was
        // stored.
        player.settle();
        EXPECT_FALSE(loginDone(player));
        EXPECT_FALSE(accountStored(player.prefs()));
    }
    {
        SCOPED_TRACE("a restored login of a stored account");
        TempFolder dir;
        {
            // This peer has no set answers and so lets the login through, which puts a stored
            // account in the folder for the second player.
            PeerService open;
            Player first(dir.path(), open.baseUrl(), ann.settings());
            clickLogIn(first);
            ASSERT_TRUE(first.runUntil([&] { return loginDone(first); }));
            first.quit();
        }
        PeerService peer(needsSessions);
        Player player(dir.path(), peer.baseUrl(), ann.settings());
        // No click comes first: the restored login runs by itself and meets the 401.
        ASSERT_TRUE(
            player.runUntil([&] { return player.component<FBLoginScript>().FBError->text == shown; }));
        EXPECT_EQ(player.panels(), (Panels{false, true, false})) << "Play, not \"Loading…\"";
        player.run("click BGSound/playPanel/PlayButton");
        EXPECT_TRUE(player.runUntil([&] { return player.world().activeSceneIndex() == sceneindex::game; }));
    }
}

TEST(PeerLogin, APlainOrderThatAPeerWithoutSessionsAnswersOrderPlacedTakesTheCoinsOnce) {
    base::Texture picture;
    picture.width = picture.height = 4;
    picture.rgba.assign(4 * 4 * 4, 0xC0);
    // The mug costs 1 coin, exactly what the first merge pays, so one order brings the balance to
    // 0 and a second cannot be afforded.
    const std::string catalogue = R"([{"id":"1","images":")" + base::encodeBase64(base::encodePng(picture)) +
                                  R"(","title":"Cat Mug","coins":"1","price":"$1"}])";
    const char* orderPath = "/LoginData/InsertBuyerOrder.php";
    PeerService peer({{"/LoginData/SelectData.php", {200, catalogue}}, {orderPath, {200, "Order placed"}}});
    const AnnsLogin ann;
    TempFolder dir;
    // An ASSERT that fails in here leaves only the lambda, and the test goes on with the lines
    // after the call.
    const auto play = [&](Player& player) {
        ASSERT_TRUE(player.runUntil([&] { return loginDone(player); }));
        player.run("click BGSound/playPanel/PlayButton");
        ASSERT_TRUE(player.runUntil([&] { return player.world().activeSceneIndex() == sceneindex::game; }));
        player.run("frames 5");
    };
    {
        // The first merge makes the first level-2 cat, which pays the coin the mug costs; the
        // shop weighs what is affordable when it draws, at the next start.
        Player first(dir.path(), peer.baseUrl(), ann.settings());
        clickLogIn(first);
        play(first);
        first.run("press 0 0\ndrag 0 1\nframes 2\ndrag 0 2\nframes 2\nrelease\nframes 2");
        ASSERT_EQ(first.component<Board>().coins, 1);
        first.quit();
    }
    Player player(dir.path(), peer.baseUrl(), ann.settings());
    // No login click this time: the account stored by the first player is restored, and with it
    // the coin checked next.
    play(player);
    ASSERT_EQ(player.component<Board>().coins, 1);

    const std::string buy = "click Shop/Frame/ListView/Entries/shop entry/BuyButton";
    player.run("click Canvas/ShopButton");
    InventoryData& shop = player.component<InventoryData>();
    // Drawn once its template entry (child 0, never active) is gone.
    ASSERT_TRUE(player.runUntil([&] {
        const auto& children = shop.object().children();
        return !children.empty() && children[0]->activeSelf();
    }));
    const auto buyable = [&] {
        // Finds the button by position, as child 4 of the first entry, so a change in the entry's
        // layout must be matched here.
        return shop.object().children().at(0)->children().at(4)->getComponent<engine::Button>()->interactable;
    };
    ASSERT_TRUE(buyable());
    player.run(buy + "\nclick Shop/BuyPanel/OrderButton");
    // Both conditions are needed: no order is in flight before the request goes out either, and a
    // request that has arrived may still be waiting for its reply.
    ASSERT_TRUE(player.runUntil([&] { return !peer.received(orderPath).empty() && !shop.orderInFlight(); }));
    player.run("frames 2");
    EXPECT_EQ(player.component<Board>().coins, 0) << "the cost is taken once";
    EXPECT_FALSE(buyable()) << "a second press cannot send a second order";
    // Gives a duplicate order time to reach the peer before the requests are counted.
    player.settle();
    EXPECT_EQ(peer.received(orderPath).size(), 1u);
    // Two players ran on this peer, and each asked for a session once.
    EXPECT_EQ(peer.received(sessionPath).size(), 2u) << "asked once at each start";
}

} // namespace
} // namespace game::test
