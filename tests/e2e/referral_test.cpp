/*
 * Exercises the referral panel, the invitation, sharing and log-out through the game's own
 * controls, and checks their effect in the preferences, in the log and on the service. Most tests
 * first register a new account and move to the game scene, where these controls are used. What has
 * to outlast a run is checked with a second player on the same folder, started after the first has
 * quit.
 */
#include "game/account/fb_login.h"
#include "game/account/log_out.h"
#include "game/state/pref_keys.h"
#include "platform/social_stand_in.h"
#include "tests/e2e/account_fixture.h"

namespace game::test {
namespace {

/// A player registered as a new account on `service`, in the game scene.
void registerAndPlay(Player& player) {
    player.run("control FBLoginScript.FBLogin");
    ASSERT_TRUE(player.runUntil([&] { return player.component<FBLoginScript>().FbData.UserisLoggedin; }));
    player.run("control BGSound.LoadingScene");
    // Waits for the scene only; the frames that follow give the new account's single reload time
    // to finish before a test uses the panel.
    ASSERT_TRUE(player.runUntil([&] { return player.world().activeSceneIndex() == sceneindex::game; }));
    player.run("frames 3");
}

void type(Player& player, const std::string& code) {
    engine::GameObject* input = player.component<LogOut>().inputreference.get();
    // Stops before the pointer is used if the input object is gone. Only this helper ends then;
    // the calling test goes on.
    ASSERT_NE(input, nullptr);
    input->getComponent<engine::TextInput>()->setTextFromUser(code);
}

/// Whether the panel shows the bound state: input hidden, "putted", button locked, the code shown.
bool showsBound(Player& player, const std::string& code) {
    LogOut& logOut = player.component<LogOut>();
    return !logOut.inputreference->activeSelf() && logOut.PutButtonLabel->text == "putted" &&
           !logOut.PutButton->interactable && logOut.puttedreference->text == code;
}

// Counts lines and not occurrences, so a line that holds the fragment twice adds one. Earlier
// lines count too, which is why callers compare with a number taken beforehand.
int logCount(const std::string& fragment) {
    int count = 0;
    for (const std::string& line : base::Log::recent()) {
        count += line.find(fragment) != std::string::npos ? 1 : 0;
    }
    return count;
}

// The codes are tried in a fixed order, the player's own, an unknown one and then Bob's, because
// each attempt needs a player who is still unbound. Only the last may change anything.
TEST(Referral, AFriendsCodeIsBoundOnceForFortyCoinsAndShownBoundAtTheNextStart) {
    AccountService service;
    ASSERT_EQ(*service.store().registerAccount({"5001", "Bob", "aW1n", "bob2"}), server::Refusal::none);
    TempFolder dir;
    {
        Player player(dir.path(), service.baseUrl(), {"SocialStandIn.Id=5002", "SocialStandIn.Name=Ann"});
        registerAndPlay(player);
        const std::string own = player.prefs().getString(prefkey::fbserverreference);
        // The bonus is measured against this value, so the checks hold whatever the account starts
        // with: from 0 coins, the bound code leads to 40.
        const std::int32_t coins = player.component<Board>().coins;
        EXPECT_EQ(player.component<LogOut>().UserreferenceText->text, own);

        type(player, own);
        player.run("control LogOut.PutReference");
        EXPECT_TRUE(logHas("referral: the typed code is the player's own; not bound"));

        type(player, "nobody1");
        player.run("control LogOut.PutReference");
        // An unknown code is turned down by the service and not by the game, so the test has to
        // wait for the reply before it checks that coins, key and input are unchanged.
        ASSERT_TRUE(player.runUntil([] { return logHas("referral: not bound; the service replied \"0\""); }));
        EXPECT_EQ(player.component<Board>().coins, coins);
        EXPECT_EQ(player.prefs().getString(prefkey::puttedreference), "0");
        EXPECT_TRUE(player.component<LogOut>().inputreference->activeSelf());

        type(player, "bob2");
        player.run("control LogOut.PutReference");
        ASSERT_TRUE(player.runUntil([&] { return showsBound(player, "bob2"); }));
        EXPECT_EQ(player.component<Board>().coins, coins + LogOut::referralBonus);
        // Saved and sent: the next start takes the coins from the service.
        EXPECT_EQ(player.component<gameData>().saveData.coinss, coins + LogOut::referralBonus);
        // The panel can show the bound state before the new coins have reached the service, so the
        // account is read only after settling.
        player.settle();
        EXPECT_EQ(service.account("5002").coins, coins + LogOut::referralBonus);
        EXPECT_EQ(player.prefs().getString(prefkey::puttedreference), "bob2");
        EXPECT_EQ(service.account("5002").boundCode, "bob2");
        player.quit();
    }
    // The service refuses a second bind even from a client that did not check.
    const std::string own = service.account("5002").referenceCode;
    EXPECT_EQ(*service.store().bindReferral(own, "bob2", server::Actor::admin()),
              server::Refusal::alreadyBound);

    // No social profile is given here: the login and the bound code have to come from what the
    // first run left in the folder and on the service.
    Player again(dir.path(), service.baseUrl());
    ASSERT_TRUE(again.runUntil([&] { return again.component<FBLoginScript>().FbData.UserisLoggedin; }));
    again.run("control BGSound.LoadingScene");
    ASSERT_TRUE(again.runUntil([&] { return again.world().activeSceneIndex() == sceneindex::game; }));
    again.run("frames 2");
    EXPECT_TRUE(showsBound(again, "bob2"));
}

TEST(Referral, TheInvitationCarriesTheCodeBetweenEmptyLinesThenTheStoreLink) {
    AccountService service;
    TempFolder dir;
    Player player(dir.path(), service.baseUrl(), {"StoreLinkUrl=https://store.example.com/p"});
    // Loads the scene without a login, which is enough because invitationText takes the code as an
    // argument.
    player.run("load 1\nframes 2");
    EXPECT_EQ(player.component<LogOut>().invitationText("bluefox7"),
              "Hi Friend, Play This Game It is My Promise, \n"
              "You Can Earn By Playing this,Please Put My Reference Link in Purrvale Game \n\n"
              "{( bluefox7 )}\n\nhttps://store.example.com/p");
}

TEST(Referral, SharingTwiceQuicklyOpensOneShareUntilTheFocusComesBack) {
    AccountService service;
    TempFolder dir;
    Player player(dir.path(), service.baseUrl(), {"SocialStandIn.Id=6001", "SocialStandIn.Name=Cy"});
    registerAndPlay(player);
    const std::string shared =
        "share sheet: would share \"Purrvale Earning Game\" (text/plain) through \"Share your high score\"";
    const int before = logCount(shared);
    // The test plays the focus change by hand. While the focus is away, the second ShareText opens
    // nothing; once it is back, the next one does, so the count goes from before to +1 and then to
    // +2.
    player.run("focus false\ncontrol LogOut.ShareText\ncontrol LogOut.ShareText\nframes 3");
    EXPECT_EQ(logCount(shared), before + 1);
    EXPECT_TRUE(logHas("{( " + player.prefs().getString(prefkey::fbserverreference) + " )}"));
    player.run("focus true\nframes 2\ncontrol LogOut.ShareText");
    EXPECT_EQ(logCount(shared), before + 2);
}

TEST(Referral, LogOutDeletesEveryKeyEndsTheSocialLoginAndQuitsSoTheNextStartShowsTheGate) {
    AccountService service;
    TempFolder dir;
    {
        Player player(dir.path(), service.baseUrl(), {"SocialStandIn.Id=7001", "SocialStandIn.Name=Dee"});
        registerAndPlay(player);
        // Adds a key that has nothing to do with the account, to show that log-out empties the
        // whole store and not just the login's keys.
        player.prefs().setInt(prefkey::InventoryLength, 3);
        player.run("control LogOut.LogOutClick");
        EXPECT_TRUE(player.prefs().entries().empty());
        EXPECT_TRUE(player.world().quitRequested());
        EXPECT_FALSE(player.world().service<platform::SocialSdk>().isLoggedIn());
        player.quit();
    }
    Player again(dir.path(), service.baseUrl());
    // Gives a restored login time to answer, if there were one; without the wait, the checks for a
    // logged-out player could pass merely by being early.
    again.settle();
    EXPECT_EQ(again.panels(), (std::vector<bool>{true, false, false}));
    EXPECT_FALSE(again.component<FBLoginScript>().FbData.UserisLoggedin);
    EXPECT_TRUE(logHas("login: the social SDK is initialised; nobody is logged in"));
}

} // namespace
} // namespace game::test
