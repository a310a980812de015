/*
 * Plays the start scene through harness lines and checks the login screen's buttons by their
 * effects: the panels shown, the stored preferences and the lines logged. The service address is a
 * port that refuses connections, so nothing here depends on a reply.
 */
#include "game/account/fb_login.h"
#include "tests/engine/net/loopback_http_server.h"
#include "tests/game/account/login_player.h"

namespace game::test {
namespace {

int logCount(const std::string& fragment) {
    int count = 0;
    for (const std::string& line : base::Log::recent()) {
        count += line.find(fragment) != std::string::npos ? 1 : 0;
    }
    return count;
}

class FBLoginTest : public ::testing::Test {
protected:
    // The order matters: the player is built from the port and the folder, and as the last member
    // it is destroyed before both.
    engine::test::RefusingPort noService;
    TempFolder dir;
    Player player{dir.path(),
                  noService.url(""),
                  {"ShareLinkUrl=https://purrvale.example.com/s", "GameRequestTitle=Join me"}};
};

TEST_F(FBLoginTest, SkipLoginShowsThePlayPanelInsteadOfTheLoginPanelAndStoresNothing) {
    player.run("frames 2\ncontrol FBLoginScript.SkipLoginButton\nframes 70");
    EXPECT_EQ(player.panels(), (std::vector<bool>{false, true, false}));
    EXPECT_TRUE(player.prefs().entries().empty());
}

TEST_F(FBLoginTest, AStartSceneLoadedAgainOnlyActivatesTheSdkAndStartsNoChain) {
    player.run("frames 2");
    // The log still holds the line of the first start, so only an unchanged count shows that the
    // reload did not initialise the SDK again.
    const int initialised = logCount("login: the social SDK is initialised");
    player.run("load 0\nframes 30");
    EXPECT_EQ(logCount("login: the social SDK is initialised"), initialised);
    EXPECT_TRUE(logHas("social stand-in: app activated"));
}

TEST_F(FBLoginTest, TheTwoSocialActionsCarryTheirFixedTextsAndTheSettings) {
    player.run("frames 2\ncontrol FBLoginScript.FacebookShare\ncontrol FBLoginScript.FacebookGameRequest");
    EXPECT_TRUE(logHas("social stand-in: link share of https://purrvale.example.com/s (\"Check it out!\")"));
    EXPECT_TRUE(logHas("social stand-in: app request \"Join me\": Hey! Come and play this awesome game!"));
}

} // namespace
} // namespace game::test
