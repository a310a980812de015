/*
 * Plays whole logins against services whose replies are canned, refused or never come, and checks
 * what each login leaves behind: log lines, panels, stored preferences and the board. Each test
 * sets up its service first, then a fresh folder and a Player on both, so the service outlives the
 * player that calls it. Replies arrive on other threads, so the tests wait with runUntil on a log
 * line or a state before they check results. The last test runs two players on one folder, the
 * second starting from what the first stored.
 */
#include "game/account/fb_login.h"
#include "game/state/pref_keys.h"
#include "tests/engine/net/loopback_http_server.h"
#include "tests/game/account/login_player.h"
#include "tests/game/account/peer_service.h"

namespace game::test {
namespace {

/// A game service that knows every account and answers the account record with `record`, or
/// answers checkuser itself with `checkUser`.
class FixedService {
public:
    // The handler keeps its own copies of both strings, since it answers requests long after the
    // constructor's parameters are gone.
    FixedService(std::string checkUser, std::string record)
        : m_server([checkUser, record](const engine::test::ReceivedRequest& request) {
              // Every request other than checkuser gets `record`, a registration included, and
              // always with status 200. A refusal is therefore told by the body alone.
              const bool asksWhetherKnown = request.target.find("checkuser") != std::string::npos;
              return engine::test::ServerReply{200, asksWhetherKnown ? checkUser : record};
          }) {}
    std::string baseUrl() const { return m_server.url(""); }

private:
    engine::test::LoopbackHttpServer m_server;
};

TEST(LoginReplies, ServiceFailuresAndRepliesThatDoNotFitStopTheChainWithOnlyFbidStored) {
    FixedService newline("1\n", "");
    FixedService shortRecord("1", "5|4004|Ann|3|2|aW1n|ann1");
    engine::test::RefusingPort down;
    struct Case {
        const char* what;
        std::string baseUrl;
        const char* logged;
    };
    // The last two replies miss by little: "1\n" is not "1", and the record 5, 4004, Ann, 3, 2,
    // aW1n, ann1 has seven fields where eight are needed.
    const std::vector<Case> cases{
        {"service down", down.url(""), "login: checkuser failed"},
        {"checkuser 1 and a line break", newline.baseUrl(), "login: checkuser replied \"1\n\""},
        {"seven fields", shortRecord.baseUrl(), "fewer than 8; the login stops"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        Player player(dir.path(), c.baseUrl, {"SocialStandIn.Id=4004", "SocialStandIn.Name=Ann"});
        player.run("control FBLoginScript.FBLogin");
        EXPECT_TRUE(player.runUntil([&] { return logHas(c.logged); })) << c.logged;
        // The frames after the log line give a chain that wrongly went on the time to log in or
        // store more.
        player.settle();
        EXPECT_FALSE(player.component<FBLoginScript>().FbData.UserisLoggedin);
        EXPECT_EQ(player.panels(), (std::vector<bool>{true, false, true})) << "the loading panel stays up";
        EXPECT_EQ(player.prefs().getString(prefkey::FBID), "4004");
        EXPECT_EQ(player.prefs().entries().size(), 1u) << "nothing but FBID";
    }
}

TEST(LoginReplies, AFetchedRecordUsesItsFirstEightFieldsAndStoresNonNumbersAsZero) {
    // Counting from 0, field 0 becomes the ID "5", field 3 ("many") is no number and gives 0
    // coins, field 4 gives level 12 and field 7 gives "bob2". The two fields after that are
    // ignored.
    FixedService service("1", "5|4004|Ann|many|12|aW1n|ann1|bob2|extra|more");
    TempFolder dir;
    Player player(dir.path(), service.baseUrl(), {"SocialStandIn.Id=4004", "SocialStandIn.Name=Ann"});
    player.run("control FBLoginScript.FBLogin");
    ASSERT_TRUE(player.runUntil([&] { return player.component<FBLoginScript>().FbData.UserisLoggedin; }));
    EXPECT_EQ(player.prefs().getInt(prefkey::datacoins), 0);
    EXPECT_EQ(player.prefs().getInt(prefkey::datalevel), 12);
    EXPECT_EQ(player.prefs().getString(prefkey::puttedreference), "bob2");
    EXPECT_EQ(player.component<FBLoginScript>().FbData.ID, "5");
}

TEST(LoginReplies, ARefusedRegistrationIsTriedWithAFreshCodeAtMostThreeTimes) {
    // The first "0" says the account is unknown, so the game registers it; the second "0" is then
    // the answer to each registration.
    FixedService refusing("0", "0");
    TempFolder dir;
    Player player(dir.path(), refusing.baseUrl(), {"SocialStandIn.Id=4004", "SocialStandIn.Name=Ann Lee"});
    player.run("control FBLoginScript.FBLogin");
    ASSERT_TRUE(player.runUntil([] { return logHas("refused the registration 3 times"); }));
    int codes = 0;
    // "Ann Lee" gives codes that begin with "annlee", and one line is logged for each code tried,
    // so three lines mean three attempts.
    for (const std::string& line : base::Log::recent()) {
        codes += line.starts_with("login: referral code annlee") ? 1 : 0;
    }
    EXPECT_EQ(codes, 3);
    EXPECT_EQ(player.prefs().entries().size(), 1u) << "nothing but FBID";
}

TEST(LoginReplies, AStoredLoginWithoutTheServiceSaysSoOffersPlayAndPlaysTheSavedBoard) {
    const std::vector<std::string> ann{"SocialStandIn.Id=4004", "SocialStandIn.Name=Ann"};
    engine::test::RefusingPort refusing;
    engine::test::UnansweredPort unanswered;
    // Three ways to be out of reach: a port that refuses, one that takes the request but stays
    // silent, and a name under the reserved .invalid domain, which does not resolve.
    const std::pair<const char*, std::string> cases[] = {{"connection refused", refusing.url("")},
                                                         {"no answer", unanswered.url("")},
                                                         {"unknown host", "http://purrvale-service.invalid"}};
    for (const auto& [what, baseUrl] : cases) {
        SCOPED_TRACE(what);
        TempFolder dir;
        SaveDataa played;
        {
            // The inner block ends both the first player and its service, so the next player opens
            // the folder alone. `played` is a copy held outside it.
            PeerService peer;
            Player first(dir.path(), peer.baseUrl(), ann);
            first.run("frames 2\nclick BGSound/fbPanel/LoginBox/LoginButton");
            ASSERT_TRUE(first.runUntil([&] { return accountStored(first.prefs()); }));
            first.run("click BGSound/playPanel/PlayButton");
            ASSERT_TRUE(first.runUntil([&] { return logHas("Successfully Update Data"); }));
            first.run("frames 30\npress 0 2\ndrag 0 0\nframes 1\nrelease\nsettle");
            ASSERT_EQ(first.component<Board>().maxcat, 2);
            played = first.component<gameData>().saveData;
            first.quit();
        }
        std::vector<std::string> settings = ann;
        // A short connect limit keeps the wait for the error well inside the 10 s after which
        // runUntil gives up.
        settings.push_back("ConnectTimeoutSeconds=0.5");
        Player player(dir.path(), baseUrl, settings);
        ASSERT_TRUE(
            player.runUntil([&] { return !player.component<FBLoginScript>().FBError->text.empty(); }));
        EXPECT_EQ(player.component<FBLoginScript>().FBError->text, "No connection: playing on this device");
        EXPECT_EQ(player.panels(), (std::vector<bool>{false, true, false})) << "Play, nothing loading";
        player.run("click BGSound/playPanel/PlayButton");
        ASSERT_TRUE(player.runUntil([&] { return player.prefs().has(prefkey::progressUnsent); }))
            << "the board's upload fails and marks its progress unsent";
        // The failed upload must leave the saved board exactly as the first player left it.
        EXPECT_EQ(player.component<gameData>().saveData, played);
        EXPECT_EQ(player.component<Board>().maxcat, 2);
    }
}

} // namespace
} // namespace game::test
