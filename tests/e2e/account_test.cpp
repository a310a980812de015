/*
 * Drives the login chain of a simulated player against a running service, then compares the
 * player's preferences, the board record and the service's account. The helpers start an action
 * and run frames until the login flag or the active scene shows that it is through. A login leaves
 * a marker in the preferences, FirstTime for a new account and fetchData for a known one, and the
 * next load of the game scene acts on it. Tests therefore look at the keys after the login and at
 * the board only after playing on.
 */
#include "base/base64.h"
#include "base/picture.h"
#include "game/account/fb_login.h"
#include "game/account/log_out.h"
#include "game/state/pref_keys.h"
#include "platform/social_stand_in.h"
#include "tests/e2e/account_fixture.h"

#include <regex>

namespace game::test {
namespace {

using Panels = std::vector<bool>;
// The entries stand in a fixed order: the panel shown while no account is stored, then the play
// panel, then the loading panel. While a login runs, the first panel stays up together with the
// loading panel.
const Panels loggedIn{false, true, false};
const Panels noAccount{true, false, false};
const Panels loggingIn{true, false, true};

// Looks the component up at each call instead of keeping a reference, so it can be polled while
// frames run.
bool loginDone(Player& player) {
    return player.component<FBLoginScript>().FbData.UserisLoggedin;
}

/// Logs in through the login button's control and waits for the chain to end.
void logIn(Player& player) {
    player.run("control FBLoginScript.FBLogin");
    // A failed ASSERT leaves only this helper and the calling test runs on, so later failures in
    // that test may stem from here.
    ASSERT_TRUE(player.runUntil([&] { return loginDone(player); })) << "the login did not complete";
}

/// Plays on to the game scene and waits until its board stands (after any reload).
void playOn(Player& player) {
    player.run("control BGSound.LoadingScene");
    // The active scene alone is not enough: a new account's board is reloaded once, and the three
    // frames that follow give this time to happen.
    ASSERT_TRUE(player.runUntil([&] { return player.world().activeSceneIndex() == sceneindex::game; }));
    player.run("frames 3");
}

/// Presses "Log in with Facebook" and waits for the login to complete.
void clickLogIn(Player& player) {
    // Goes through the button at its scene path, whereas logIn calls the control by name; here the
    // button itself has to be there and react.
    player.run("frames 2\nclick BGSound/fbPanel/LoginBox/LoginButton");
    ASSERT_TRUE(player.runUntil([&] { return loginDone(player); })) << "the login did not complete";
}

/// Presses Play and waits until the game scene's board stands (after a new account's reload) and
/// its start-up upload, if any, has had its answer.
void clickPlay(Player& player) {
    player.run("click BGSound/playPanel/PlayButton");
    // FirstTime disappears with a new account's reload, so its absence in the game scene means
    // that the final board is coming up. A known account never gets the key, and for it the scene
    // index alone decides.
    ASSERT_TRUE(player.runUntil([&] {
        return player.world().activeSceneIndex() == sceneindex::game &&
               !player.prefs().has(prefkey::FirstTime);
    }));
    player.run("frames 3\nsettle");
}

// The save file holds 300 coins and a placed cat before the login. The checks at the end show that
// the new account starts from the default record and adopts neither.
TEST(AccountLogin, NewAccountIsRegisteredWithItsCodeAndTheNextGameLoadStartsAFreshBoardOnce) {
    AccountService service;
    TempFolder dir;
    SaveDataa previous = SaveDataa::defaultRecord();
    previous.coinss = 300;
    previous.catsOnBoard[0] = "11";
    writeBoard(dir.path(), previous);
    Player player(dir.path(), service.baseUrl(), {"SocialStandIn.Id=1001", "SocialStandIn.Name=Blue Fox"});
    EXPECT_EQ(player.panels(), noAccount);
    logIn(player);

    const server::Account account = service.account("1001");
    // The space of the social name is dropped on the way: "Blue Fox" is stored as "BlueFox".
    EXPECT_EQ(account.name, "BlueFox");
    // The code is the name in lower case and a number of one to six digits without leading zeros:
    // bluefox0 and bluefox412 match, bluefox007 does not.
    EXPECT_TRUE(std::regex_match(account.referenceCode, std::regex("bluefox(0|[1-9][0-9]{0,5})")))
        << account.referenceCode;
    engine::Preferences& prefs = player.prefs();
    EXPECT_EQ(prefs.getString(prefkey::FBID), "1001");
    EXPECT_EQ(prefs.getString(prefkey::fbservername), "BlueFox");
    EXPECT_EQ(prefs.getString(prefkey::fbserverreference), account.referenceCode);
    EXPECT_EQ(prefs.getString(prefkey::fbserverimage), account.image);
    EXPECT_EQ(prefs.getString(prefkey::puttedreference), "0");
    EXPECT_EQ(prefs.getInt(prefkey::datacoins), 0);
    EXPECT_EQ(prefs.getInt(prefkey::datalevel), 1);
    // FirstTime and fetchData exclude each other: a new account gets the first, a known account
    // the second, and the next scene load chooses between a fresh and a rebuilt board by them.
    EXPECT_EQ(prefs.getInt(prefkey::FirstTime), 1);
    EXPECT_EQ(prefs.getInt(prefkey::fbloginistrueorfalse), 1);
    EXPECT_FALSE(prefs.has(prefkey::fetchData));
    EXPECT_EQ(player.panels(), loggedIn);
    // The picture is kept as base64 text of an image file, so it is decoded in two steps. Each
    // result is asserted before it is dereferenced.
    auto png = base::decodeBase64(prefs.getString(prefkey::fbserverimage));
    ASSERT_TRUE(png.ok());
    auto picture = base::decodePicture(*png);
    ASSERT_TRUE(picture.ok());
    EXPECT_EQ(picture->width, picture->height);
    EXPECT_GE(picture->width, 64);

    int boards = 0;
    // The handle starts empty, so the first frame already counts one board. A further reload
    // within the 30 frames would bring a new handle and raise the count to 2.
    engine::ObjectHandle lastBoard;
    playOn(player);
    for (int frame = 0; frame < 30; ++frame) {
        const engine::ObjectHandle board = player.component<Board>().object().handle();
        boards += board != lastBoard ? 1 : 0;
        lastBoard = board;
        player.run("frames 1");
    }
    EXPECT_EQ(boards, 1) << "the board stands after one reload";
    EXPECT_FALSE(prefs.has(prefkey::FirstTime));
    // The record in memory, the coins on the board and the save file are compared separately,
    // because the old 300 coins could survive in any one of them.
    EXPECT_EQ(player.component<gameData>().saveData, SaveDataa::defaultRecord());
    EXPECT_EQ(player.component<Board>().coins, 0);
    EXPECT_EQ(savedBoard(dir.path()), SaveDataa::defaultRecord());
}

TEST(AccountLogin, KnownAccountIsFetchedInEitherReplyOrderAndTheNextLoadRebuildsItsBoard) {
    // Name and picture come from two separate queries, so their replies can arrive in either
    // order; both orders must lead to the same stored account.
    for (const char* order : {"name-first", "picture-first"}) {
        SCOPED_TRACE(order);
        AccountService service;
        ASSERT_EQ(*service.store().registerAccount({"2002", "Tom Cat", "aW1n", "tomcat5"}),
                  server::Refusal::none);
        ASSERT_EQ(*service.store().updateProgress("tomcat5", 77, 31, server::Actor::admin()),
                  server::Refusal::none);
        TempFolder dir;
        Player player(dir.path(), service.baseUrl(),
                      {"SocialStandIn.Id=2002", "SocialStandIn.Name=Tom",
                       std::string("SocialStandIn.ReplyOrder=") + order});
        logIn(player);
        engine::Preferences& prefs = player.prefs();
        // What the service holds wins over the social profile: the name is "Tom Cat" from the
        // registration and not "Tom" from the login.
        EXPECT_EQ(prefs.getString(prefkey::fbservername), "Tom Cat");
        EXPECT_EQ(prefs.getString(prefkey::fbserverimage), "aW1n");
        EXPECT_EQ(prefs.getString(prefkey::fbserverreference), "tomcat5");
        EXPECT_EQ(prefs.getString(prefkey::puttedreference), "0");
        EXPECT_EQ(prefs.getInt(prefkey::datacoins), 77);
        EXPECT_EQ(prefs.getInt(prefkey::datalevel), 31);
        EXPECT_EQ(prefs.getInt(prefkey::fetchData), 1);
        EXPECT_FALSE(prefs.has(prefkey::FirstTime));
        EXPECT_EQ(player.panels(), loggedIn);

        playOn(player);
        const SaveDataa& record = player.component<gameData>().saveData;
        EXPECT_EQ(record.boardwidth, 8);
        EXPECT_EQ(record.boardheight, 8);
        // The login hands over 77 coins and level 31 but no layout, so the cells have to be worked
        // out from the level: cats 29 and 30 stand at indices 4 and 5.
        EXPECT_EQ(record.catsOnBoard.at(4), "29");
        EXPECT_EQ(record.catsOnBoard.at(5), "30");
        EXPECT_EQ(record.coinss, 77);
    }
}

// The device's record is kept only if its stored id and code both match the account and its level
// is at least the service's. Level 3 against 3 keeps the device's 50 coins, while level 2 against
// 3 ends with the service's 10. More coins on the device do not help it.
TEST(AccountLogin, ThisDevicesBoardIsKeptAndSentUnlessTheServiceHoldsMoreOrTheAccountIsNewHere) {
    struct Case {
        const char* what;
        const char* storedFbid; ///< the account this device holds
        const char* storedCode;
        std::int32_t savedLevel;
        std::int32_t coins, level; ///< what the board and the service end with
    };
    // The service holds 10 coins at level 3; the save file 50 coins.
    const Case cases[] = {{"further here: kept and sent", "2002", "tomcat5", 9, 50, 9},
                          {"as far here: kept and sent", "2002", "tomcat5", 3, 50, 3},
                          {"the service holds more", "2002", "tomcat5", 2, 10, 3},
                          {"another account's code held here", "2002", "other7", 9, 10, 3},
                          {"another social account held here", "3003", "tomcat5", 9, 10, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AccountService service;
        ASSERT_EQ(*service.store().registerAccount({"2002", "Tom Cat", "aW1n", "tomcat5"}),
                  server::Refusal::none);
        ASSERT_EQ(*service.store().updateProgress("tomcat5", 10, 3, server::Actor::admin()),
                  server::Refusal::none);
        TempFolder dir;
        SaveDataa played = SaveDataa::defaultRecord();
        played.coinss = 50;
        played.Level = c.savedLevel;
        writeBoard(dir.path(), played);
        Player player(dir.path(), service.baseUrl(), {"SocialStandIn.Id=2002", "SocialStandIn.Name=Tom"});
        // These preferences make the device look as if it had logged in and played before. The
        // cases vary the id and the code, and progressUnsent marks progress that the service has
        // not yet received.
        player.run("pref set fbservername text TomCat\npref set fbserverimage text aW1n");
        player.run(std::string("pref set FBID text ") + c.storedFbid);
        player.run(std::string("pref set fbserverreference text ") + c.storedCode);
        player.run("pref set progressUnsent int 1");
        logIn(player);
        playOn(player);
        // Lets an upload reach the service before its account is read; without the wait the
        // comparison could see the old 10 coins at level 3.
        player.settle();
        const SaveDataa& record = player.component<gameData>().saveData;
        EXPECT_EQ(std::pair(record.coinss, record.Level), std::pair(c.coins, c.level));
        const server::Account account = service.account("2002");
        EXPECT_EQ(std::pair(account.coins, account.level), std::pair(c.coins, c.level));
        EXPECT_FALSE(player.prefs().has(prefkey::progressUnsent)) << "sent, or replaced by the service's";
    }
}

TEST(TwoDevices, TheOlderDeviceTakesTheNewerProgressEvenWhenPlayIsPressedBeforeItsLoginAnswers) {
    AccountService service;
    TempFolder older, newer;
    const std::vector<std::string> ann{"SocialStandIn.Id=1001", "SocialStandIn.Name=Ann"};
    {
        // The block ends this player before the next device starts. Only its folder lives on, with
        // the saved login and a board that will be out of date when the folder is opened again
        // below.
        Player device(older.path(), service.baseUrl(), ann);
        clickLogIn(device);
        clickPlay(device);
        device.quit();
    }
    {
        // The other device merges up to a level-3 cat (two coins), each level uploaded in turn.
        Player device(newer.path(), service.baseUrl(), ann);
        clickLogIn(device);
        clickPlay(device);
        // The first two drags merge one pair each, at 0 0 and at 0 4, and the third merges the two
        // results into the level-3 cat. The settle after each drag lets its upload be answered
        // before the next one.
        device.run("press 0 2\ndrag 0 0\nframes 1\nrelease\nsettle");
        device.run("press 0 6\ndrag 0 4\nframes 1\nrelease\nsettle");
        device.run("press 0 4\ndrag 0 0\nframes 1\nrelease\nsettle");
        ASSERT_EQ(device.component<Board>().maxcat, 3);
        device.quit();
    }
    // Confirms the starting point of the real check: the service must be ahead of the older
    // device, or taking its record would prove nothing.
    ASSERT_EQ(std::pair(service.account("1001").coins, service.account("1001").level), std::pair(2, 3));

    // The older device's player presses Play at once, before the restored login has asked the service.
    std::vector<std::string> slowLogin = ann;
    // The delay holds back the login's answer until after the press on Play. Without it the login
    // could finish first and the case in the test's name would not be covered.
    slowLogin.push_back("SocialStandIn.DelaySeconds=0.5");
    // The log is shared by the players of this process, and the checks below expect certain lines
    // to be absent, so what the earlier two wrote has to go first.
    base::Log::clear();
    Player device(older.path(), service.baseUrl(), slowLogin);
    device.run("frames 1\nclick BGSound/playPanel/PlayButton");
    EXPECT_FALSE(logHas("login: SelectUserData replied")) << "pressed before the login answered";
    ASSERT_TRUE(device.runUntil([&] { return device.world().activeSceneIndex() == sceneindex::game; }));
    device.run("frames 3\nsettle");
    const SaveDataa& record = device.component<gameData>().saveData;
    EXPECT_EQ(std::pair(record.coinss, record.Level), std::pair(2, 3)) << "the service's record, taken first";
    EXPECT_EQ(std::pair(service.account("1001").coins, service.account("1001").level), std::pair(2, 3))
        << "nothing older sent";
    EXPECT_FALSE(logHas("progress upload: the service replied"));
}

TEST(AccountLogin, ASavedLoginIsRestoredAtTheNextStartAndFetchedWithoutAPress) {
    AccountService service;
    TempFolder dir;
    {
        Player first(dir.path(), service.baseUrl(), {"SocialStandIn.Id=3003", "SocialStandIn.Name=Mia"});
        logIn(first);
        first.quit();
    }
    // The progress changes while the device is off, so 12 coins and level 9 can reach its
    // preferences only through a fetch at the next start.
    ASSERT_EQ(
        *service.store().updateProgress(service.account("3003").referenceCode, 12, 9, server::Actor::admin()),
        server::Refusal::none);
    Player again(dir.path(), service.baseUrl(), {"SocialStandIn.Id=other", "SocialStandIn.Name=Other"});
    EXPECT_EQ(again.panels(), (Panels{false, true, true})) << "account stored: play and loading panels";
    ASSERT_TRUE(again.runUntil([&] { return loginDone(again); }));
    EXPECT_EQ(again.prefs().getInt(prefkey::fetchData), 1);
    EXPECT_EQ(again.prefs().getInt(prefkey::datacoins), 12);
    EXPECT_EQ(again.prefs().getInt(prefkey::datalevel), 9);
    EXPECT_EQ(again.prefs().getString(prefkey::FBID), "3003") << "the saved login, not the settings' profile";
    EXPECT_EQ(again.panels(), loggedIn);
}

TEST(AccountLogin, FailuresStopTheChainWithNothingStoredBeyondTheStageReached) {
    TempFolder pictures;
    const std::filesystem::path small = pictures.path() / "small.png";
    // Four bytes a pixel make 32 * 32 * 4 = 4096 bytes. The file is a valid picture, so that case
    // fails on its size and not on decoding.
    const base::Texture tiny{32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 200)};
    const std::vector<std::uint8_t> bytes = base::encodePng(tiny);
    ASSERT_TRUE(base::writeFileAtomically(small, bytes).ok());
    // One service is enough for all cases: they fail at the social login or at the picture, or
    // have their registration refused, so none leaves an account that the next would find.
    AccountService service;

    struct Case {
        const char* what;
        std::vector<std::string> settings;
        std::string baseUrl;
        const char* logged;
        Panels panels;
        bool fbidStored;
        const char* shownError = "";
    };
    const std::vector<Case> cases{
        {"login error",
         {"SocialStandIn.Outcome=error", "SocialStandIn.ErrorText=No network"},
         service.baseUrl(),
         "login: the social login failed: No network",
         noAccount,
         false},
        {"login cancelled",
         {"SocialStandIn.Outcome=cancel"},
         service.baseUrl(),
         "login: the social login was cancelled",
         noAccount,
         false},
        {"picture query error",
         {"SocialStandIn.PictureFile=" + (pictures.path() / "none.png").string()},
         service.baseUrl(),
         "login: graph query failed: profile picture",
         loggingIn,
         false,
         "profile picture"},
        {"picture smaller than 49 x 49",
         {"SocialStandIn.PictureFile=" + small.string()},
         service.baseUrl(),
         "smaller than 49 x 49",
         loggingIn,
         false},
        {"a name the \"|\" reply cannot carry",
         {"SocialStandIn.Name=Blue|Fox"},
         service.baseUrl(),
         "refused the registration 3 times",
         loggingIn,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        std::vector<std::string> settings{"SocialStandIn.Id=4004", "SocialStandIn.Name=Ann"};
        // The case's settings follow the common ones because the later value of a repeated key
        // applies: "Blue|Fox" has to replace "Ann" in the last case.
        settings.insert(settings.end(), c.settings.begin(), c.settings.end());
        Player player(dir.path(), c.baseUrl, settings);
        player.run("control FBLoginScript.FBLogin");
        EXPECT_TRUE(player.runUntil([&] { return logHas(c.logged); })) << c.logged;
        // The expected line may appear while other replies are still on their way; settling first
        // makes the checks for absent keys cover those replies too.
        player.settle();
        EXPECT_FALSE(loginDone(player));
        EXPECT_EQ(player.panels(), c.panels);
        // The id is stored at a stage before the registration, so only the refused registration
        // leaves it behind. The keys in the loop below belong to later stages and must be missing
        // in every case.
        EXPECT_EQ(player.prefs().has(prefkey::FBID), c.fbidStored);
        for (std::string_view key : {prefkey::fbservername, prefkey::fbserverreference, prefkey::datacoins,
                                     prefkey::FirstTime, prefkey::fetchData}) {
            EXPECT_FALSE(player.prefs().has(key)) << key;
        }
        EXPECT_NE(player.component<FBLoginScript>().FBError->text.find(c.shownError), std::string::npos);
        EXPECT_EQ(player.world().timeScale(), 1.0f) << "the game is shown again";
    }
}

// Calls the menu handler directly and skips the social login, so the queries run with nobody
// logged in. As the login control is not used, the panels must stay as they were at the start.
TEST(AccountLogin, AGraphErrorOfTheNameQueryIsShownAndLeavesThePanelsUntouched) {
    TempFolder dir;
    AccountService service;
    Player player(dir.path(), service.baseUrl());
    // Nobody logged in: the stand-in answers both queries with an error.
    player.component<FBLoginScript>().DealWithFbMenus(true);
    ASSERT_TRUE(
        player.runUntil([&] { return logHas("graph query /me?fields=id,name: nobody is logged in"); }));
    player.settle(0.4);
    EXPECT_EQ(player.panels(), noAccount);
    EXPECT_NE(player.component<FBLoginScript>().FBError->text.find("nobody is logged in"), std::string::npos);
}

} // namespace
} // namespace game::test
